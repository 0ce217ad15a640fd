#include "analysis/similar_repeats.h"

#include "analysis/loop_finder.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace {

// Band energies of the spectrum between these, on a logarithmic scale:
// where every lossy codec keeps the music.
constexpr std::size_t kBands = 24;
constexpr double kLowHz = 40;
constexpr double kHighHz = 8000;
// Periods of the spectrum's self-similarity that are checked at the full rate.
constexpr std::size_t kCandidates = 16;
// Periods whose best stretch of one whole period repeats most closely,
// checked besides: in music of strong bars the multiples of the bar fill
// the places above, and a long loop never resembles the whole rip as much
// as they do (its passes only cover the rest after the intro).
constexpr std::size_t kWholePeriodCandidates = 4;
// Spectra compared per period in that search: the cost of a lag falls as
// it grows, so all lags up to half the rip cost about as much as a few.
constexpr std::size_t kPeriodSamples = 32;
// A difference of the spectra (mean square of the log band energies) above
// this counts as this: other music differs by several, a codec's noise by a
// few tenths, and a transient must not outweigh a whole period's agreement.
constexpr double kSpectrumDifferent = 1.0;
// Below this correlation of the waveforms where two passes sound most alike
// a period is not the loop's.
constexpr double kMinWaveMatch = 0.7;
// A block of two passes is the same music when its difference is at most
// this many times the passes' own (codec noise, dither)...
constexpr double kNoiseMargin = 4;
// ...and never when it is above this share of their energy (-6 dB).
constexpr double kDifferent = 0.25;
// A walk back that stopped goes on where the blocks before differ by less
// than this share of their energy (-10 dB) and by less than kNoiseJump times
// the blocks after: a soft passage of the loop comes through a codec a few
// dB noisier than a loud one, while other music differs by about as much as
// it holds, and an intro that resembles the loop still by 12 dB more than
// the loop's passes.
constexpr double kSameMusic = 0.1;
constexpr double kNoiseJump = 16;
// A codec's noise where the frame it codes holds other music than the
// passes: rarely under this share of the music's energy (-30 dB).
constexpr double kCodecNoise = 1e-3;
// Frames of a split the codec's smear of the start may move it late; a
// split by the intro's level earlier than that is taken instead.
constexpr std::uint64_t kSmear = 48;
// Frames over which a codec smears a jump in the music at the second pass's
// start: the difference of the passes falls over a hundred frames or two.
constexpr std::uint64_t kSmearSpan = 256;
// Frames judged together in that span.
constexpr std::uint64_t kOnsetStep = 16;
// Passes that differ by this share of their energy (-3 dB) or more are
// other music altogether: uncorrelated music differs by all of it.
constexpr double kOtherMusic = 0.5;
// Blocks quieter than this share of the average (-40 dB) prove nothing.
constexpr double kQuiet = 1e-4;

struct FftwPlanDestroy {
  void operator()(fftw_plan p) const { fftw_destroy_plan(p); }
};
using FftwPlan = std::unique_ptr<std::remove_pointer_t<fftw_plan>, FftwPlanDestroy>;

// A real transform of a fixed size, forward and back, on buffers of its own:
// FFTW's allocator aborts where memory runs out, a vector throws.
class CTransform final {
public:
  explicit CTransform(std::size_t size) : m_real(size, 0.0), m_spectrum(size / 2 + 1) {
    auto* complex = reinterpret_cast<fftw_complex*>(m_spectrum.data());
    const auto n = static_cast<int>(size);
    constexpr unsigned kFlags = FFTW_ESTIMATE | FFTW_UNALIGNED;
    m_forward.reset(fftw_plan_dft_r2c_1d(n, m_real.data(), complex, kFlags));
    m_backward.reset(fftw_plan_dft_c2r_1d(n, complex, m_real.data(), kFlags));
  }
  std::vector<double>& Real() { return m_real; }
  std::vector<std::complex<double>>& Spectrum() { return m_spectrum; }
  void Forward() { fftw_execute(m_forward.get()); }
  void Backward() { fftw_execute(m_backward.get()); }
  // The same transforms of a spectrum of the caller's (of the size of ours).
  void Forward(std::vector<std::complex<double>>& spectrum) {
    fftw_execute_dft_r2c(m_forward.get(), m_real.data(), reinterpret_cast<fftw_complex*>(spectrum.data()));
  }
  void Backward(std::vector<std::complex<double>>& spectrum) {
    fftw_execute_dft_c2r(m_backward.get(), reinterpret_cast<fftw_complex*>(spectrum.data()), m_real.data());
  }

private:
  std::vector<double> m_real;
  std::vector<std::complex<double>> m_spectrum;
  FftwPlan m_forward;
  FftwPlan m_backward;
};

std::size_t PowerOfTwoAtLeast(std::uint64_t n) {
  std::size_t size = 2;
  while (size < n)
    size *= 2;
  return size;
}

// ---- the spectrum every hop

struct Spectra {
  std::uint64_t hop = 0;
  std::size_t count = 0;
  std::size_t bands = 0;
  // count x bands logarithms of band energies.
  std::vector<float> features;
  // The energy of each hop, all bands.
  std::vector<float> loudness;
  double meanLoudness = 0;

  [[nodiscard]] const float* At(std::size_t k) const { return &features[k * bands]; }
};

std::vector<std::size_t> BandEdges(const Frames& f, std::uint64_t window) {
  const double binHz = static_cast<double>(f.rate) / static_cast<double>(window);
  const double half = static_cast<double>(window) / 2;
  const double low = std::clamp(std::round(kLowHz / binHz), 1.0, half - 1);
  const double high = std::clamp(std::round(std::min(kHighHz, 0.45 * f.rate) / binHz), low + 1, half);
  std::vector<std::size_t> edges;
  for (std::size_t i = 0; i <= kBands; ++i) {
    const auto e = static_cast<std::size_t>(std::round(low * std::pow(high / low, static_cast<double>(i) / kBands)));
    if (edges.empty() || e > edges.back())
      edges.push_back(e);
  }
  return edges;
}

// Frames per spectrum, about 20 ms; the blocks the passes are compared by.
std::uint64_t Hop(const Frames& f) {
  std::uint64_t hop = 64;
  while (hop * 50 < f.rate)
    hop *= 2;
  return hop;
}

