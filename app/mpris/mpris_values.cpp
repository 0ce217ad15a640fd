#include "app/mpris/mpris_values.h"

#include "platform/types.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kSpeedStep = 25;
constexpr int kSpeedMin = 25;
constexpr int kSpeedMax = 200;

} // namespace

std::optional<int> SpeedForRate(double rate) {
  if (std::isnan(rate) || rate <= 0.0) {
    return std::nullopt;
  }
  // Clamp first: a huge rate must not overflow the step count.
  const double percent = std::clamp(rate * 100.0, double{kSpeedMin}, double{kSpeedMax});
  const long steps = std::lround(percent / kSpeedStep);
  return std::clamp(static_cast<int>(steps) * kSpeedStep, kSpeedMin, kSpeedMax);
}

std::optional<std::int64_t> DurationUs(std::uint64_t bytes, std::uint32_t bytesPerSecond) {
  if (bytesPerSecond == 0) {
    return std::nullopt;
  }
  // Whole seconds and the rest apart, so bytes x 10^6 never overflows.
  constexpr std::uint64_t kUsPerSecond = 1'000'000;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::uint64_t seconds = bytes / bytesPerSecond;
  const std::uint64_t rest = bytes % bytesPerSecond;
  if (seconds > kMax / kUsPerSecond) {
    return std::numeric_limits<std::int64_t>::max();
  }
  const std::uint64_t us = seconds * kUsPerSecond + rest * kUsPerSecond / bytesPerSecond;
  return static_cast<std::int64_t>(std::min(us, kMax));
}

std::optional<std::uint64_t> PlayedBytes(std::uint32_t intro, bool introPlayed, std::uint32_t loop,
                                         std::uint32_t loops) {
  if (loops == LOOP_ENDLESS) {
    return std::nullopt;
  }
  // Every term is below 2^32, so intro + loop x loops fits in 64 bits.
  return (introPlayed ? std::uint64_t{intro} : 0) + std::uint64_t{loop} * std::max<std::uint32_t>(loops, 1);
}
