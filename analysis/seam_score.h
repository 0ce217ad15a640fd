#pragma once

#include "platform/types.h"

#include <array>
#include <optional>
#include <span>

// How much the loop's first frame surprises after its last ones, against
// how much the music surprises elsewhere. Per channel, a linear predictor of
// 32 frames is fitted to the frames before the loop's end; the score is the
// error of its prediction of the loop's first frame from the loop's last 32,
// divided by the 95th percentile of its errors at the other frames on both
// sides of the seam (at least 2^-14 of full scale, so that near-silence does
// not magnify a step nobody hears). The frames after the seam that are
// predicted partly from before it are left out: a note that starts with the
// loop is music, not a click. The score is the largest among the channels.
// `tail` holds the frames before the loop's end, `head` those from its
// start, whole frames of `format` each, at least 4 of each.
double SeamScore(std::span<const char> tail, std::span<const char> head, const PcmFormat& format);

// A seam scoring above this clicks. Music continued across its seam scores
// about 1 at most (its first frame is as predictable as any other), while a
// loop point n frames off jumps n frames of the music's course: where the
// music is tonal, one frame off scores above this and a few frames many
// times it. Inside the noise of a drum the jump is no more surprising than
// the drum, and in 8-bit music the samples' own roughness hides a few
// frames where the music is quiet.
constexpr double kSeamClickScore = 4.0;

// The seam's score when it clicks (above kSeamClickScore), else nothing;
// most seams are cleared after the surprises of a few dozen frames.
std::optional<double> SeamClick(std::span<const char> tail, std::span<const char> head, const PcmFormat& format);

// SeamClick of two seams of one format at once, the same answers: two
// stereo seams of one length are scored side by side, which is quicker.
std::array<std::optional<double>, 2> SeamClicks(const std::array<std::span<const char>, 2>& tails,
                                                const std::array<std::span<const char>, 2>& heads,
                                                const PcmFormat& format);