Spectra MakeSpectra(const Frames& f) {
  Spectra s;
  s.hop = Hop(f);
  const std::uint64_t window = 2 * s.hop;
  if (f.count < window)
    return s;
  s.count = (f.count - window) / s.hop + 1;
  const std::vector<std::size_t> edges = BandEdges(f, window);
  s.bands = edges.size() - 1;
  s.features.resize(s.count * s.bands);
  s.loudness.resize(s.count);
  std::vector<double> hann(window);
  for (std::uint64_t i = 0; i < window; ++i)
    hann[i] = 0.5 - 0.5 * std::cos(2 * M_PI * (static_cast<double>(i) + 0.5) / static_cast<double>(window));
  CTransform transform(window);
  std::vector<double> power(window / 2 + 1);
  double total = 0;
  for (std::size_t k = 0; k < s.count; ++k) {
    std::fill(power.begin(), power.end(), 0.0);
    for (std::uint16_t c = 0; c < f.channels; ++c) {
      for (std::uint64_t i = 0; i < window; ++i)
        transform.Real()[i] = hann[i] * f.Sample(k * s.hop + i, c);
      transform.Forward();
      for (std::size_t b = 0; b < power.size(); ++b)
        power[b] += std::norm(transform.Spectrum()[b]);
    }
    double loud = 0;
    for (std::size_t b = 0; b < s.bands; ++b) {
      double e = 0;
      for (std::size_t i = edges[b]; i < edges[b + 1]; ++i)
        e += power[i];
      s.features[k * s.bands + b] = static_cast<float>(e);
      loud += e;
    }
    s.loudness[k] = static_cast<float>(loud);
    total += loud;
  }
  s.meanLoudness = total / static_cast<double>(s.count);
  // Logarithms, with a floor 60 dB under the average band so that noise in
  // near-silence does not look like music.
  const double floor = 1e-6 * s.meanLoudness / static_cast<double>(s.bands) + 1e-30;
  for (float& v : s.features)
    v = static_cast<float>(std::log(v + floor));
  return s;
}

// ---- candidate periods

// Lags in hops where the spectrum resembles itself more than at the lags
// around: the loop's period stands out of the resemblance of bar to bar.
std::vector<std::uint64_t> CandidateLags(const Spectra& s, std::uint64_t minLag) {
  const std::size_t n = s.count;
  const std::size_t maxLag = n / 2 + 1;
  if (n < 8 || minLag + 4 >= maxLag)
    return {};
  std::vector<double> r(n, 0.0);
  // Each hop's energy at k + 1, all bands, then summed from the first.
  std::vector<double> prefix(n + 1, 0.0);
  {
    // Gone before the rest is worked out: the search's peak of memory.
    CTransform transform(PowerOfTwoAtLeast(2 * n));
    const auto size = static_cast<double>(transform.Real().size());
    for (std::size_t b = 0; b < s.bands; ++b) {
      double mean = 0;
      for (std::size_t k = 0; k < n; ++k)
        mean += s.At(k)[b];
      mean /= static_cast<double>(n);
      std::fill(transform.Real().begin(), transform.Real().end(), 0.0);
      for (std::size_t k = 0; k < n; ++k) {
        const double g = s.At(k)[b] - mean;
        transform.Real()[k] = g;
        prefix[k + 1] += g * g;
      }
      transform.Forward();
      for (auto& c : transform.Spectrum())
        c = std::norm(c);
      transform.Backward();
      for (std::size_t lag = 0; lag < n; ++lag)
        r[lag] += transform.Real()[lag] / size;
    }
  }
  for (std::size_t k = 0; k < n; ++k)
    prefix[k + 1] += prefix[k];
  std::vector<double> c(maxLag + 2, 0.0);
  for (std::size_t lag = minLag; lag <= maxLag && lag < n; ++lag) {
    const double a = prefix[n - lag];
    const double b = prefix[n] - prefix[lag];
    c[lag] = a > 0 && b > 0 ? r[lag] / std::sqrt(a * b) : 0.0;
  }
  std::vector<double> cPrefix(c.size() + 1, 0.0);
  for (std::size_t i = 0; i < c.size(); ++i)
    cPrefix[i + 1] = cPrefix[i] + c[i];
  // The resemblance around a lag: the mean over about a second each side,
  // the peak itself left out.
  const std::size_t around = std::max<std::size_t>(8, minLag / 2);
  auto baseline = [&](std::size_t lag) {
    const std::size_t lo = std::max(minLag, lag > around ? lag - around : 0);
    const std::size_t hi = std::min(maxLag, lag + around);
    const std::size_t nearLo = std::max(lo, lag > 2 ? lag - 2 : 0);
    const std::size_t nearHi = std::min(hi, lag + 2);
    const double sum = cPrefix[hi + 1] - cPrefix[lo] - (cPrefix[nearHi + 1] - cPrefix[nearLo]);
    const auto count = static_cast<double>((hi + 1 - lo) - (nearHi + 1 - nearLo));
    return count > 0 ? sum / count : 0.0;
  };
  std::vector<std::pair<double, std::size_t>> peaks;
  for (std::size_t lag = minLag; lag <= maxLag && lag + 1 < c.size(); ++lag) {
    if (c[lag] >= c[lag - 1] && c[lag] > c[lag + 1])
      peaks.emplace_back(c[lag] - baseline(lag), lag);
  }
  std::sort(peaks.begin(), peaks.end(), std::greater<>());
  std::vector<std::uint64_t> kept;
  for (const auto& peak : peaks) {
    const std::size_t lag = peak.second;
    const bool near = std::any_of(kept.begin(), kept.end(),
                                  [&](std::uint64_t k) { return k + 3 > lag && lag + 3 > k; });
    if (!near)
      kept.push_back(lag);
    if (kept.size() == kCandidates)
      break;
  }
  return kept;
}

