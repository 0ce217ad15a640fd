#pragma once

#include "platform/io/file_descriptor.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A four-character code: the first character in the lowest byte, so that it
// stands in reading order when stored little-endian.
using ChunkId = std::uint32_t;

constexpr ChunkId MakeChunkId(char a, char b, char c, char d) {
  return static_cast<ChunkId>(static_cast<unsigned char>(a)) |
         static_cast<ChunkId>(static_cast<unsigned char>(b)) << 8 |
         static_cast<ChunkId>(static_cast<unsigned char>(c)) << 16 |
         static_cast<ChunkId>(static_cast<unsigned char>(d)) << 24;
}

constexpr ChunkId kRiffId = MakeChunkId('R', 'I', 'F', 'F');

// One chunk being written: its identifier, declared size, form type (RIFF
// only), the file offset of its data part and whether it was created here.
struct RiffChunk {
  ChunkId ckid = 0;
  std::uint32_t cksize = 0;
  ChunkId fccType = 0;
  std::uint64_t dataOffset = 0;
  std::uint32_t flags = 0;
};

constexpr std::uint32_t kChunkDirty = 0x10000000;
constexpr std::uint32_t kCreateRiff = 0x0020;

class CRemovedOnSignal;

// A file written chunk by chunk, unbuffered, straight to the system, and put
// in place whole or not at all.
//
// The bytes go to an unnamed file (O_TMPFILE) in the target's directory, so
// a process ended at any moment, SIGKILL included, leaves nothing behind.
// Where the file system has no unnamed files, a hidden named one takes its
// place and is removed on SIGINT, SIGTERM and SIGHUP. Commit gives the file
// the permission bits (and owner and group, where allowed) of the file it
// replaces and renames it over that file; a target that is a symbolic link
// stays one, and the file it points to is replaced. An existing file of the
// target's name survives any failure. Discard (and the destructor) drops
// the new file. SIGXFSZ is ignored from the first Create on, so a file size
// limit fails the write instead of ending the process.
class CChunkFile final {
public:
  // What CopyFrom ran into.
  enum class CopyResult { kCopied, kReadFailed, kWriteFailed };

  CChunkFile();
  ~CChunkFile();
  CChunkFile(const CChunkFile&) = delete;
  CChunkFile& operator=(const CChunkFile&) = delete;
  CChunkFile(CChunkFile&&) = delete;
  CChunkFile& operator=(CChunkFile&&) = delete;

  // Makes the new file for the target path. False when the target is
  // something other than a plain file (a directory, a device, a FIFO, a loop
  // of symbolic links) or no file can be made there (no such directory...);
  // errno then says why.
  [[nodiscard]] bool Create(const std::string& path);
  [[nodiscard]] bool IsOpen() const { return m_file.IsOpen(); }

  // Writes every byte, retrying short writes; false on an error.
  [[nodiscard]] bool Write(const void* bytes, std::size_t count);

  // Appends count bytes of the open file source, from offset on, copied
  // inside the kernel where the file systems allow (sharing the extents
  // where they can), else read and written here. Stops at the source's end:
  // copied says how many bytes came.
  [[nodiscard]] CopyResult CopyFrom(const CFileDescriptor& source, std::uint64_t offset, std::uint64_t count,
                                    std::uint64_t& copied);

  // Writes the chunk header at the current position: identifier and declared
  // size, and with kCreateRiff "RIFF", the size and the form type.
  // Records the data offset and marks the chunk as created.
  [[nodiscard]] bool CreateChunk(RiffChunk& chunk, std::uint32_t flags);

  // Ends a created chunk: fixes its size field when the bytes written differ
  // from the declared size and adds a zero pad byte after odd data. False
  // when the size does not fit the field or a write fails.
  [[nodiscard]] bool Ascend(RiffChunk& chunk);

  // Puts the finished file in place under the target's name; false (and the
  // new file dropped) when that fails.
  [[nodiscard]] bool Commit();
  // Drops the new file; the target is left as it was.
  void Discard();

  // Writes bytes over what is already there, at offset from the start, the
  // position staying where it is: headers are filled in this way at the end.
  [[nodiscard]] bool WriteAt(std::uint64_t offset, const void* bytes, std::size_t count);

  [[nodiscard]] std::uint64_t Position() const { return m_pos; }
  // The file the new one replaces: the target with its symbolic links
  // followed.
  [[nodiscard]] const std::string& TargetPath() const { return m_target; }

private:
  [[nodiscard]] CopyResult CopyHere(const CFileDescriptor& source, std::uint64_t offset, std::uint64_t count,
                                    std::uint64_t& copied);
  [[nodiscard]] bool OpenNamedTemp(const std::string& dir);
  [[nodiscard]] bool LinkUnnamed(const std::string& hidden);
  void KeepTargetMode();

  CFileDescriptor m_file;
  std::uint64_t m_pos = 0;
  // The resolved target and, for a named temporary file, its name.
  std::string m_target;
  std::string m_tempPath;
  std::unique_ptr<CRemovedOnSignal> m_tempGuard;
};
