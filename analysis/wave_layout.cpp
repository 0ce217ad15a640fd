#include "analysis/wave_layout.h"

#include <cstring>

namespace {

constexpr std::uint16_t kExtensibleTag = 0xFFFE;

std::uint32_t Le32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(u[0]) | static_cast<std::uint32_t>(u[1]) << 8 |
         static_cast<std::uint32_t>(u[2]) << 16 | static_cast<std::uint32_t>(u[3]) << 24;
}

std::uint16_t Le16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(u[0] | u[1] << 8);
}

bool IsId(const char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// The "fmt " body as a PCM format; false when it is not integer PCM that
// the player could hold.
bool ReadFormat(const char* body, std::uint32_t size, PcmFormat& format, std::string& why) {
  if (size < 16) {
    why = "its fmt chunk is too short";
    return false;
  }
  std::uint16_t tag = Le16(body);
  // The extensible form names its real encoding in the first two bytes of
  // the subformat GUID, 24 bytes into the body.
  if (tag == kExtensibleTag && size >= 40)
    tag = Le16(body + 24);
  const std::uint16_t bits = Le16(body + 14);
  if (tag != kPcmFormatTag) {
    why = "it holds no integer PCM (format tag " + std::to_string(tag) + ")";
    return false;
  }
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    why = "its samples are " + std::to_string(bits) + "-bit (8, 16, 24 or 32 are read)";
    return false;
  }
  format = PcmFormatOf(Le32(body + 4), Le16(body + 2), bits);
  if (format.nChannels == 0 || format.nSamplesPerSec == 0) {
    why = "its fmt chunk gives no channels or no rate";
    return false;
  }
  // Samples padded inside wider frames would be read at the wrong bytes.
  const std::uint16_t align = Le16(body + 12);
  if (align != format.nBlockAlign) {
    why = "its frames are " + std::to_string(align) + " bytes (" + std::to_string(format.nChannels) + " channels of " +
          std::to_string(bits) + " bits take " + std::to_string(format.nBlockAlign) + ")";
    return false;
  }
  return true;
}

} // namespace

std::optional<WaveLayout> ParseWaveLayout(std::span<const char> file, std::string& why) {
  if (file.size() < 12 || !IsId(file.data(), "RIFF") || !IsId(file.data() + 8, "WAVE")) {
    why = "it is not a RIFF/WAVE file";
    return std::nullopt;
  }
  WaveLayout layout;
  bool haveFormat = false;
  std::uint64_t at = 12;
  while (at + 8 <= file.size()) {
    const char* chunk = file.data() + at;
    const std::uint32_t size = Le32(chunk + 4);
    const std::uint64_t body = at + 8;
    if (IsId(chunk, "fmt ")) {
      if (body + size > file.size()) {
        why = "its fmt chunk is cut short";
        return std::nullopt;
      }
      if (!ReadFormat(file.data() + body, size, layout.format, why))
        return std::nullopt;
      haveFormat = true;
    } else if (IsId(chunk, "data")) {
      if (!haveFormat)
        break;
      layout.dataOffset = body;
      layout.dataLength = std::min<std::uint64_t>(size, file.size() - body);
      return layout;
    }
    // Chunks are padded to an even size.
    at = body + size + (size & 1U);
  }
  why = haveFormat ? "it has no data chunk" : "it has no fmt chunk before its data";
  return std::nullopt;
}
