// Any bytes as a WAV file: opened, its loop and names read and its frames
// decoded, with nothing held in proportion to what a chunk claims (the
// corpus run and the fuzzer run under a memory limit). A refusal is a
// CError; anything else escaping aborts.

#include "media/wave_decoder.h"
#include "platform/error.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kReadFrames = 4096;

// The bytes as a file that has a path: an unnamed file in memory.
class MemoryFile {
public:
  MemoryFile(const std::uint8_t* data, std::size_t size) : m_fd(::memfd_create("wave-fuzz", MFD_CLOEXEC)) {
    if (m_fd < 0)
      std::abort();
    for (std::size_t done = 0; done < size;) {
      const ssize_t wrote = ::write(m_fd, data + done, size - done);
      if (wrote <= 0)
        std::abort();
      done += static_cast<std::size_t>(wrote);
    }
  }
  ~MemoryFile() { ::close(m_fd); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  [[nodiscard]] std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

private:
  int m_fd;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemoryFile file(data, size);
  try {
    CWaveDecoder decoder(file.Path());
    const AudioInfo& info = decoder.Info();
    if (info.loop && info.loop->start + info.loop->length > info.frames)
      std::abort();
    std::vector<char> out(kReadFrames * info.format.nBlockAlign);
    std::uint64_t decoded = 0;
    while (const std::uint64_t got = decoder.Read(out.data(), kReadFrames))
      decoded += got;
    if (decoded != info.frames)
      std::abort();
  } catch (const CError&) {
  }
  return 0;
}
