#pragma once

// The arithmetic behind the player's MPRIS properties, free of the bus.

#include <cstdint>
#include <optional>

// The speed control's position for a playback rate: rate x 100 rounded to
// the speed's step and kept within its range (playback/player_settings.h). None for a rate that is
// not a number or not above 0.
std::optional<int> SpeedForRate(double rate);

// How long `bytes` last at `bytesPerSecond`, in microseconds, saturated at
// the largest int64; none when the rate is 0.
std::optional<std::int64_t> DurationUs(std::uint64_t bytes, std::uint32_t bytesPerSecond);