// The mean difference of the spectra (kept under kSpectrumDifferent) from
// a hop to the one `lag` on, over the stretch of one period that repeats
// most closely, judged kPeriodSamples hops of the period apart.
double WholePeriodDifference(const Spectra& s, std::size_t lag) {
  const std::size_t step = std::max<std::size_t>(1, lag / kPeriodSamples);
  const std::size_t window = (lag + step - 1) / step;
  std::vector<double> d;
  d.reserve((s.count - lag) / step + 1);
  for (std::size_t k = 0; k + lag < s.count; k += step) {
    const float* a = s.At(k);
    const float* b = s.At(k + lag);
    double sum = 0;
    for (std::size_t i = 0; i < s.bands; ++i)
      sum += (a[i] - b[i]) * (a[i] - b[i]);
    d.push_back(std::min(sum / static_cast<double>(s.bands), kSpectrumDifferent));
  }
  if (d.size() < window)
    return kSpectrumDifferent;
  double sum = 0;
  for (std::size_t i = 0; i < window; ++i)
    sum += d[i];
  double best = sum;
  for (std::size_t i = window; i < d.size(); ++i) {
    sum += d[i] - d[i - window];
    best = std::min(best, sum);
  }
  return best / static_cast<double>(window);
}

// Lags, none within a few hops of `kept`, at which a whole period repeats
// most closely somewhere in the rip: where a loop's own period lies however
// much its bars resemble each other.
std::vector<std::uint64_t> WholePeriodLags(const Spectra& s, std::uint64_t minLag,
                                           const std::vector<std::uint64_t>& kept) {
  const std::size_t maxLag = s.count / 2 + 1;
  if (s.count < 8 || minLag + 4 >= maxLag)
    return {};
  std::vector<double> d(maxLag + 2, kSpectrumDifferent);
  for (std::size_t lag = minLag; lag <= maxLag && lag < s.count; ++lag)
    d[lag] = WholePeriodDifference(s, lag);
  std::vector<std::pair<double, std::size_t>> dips;
  for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
    if (d[lag] <= d[lag - 1] && d[lag] < d[lag + 1] && d[lag] < kSpectrumDifferent)
      dips.emplace_back(d[lag], lag);
  }
  std::sort(dips.begin(), dips.end());
  std::vector<std::uint64_t> chosen;
  auto near = [](const std::vector<std::uint64_t>& lags, std::size_t lag) {
    return std::any_of(lags.begin(), lags.end(), [&](std::uint64_t k) { return k + 3 > lag && lag + 3 > k; });
  };
  for (const auto& dip : dips) {
    if (chosen.size() == kWholePeriodCandidates)
      break;
    if (!near(kept, dip.second) && !near(chosen, dip.second))
      chosen.push_back(dip.second);
  }
  return chosen;
}

// The first hop of the `span` hops, loud in both passes, whose spectra are
// most like those one lag on: the surest place of a repetition at that lag.
std::optional<std::size_t> Anchor(const Spectra& s, std::size_t lag, std::size_t span) {
  const std::size_t n = s.count - lag;
  if (n < span || span == 0)
    return std::nullopt;
  const double loud = 0.1 * s.meanLoudness;
  std::vector<double> distance(n + 1, 0.0);
  std::vector<std::size_t> louds(n + 1, 0);
  for (std::size_t k = 0; k < n; ++k) {
    const bool isLoud = s.loudness[k] >= loud && s.loudness[k + lag] >= loud;
    double d = 0;
    if (isLoud) {
      for (std::size_t b = 0; b < s.bands; ++b) {
        const double diff = s.At(k)[b] - s.At(k + lag)[b];
        d += diff * diff;
      }
    }
    distance[k + 1] = distance[k] + d;
    louds[k + 1] = louds[k] + (isLoud ? 1 : 0);
  }
  std::optional<std::size_t> best;
  double bestMean = 0;
  for (std::size_t k = 0; k + span <= n; ++k) {
    const std::size_t count = louds[k + span] - louds[k];
    if (2 * count < span)
      continue;
    const double mean = (distance[k + span] - distance[k]) / static_cast<double>(count);
    if (!best || mean < bestMean) {
      best = k;
      bestMean = mean;
    }
  }
  return best;
}

// ---- at the full rate

struct LagFit {
  std::uint64_t lag = 0;
  double correlation = 0;
};

// Frames of the first pass correlated in one transform: the lag fit's
// memory stays small however long the stretch it fits.
constexpr std::uint64_t kFitChunk = 1U << 14;
// Hops either side of a lag of the spectrum that the fit searches: a broad
// peak of a slow, tonal loop may lie a few hops off, and a lag a pitch
// period off the loop's still correlates well. Four cost no longer a
// transform than two.
constexpr std::uint64_t kFitHops = 4;

// The lag in [low, high] at which the `length` frames from `at` correlate
// best with the frames one lag on, all channels together. The products of
// every lag are summed over chunks of the stretch, each correlated with the
// frames it meets at the lags searched.
LagFit FitLag(const Frames& f, std::uint64_t at, std::uint64_t length, std::uint64_t low, std::uint64_t high) {
  high = std::min(high, f.count - at - length);
  if (high < low)
    return {};
  const std::uint64_t span = high - low;
  const std::uint64_t later = length + span;
  const std::uint64_t chunk = std::min(kFitChunk, length);
  // One transform for both passes: the first pass's spectrum is kept in a
  // vector of its own while the later frames go through.
  CTransform t(PowerOfTwoAtLeast(chunk + span));
  std::vector<std::complex<double>> first(t.Spectrum().size());
  std::vector<double> products(span + 1, 0.0);
  double energy = 0;
  const auto size = static_cast<double>(t.Real().size());
  for (std::uint16_t c = 0; c < f.channels; ++c) {
    for (std::uint64_t i = 0; i < length; ++i) {
      const double v = f.Sample(at + i, c);
      energy += v * v;
    }
    for (std::uint64_t from = 0; from < length; from += chunk) {
      const std::uint64_t n = std::min(chunk, length - from);
      std::fill(t.Real().begin(), t.Real().end(), 0.0);
      for (std::uint64_t i = 0; i < n; ++i)
        t.Real()[i] = f.Sample(at + from + i, c);
      t.Forward(first);
      std::fill(t.Real().begin(), t.Real().end(), 0.0);
      for (std::uint64_t i = 0; i < n + span; ++i)
        t.Real()[i] = f.Sample(at + low + from + i, c);
      t.Forward();
      for (std::size_t k = 0; k < first.size(); ++k)
        t.Spectrum()[k] *= std::conj(first[k]);
      t.Backward();
      for (std::uint64_t s = 0; s <= span; ++s)
        products[s] += t.Real()[s] / size;
    }
  }
  // The energy of the later frames summed from the first on, kept only
  // where a stretch of `length` starts or ends: each frame's energy is its
  // channels' in their order, as the stretch's own.
  std::vector<double> starts(span + 1, 0.0);
  std::vector<double> ends(span + 1, 0.0);
  double sum = 0;
  for (std::uint64_t i = 0; i <= later; ++i) {
    if (i <= span)
      starts[i] = sum;
    if (i >= length)
      ends[i - length] = sum;
    if (i == later)
      break;
    double e = 0;
    for (std::uint16_t c = 0; c < f.channels; ++c) {
      const double v = f.Sample(at + low + i, c);
      e += v * v;
    }
    sum += e;
  }
  LagFit best;
  for (std::uint64_t s = 0; s <= span; ++s) {
    const double e = ends[s] - starts[s];
    const double corr = energy > 0 && e > 0 ? products[s] / std::sqrt(energy * e) : 0.0;
    if (corr > best.correlation)
      best = {low + s, corr};
  }
  return best;
}

