#pragma once

#include "media/audio_decoder.h"

#include <opusfile.h>

#include <memory>
#include <string>
#include <vector>

// An Ogg Opus file through libopusfile: 16-bit signed PCM at 48 kHz from the
// first frame after the pre-skip, the header's gain applied, channels in WAV
// order. Floats become 16-bit by rounding to nearest and clipping, without
// dither, so the same file always plays the same bytes.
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
  OggOpusFile* m_file = nullptr;
  bool m_vorbisOrder = false;
  std::vector<float> m_floats;
};
