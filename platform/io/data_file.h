#pragma once

#include "platform/io/file_descriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A data file opened read-only in binary mode: open, seek from the start,
// read, close. Paths are bytes taken as the system names them (a catalogue's
// paths go through ToSystemPath first). Opening does not lock the file.
class CDataFile final {
public:
  CDataFile() = default;
  ~CDataFile();
  CDataFile(const CDataFile&) = delete;
  CDataFile& operator=(const CDataFile&) = delete;

  // False when the file cannot be opened (missing, no access) or is not a
  // file that seeks (a directory, a FIFO, a terminal).
  [[nodiscard]] bool Open(const std::string& path);
  // The same, opening `systemPath` while naming the file `path` (as the
  // catalogue holds it) in failures and Path().
  [[nodiscard]] bool Open(const std::string& path, const std::string& systemPath);
  [[nodiscard]] bool IsOpen() const { return m_file.IsOpen(); }
  // Throws CError naming the file when the system refuses.
  void Seek(std::uint64_t offset);
  // Reads until count bytes or the end of the file; returns the bytes read.
  // Throws CError naming the file on a read error.
  std::size_t Read(void* buffer, std::size_t count);
  // Reads from `offset` on without moving the file position (pread), until
  // count bytes or the end of the file; returns the bytes read. Throws CError
  // naming the file on a read error.
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count);
  // The file's size in bytes now. Throws CError naming the file.
  [[nodiscard]] std::uint64_t Size() const;
  void Close();
  [[nodiscard]] const std::string& Path() const { return m_path; }
  // The open file, for copying from it inside the kernel.
  [[nodiscard]] const CFileDescriptor& File() const { return m_file; }

private:
  CFileDescriptor m_file;
  std::string m_path;
};

// A path of Veltrano.ini as the file system takes it: every '\' becomes '/'.
// Only the catalogue's paths are written so; a path a user gives is taken as
// it is.
std::string ToSystemPath(std::string path);
