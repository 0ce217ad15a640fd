#pragma once

#include "analysis/repeat.h"

#include <optional>
#include <vector>

// Stretches that sound as the music one period on does, give or take the
// noise of a lossy decode or of dither. Candidate periods come from the
// self-similarity of the rip's spectrum (band energies every ~20 ms, all
// channels' power added, so no phase relation between channels cancels):
// its strongest peaks, the lags up to half the rip at which a whole period
// repeats most closely somewhere, and the halves and thirds of each period
// found; each is fixed to the
// frame by correlating the waveforms where its two passes sound most alike,
// and its stretch found from the difference of the passes block by block:
// from that sure place back until most blocks of a fifth of a second differ
// by more than a codec's noise (a burst at a transient does not stop it),
// or on through alike but noisier music where only from there the rest of
// the rip repeats for more whole periods, the start then placed to the
// frame where the difference falls from that of the music before to that of
// the loop's first moments (where a codec smeared a jump at the second
// pass's start, where that fall begins; where the samples as they are fall
// earlier than the emphasized ones, there).
std::vector<Repeat> SimilarRepeats(const Frames& f);

// The same stretch at a period already known, found from frames [from, to)
// where its passes agree: where a codec decoded the passes identically only
// some way into the loop, that is where its start is looked for from.
std::optional<Repeat> SimilarRepeatAt(const Frames& f, std::uint64_t period, std::uint64_t from, std::uint64_t to);
