#include "catalogue/playlist_file.h"

#include "platform/io/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsRegularFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::vector<std::string> PlaylistEntries(std::string_view text) {
  if (text.starts_with(kByteOrderMark))
    text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string> entries;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
      line.remove_suffix(1);
    if (!line.empty() && !line.starts_with('#'))
      entries.emplace_back(line);
  }
  return entries;
}

PlaylistRead ReadPlaylistFile(const std::string& path) {
  PlaylistRead read;
  // Looked at before it is opened, so that no device is ever opened; a FIFO
  // opened without waiting for a writer is then refused as well.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    read.failure = Failure{FailureKind::OpenFile, path, {}};
    return read;
  }
  const CFileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.IsOpen() || !IsRegularFile(file.Get())) {
    read.failure = Failure{FailureKind::OpenFile, path, {}};
    return read;
  }
  // Read a piece at a time up to one byte past the limit, whatever size
  // the file claims: a file that grows or lies is still bounded.
  std::string text;
  char piece[1 << 16];
  for (;;) {
    std::size_t got = 0;
    if (!file.Read(piece, sizeof piece, got)) {
      read.failure = Failure{FailureKind::ReadFile, path, {}};
      return read;
    }
    text.append(piece, got);
    if (text.size() > kPlaylistLimit) {
      read.failure = Failure{FailureKind::PlaylistTooLarge, path, {}};
      return read;
    }
    if (got < sizeof piece)
      break;
  }
  read.entries = PlaylistEntries(text);
  return read;
}
