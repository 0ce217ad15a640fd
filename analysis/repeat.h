#pragma once

#include "analysis/pcm_samples.h"

#include <algorithm>
#include <cstdint>

// The frames of a rip as the loop finder reads them: whole frames of PCM.
struct Frames {
  const char* data = nullptr;
  std::uint64_t count = 0;
  std::uint32_t size = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  std::uint32_t rate = 0;

  [[nodiscard]] const char* At(std::uint64_t t) const { return data + t * size; }
  // Sample of channel c at frame t, full scale 1.
  [[nodiscard]] float Sample(std::uint64_t t, std::uint16_t c) const {
    return static_cast<float>(SampleAt(At(t) + c * (bits / 8), bits)) / static_cast<float>(1ULL << (bits - 1));
  }
};

// A repetition: frame t resembles frame t + period for t in [start, end).
struct Repeat {
  std::uint64_t period = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  // 1 for identical frames; else the normalized correlation of the first
  // pass with the second.
  double confidence = 0;
  // How much more the music before `start` differs from the music one
  // period later than the loop's passes differ from each other, in dB.
  double contrastDb = 0;
  // How much less the passes differ just before `start` than in the second
  // before it, in dB: a start placed inside a fall of the difference.
  double earlyFallDb = 0;
  // How much quieter the block from `start` is than the second before it, in dB.
  double startDropDb = 0;
};

// Frames hashed as one window by the exact search: a loop is at least this
// many windows long.
constexpr std::uint64_t kHashWindow = 256;

// A shorter repetition is a held note, not a loop.
inline std::uint64_t MinPeriod(const Frames& f) { return std::max<std::uint64_t>(2 * kHashWindow, f.rate); }
