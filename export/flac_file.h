#pragma once

#include "export/audio_encoder.h"
#include "export/pcm_frames.h"
#include "platform/failure.h"
#include "platform/io/chunk_file.h"

#include <FLAC/stream_encoder.h>

#include <memory>
#include <optional>

// Writes FLAC through libFLAC's stream encoder, every byte through the
// atomic file. The header's sample count, MD5 and seek table are written
// back at the end, as libFLAC does when it can seek.
class CFlacFile final : public CAudioEncoder {
public:
  // level: libFLAC's compression level, 0 (fastest) to 8 (smallest).
  explicit CFlacFile(unsigned level);
  ~CFlacFile() override;
  CFlacFile(const CFlacFile&) = delete;
  CFlacFile& operator=(const CFlacFile&) = delete;
  CFlacFile(CFlacFile&&) = delete;
  CFlacFile& operator=(CFlacFile&&) = delete;

  void Open(const std::string& path, const PcmFormat& format, std::uint64_t frames, const ExportTags& tags) override;
  void Write(std::span<const char> bytes) override;
  void Close() override;

  // The message Open refuses the format with, or nullopt when FLAC takes it.
  static std::optional<Failure> Refusal(const PcmFormat& format);

private:
  struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* encoder) const;
  };
  struct MetadataDeleter {
    void operator()(FLAC__StreamMetadata* block) const;
  };
  using Metadata = std::unique_ptr<FLAC__StreamMetadata, MetadataDeleter>;

  void SetUp(const PcmFormat& format, std::uint64_t frames, const ExportTags& tags);
  static FLAC__StreamEncoderWriteStatus OnWrite(const FLAC__StreamEncoder* encoder, const FLAC__byte buffer[],
                                                std::size_t bytes, std::uint32_t samples, std::uint32_t currentFrame,
                                                void* self);
  static FLAC__StreamEncoderSeekStatus OnSeek(const FLAC__StreamEncoder* encoder, FLAC__uint64 offset, void* self);
  static FLAC__StreamEncoderTellStatus OnTell(const FLAC__StreamEncoder* encoder, FLAC__uint64* offset, void* self);

  // Destroyed in reverse: the encoder before the blocks it points to, the
  // file last.
  CChunkFile m_file;
  std::uint64_t m_writeAt = 0;
  unsigned m_level;
  Metadata m_comments;
  Metadata m_seekTable;
  std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> m_encoder;
  std::optional<CPcmFrames> m_frames;
};
