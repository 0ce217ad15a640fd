#pragma once

// The arithmetic behind the player's MPRIS properties, free of the bus.

#include <cstdint>
#include <optional>

// The speed control's position for a playback rate: rate x 100 rounded to
// the control's step of 25 and kept within 25..200. None for a rate that is
// not a number or not above 0.
std::optional<int> SpeedForRate(double rate);

// How long `bytes` last at `bytesPerSecond`, in microseconds, saturated at
// the largest int64; none when the rate is 0.
std::optional<std::int64_t> DurationUs(std::uint64_t bytes, std::uint32_t bytesPerSecond);

// The bytes a piece sends to the device: its intro when it is played, then
// its loop `loops` times (0 plays it once, as 1 does); none when the loop is
// endless.
std::optional<std::uint64_t> PlayedBytes(std::uint32_t intro, bool introPlayed, std::uint32_t loop,
                                         std::uint32_t loops);
