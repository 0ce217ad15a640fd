#pragma once

#include "playback/advance.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The settings as every front end names and bounds them: the window's
// controls, the command line's words and keys and the MPRIS properties
// read this one table.

// A play mode, its word on the command line, and how MPRIS shows it:
// LoopStatus "Track" for the endless loop, Shuffle for the random draw.
struct PlayModeName {
  PlayMode mode;
  std::string_view word;
  std::string_view loopStatus;
  bool shuffle;
};

// In the order the command line's m key steps through them.
std::span<const PlayModeName> PlayModeNames();
const PlayModeName& NameOf(PlayMode mode);
std::optional<PlayMode> ModeOfWord(std::string_view word);
// The mode after `mode` in the table's order, wrapping.
PlayMode NextMode(PlayMode mode);
// Where MPRIS goes when it turns the endless loop or the shuffle off.
constexpr PlayMode kModeLeftByMpris = PlayMode::Sequential;

// The speed in percent: 25 to 200 in steps of 25, 100 as recorded.
struct SpeedRange {
  std::int32_t min;
  std::int32_t max;
  std::int32_t step;
  std::int32_t normal;
};
constexpr SpeedRange kSpeedRange{25, 200, 25, 100};
[[nodiscard]] constexpr bool IsSpeed(std::int64_t percent) {
  return percent >= kSpeedRange.min && percent <= kSpeedRange.max && percent % kSpeedRange.step == 0;
}
// One step up (direction > 0) or down, kept within the range.
[[nodiscard]] std::int32_t StepSpeed(std::int32_t percent, int direction);

// The repeat count: how many times the loop plays before the piece ends,
// 0 and 1 both meaning once.
[[nodiscard]] constexpr std::uint32_t PassesOf(std::uint32_t repeat) { return repeat == 0 ? 1 : repeat; }
