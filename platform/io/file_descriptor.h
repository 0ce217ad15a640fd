#pragma once

#include <cstddef>
#include <cstdint>

// Owns one file descriptor and closes it once. Reads and writes go through
// one loop that retries interrupted and short transfers, in pieces of at
// most 1 GiB, so no caller repeats it.
class CFileDescriptor final {
public:
  CFileDescriptor() = default;
  explicit CFileDescriptor(int fd) : m_fd(fd) {}
  ~CFileDescriptor();
  CFileDescriptor(CFileDescriptor&& other) noexcept;
  CFileDescriptor& operator=(CFileDescriptor&& other) noexcept;
  CFileDescriptor(const CFileDescriptor&) = delete;
  CFileDescriptor& operator=(const CFileDescriptor&) = delete;

  [[nodiscard]] int Get() const { return m_fd; }
  [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
  // Closes what it holds and takes fd.
  void Reset(int fd = -1);
  // Closes the descriptor; false when close reports an error (bytes that
  // may never have reached the disk).
  bool Close();

  // Reads until count bytes or the end of the file. False on a read error
  // (errno tells which); `done` holds the bytes read either way.
  [[nodiscard]] bool Read(void* buffer, std::size_t count, std::size_t& done) const;
  // Writes every byte at the file position, or at `offset` for WriteAt.
  // False on an error or when the system takes nothing.
  [[nodiscard]] bool Write(const void* bytes, std::size_t count) const;
  [[nodiscard]] bool WriteAt(std::uint64_t offset, const void* bytes, std::size_t count) const;
  // Reads from offset without moving the file position; as Read otherwise.
  [[nodiscard]] bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& done) const;
  // Appends count bytes of source from offset at the file position, copied
  // inside the kernel (copy_file_range). False when the kernel refuses or
  // stops early (the source's end, a file system that copies nothing this
  // way; errno 0 then); `done` holds the bytes copied either way.
  [[nodiscard]] bool CopyFrom(const CFileDescriptor& source, std::uint64_t offset, std::size_t count,
                              std::size_t& done) const;

private:
  int m_fd = -1;
};
