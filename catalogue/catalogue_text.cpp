#include "catalogue/catalogue_text.h"

#include "platform/error.h"
#include "platform/io/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfText = '\x1A';

[[noreturn]] void FailOpen() { throw CError(FailureKind::OpenCatalogue); }

// The length of a regular file, by seeking to its end and back. A FIFO, a
// directory or a device has no length that can be trusted: fail as unopenable
// rather than size the text from it.
std::size_t TakeLength(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    FailOpen();
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0)
    FailOpen();
  // The text needs one more character than the file has bytes.
  if (static_cast<std::uint64_t>(end) >= std::numeric_limits<std::size_t>::max())
    FailOpen();
  return static_cast<std::size_t>(end);
}

} // namespace

std::size_t ApplyTextMode(std::string& text, std::size_t count) {
  count = std::min(count, text.size());
  char* const data = text.data();
  if (const void* end = std::memchr(data, kEndOfText, count))
    count = static_cast<std::size_t>(static_cast<const char*>(end) - data);
  // Move the runs between the CRs that an LF follows down over the gaps.
  std::size_t out = 0;
  std::size_t in = 0;
  while (in < count) {
    const void* cr = std::memchr(data + in, kCr, count - in);
    std::size_t runEnd = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : count;
    const bool dropped = runEnd + 1 < count && data[runEnd + 1] == kLf;
    if (runEnd < count && !dropped)
      ++runEnd; // a CR that no LF follows is delivered
    std::memmove(data + out, data + in, runEnd - in);
    out += runEnd - in;
    in = dropped ? runEnd + 1 : runEnd;
  }
  std::memset(data + out, 0, text.size() - out);
  return out;
}

std::string MakeCatalogueText(std::string_view fileBytes) {
  std::string text(fileBytes.size() + 1, '\0');
  std::memcpy(text.data(), fileBytes.data(), fileBytes.size());
  ApplyTextMode(text, fileBytes.size());
  return text;
}

std::string ReadCatalogueText(const char* fileName) {
  // Non-blocking, so that a FIFO without a writer cannot hold the open.
  const CFileDescriptor file(::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0)
    FailOpen();
  const std::size_t length = TakeLength(file.Get());
  std::string text;
  try {
    text.assign(length + 1, '\0');
  } catch (const std::bad_alloc&) {
    FailOpen();
  } catch (const std::length_error&) {
    FailOpen();
  }
  // The read is bounded by the text, however the file changes meanwhile.
  // Fewer bytes than the length when the file has shrunk since.
  std::size_t got = 0;
  if (!file.Read(text.data(), length, got))
    FailOpen();
  ApplyTextMode(text, got);
  return text;
}
