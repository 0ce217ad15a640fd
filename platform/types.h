#pragma once

// The platform's records and numbers the player relies on, with the fields
// and values it expects of them.

#include <cstdint>

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

// The six PCM fields; written little-endian they are the 16-byte body of a
// WAV file's "fmt " chunk.
struct WAVEFORMATEX {
  std::uint16_t wFormatTag = 0;
  std::uint16_t nChannels = 0;
  std::uint32_t nSamplesPerSec = 0;
  std::uint32_t nAvgBytesPerSec = 0;
  std::uint16_t nBlockAlign = 0;
  std::uint16_t wBitsPerSample = 0;

  friend bool operator==(const WAVEFORMATEX&, const WAVEFORMATEX&) = default;
};
static_assert(sizeof(WAVEFORMATEX) == 16);

// Buffer header of the wave output device. The program sets lpData and
// dwBufferLength at preparation, the loop bits and dwLoops at each write;
// the other flag bits belong to the device.
struct WAVEHDR {
  char* lpData = nullptr;
  std::uint32_t dwBufferLength = 0;
  std::uint32_t dwBytesRecorded = 0;
  std::uintptr_t dwUser = 0;
  std::uint32_t dwFlags = 0;
  std::uint32_t dwLoops = 0;
  WAVEHDR* lpNext = nullptr;
  std::uintptr_t reserved = 0;
};

constexpr std::uint32_t WHDR_DONE = 0x01;
constexpr std::uint32_t WHDR_PREPARED = 0x02;
constexpr std::uint32_t WHDR_BEGINLOOP = 0x04;
constexpr std::uint32_t WHDR_ENDLOOP = 0x08;
constexpr std::uint32_t WHDR_INQUEUE = 0x10;

constexpr std::uint32_t LOOP_ENDLESS = 0xFFFFFFFF;

// Message numbers.
constexpr UINT WM_USER = 0x0400;
constexpr UINT MM_WOM_DONE = 957;
// The layer's own notice: a pass of a looped buffer, not its last, has been
// heard (when asked for).
constexpr UINT MM_WOM_PASS = 958;
