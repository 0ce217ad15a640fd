#pragma once

// The platform's records and numbers the player relies on, with the fields
// and values it expects of them.

#include <cstdint>

constexpr std::uint16_t kPcmFormatTag = 1;

// The six PCM fields; written little-endian they are the 16-byte body of a
// WAV file's "fmt " chunk.
struct PcmFormat {
  std::uint16_t wFormatTag = 0;
  std::uint16_t nChannels = 0;
  std::uint32_t nSamplesPerSec = 0;
  std::uint32_t nAvgBytesPerSec = 0;
  std::uint16_t nBlockAlign = 0;
  std::uint16_t wBitsPerSample = 0;

  friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};
static_assert(sizeof(PcmFormat) == 16);

// A loop count that plays a looped buffer without end.
constexpr std::uint32_t LOOP_ENDLESS = 0xFFFFFFFF;
