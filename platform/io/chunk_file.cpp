#include "platform/io/chunk_file.h"

#include "platform/io/removed_on_signal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <vector>

namespace {

constexpr int kTempAttempts = 100;
// Symbolic links followed before the target counts as a loop.
constexpr int kMaxLinks = 40;
constexpr std::size_t kCopyBuffer = std::size_t{1} << 20;

std::array<unsigned char, 4> LittleEndian32(std::uint32_t value) {
  return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
          static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}

// The directory part of a path, with its trailing '/', or empty for the
// working directory.
std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Only a plain file is ever replaced: renaming over a directory fails, and
// over a device or a FIFO it would take the node's place.
// A name that cannot be resolved (a loop of links) is no place to write
// either; errno says why when it is refused.
bool IsReplaceable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT;
  if (S_ISREG(st.st_mode))
    return true;
  errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
  return false;
}

// A short hidden name, so that even a target name near the system's length
// limit leaves room for it.
std::string TempName(const std::string& dir, int attempt) {
  static std::atomic<std::uint32_t> counter{0};
  const auto tick = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::uint64_t mix = tick ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^
                            (static_cast<std::uint64_t>(counter++) << 20) ^ static_cast<std::uint64_t>(attempt);
  char name[32];
  std::snprintf(name, sizeof name, ".veltrano-%08x.tmp", static_cast<unsigned>(mix ^ (mix >> 32)));
  return dir + name;
}

// The file a path names once symbolic links are followed, also when the
// last link points to a name that does not exist yet; the path itself when
// it is no link.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return path;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    const ssize_t got = ::readlink(path.c_str(), link.data(), link.size());
    if (got <= 0)
      return path;
    link.resize(static_cast<std::size_t>(got));
    path = link.front() == '/' ? link : DirectoryOf(path) + link;
  }
  return path;
}

// The errors of a file system (or kernel) that cannot make unnamed files.
bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

} // namespace

CChunkFile::CChunkFile() = default;

CChunkFile::~CChunkFile() { Discard(); }

bool CChunkFile::Create(const std::string& path) {
  Discard();
  CRemovedOnSignal::Prepare();
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  std::string target = FollowLinks(path);
  if (!IsReplaceable(target))
    return false;
  const std::string dir = DirectoryOf(target);
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0)
    m_file.Reset(fd);
  else if (!NoUnnamedFiles(errno) || !OpenNamedTemp(dir))
    return false;
  m_pos = 0;
  m_target = std::move(target);
  return true;
}

bool CChunkFile::OpenNamedTemp(const std::string& dir) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    std::string temp = TempName(dir, attempt);
    // Guarded before it exists: a signal may come right after the open.
    m_tempGuard = std::make_unique<CRemovedOnSignal>(temp);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      m_file.Reset(fd);
      m_tempPath = std::move(temp);
      return true;
    }
    m_tempGuard.reset();
    if (errno != EEXIST)
      return false;
  }
  return false;
}

bool CChunkFile::Write(const void* bytes, std::size_t count) {
  if (!m_file.IsOpen() || !m_file.Write(bytes, count))
    return false;
  m_pos += count;
  return true;
}

bool CChunkFile::WriteAt(std::uint64_t offset, const void* bytes, std::size_t count) {
  return m_file.IsOpen() && m_file.WriteAt(offset, bytes, count);
}

CChunkFile::CopyResult CChunkFile::CopyFrom(const CFileDescriptor& source, std::uint64_t offset, std::uint64_t count,
                                            std::uint64_t& copied) {
  copied = 0;
  if (!m_file.IsOpen())
    return CopyResult::kWriteFailed;
  std::size_t done = 0;
  const bool all = m_file.CopyFrom(source, offset, static_cast<std::size_t>(count), done);
  copied = done;
  m_pos += done;
  if (all)
    return CopyResult::kCopied;
  // Refused, or stopped short: reading and writing here tells the source's
  // end from a file system that copies nothing this way, and names what
  // failed.
  std::uint64_t rest = 0;
  const CopyResult result = CopyHere(source, offset + done, count - done, rest);
  copied += rest;
  return result;
}

CChunkFile::CopyResult CChunkFile::CopyHere(const CFileDescriptor& source, std::uint64_t offset, std::uint64_t count,
                                            std::uint64_t& copied) {
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(count, kCopyBuffer)));
  while (count > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
    std::size_t got = 0;
    if (!source.ReadAt(offset, buffer.data(), want, got))
      return CopyResult::kReadFailed;
    if (got == 0)
      break;
    if (!Write(buffer.data(), got))
      return CopyResult::kWriteFailed;
    offset += got;
    count -= got;
    copied += got;
  }
  return CopyResult::kCopied;
}