// Frame t against frame t + lag, block by block: the energy of the
// difference and of the two, all channels.
struct Profile {
  std::uint64_t block = 0;
  std::uint64_t lag = 0;
  std::vector<double> difference;
  std::vector<double> energy;
  double quiet = 0;

  [[nodiscard]] std::size_t Blocks() const { return difference.size(); }
  [[nodiscard]] bool Quiet(std::size_t j) const { return energy[j] < quiet; }
  [[nodiscard]] double Ratio(std::size_t j) const { return energy[j] > 0 ? difference[j] / energy[j] : 0.0; }
};

// The sample less most of the one before: the bass and drums that carry
// most of the energy, and are alike in an intro that resembles its loop,
// no longer drown the melody that tells them apart.
float Emphasized(const Frames& f, std::uint64_t t, std::uint16_t c) {
  return t == 0 ? f.Sample(t, c) : f.Sample(t, c) - 0.9F * f.Sample(t - 1, c);
}

Profile MakeProfile(const Frames& f, std::uint64_t lag, std::uint64_t block) {
  Profile p;
  p.block = block;
  p.lag = lag;
  const std::size_t blocks = (f.count - lag) / block;
  p.difference.resize(blocks);
  p.energy.resize(blocks);
  double total = 0;
  // Each sample read once, the one before it kept: the profile is made for
  // every candidate over the whole rip, and this is most of the search's time.
  // The same arithmetic as Emphasized.
  std::vector<float> before(2 * f.channels, 0.0F);
  for (std::uint16_t c = 0; c < f.channels && blocks > 0; ++c)
    before[f.channels + c] = f.Sample(lag - 1, c);
  for (std::size_t j = 0; j < blocks; ++j) {
    double d = 0;
    double e = 0;
    for (std::uint64_t t = j * block; t < (j + 1) * block; ++t) {
      for (std::uint16_t c = 0; c < f.channels; ++c) {
        const float x = f.Sample(t, c);
        const float y = f.Sample(t + lag, c);
        const double a = x - 0.9F * before[c];
        const double b = y - 0.9F * before[f.channels + c];
        before[c] = x;
        before[f.channels + c] = y;
        d += (a - b) * (a - b);
        e += a * a + b * b;
      }
    }
    p.difference[j] = d;
    p.energy[j] = e;
    total += e;
  }
  p.quiet = blocks > 0 ? kQuiet * total / static_cast<double>(blocks) : 0.0;
  return p;
}

// The difference over the energy of the loud blocks in [from, to).
std::optional<double> RatioOver(const Profile& p, std::size_t from, std::size_t to) {
  double d = 0;
  double e = 0;
  for (std::size_t j = from; j < to && j < p.Blocks(); ++j) {
    if (p.Quiet(j))
      continue;
    d += p.difference[j];
    e += p.energy[j];
  }
  if (e <= 0)
    return std::nullopt;
  return d / e;
}

class CRepeatAtLag final {
public:
  CRepeatAtLag(const Frames& f, Profile profile, std::size_t anchorFrom, std::size_t anchorTo, double leastNoise = 0)
      : m_f(f), m_p(std::move(profile)), m_anchorFrom(anchorFrom), m_anchorTo(std::min(anchorTo, m_p.Blocks())),
        m_leastNoise(leastNoise) {
    std::vector<double> ratios;
    std::vector<double> levels;
    for (std::size_t j = m_anchorFrom; j < m_anchorTo; ++j) {
      if (m_p.Quiet(j))
        continue;
      ratios.push_back(m_p.Ratio(j));
      levels.push_back(m_p.difference[j] / static_cast<double>(m_p.block));
    }
    if (ratios.empty())
      return;
    // Passes decoded alike still differ by rounding: a step of the last bit.
    const double lsb = 1.0 / static_cast<double>(1ULL << (f.bits - 1));
    // The upper quartile: a codec's noise rises at every transient, and the
    // anchor holds some.
    m_noise = std::max(Percentile(ratios, 0.75), 1e-7);
    m_floor = std::max(Percentile(levels, 0.2), f.channels * lsb * lsb);
    // A codec converges on identical passes only gradually: the anchor's
    // noise may be less than the loop's first seconds have.
    m_share = std::min(kNoiseMargin * std::max(m_noise, kCodecNoise), kDifferent);
    m_window = std::max<std::size_t>(3, f.rate / (10 * m_p.block));
    m_vote = std::max<std::size_t>(5, f.rate / (5 * m_p.block)) | 1;
  }

