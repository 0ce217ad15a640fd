#pragma once

#include <cstdint>

// One PCM sample as a signed value: 8-bit samples are unsigned in WAV and
// are centred on 128; 16-, 24- and 32-bit ones are little-endian two's
// complement. Other widths read as 0.
inline std::int32_t SampleAt(const char* p, std::uint16_t bitsPerSample) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  switch (bitsPerSample) {
  case 8: return static_cast<std::int32_t>(u[0]) - 128;
  case 16: return static_cast<std::int16_t>(static_cast<std::uint16_t>(u[0] | u[1] << 8));
  case 24:
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(u[0]) << 8 | static_cast<std::uint32_t>(u[1]) << 16 |
                                     static_cast<std::uint32_t>(u[2]) << 24) >>
           8;
  case 32:
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(u[0]) | static_cast<std::uint32_t>(u[1]) << 8 |
                                     static_cast<std::uint32_t>(u[2]) << 16 | static_cast<std::uint32_t>(u[3]) << 24);
  default: return 0;
  }
}