bool CChunkFile::CreateChunk(RiffChunk& chunk, std::uint32_t flags) {
  const bool riff = (flags & kCreateRiff) != 0;
  if (riff)
    chunk.ckid = kRiffId;
  std::array<unsigned char, 12> header{};
  const auto id = LittleEndian32(chunk.ckid);
  const auto size = LittleEndian32(chunk.cksize);
  const auto type = LittleEndian32(chunk.fccType);
  std::copy(id.begin(), id.end(), header.begin());
  std::copy(size.begin(), size.end(), header.begin() + 4);
  std::copy(type.begin(), type.end(), header.begin() + 8);
  const std::uint64_t start = m_pos;
  if (!Write(header.data(), riff ? 12 : 8))
    return false;
  // The form type counts as the RIFF chunk's first data bytes.
  chunk.dataOffset = start + 8;
  chunk.flags = kChunkDirty;
  return true;
}

bool CChunkFile::Ascend(RiffChunk& chunk) {
  if (!m_file.IsOpen() || (chunk.flags & kChunkDirty) == 0 || m_pos < chunk.dataOffset)
    return false;
  const std::uint64_t actual = m_pos - chunk.dataOffset;
  if (actual > std::numeric_limits<std::uint32_t>::max())
    return false;
  if (actual != chunk.cksize) {
    const auto size = LittleEndian32(static_cast<std::uint32_t>(actual));
    if (!m_file.WriteAt(chunk.dataOffset - 4, size.data(), size.size()))
      return false;
    chunk.cksize = static_cast<std::uint32_t>(actual);
  }
  if ((actual & 1) != 0) {
    const char pad = 0;
    if (!Write(&pad, 1))
      return false;
  }
  chunk.flags &= ~kChunkDirty;
  return true;
}

bool CChunkFile::Commit() {
  if (!m_file.IsOpen())
    return false;
  KeepTargetMode();
  // An unnamed file gets a hidden name first: a name cannot be linked over
  // an existing one, only renamed.
  const std::string dir = DirectoryOf(m_target);
  for (int attempt = 0; m_tempPath.empty() && attempt < kTempAttempts; ++attempt) {
    std::string hidden = TempName(dir, attempt);
    m_tempGuard = std::make_unique<CRemovedOnSignal>(hidden);
    if (LinkUnnamed(hidden)) {
      m_tempPath = std::move(hidden);
      break;
    }
    m_tempGuard.reset();
    if (errno != EEXIST)
      break;
  }
  if (m_tempPath.empty()) {
    Discard();
    return false;
  }
  // A failed close can mean bytes that never reached the disk.
  const bool ok = m_file.Close() && ::rename(m_tempPath.c_str(), m_target.c_str()) == 0;
  if (!ok)
    ::unlink(m_tempPath.c_str());
  m_tempPath.clear();
  m_tempGuard.reset();
  return ok;
}

bool CChunkFile::LinkUnnamed(const std::string& hidden) {
  const std::string self = "/proc/self/fd/" + std::to_string(m_file.Get());
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return true;
  // Without /proc the descriptor itself can be linked, where permitted.
  return errno == ENOENT && ::linkat(m_file.Get(), "", AT_FDCWD, hidden.c_str(), AT_EMPTY_PATH) == 0;
}

// What the replaced file allowed, the new one allows; an owner we may not
// give it (not being root) stays ours.
void CChunkFile::KeepTargetMode() {
  struct stat st {};
  if (::stat(m_target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return;
  const int fd = m_file.Get();
  struct stat own {};
  const bool sameOwner = ::fstat(fd, &own) == 0 && own.st_uid == st.st_uid && own.st_gid == st.st_gid;
  if (!sameOwner && ::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Ours it stays.
  }
  // Set after the owner: a change of owner clears the set-id bits.
  if (::fchmod(fd, st.st_mode & 07777) != 0) {
    // The bits the file was made with stay.
  }
}

void CChunkFile::Discard() {
  if (!m_file.IsOpen())
    return;
  m_file.Close();
  if (!m_tempPath.empty())
    ::unlink(m_tempPath.c_str());
  m_tempPath.clear();
  m_tempGuard.reset();
}