  [[nodiscard]] std::optional<Repeat> Find() const {
    if (m_anchorFrom >= m_anchorTo)
      return std::nullopt;
    const std::size_t last = WalkForward(m_anchorTo);
    Repeat r;
    r.period = m_p.lag;
    r.end = last >= m_p.Blocks() ? m_f.count - m_p.lag : last * m_p.block;
    const std::size_t walked = WholePeriodsBack(WalkBackThroughNoise(m_anchorFrom), r.end);
    r.start = PlainOnset(FallOnset(RefineStart(walked)), walked);
    if (r.end <= r.start)
      return std::nullopt;
    r.confidence = Plain(r.start, std::min(r.end, r.start + r.period)).Correlation();
    r.contrastDb = Contrast(r.start);
    r.earlyFallDb = EarlyFall(r.start);
    r.startDropDb = StartDrop(r.start);
    return r;
  }

private:
  static double Percentile(std::vector<double> v, double p) {
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), at, v.end());
    return *at;
  }

  // The difference block j may have and still be the same music: a share
  // of its energy (a codec's noise follows the music) or the noise floor
  // of the passes (dither does not), whichever is more.
  [[nodiscard]] double Allowed(std::size_t j, double share) const {
    return std::max(share * m_p.energy[j], kNoiseMargin * m_floor * static_cast<double>(m_p.block));
  }

  // Whether block j differs no more than the same music may; a quiet block
  // proves nothing and does not stop a walk.
  [[nodiscard]] bool BlockMatches(std::size_t j, double share) const {
    return m_p.Quiet(j) || m_p.difference[j] <= Allowed(j, share);
  }

  // Whether the loud blocks of [from, to) are other music altogether.
  [[nodiscard]] bool Differs(std::size_t from, std::size_t to) const {
    return RatioOver(m_p, from, to).value_or(0.0) > kOtherMusic;
  }

  // The first block of the repetition that holds from block `from` on: the
  // walk stops where most of the blocks just before differ by more than the
  // passes' noise allows, so a codec's burst of noise at a transient (a
  // block or a few) does not stop it, while other music, which differs
  // block after block, does within half a vote of the start.
  [[nodiscard]] std::size_t WalkBack(std::size_t from, double share) const {
    std::size_t j = from;
    std::size_t differing = 0;
    // The verdicts of blocks [j - m_vote, j), counted as they enter.
    for (std::size_t i = j > m_vote ? j - m_vote : 0; i < j; ++i)
      differing += BlockMatches(i, share) ? 0 : 1;
    while (j > 0 && 2 * differing <= std::min(j, m_vote)) {
      --j;
      if (!BlockMatches(j, share))
        --differing;
      if (j >= m_vote && !BlockMatches(j - m_vote, share))
        ++differing;
    }
    return j;
  }

  // The median share of the difference in the loud blocks of [from, to).
  [[nodiscard]] std::optional<double> MedianRatio(std::size_t from, std::size_t to) const {
    std::vector<double> ratios;
    for (std::size_t j = from; j < to && j < m_p.Blocks(); ++j) {
      if (!m_p.Quiet(j))
        ratios.push_back(m_p.Ratio(j));
    }
    if (ratios.empty())
      return std::nullopt;
    return Percentile(std::move(ratios), 0.5);
  }

  // The walk back, gone on past a soft passage of the loop: where it stops
  // at music that differs by little, and by not much more than the loop's
  // own noise after it, the codec's noise has only risen, and the walk
  // goes on allowing that much.
  [[nodiscard]] std::size_t WalkBackThroughNoise(std::size_t from) const {
    double share = m_share;
    std::size_t j = WalkBack(from, share);
    while (j > 0) {
      const auto before = MedianRatio(j > m_vote ? j - m_vote : 0, j);
      const auto after = MedianRatio(j, j + m_vote);
      if (!before || !after || *before > kSameMusic || *before > kNoiseJump * std::max(*after, m_leastNoise))
        break;
      const double wider = std::min(kNoiseMargin * *before, kDifferent);
      if (wider <= share)
        break;
      share = wider;
      j = WalkBack(j, share);
    }
    return j;
  }

  // The walk back gone on through music that is alike but noisier than its
  // noise allowed (a codec codes some passages of a loop far noisier than
  // others), where only from there does the repetition up to `end` hold for
  // more whole periods: the rest of a rip repeats the loop from its start,
  // while an intro that merely resembles the loop would have to resemble it
  // for nearly a whole period to pass for it.
  [[nodiscard]] std::size_t WholePeriodsBack(std::size_t first, std::uint64_t end) const {
    const std::size_t wide = WalkBack(first, kOtherMusic);
    const std::uint64_t slack = m_f.rate / 4;
    auto periods = [&](std::size_t j) {
      const std::uint64_t from = std::min<std::uint64_t>(j * m_p.block, end);
      return (end - from + slack) / m_p.lag;
    };
    return wide < first && periods(wide) > periods(first) ? wide : first;
  }

  // One past the last block of the repetition that holds up to `to`: the
  // end need not be exact, so only music that differs altogether ends it,
  // in most blocks of a vote (a low bit rate's noise passes -6 dB at times).
  [[nodiscard]] std::size_t WalkForward(std::size_t to) const {
    std::size_t j = to;
    while (j < m_p.Blocks()) {
      const std::size_t end = std::min(j + m_vote, m_p.Blocks());
      std::size_t differing = 0;
      for (std::size_t i = j; i < end; ++i)
        differing += Differs(i, i + 1) ? 1 : 0;
      if (2 * differing > end - j)
        break;
      ++j;
    }
    return j;
  }

  // The difference of the passes over the energy of the two, frames [from, to).
  [[nodiscard]] double SampleRatio(std::uint64_t from, std::uint64_t to) const {
    const PassSums sums = SampleSums(from, to);
    return sums.energy > 0 ? sums.difference / sums.energy : 0.0;
  }

  // The frame in [from, to) after which the passes differ by less than `k`
  // of their energy and before which by more: the peak of the running sum
  // of (a - b)^2 - k (a^2 + b^2). Of the frames whose sum falls short of the
  // peak by less than `slack` frames at the level k, the last: frames that
  // happen to be alike in both passes tell nothing, and a codec smears the
  // loop's first moments, the same in both passes, over the frames before
  // the start; a start a few frames late keeps the loop's music, one early
  // plays the intro's.
  [[nodiscard]] std::uint64_t Split(std::uint64_t from, std::uint64_t to, double k, double slack) const {
    const double floor = 2 * m_floor;
    std::vector<double> sums;
    sums.reserve(to - from + 1);
    sums.push_back(0);
    double sum = 0;
    double energy = 0;
    for (std::uint64_t t = from; t < to; ++t) {
      for (std::uint16_t c = 0; c < m_f.channels; ++c) {
        const double a = Emphasized(m_f, t, c);
        const double b = Emphasized(m_f, t + m_p.lag, c);
        sum += (a - b) * (a - b) - k * (a * a + b * b);
        energy += a * a + b * b;
      }
      sum -= floor;
      sums.push_back(sum);
    }
    const auto peak = std::max_element(sums.begin(), sums.end());
    const double allowed = slack * k * energy / static_cast<double>(to - from);
    auto last = peak;
    for (auto it = peak; it != sums.end(); ++it) {
      if (*it >= *peak - allowed)
        last = it;
    }
    return from + static_cast<std::uint64_t>(last - sums.begin());
  }

  // The level of difference that tells a level `before` from a level
  // `after`: where a difference is as likely from either, for differences
  // that scale with the music's energy.
  static double Threshold(double before, double after) {
    if (before <= 2 * after)
      return std::min(2 * after, 0.5);
    return std::min(std::log(before / after) / (1 / after - 1 / before), 0.5);
  }

  // The frame where the difference of the passes falls from that of the
  // music before to that of the loop's first moments. The walk stopped
  // within a vote of the start, so the first vote of the blocks searched is
  // the intro's and the vote from where it stopped the loop's, a codec's
  // noise at least. The levels are then measured again a block either side
  // of the split: passes a codec coded alike are identical once its frames
  // hold only the loop, but the frame that straddles the start carries the
  // codec's noise of the music before, which is what the intro's difference
  // must be told from.
  [[nodiscard]] std::uint64_t RefineStart(std::size_t first, int tries = 4) const {
    const std::uint64_t block = m_p.block;
    const std::uint64_t limit = m_f.count - m_p.lag;
    const std::uint64_t from = (first > 2 * m_vote + 2 ? first - 2 * m_vote - 2 : 0) * block;
    const std::uint64_t to = std::min<std::uint64_t>((first + m_vote + 2) * block, limit);
    if (to <= from)
      return from;
    const double before0 = SampleRatio(from, std::min(from + m_vote * block, to));
    const double after0 = SampleRatio(first * block, std::min((first + m_vote) * block, limit));
    const double wide = Threshold(before0, std::max(after0, kCodecNoise));
    std::uint64_t start = Split(from, to, wide, 2);
    // After an intro of other music, never under the level between it and
    // the loop's first vote: a loop whose noise rises a little after a
    // clean first moment would take that rise for its start.
    const double least = before0 > kOtherMusic ? std::min(wide, kSameMusic) : 0.0;
    for (int round = 0; round < 2; ++round) {
      const auto [before, after] = LevelsAround(start);
      // Two frames, and more the nearer the loop's noise comes to the
      // intro's difference: with noise through a codec at -8 dB, a dozen.
      const double slack = 2 + 64 * std::min(after / std::max(before, 1e-12), 1.0);
      start = Split(from, to, std::max(Threshold(before, std::max(after, 1e-7)), least), slack);
    }
    // A split at the first block searched says the difference was already
    // low there: a codec still settling stopped the walk late, and the start
    // lies further back.
    if (start < from + block && from > 0 && tries > 0)
      return RefineStart(first > m_vote + 2 ? first - m_vote - 2 : 0, tries - 1);
    // A codec's frames right after the start still carry some of the music
    // before, their noise falling over a frame of the codec: split where
    // the difference falls under a quarter of the intro's (-6 dB), the
    // split kept where that lies more than kSmear frames earlier but within
    // a sixteenth of a second (a codec's longest frame).
    if (before0 > 4 * kCodecNoise) {
      const std::uint64_t early = Split(from, to, std::min(before0 / 4, 0.5), 2);
      if (early + kSmear < start && early + m_f.rate / 16 >= start)
        return early;
    }
    return start;
  }

  // The difference of the passes a block before `start` and a block from it.
  [[nodiscard]] std::pair<double, double> LevelsAround(std::uint64_t start) const {
    const std::uint64_t block = m_p.block;
    return {SampleRatio(start > block ? start - block : 0, start),
            SampleRatio(start, std::min(start + block, m_f.count - m_p.lag))};
  }

  // The sums of the samples as they are over frames [from, to) of both
  // passes, all channels: how alike the passes are, how much they differ
  // and how loud they are all come from these.
  struct PlainSums {
    double ab = 0;
    double aa = 0;
    double bb = 0;
    // The normalized correlation of the passes.
    [[nodiscard]] double Correlation() const { return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0; }
    // The difference over the energy of the two.
    [[nodiscard]] double Ratio() const {
      const double e = aa + bb;
      return e > 0 ? std::max(e - 2 * ab, 0.0) / e : 0.0;
    }
  };

  [[nodiscard]] PlainSums Plain(std::uint64_t from, std::uint64_t to) const {
    PlainSums s;
    for (std::uint64_t t = from; t < to; ++t) {
      for (std::uint16_t c = 0; c < m_f.channels; ++c) {
        const double a = m_f.Sample(t, c);
        const double b = m_f.Sample(t + m_p.lag, c);
        s.ab += a * b;
        s.aa += a * a;
        s.bb += b * b;
      }
    }
    return s;
  }

  // How much less the passes differ in the kSmear frames before the start
  // than in the second before it, in dB: where a codec smeared the start
  // over the frames after it, the difference falls over them and the split
  // lands late, inside the fall.
  [[nodiscard]] double EarlyFall(std::uint64_t start) const {
    const std::size_t second = std::max<std::size_t>(1, m_f.rate / m_p.block);
    const std::size_t at = start / m_p.block;
    const auto before = RatioOver(m_p, at > second ? at - second : 0, at);
    // An intro that resembles the loop may come closer to it bar by bar;
    // one of other music only through the codec.
    if (!before || *before < kOtherMusic || start < kSmear)
      return 0;
    const double justBefore = SampleRatio(start - kSmear, start);
    return 10 * std::log10(*before / std::max(justBefore, 1e-12));
  }

  // Where the passes already agree more just before the start, a codec
  // smeared a jump at the second pass's start over the frames after it and
  // the split landed inside the fall of the difference: the loop starts
  // where the fall begins, after the last short stretch that still differs
  // within 3 dB of the music before. Kept only where no fall is left before it.
  [[nodiscard]] std::uint64_t FallOnset(std::uint64_t start) const {
    if (EarlyFall(start) <= MaxEarlyFallDb(StartDrop(start)) || start < kSmearSpan)
      return start;
    const std::size_t second = std::max<std::size_t>(1, m_f.rate / m_p.block);
    const std::size_t at = (start - kSmearSpan) / m_p.block;
    const auto before = RatioOver(m_p, at > second ? at - second : 0, at);
    if (!before)
      return start;
    const double level = *before / 2;
    std::uint64_t onset = start - kSmearSpan;
    for (std::uint64_t t = onset; t + kOnsetStep <= start; t += kOnsetStep) {
      if (SampleRatio(t, t + kOnsetStep) >= level)
        onset = t + kOnsetStep;
    }
    // Other music differs short stretch after short stretch right up to a
    // smeared start; an intro that comes closer to the loop as it ends dips
    // under that level now and then, and its start lies where the fall ends.
    if (onset < 2 * kSmearSpan || EarlyFall(onset) > MaxEarlyFallDb(StartDrop(onset)))
      return start;
    std::size_t dips = 0;
    for (std::uint64_t t = onset - kSmearSpan; t < onset; t += kOnsetStep)
      dips += SampleRatio(t, t + kOnsetStep) < level ? 1 : 0;
    return dips <= 1 ? onset : start;
  }

  // Where the samples as they are show the passes still differing by the
  // music before's level later than the start: a codec's noise in the highs
  // (MP3's, or the smear of a loud intro over a quiet loop) keeps the
  // emphasized difference up for a few hundred frames after the cut, while
  // the plain difference falls right at it. The start moves back to the end
  // of the last short stretch that still differs within 3 dB of the music
  // before, never further than a codec's smear reaches or a vote before the
  // block `walked` the walk back reached (a loud burst of a codec's noise
  // just after a quiet start outweighs the start in the split): every frame
  // from the true start on is alike, so no stretch after it differs that
  // much. A stretch straddles the true start, so a move of less than two is
  // noise; and a move over frames that differ by more than a quarter of the
  // music before's level (-6 dB) went back into music that resembled the
  // loop over a few frames by chance (a low rumble, all but constant there).
  [[nodiscard]] std::uint64_t PlainOnset(std::uint64_t start, std::size_t walked) const {
    const std::uint64_t from = (walked > m_vote ? walked - m_vote : 0) * m_p.block;
    const std::uint64_t reach = std::max<std::uint64_t>({kSmearSpan, m_f.rate / 40, start > from ? start - from : 0});
    const std::uint64_t second = m_f.rate;
    if (start < reach + second)
      return start;
    const double before = PlainRatio(start - reach - second, start - reach);
    if (before < kOtherMusic)
      return start;
    const double level = before / 2;
    std::uint64_t onset = start;
    for (std::uint64_t t = start - kOnsetStep; t + reach >= start; t -= kOnsetStep) {
      if (PlainRatio(t, t + kOnsetStep) >= level) {
        onset = t + kOnsetStep;
        break;
      }
    }
    // The frames moved over are the loop's: alike well under the level.
    if (onset + 2 * kOnsetStep >= start || PlainRatio(onset, start) > before / 4)
      return start;
    return onset;
  }

  // How much quieter both passes are in the block from the start than in the
  // second before it, in dB.
  [[nodiscard]] double StartDrop(std::uint64_t start) const {
    const std::uint64_t limit = m_f.count - m_p.lag;
    if (start == 0 || start + m_p.block > limit)
      return 0;
    const std::uint64_t from = start > m_f.rate ? start - m_f.rate : 0;
    const double before = PlainEnergy(from, start);
    const double after = PlainEnergy(start, start + m_p.block);
    return 10 * std::log10(std::max(before, 1e-20) / std::max(after, 1e-20));
  }

  // The energy per frame of both passes, frames [from, to).
  [[nodiscard]] double PlainEnergy(std::uint64_t from, std::uint64_t to) const {
    const PlainSums sums = Plain(from, to);
    return (sums.aa + sums.bb) / static_cast<double>(to - from);
  }

  // How much more the music before the start differs from the music one
  // period on than the loop's first moments do, in dB: the second before
  // against the loop's first seconds, and a block before against a block
  // after, the less of the two (a start placed inside a codec's settling
  // shows no fall there); 99 where nothing loud comes before.
  [[nodiscard]] double Contrast(std::uint64_t start) const {
    const std::size_t second = std::max<std::size_t>(1, m_f.rate / m_p.block);
    const std::size_t at = start / m_p.block;
    const auto before = RatioOver(m_p, at > second ? at - second : 0, at);
    const auto after = RatioOver(m_p, at + 1, at + 1 + 3 * second);
    if (!before || !after)
      return 99;
    const double wide = 10 * std::log10(*before / std::max(*after, 1e-12));
    const auto [justBefore, justAfter] = LevelsAround(start);
    const double near = 10 * std::log10(std::max(justBefore, 1e-12) / std::max(justAfter, 1e-12));
    return std::max({std::min({99.0, wide, near}), PlainContrast(start), LevelContrast(start, *after)});
  }

  // The same per frame rather than per energy, where the loop's first
  // seconds are the same music (their passes differ by less than
  // kDifferent): a loop that begins far quieter than the music before
  // carries a codec's noise that is a larger share of it (-10 dB), yet far
  // under the difference before the start.
  [[nodiscard]] double LevelContrast(std::uint64_t start, double afterRatio) const {
    const std::uint64_t block = m_p.block;
    const std::size_t second = std::max<std::size_t>(1, m_f.rate / block);
    const std::size_t at = start / block;
    if (afterRatio > kDifferent || at == 0 || start < block || at + 1 + 3 * second > m_p.Blocks() ||
        start + block > m_f.count - m_p.lag)
      return -99;
    auto perBlock = [&](std::size_t from, std::size_t to) {
      double d = 0;
      for (std::size_t j = from; j < to; ++j)
        d += m_p.difference[j];
      return d / static_cast<double>(to - from);
    };
    const double wide = perBlock(at > second ? at - second : 0, at) /
                        std::max(perBlock(at + 1, at + 1 + 3 * second), 1e-12);
    const double near = SampleDifference(start - block, start) /
                        std::max(SampleDifference(start, start + block), 1e-12);
    return std::min(99.0, 10 * std::log10(std::max(std::min(wide, near), 1e-12)));
  }

  // The difference of the passes per frame, frames [from, to).
  [[nodiscard]] double SampleDifference(std::uint64_t from, std::uint64_t to) const {
    return SampleSums(from, to).difference / static_cast<double>(to - from);
  }

  // The emphasized passes' squared difference and their energy, frames [from, to).
  struct PassSums {
    double difference = 0;
    double energy = 0;
  };
  [[nodiscard]] PassSums SampleSums(std::uint64_t from, std::uint64_t to) const {
    PassSums sums;
    for (std::uint64_t t = from; t < to; ++t) {
      for (std::uint16_t c = 0; c < m_f.channels; ++c) {
        const double a = Emphasized(m_f, t, c);
        const double b = Emphasized(m_f, t + m_p.lag, c);
        sums.difference += (a - b) * (a - b);
        sums.energy += a * a + b * b;
      }
    }
    return sums;
  }

  // The same of the samples as they are: a codec that codes the highs of a
  // loop by their energy alone (Opus on noisy music) leaves the emphasized
  // passes differing by -6 dB, the music as heard by -14. An intro that
  // resembles the loop in its bass and drums shows less contrast here, not
  // more, so the larger of the two is the start's.
  [[nodiscard]] double PlainContrast(std::uint64_t start) const {
    const std::uint64_t second = m_f.rate;
    const std::uint64_t limit = m_f.count - m_p.lag;
    if (start < second || start + 3 * second > limit)
      return -99;
    const std::uint64_t block = m_p.block;
    const double wide = PlainRatio(start - second, start) / std::max(PlainRatio(start, start + 3 * second), 1e-12);
    const double near = PlainRatio(start - block, start) / std::max(PlainRatio(start, start + block), 1e-12);
    return std::min(99.0, 10 * std::log10(std::max(std::min(wide, near), 1e-12)));
  }

  // The difference of the passes over the energy of the two, frames [from, to), unfiltered.
  [[nodiscard]] double PlainRatio(std::uint64_t from, std::uint64_t to) const { return Plain(from, to).Ratio(); }

  const Frames& m_f;
  Profile m_p;
  std::size_t m_anchorFrom = 0;
  std::size_t m_anchorTo = 0;
  // The least noise the loop's passes are taken to have after a walk back
  // stopped: passes decoded identically there tell nothing of it.
  double m_leastNoise = 0;
  // The median share of the difference in the blocks of the anchor, and
  // the difference per frame of its quieter blocks.
  double m_noise = 0;
  double m_floor = 0;
  double m_share = 0;
  // Blocks judged together: about a tenth of a second.
  std::size_t m_window = 3;
  // Blocks whose verdicts a walk back takes together: about a fifth of a
  // second, an odd number.
  std::size_t m_vote = 5;
};

