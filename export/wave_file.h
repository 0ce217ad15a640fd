#pragma once

#include "platform/io/chunk_file.h"

class CDataFile;

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Writes one RIFF file of form WAVE, chunk by chunk. Every step that fails
// throws CError with its message; nothing is retried.
//
// Call order: Open, CreateRiff, CreateChunk("fmt ", 16), Write, AscendChunk,
// CreateChunk("data", n), Write..., AscendChunk, AscendRiff, Close. The file
// appears under its name only when Close succeeds; a writer destroyed before
// that (an exception passing) leaves no file behind and any existing file of
// that name as it was.
class CWaveFile final {
public:
  CWaveFile() = default;
  ~CWaveFile();
  CWaveFile(const CWaveFile&) = delete;
  CWaveFile& operator=(const CWaveFile&) = delete;
  CWaveFile(CWaveFile&&) = delete;
  CWaveFile& operator=(CWaveFile&&) = delete;

  void Open(const std::string& path);
  void CreateRiff();
  // The identifier's first four characters make the chunk's ChunkId.
  void CreateChunk(std::string_view id, std::uint32_t size);
  void Write(const void* bytes, std::size_t count);
  // Writes count bytes of the data file from offset, copied inside the
  // kernel where it can be; returns how many there were before the file's
  // end. Throws "写入", the identifier, "块失败" when writing fails and
  // "读取文件" path "失败" when reading does.
  std::uint64_t CopyFrom(const CDataFile& source, std::uint64_t offset, std::uint64_t count);
  void AscendChunk();
  void AscendRiff();
  // Puts the finished file in place under its name.
  void Close();

private:
  [[nodiscard]] std::string SubChunkId() const;

  CChunkFile m_chunkFile;
  RiffChunk m_riffChunk;
  RiffChunk m_subChunk;
  bool m_isOpen = false;
};
