#pragma once

#include "platform/types.h"

#include <cstdint>
#include <optional>
#include <span>

// Why a loop that was found is not sure.
enum class LoopDoubt {
  None,
  // The passes are alike but less than kMinLoopConfidence.
  PassesDiffer,
  // The music before the start differs from the loop's end by less than
  // kMinContrastDb more than the passes differ from each other.
  StartUnclear,
  // The passes begin to agree more than MaxEarlyFallDb in the frames just
  // before the start: a codec smeared the start, which may lie earlier.
  StartSmeared,
};

// Where a rip begins to repeat: the loop is `period` frames from frame
// `start` of the samples on, the intro everything before it.
struct LoopMatch {
  std::uint64_t start = 0;
  std::uint64_t period = 0;
  // 1 for repeats that are identical sample for sample; else the normalized
  // correlation of the loop's first pass with its second, all channels.
  double confidence = 0;
  // How much more the music before the start differs from the music one
  // period on than the loop's first moments do, in dB: the less of the
  // second before against the loop's first seconds and the block before
  // (~20 ms) against the block after, of the emphasized samples or of the
  // samples as they are, whichever shows more (99: nothing loud before the
  // start, or identical passes).
  double contrastDb = 99;
  // How much less the music just before the start (a millisecond) differs
  // from the music one period on than the second before it does, in dB.
  double earlyFallDb = 0;
  // How much quieter the music is in the block (~20 ms) from the start than
  // in the second before it, in dB.
  double startDropDb = 0;
  LoopDoubt doubt = LoopDoubt::None;
};

// Below this correlation two passes of a loop are taken for different
// music: lossy decodes and dither of a real repeat stay above 0.95, while
// music that only resembles itself (a chorus sung again, a bar played over
// new chords) stays below it.
constexpr double kMinLoopConfidence = 0.9;
// A start is sure when the music before it differs from the loop's end by
// at least this much more than the loop's passes differ (codec noise), both
// over seconds and right at the start: a codec smears the start over a few
// frames either way, and noise within a few dB of the intro's difference
// leaves the frame of the start in doubt. Starts found to the frame by the
// table's codecs show 10 dB and more; noise through Ogg q5, 8.
constexpr double kMinContrastDb = 9;
// A start is sure only where the difference of the passes is still the
// intro's in the millisecond before it: a codec smears a jump in the music
// at the second pass's start (a rip cut where the music does not flow on)
// over a short block after it, and the difference falls over a hundred
// frames or more, the start placed inside the fall.
constexpr double kMaxEarlyFallDb = 5;
// Where the loop begins this much quieter than the second before its start,
// the smear of the louder music outlasts the millisecond and the fall shows
// less (4.8 dB at a start 146 frames late, the loop 19 dB quieter)...
constexpr double kQuietStartDb = 10;
// ...and a start is sure only with at most this fall.
constexpr double kMaxQuietEarlyFallDb = 3;

// The early fall a start may show, the loop `startDropDb` quieter at its start.
inline double MaxEarlyFallDb(double startDropDb) {
  return startDropDb >= kQuietStartDb ? kMaxQuietEarlyFallDb : kMaxEarlyFallDb;
}

// The longest period P and the earliest start S such that the samples from
// S on repeat with period P for at least one whole period, P not a multiple
// of a shorter such period whose repetition covers the same span. Identical
// repeats are found exactly (a rolling hash of frames); others from the
// spectrum's self-similarity, fixed to the frame by the waveforms. A lossy
// decode may turn identical only some way into the loop: where the passes
// are alike just before an identical repetition and other music comes a
// little earlier, the loop starts where they turn alike. Nothing
// when no loop of at least a second (a shorter repetition is a held note)
// repeats; silence never forms one. A match with a doubt is the best
// candidate when none is sure.
// `samples` holds whole frames of `format` (8-bit unsigned, 16/24/32-bit
// signed little-endian PCM).
std::optional<LoopMatch> FindLoop(std::span<const char> samples, const PcmFormat& format);
