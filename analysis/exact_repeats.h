#pragma once

#include "analysis/repeat.h"

#include <vector>

// Stretches whose frames equal, byte for byte, the frames one period on:
// every window of 256 frames is hashed (a rolling hash) and looked up among
// the windows at multiples of 256 before it; the lags most windows vote for
// are then compared frame by frame, each run grown as far as it holds.
std::vector<Repeat> ExactRepeats(const Frames& f);
