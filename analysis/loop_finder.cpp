#include "analysis/loop_finder.h"

#include "analysis/exact_repeats.h"
#include "analysis/repeat.h"
#include "analysis/similar_repeats.h"

#include <algorithm>
#include <vector>

namespace {

// Passes this alike are worth naming when no loop is sure.
constexpr double kMinCandidate = 0.7;

// Whether the repetition holds for a whole period, give or take `slack`
// frames: a rip of two passes and no fade repeats for exactly one period,
// a lossy start may land a frame late, and where other music follows the
// last pass a lossy repetition is taken to end up to half a vote early.
bool Covers(const Repeat& r, std::uint64_t slack) { return r.end + slack >= r.start + r.period; }

// True when `longer` only repeats `shorter` whole: its period is a multiple of
// the shorter one (within `slack` frames) and the shorter repetition covers it.
bool IsMultipleOf(const Repeat& longer, const Repeat& shorter, std::uint64_t slack) {
  if (shorter.period >= longer.period)
    return false;
  const std::uint64_t rest = longer.period % shorter.period;
  const bool multiple = std::min(rest, shorter.period - rest) <= slack;
  return multiple && shorter.start <= longer.start + slack && shorter.end + slack >= longer.end;
}

// The longest period among those at least `minConfidence` alike that is not
// a multiple of another, its earliest start.
std::optional<Repeat> ChooseLoop(std::vector<Repeat> repeats, std::uint64_t slack, double minConfidence,
                                 std::uint64_t endSlack) {
  std::erase_if(repeats, [&](const Repeat& r) { return !Covers(r, endSlack) || r.confidence < minConfidence; });
  std::optional<Repeat> best;
  for (const Repeat& r : repeats) {
    const bool multiple = std::any_of(repeats.begin(), repeats.end(),
                                      [&](const Repeat& q) { return IsMultipleOf(r, q, slack); });
    if (multiple)
      continue;
    if (!best || r.period > best->period || (r.period == best->period && r.start < best->start))
      best = r;
  }
  return best;
}

// Frames just before an identical repetition that tell whether it begins
// there: fewer than a start may be off.
constexpr std::uint64_t kJustBefore = 64;
// Passes that differ by less than this share of their energy (-10 dB) there
// are the same music: a cut between other music differs by about all of it.
constexpr double kStillAlike = 0.1;
// Music that differs from the music one period on by this share of their
// energy (-3 dB) or more is other music: uncorrelated music differs by all.
constexpr double kOtherMusic = 0.5;

// The difference of the samples `period` apart over their energy, frames [from, to).
double PlainRatio(const Frames& f, std::uint64_t period, std::uint64_t from, std::uint64_t to) {
  double d = 0;
  double e = 0;
  for (std::uint64_t t = from; t < to; ++t) {
    for (std::uint16_t c = 0; c < f.channels; ++c) {
      const double a = f.Sample(t, c);
      const double b = f.Sample(t + period, c);
      d += (a - b) * (a - b);
      e += a * a + b * b;
    }
  }
  return e > 0 ? d / e : 1.0;
}

// Whether the passes of an identical repetition are already alike just
// before it: a lossy decode turns identical only some way into the loop,
// once the codec's frames no longer carry the music before the start.
bool AlikeBefore(const Frames& f, const Repeat& r) {
  if (r.start < kJustBefore)
    return false;
  return PlainRatio(f, r.period, r.start - kJustBefore, r.start) < kStillAlike;
}

// Whether the tenth of a second before `start` is other music than one
// period on, as an intro cut before its loop is. An intro that ends as its
// loop does, a few notes apart, comes closer to it than that, and its
// repetition begins where the frames turn identical.
bool OtherMusicBefore(const Frames& f, const Repeat& r) {
  const std::uint64_t tenth = f.rate / 10;
  if (r.start < tenth)
    return false;
  return PlainRatio(f, r.period, r.start - tenth, r.start) >= kOtherMusic;
}

LoopMatch Match(const Repeat& r, LoopDoubt doubt) {
  return {r.start, r.period, r.confidence, r.contrastDb, r.earlyFallDb, r.startDropDb, doubt};
}

LoopDoubt StartDoubt(const Repeat& r) {
  if (r.contrastDb < kMinContrastDb)
    return LoopDoubt::StartUnclear;
  if (r.earlyFallDb > MaxEarlyFallDb(r.startDropDb))
    return LoopDoubt::StartSmeared;
  return LoopDoubt::None;
}

} // namespace

std::optional<LoopMatch> FindLoop(std::span<const char> samples, const PcmFormat& format) {
  if (format.nBlockAlign == 0 || format.nChannels == 0 || format.nBlockAlign % format.nChannels != 0)
    return std::nullopt;
  const Frames f{samples.data(),        samples.size() / format.nBlockAlign,
                 format.nBlockAlign,    format.nChannels,
                 format.wBitsPerSample, format.nSamplesPerSec};
  // Room for two passes of the shortest loop, or nothing to find.
  if (f.count < 2 * MinPeriod(f))
    return std::nullopt;
  if (const auto exact = ChooseLoop(ExactRepeats(f), 0, 1.0, 0)) {
    if (!AlikeBefore(f, *exact))
      return Match(*exact, LoopDoubt::None);
    // Its start lies earlier, where the passes turn alike after other music.
    const auto lossy = SimilarRepeatAt(f, exact->period, exact->start, exact->end);
    if (lossy && lossy->start <= exact->start && OtherMusicBefore(f, *lossy))
      return Match(*lossy, StartDoubt(*lossy));
    return Match(*exact, LoopDoubt::None);
  }
  const std::vector<Repeat> similar = SimilarRepeats(f);
  // Within a block of the spectrum, two periods are one.
  const std::uint64_t slack = f.rate / 25 + 1;
  const std::uint64_t endSlack = f.rate / 4;
  if (const auto sure = ChooseLoop(similar, slack, kMinLoopConfidence, endSlack))
    return Match(*sure, StartDoubt(*sure));
  if (const auto near = ChooseLoop(similar, slack, kMinCandidate, endSlack))
    return Match(*near, LoopDoubt::PassesDiffer);
  return std::nullopt;
}
