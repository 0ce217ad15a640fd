#pragma once

#include "media/audio_decoder.h"

#include <FLAC/stream_decoder.h>

#include <memory>
#include <string>
#include <vector>

// A FLAC file through libFLAC: its samples as they are, in the next whole
// byte width (8-bit unsigned, 16-, 24-, 32-bit signed; a 12- or 20-bit
// stream is shifted up into 16 or 24 bits), channels in its own order,
// which is WAV's.
class CFlacDecoder final : public CAudioDecoder {
public:
  // Throws CError naming the file (DecodeAudio, AudioFormat, a loop tag's).
  explicit CFlacDecoder(const std::string& path);
  ~CFlacDecoder() override = default;
  CFlacDecoder(const CFlacDecoder&) = delete;
  CFlacDecoder& operator=(const CFlacDecoder&) = delete;
  CFlacDecoder(CFlacDecoder&&) = delete;
  CFlacDecoder& operator=(CFlacDecoder&&) = delete;

  std::uint64_t Read(char* out, std::uint64_t frames) override;
  void Seek(std::uint64_t frame) override;

private:
  struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const;
  };

  static FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* self);
  static void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* self);
  static void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self);
  void Keep(const FLAC__Frame& frame, const FLAC__int32* const buffer[]);

  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> m_decoder;
  std::uint32_t m_streamBits = 0;
  std::vector<std::string> m_comments;
  bool m_streamInfo = false;
  bool m_failed = false;
  // The bytes of the last block decoded not read yet.
  std::vector<char> m_pending;
  std::size_t m_pendingAt = 0;
};
