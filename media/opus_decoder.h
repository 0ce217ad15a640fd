#pragma once

#include "media/audio_decoder.h"

#include <opusfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An Ogg Opus file through libopusfile: 16-bit signed PCM at 48 kHz from the
// first frame after the pre-skip, the header's gain applied, channels in WAV
// order. Floats become 16-bit by rounding to nearest and clipping, without
// dither, so the same file always plays the same bytes. Sought to its loop's
// start, it plays on as a read from the start would (see Seek).
class COpusDecoder final : public CAudioDecoder {
public:
  // Throws CError naming the file (DecodeAudio, AudioFormat, a loop tag's).
  explicit COpusDecoder(const std::string& path);
  ~COpusDecoder() override;
  COpusDecoder(const COpusDecoder&) = delete;
  COpusDecoder& operator=(const COpusDecoder&) = delete;
  COpusDecoder(COpusDecoder&&) = delete;
  COpusDecoder& operator=(COpusDecoder&&) = delete;

  std::uint64_t Read(char* out, std::uint64_t frames) override;
  void Seek(std::uint64_t frame) override;

private:
  static int OnDecode(void* self, OpusMSDecoder* decoder, void* pcm, const ogg_packet* packet, int samples,
                      int channels, int format, int link);
  void Track(OpusMSDecoder* decoder, const ogg_packet& packet, int samples);
  void SeekFromStart(std::uint64_t frame);
  int ReadFloats(std::uint64_t frames);

  OggOpusFile* m_file = nullptr;
  bool m_vorbisOrder = false;
  std::vector<float> m_floats;
  // The frame read next.
  std::uint64_t m_at = 0;
  // The loop's start, where the decoder's state is kept as a read from the
  // start reaches it; 0 when there is none to keep.
  std::uint64_t m_mark = 0;
  std::uint32_t m_preSkip = 0;
  // The granule position of frame 0, once the first packet was decoded.
  std::optional<std::int64_t> m_origin;
  bool m_fromStart = true;
  // The decoder's state as a whole decode has it before the packet that
  // holds m_mark, that packet's end granule, and the decoder it was taken from.
  std::vector<unsigned char> m_state;
  bool m_kept = false;
  std::int64_t m_stateEnd = 0;
  std::int64_t m_stateSamples = 0;
  OpusMSDecoder* m_stateOwner = nullptr;
  // After a seek near m_mark: the kept state is put back when its packet
  // comes; m_lost when it came to another decoder.
  bool m_restoring = false;
  bool m_lost = false;
  // A read met damage after frames it gave: the next one fails.
  bool m_damaged = false;
};
