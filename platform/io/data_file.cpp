/*
 * Gives read-only access to a file that seeks, on top of CFileDescriptor, and turns failing system
 * calls into CError carrying the path. Open reports refusal by returning false, while the calls
 * after it throw. Seek and Read work on the descriptor's own position; ReadAt leaves that alone,
 * and Size puts it back after moving it.
 */
#include "platform/io/data_file.h"

#include "platform/error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <utility>

std::string ToSystemPath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

CDataFile::~CDataFile() { Close(); }

bool CDataFile::Open(const std::string& path) { return Open(path, path); }

bool CDataFile::Open(const std::string& path, const std::string& systemPath) {
  // The file held before is closed first, so it is gone even when this open fails.
  Close();
  // Non-blocking, so that a FIFO without a writer cannot hold the open;
  // only files that can seek to an offset are data files.
  CFileDescriptor file(::open(systemPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.IsOpen())
    return false;
  struct stat st {};
  const int fd = file.Get();
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    return false;
  // Members change only once every check has passed; on the earlier returns the local descriptor
  // closes itself.
  m_file = std::move(file);
  m_path = path;
  return true;
}

void CDataFile::Seek(std::uint64_t offset) {
  // off_t is signed, so a larger offset would turn negative in the cast.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
      ::lseek(m_file.Get(), static_cast<off_t>(offset), SEEK_SET) < 0)
    throw CError(FailureKind::SeekFile, m_path);
}

std::size_t CDataFile::Read(void* buffer, std::size_t count) {
  std::size_t done = 0;
  if (!m_file.Read(buffer, count, done))
    throw CError(FailureKind::ReadFile, m_path);
  return done;
}

std::size_t CDataFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  std::size_t done = 0;
  if (!m_file.ReadAt(offset, buffer, count, done))
    throw CError(FailureKind::ReadFile, m_path);
  return done;
}

std::uint64_t CDataFile::Size() const {
  const int fd = m_file.Get();
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    throw CError(FailureKind::ReadFile, m_path);
  if (S_ISREG(st.st_mode))
    return static_cast<std::uint64_t>(st.st_size);
  // A block device tells its size by where its end lies; the position stays.
  const off_t here = ::lseek(fd, 0, SEEK_CUR);
  // The position really moves to the end for a moment, so a Read on the same file must not run
  // meanwhile.
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (here < 0 || end < 0 || ::lseek(fd, here, SEEK_SET) < 0)
    throw CError(FailureKind::ReadFile, m_path);
  return static_cast<std::uint64_t>(end);
}

void CDataFile::Close() { m_file.Close(); }
