#pragma once

#include "platform/types.h"

#include <span>

// How much the step from a loop's last frame to its first stands out from
// the loop's own steps. Per channel, the loop's first frame is measured
// against the line through its last two,
//   J(i) = |x(i) - 2 x(i-1) + x(i-2)|,
// and divided by the 99th percentile of J over the frames on both sides of
// the seam (a note that starts with the loop bends the line only from the
// frame after the seam on, and that bend is left out) (at least 2^-14 of full scale, so that near-silence does not
// magnify a jump nobody hears); the score is the largest ratio among the
// channels. `tail` holds the frames before the loop's end, `head` those from
// its start, whole frames of `format` each, at least 4 of each.
double SeamScore(std::span<const char> tail, std::span<const char> head, const WAVEFORMATEX& format);

// A seam scoring above this clicks. Music continued across its seam scores
// about 1 at most (its first frame is one more frame on the line of the
// music), while a loop point n frames off lands n times the music's slope
// away from that line: in 16- to 32-bit music two or three frames off score
// 5 to 25, at steep places one frame does. In 8-bit music the samples' own
// roughness hides errors of a few frames where the music is quiet.
constexpr double kSeamClickScore = 4.0;
