// Any bytes as a playlist: its entries, each a non-empty line as written,
// never a crash or a read outside the text; the file reader agrees with the
// text reader and refuses a file past the limit.

#include "catalogue/playlist_file.h"

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

void Require(bool condition) {
  if (!condition)
    std::abort();
}

// A copy in a buffer of exactly the given size, so that a read past its end
// is a heap overflow the address sanitizer reports.
struct ExactCopy {
  explicit ExactCopy(std::string_view bytes)
      : data(new char[bytes.size() + (bytes.empty() ? 1 : 0)]), size(bytes.size()) {
    std::memcpy(data.get(), bytes.data(), bytes.size());
  }
  [[nodiscard]] std::string_view View() const { return {data.get(), size}; }
  std::unique_ptr<char[]> data;
  std::size_t size;
};

// The entries the slow, obvious way: a byte at a time.
std::vector<std::string> ReferenceEntries(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
    bytes.remove_prefix(3);
  std::vector<std::string> entries;
  std::string line;
  const auto finish = [&] {
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
      line.pop_back();
    if (!line.empty() && line[0] != '#')
      entries.push_back(line);
    line.clear();
  };
  for (const char c : bytes) {
    if (c == '\n')
      finish();
    else
      line += c;
  }
  finish();
  return entries;
}

// One file the inputs are written to, in a folder of this process's own.
class CScratchFile {
public:
  CScratchFile() {
    std::string pattern = (fs::temp_directory_path() / "veltrano-playlist-fuzz-XXXXXX").string();
    Require(::mkdtemp(pattern.data()) != nullptr);
    m_dir = pattern;
    m_path = (m_dir / "list.m3u").string();
  }
  ~CScratchFile() {
    std::error_code error;
    fs::remove_all(m_dir, error);
  }
  CScratchFile(const CScratchFile&) = delete;
  CScratchFile& operator=(const CScratchFile&) = delete;

  const std::string& Write(std::string_view bytes) const {
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Require(static_cast<bool>(out.flush()));
    return m_path;
  }

private:
  fs::path m_dir;
  std::string m_path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ExactCopy exact(bytes);
  const std::vector<std::string> entries = PlaylistEntries(exact.View());
  Require(entries == ReferenceEntries(bytes));
  std::size_t held = 0;
  for (const std::string& entry : entries)
    held += entry.size();
  Require(held <= size);

  static const CScratchFile scratch;
  const PlaylistRead read = ReadPlaylistFile(scratch.Write(bytes));
  if (size > kPlaylistLimit) {
    Require(read.failure && read.failure->kind == FailureKind::PlaylistTooLarge && read.entries.empty());
  } else {
    Require(!read.failure && read.entries == entries);
  }
  return 0;
}
