#include "platform/io/data_file.h"

#include "platform/error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

std::string ToSystemPath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

CDataFile::~CDataFile() { Close(); }

bool CDataFile::Open(const std::string& path) {
  Close();
  // Non-blocking, so that a FIFO without a writer cannot hold the open;
  // only files that can seek to an offset are data files.
  const int fd = ::open(ToSystemPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  m_fd = fd;
  m_path = path;
  return true;
}

void CDataFile::Seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
      ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    throw CError("定位文件" + m_path + "失败");
}

std::size_t CDataFile::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t chunk = std::min<std::size_t>(count - done, 1U << 30);
    const ssize_t got = ::read(m_fd, out + done, chunk);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      throw CError("读取文件" + m_path + "失败");
    if (got == 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void CDataFile::Close() {
  if (m_fd >= 0)
    ::close(m_fd);
  m_fd = -1;
}
