#pragma once

#include "analysis/repeat.h"

#include <vector>

// Stretches that sound as the music one period on does, give or take the
// noise of a lossy decode or of dither. Candidate periods come from the
// self-similarity of the rip's spectrum (band energies every ~20 ms, all
// channels' power added, so no phase relation between channels cancels);
// each is fixed to the frame by correlating the waveforms where its two
// passes sound most alike, and its stretch found from the difference of
// the passes block by block: from that sure place back for as long as the
// difference stays at the passes' own noise, the start then placed to the
// frame where the difference rises from that noise to that of other music.
std::vector<Repeat> SimilarRepeats(const Frames& f);
