/*
 * Looks up play modes in one constant table, whose row order is also the stepping order, and steps
 * the speed within its bounds.
 */
#include "playback/player_settings.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<PlayModeName, 4> kModes{{
    {PlayMode::Once, "once", "None", false},
    {PlayMode::Sequential, "order", "None", false},
    {PlayMode::Random, "random", "None", true},
    {PlayMode::Loop, "loop", "Track", false},
}};

} // namespace

std::span<const PlayModeName> PlayModeNames() { return kModes; }

const PlayModeName& NameOf(PlayMode mode) {
  const auto* at = std::find_if(kModes.begin(), kModes.end(), [mode](const PlayModeName& e) { return e.mode == mode; });
  // A mode without a row gets the first, Once; either way the reference points into kModes, which
  // NextMode's subtraction needs.
  return at != kModes.end() ? *at : kModes.front();
}

std::optional<PlayMode> ModeOfWord(std::string_view word) {
  for (const PlayModeName& entry : kModes) {
    if (entry.word == word)
      return entry.mode;
  }
  return std::nullopt;
}

PlayMode NextMode(PlayMode mode) {
  const std::size_t at = static_cast<std::size_t>(&NameOf(mode) - kModes.data());
  // Loop, at index 3, gives (3 + 1) % 4 = 0 and so wraps to Once.
  return kModes[(at + 1) % kModes.size()].mode;
}

std::int32_t StepSpeed(std::int32_t percent, int direction) {
  // A direction of 0 steps down too; 200 stepped up gives 225, clamped back to 200.
  const std::int32_t next = percent + (direction > 0 ? kSpeedRange.step : -kSpeedRange.step);
  return std::clamp(next, kSpeedRange.min, kSpeedRange.max);
}
