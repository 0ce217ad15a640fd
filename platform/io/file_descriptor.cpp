/*
 * Wraps the POSIX transfer calls so that callers see whole transfers instead of partial ones.
 * Every transfer runs through Repeat, which keeps the count of bytes done, while a small lambda
 * turns that count into a buffer address and, where needed, a file offset. Reads accept reaching
 * the end of the file; writes and kernel copies succeed only when every byte went through.
 * Ownership is the one number m_fd, where a negative value means nothing is held.
 */
#include "platform/io/file_descriptor.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

enum class Outcome { All, Ended, Failed };

// The one retry loop: calls transfer(done, piece) until count bytes are
// done, it returns 0 (the end of the file, or a write that took nothing) or
// it fails with other than EINTR.
template <typename Transfer>
Outcome Repeat(std::size_t count, std::size_t& done, Transfer transfer) {
  done = 0;
  // A count of 0 gives All without any system call.
  while (done < count) {
    const ssize_t moved = transfer(done, std::min(count - done, kMaxPiece));
    // An interrupted call moved nothing, so done stays and the same piece is asked for again.
    if (moved < 0 && errno == EINTR)
      continue;
    if (moved < 0)
      return Outcome::Failed;
    if (moved == 0)
      return Outcome::Ended;
    done += static_cast<std::size_t>(moved);
  }
  return Outcome::All;
}

} // namespace

CFileDescriptor::~CFileDescriptor() { Close(); }

// The source is left at -1, so just one object closes the descriptor.
CFileDescriptor::CFileDescriptor(CFileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

CFileDescriptor& CFileDescriptor::operator=(CFileDescriptor&& other) noexcept {
  if (this != &other)
    Reset(std::exchange(other.m_fd, -1));
  return *this;
}

void CFileDescriptor::Reset(int fd) {
  Close();
  m_fd = fd;
}

bool CFileDescriptor::Close() {
  if (m_fd < 0)
    return true;
  // The number is given up before close runs, so a close that fails is not tried again: the system
  // may already have handed the same number to another file.
  const int fd = std::exchange(m_fd, -1);
  return ::close(fd) == 0;
}

bool CFileDescriptor::Read(void* buffer, std::size_t count, std::size_t& done) const {
  auto* out = static_cast<char*>(buffer);
  // Stopping short at the end of the file is no error.
  return Repeat(count, done, [&](std::size_t at, std::size_t piece) { return ::read(m_fd, out + at, piece); }) !=
         Outcome::Failed;
}

bool CFileDescriptor::Write(const void* bytes, std::size_t count) const {
  const auto* in = static_cast<const char*>(bytes);
  std::size_t done = 0;
  // If 10 bytes are asked for and the system takes 6, the next call offers the 4 bytes from in +
  // 6.
  return Repeat(count, done, [&](std::size_t at, std::size_t piece) { return ::write(m_fd, in + at, piece); }) ==
         Outcome::All;
}

bool CFileDescriptor::WriteAt(std::uint64_t offset, const void* bytes, std::size_t count) const {
  const auto* in = static_cast<const char*>(bytes);
  std::size_t done = 0;
  return Repeat(count, done, [&](std::size_t at, std::size_t piece) {
           return ::pwrite(m_fd, in + at, piece, static_cast<off_t>(offset + at));
         }) == Outcome::All;
}

bool CFileDescriptor::ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t& done) const {
  auto* out = static_cast<char*>(buffer);
  return Repeat(count, done, [&](std::size_t at, std::size_t piece) {
           return ::pread(m_fd, out + at, piece, static_cast<off_t>(offset + at));
         }) != Outcome::Failed;
}

bool CFileDescriptor::CopyFrom(const CFileDescriptor& source, std::uint64_t offset, std::size_t count,
                               std::size_t& done) const {
  // A copy that returns 0 sets no errno; an old value left here would make an early stop look like
  // a refusal.
  errno = 0;
  return Repeat(count, done, [&](std::size_t at, std::size_t piece) {
           // The kernel advances this local copy instead of the source's position; the null for
           // the output makes it use and advance m_fd's position.
           auto in = static_cast<off_t>(offset + at);
           return ::copy_file_range(source.m_fd, &in, m_fd, nullptr, piece, 0);
         }) == Outcome::All;
}