// The repetition at a candidate lag of the spectrum, or nothing when its
// passes are not the same music anywhere.
std::optional<Repeat> RepeatAt(const Frames& f, const Spectra& s, std::uint64_t lagHops) {
  const std::size_t twoSeconds = std::max<std::size_t>(4, 2 * f.rate / s.hop);
  const std::size_t span = std::min<std::size_t>(lagHops, twoSeconds);
  const auto anchor = Anchor(s, lagHops, span);
  if (!anchor)
    return std::nullopt;
  // The stretch fitted in the middle of the anchor: the anchor's first hop
  // may straddle the start and hold some of the intro.
  const std::uint64_t length = std::min<std::uint64_t>(span * s.hop, 1U << 16);
  const std::uint64_t at = *anchor * s.hop + (span * s.hop - length) / 2;
  const std::uint64_t guess = lagHops * s.hop;
  const LagFit fit = FitLag(f, at, length, guess > kFitHops * s.hop ? guess - kFitHops * s.hop : 1,
                            guess + kFitHops * s.hop);
  if (fit.correlation < kMinWaveMatch || fit.lag < MinPeriod(f))
    return std::nullopt;
  Profile profile = MakeProfile(f, fit.lag, s.hop);
  const std::size_t from = at / s.hop + 1;
  const std::size_t to = (at + length) / s.hop;
  return CRepeatAtLag(f, std::move(profile), from, std::max(to, from + 1)).Find();
}

} // namespace

