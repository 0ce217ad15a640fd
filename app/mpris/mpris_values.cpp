/*
 * Turns playback rates into speed settings and amounts played into microseconds. Both functions
 * return no value for input they cannot convert, and limit results that would be too large.
 */
#include "app/mpris/mpris_values.h"

#include "platform/types.h"
#include "playback/player_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kSpeedStep = kSpeedRange.step;
constexpr int kSpeedMin = kSpeedRange.min;
constexpr int kSpeedMax = kSpeedRange.max;

} // namespace

std::optional<int> SpeedForRate(double rate) {
  if (std::isnan(rate) || rate <= 0.0) {
    return std::nullopt;
  }
  // Clamp first: a huge rate must not overflow the step count.
  const double percent = std::clamp(rate * 100.0, double{kSpeedMin}, double{kSpeedMax});
  // With a step of 5, for example, a rate of 1.12 is 112 percent, or 22.4 steps, rounded to 22 and
  // so 110.
  const long steps = std::lround(percent / kSpeedStep);
  // Clamped again because rounding to a step can pass an end that is not a multiple of it.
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
  // 66150 at 44100 a second is 1 second and a rest of 22050: 1,000,000 + 500,000 microseconds.
  const std::uint64_t us = seconds * kUsPerSecond + rest * kUsPerSecond / bytesPerSecond;
  return static_cast<std::int64_t>(std::min(us, kMax));
}
