#include "platform/io/chunk_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <limits>

namespace {

constexpr int kTempAttempts = 100;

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

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

} // namespace

CChunkFile::~CChunkFile() { Discard(); }

bool CChunkFile::Create(const std::string& path) {
  Discard();
  // A directory of that name could never be replaced by the file.
  if (path.empty() || IsDirectory(path))
    return false;
  const std::string dir = DirectoryOf(path);
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    std::string temp = TempName(dir, attempt);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      m_file.Reset(fd);
      m_pos = 0;
      m_path = path;
      m_tempPath = std::move(temp);
      return true;
    }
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

bool CChunkFile::CreateChunk(MMCKINFO& chunk, std::uint32_t flags) {
  const bool riff = (flags & MMIO_CREATERIFF) != 0;
  if (riff)
    chunk.ckid = FOURCC_RIFF;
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
  chunk.dwDataOffset = start + 8;
  chunk.dwFlags = MMIO_DIRTY;
  return true;
}

bool CChunkFile::Ascend(MMCKINFO& chunk) {
  if (!m_file.IsOpen() || (chunk.dwFlags & MMIO_DIRTY) == 0 || m_pos < chunk.dwDataOffset)
    return false;
  const std::uint64_t actual = m_pos - chunk.dwDataOffset;
  if (actual > std::numeric_limits<std::uint32_t>::max())
    return false;
  if (actual != chunk.cksize) {
    const auto size = LittleEndian32(static_cast<std::uint32_t>(actual));
    if (!m_file.WriteAt(chunk.dwDataOffset - 4, size.data(), size.size()))
      return false;
    chunk.cksize = static_cast<std::uint32_t>(actual);
  }
  if ((actual & 1) != 0) {
    const char pad = 0;
    if (!Write(&pad, 1))
      return false;
  }
  chunk.dwFlags &= ~MMIO_DIRTY;
  return true;
}

bool CChunkFile::Commit() {
  if (!m_file.IsOpen())
    return false;
  // A failed close can mean bytes that never reached the disk.
  const bool ok = m_file.Close() && ::rename(m_tempPath.c_str(), m_path.c_str()) == 0;
  if (!ok)
    ::unlink(m_tempPath.c_str());
  m_tempPath.clear();
  return ok;
}

void CChunkFile::Discard() {
  if (!m_file.IsOpen())
    return;
  m_file.Close();
  ::unlink(m_tempPath.c_str());
  m_tempPath.clear();
}
