/*
 * Makes ALSA's default PCM write into a WAV file and parses that file back into format fields and
 * sample bytes. The constructor puts the file in the temporary directory of its configuration
 * scope. Read then walks the RIFF chunks from offset 12, so it can be called while the stream is
 * still open.
 */
#include "tests/support/alsa_capture.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

std::string CaptureConfig(const std::string& path) {
  return "pcm.!default {\n"
         "  type file\n"
         "  slave.pcm { type null }\n"
         "  file \"" +
         path +
         "\"\n"
         "  format \"wav\"\n"
         "}\n";
}

std::uint32_t Le(const std::vector<char>& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

} // namespace

// The directory exists only once m_config is built, so a first configuration naming /dev/null
// stands in until the real path is known.
CAlsaCapture::CAlsaCapture() : m_config(CaptureConfig("/dev/null")) {
  m_path = m_config.Directory() + "/capture.wav";
  m_config.Rewrite(CaptureConfig(m_path));
}

// The plugin writes RIFF, "fmt " and then "data" with the bytes to the end of
// the file; the data size is fixed up only when the stream closes.
CAlsaCapture::Capture CAlsaCapture::Read() const {
  Capture capture;
  std::ifstream in(m_path, std::ios::binary);
  const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    return capture;
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    const std::uint32_t size = Le(file, at + 4, 4);
    if (std::memcmp(file.data() + at, "fmt ", 4) == 0 && at + 24 <= file.size()) {
      capture.channels = static_cast<std::uint16_t>(Le(file, at + 10, 2));
      capture.rate = Le(file, at + 12, 4);
      capture.bitsPerSample = static_cast<std::uint16_t>(Le(file, at + 22, 2));
    } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
      capture.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8), file.end());
      // Without a "fmt " chunk before the data, the rate is still 0 and the capture stays invalid.
      capture.valid = capture.rate != 0;
      return capture;
    }
    // RIFF pads odd chunks to even length: size 17 advances 8 + 17 + 1 = 26 bytes.
    at += 8 + std::size_t{size} + (size & 1);
  }
  return capture;
}
