#pragma once

#include "platform/io/file_descriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A four-character code: the first character in the lowest byte, so that it
// stands in reading order when stored little-endian.
using FOURCC = std::uint32_t;

constexpr FOURCC MakeFourCC(char a, char b, char c, char d) {
  return static_cast<FOURCC>(static_cast<unsigned char>(a)) |
         static_cast<FOURCC>(static_cast<unsigned char>(b)) << 8 |
         static_cast<FOURCC>(static_cast<unsigned char>(c)) << 16 |
         static_cast<FOURCC>(static_cast<unsigned char>(d)) << 24;
}

constexpr FOURCC FOURCC_RIFF = MakeFourCC('R', 'I', 'F', 'F');

// One chunk being written: its identifier, declared size, form type (RIFF
// only), the file offset of its data part and whether it was created here.
struct MMCKINFO {
  FOURCC ckid = 0;
  std::uint32_t cksize = 0;
  FOURCC fccType = 0;
  std::uint64_t dwDataOffset = 0;
  std::uint32_t dwFlags = 0;
};

constexpr std::uint32_t MMIO_DIRTY = 0x10000000;
constexpr std::uint32_t MMIO_CREATERIFF = 0x0020;

// A RIFF file written chunk by chunk, unbuffered, straight to the system.
//
// The bytes go to a temporary file beside the target; Commit closes it and
// renames it over the target, so the target name only ever holds a complete
// file and an existing file of that name survives any failure. Discard (and
// the destructor) closes and removes the temporary file.
class CChunkFile final {
public:
  CChunkFile() = default;
  ~CChunkFile();
  CChunkFile(const CChunkFile&) = delete;
  CChunkFile& operator=(const CChunkFile&) = delete;
  CChunkFile(CChunkFile&&) = delete;
  CChunkFile& operator=(CChunkFile&&) = delete;

  // Creates the temporary file for the target path. False when the target is
  // a directory or the temporary file cannot be made (no such directory...).
  [[nodiscard]] bool Create(const std::string& path);
  [[nodiscard]] bool IsOpen() const { return m_file.IsOpen(); }

  // Writes every byte, retrying short writes; false on an error.
  [[nodiscard]] bool Write(const void* bytes, std::size_t count);

  // Writes the chunk header at the current position: identifier and declared
  // size, and with MMIO_CREATERIFF "RIFF", the size and the form type.
  // Records the data offset and marks the chunk as created.
  [[nodiscard]] bool CreateChunk(MMCKINFO& chunk, std::uint32_t flags);

  // Ends a created chunk: fixes its size field when the bytes written differ
  // from the declared size and adds a zero pad byte after odd data. False
  // when the size does not fit the field or a write fails.
  [[nodiscard]] bool Ascend(MMCKINFO& chunk);

  // Closes the file and renames it over the target; false (and the
  // temporary file removed) when closing or renaming fails.
  [[nodiscard]] bool Commit();
  // Closes and removes the temporary file; the target is left as it was.
  void Discard();

  // Writes bytes over what is already there, at offset from the start, the
  // position staying where it is: headers are filled in this way at the end.
  [[nodiscard]] bool WriteAt(std::uint64_t offset, const void* bytes, std::size_t count);

  [[nodiscard]] std::uint64_t Position() const { return m_pos; }
  [[nodiscard]] const std::string& TempPath() const { return m_tempPath; }

private:
  CFileDescriptor m_file;
  std::uint64_t m_pos = 0;
  std::string m_path;
  std::string m_tempPath;
};