std::vector<Repeat> SimilarRepeats(const Frames& f) {
  const Spectra s = MakeSpectra(f);
  std::vector<Repeat> repeats;
  const std::uint64_t minLag = std::max<std::uint64_t>(2, MinPeriod(f) / s.hop);
  auto add = [&](std::uint64_t lag) {
    const auto r = RepeatAt(f, s, lag);
    const bool seen = r && std::any_of(repeats.begin(), repeats.end(),
                                       [&](const Repeat& q) { return q.period == r->period && q.start == r->start; });
    if (r && !seen)
      repeats.push_back(*r);
  };
  const std::vector<std::uint64_t> lags = CandidateLags(s, minLag);
  for (const std::uint64_t lag : lags)
    add(lag);
  for (const std::uint64_t lag : WholePeriodLags(s, minLag, lags))
    add(lag);
  // A loop of several passes repeats at twice and three times its period
  // as well, and the spectrum may show a multiple more clearly: the halves
  // and thirds of every period found are tried too.
  const std::size_t found = repeats.size();
  for (std::size_t i = 0; i < found; ++i) {
    for (const std::uint64_t parts : {2U, 3U}) {
      const std::uint64_t lag = (repeats[i].period + parts * s.hop / 2) / (parts * s.hop);
      const bool tried = std::any_of(repeats.begin(), repeats.end(), [&](const Repeat& q) {
        return q.period + 2 * s.hop > lag * s.hop && lag * s.hop + 2 * s.hop > q.period;
      });
      if (lag >= minLag && !tried)
        add(lag);
    }
  }
  return repeats;
}

std::optional<Repeat> SimilarRepeatAt(const Frames& f, std::uint64_t period, std::uint64_t from, std::uint64_t to) {
  const std::uint64_t block = Hop(f);
  if (period >= f.count || f.count - period < 2 * block)
    return std::nullopt;
  // The anchor's first two seconds: enough to measure the passes' noise.
  to = std::min(to, from + 2 * std::uint64_t{f.rate});
  const std::size_t first = from / block + 1;
  const std::size_t last = to / block;
  return CRepeatAtLag(f, MakeProfile(f, period, block), first, std::max(last, first + 1), kCodecNoise).Find();
}
