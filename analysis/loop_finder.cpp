#include "analysis/loop_finder.h"

#include "analysis/pcm_samples.h"

#include <complex>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// A repetition: frame t resembles frame t + period for t in [start, end).
struct Repeat {
  std::uint64_t period = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  double confidence = 0;
};

struct Frames {
  const char* data;
  std::uint64_t count;
  std::uint32_t size;
  std::uint16_t channels;
  std::uint16_t bits;
  std::uint32_t rate;

  [[nodiscard]] const char* At(std::uint64_t t) const { return data + t * size; }
};

// Frames hashed as one window: long enough that equal hashes of music are
// equal music, short enough to sit many times inside any loop.
constexpr std::uint64_t kWindow = 256;
constexpr std::uint64_t kHashBase = 0x100000001B3ULL;
// Lags voted for by the most windows that are checked frame by frame.
constexpr std::size_t kExactCandidates = 32;
// Peaks of the coarse correlation that are refined at the full rate.
constexpr std::size_t kCorrelationCandidates = 12;
constexpr double kMinPeak = 0.3;
// A 50 ms block of two passes counts as the same music at this correlation.
constexpr double kBlockMatch = 0.8;
// Blocks quieter than this share of the average energy (-40 dB) prove nothing.
constexpr double kQuiet = 1e-4;
// The coarse signal is at most this long, so its transform stays small.
constexpr std::uint64_t kCoarseFrames = 1U << 20;

// A shorter repetition is a held note, not a loop.
std::uint64_t MinPeriod(const Frames& f) { return std::max<std::uint64_t>(2 * kWindow, f.rate); }

// ---- choosing among repetitions

bool Qualifies(const Repeat& r) { return r.end >= r.start + r.period && r.confidence >= kMinLoopConfidence; }

// True when `longer` only repeats `shorter` whole: its period is a multiple of
// the shorter one (within `slack` frames) and the shorter repetition covers it.
bool IsMultipleOf(const Repeat& longer, const Repeat& shorter, std::uint64_t slack) {
  if (shorter.period >= longer.period)
    return false;
  const std::uint64_t rest = longer.period % shorter.period;
  const bool multiple = std::min(rest, shorter.period - rest) <= slack;
  return multiple && shorter.start <= longer.start + slack && shorter.end + slack >= longer.end;
}

std::optional<Repeat> ChooseLoop(std::vector<Repeat> repeats, std::uint64_t slack) {
  std::erase_if(repeats, [](const Repeat& r) { return !Qualifies(r); });
  std::optional<Repeat> best;
  for (const Repeat& r : repeats) {
    const bool multiple =
        std::any_of(repeats.begin(), repeats.end(), [&](const Repeat& q) { return IsMultipleOf(r, q, slack); });
    if (multiple)
      continue;
    if (!best || r.period > best->period || (r.period == best->period && r.start < best->start))
      best = r;
  }
  return best;
}

// ---- identical repeats

std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  return h;
}

// Frames of up to 8 bytes (mono and stereo up to 32 bits) make one word and
// one multiplication; wider ones are folded 8 bytes at a time.
inline std::uint64_t FrameHash(const char* p, std::uint32_t size) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  std::uint64_t h = 0x9E3779B97F4A7C15ULL;
  while (size > 8) {
    std::uint64_t word;
    std::memcpy(&word, u, 8);
    h = Mix(h ^ word);
    u += 8;
    size -= 8;
  }
  std::uint64_t word = 0;
  for (std::uint32_t i = 0; i < size; ++i)
    word |= static_cast<std::uint64_t>(u[i]) << (8 * i);
  h = (h ^ word) * 0xD6E8FEB86659FD93ULL;
  return h ^ (h >> 32);
}

// Window hashes of anchor positions, the first of each hash kept.
class CAnchorTable final {
public:
  explicit CAnchorTable(std::uint64_t anchors) {
    std::uint64_t size = 16;
    while (size < 2 * anchors)
      size *= 2;
    m_keys.resize(size);
    m_positions.resize(size);
    m_mask = size - 1;
  }

  void Insert(std::uint64_t key, std::uint64_t position) {
    std::uint64_t i = key & m_mask;
    for (; m_positions[i] != 0; i = (i + 1) & m_mask) {
      if (m_keys[i] == key)
        return;
    }
    m_keys[i] = key;
    m_positions[i] = position + 1;
  }

  // The anchor's position + 1, or 0 for none.
  [[nodiscard]] std::uint64_t Find(std::uint64_t key) const {
    for (std::uint64_t i = key & m_mask; m_positions[i] != 0; i = (i + 1) & m_mask) {
      if (m_keys[i] == key)
        return m_positions[i];
    }
    return 0;
  }

private:
  std::vector<std::uint64_t> m_keys;
  std::vector<std::uint64_t> m_positions;
  std::uint64_t m_mask = 0;
};

struct Vote {
  std::uint64_t count = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// Every window of kWindow frames looked up among the windows at multiples of
// kWindow before it; an equal one votes for the lag between them. Windows of
// one repeated frame (silence) vote for nothing.
std::unordered_map<std::uint64_t, Vote> VoteLags(const Frames& f) {
  std::unordered_map<std::uint64_t, Vote> votes;
  if (f.count < 2 * kWindow)
    return votes;
  CAnchorTable anchors(f.count / kWindow + 1);
  // The hashes of the window's frames, each frame hashed once; a frame whose
  // hash differs from the one before differs from it.
  std::vector<std::uint64_t> ring(kWindow);
  std::uint64_t topPower = 1;
  std::uint64_t hash = 0;
  std::uint64_t lastChange = 0;
  for (std::uint64_t i = 0; i < kWindow; ++i) {
    if (i > 0)
      topPower *= kHashBase;
    ring[i] = FrameHash(f.At(i), f.size);
    hash = hash * kHashBase + ring[i];
    if (i > 0 && ring[i] != ring[i - 1])
      lastChange = i;
  }
  const std::uint64_t minPeriod = MinPeriod(f);
  for (std::uint64_t u = 0;; ++u) {
    const bool flat = lastChange <= u;
    if (!flat) {
      const std::uint64_t found = anchors.Find(hash);
      if (found != 0 && u - (found - 1) >= minPeriod) {
        Vote& vote = votes[u - (found - 1)];
        if (vote.count++ == 0)
          vote.first = found - 1;
        vote.last = found - 1;
      }
      if (u % kWindow == 0)
        anchors.Insert(hash, u);
    }
    const std::uint64_t next = u + kWindow;
    if (next >= f.count)
      break;
    const std::uint64_t previous = ring[(next - 1) % kWindow];
    const std::uint64_t entering = FrameHash(f.At(next), f.size);
    hash = (hash - ring[u % kWindow] * topPower) * kHashBase + entering;
    ring[next % kWindow] = entering;
    if (entering != previous)
      lastChange = next;
  }
  return votes;
}

// Equal leading bytes of a and b, up to count.
std::uint64_t SameForward(const char* a, const char* b, std::uint64_t count) {
  constexpr std::uint64_t kChunk = 4096;
  std::uint64_t done = 0;
  while (done + kChunk <= count && std::memcmp(a + done, b + done, kChunk) == 0)
    done += kChunk;
  while (done < count && a[done] == b[done])
    ++done;
  return done;
}

// Equal bytes right before a and b, up to count.
std::uint64_t SameBackward(const char* a, const char* b, std::uint64_t count) {
  constexpr std::uint64_t kChunk = 4096;
  std::uint64_t done = 0;
  while (done + kChunk <= count && std::memcmp(a - done - kChunk, b - done - kChunk, kChunk) == 0)
    done += kChunk;
  while (done < count && a[-1 - static_cast<std::int64_t>(done)] == b[-1 - static_cast<std::int64_t>(done)])
    ++done;
  return done;
}

// The longest stretch around frame t where frames equal those `period` on.
Repeat ExactRun(const Frames& f, std::uint64_t period, std::uint64_t t) {
  const std::uint64_t limit = f.count - period;
  Repeat r;
  r.period = period;
  r.confidence = 1;
  r.start = t - SameBackward(f.At(t), f.At(t + period), t * f.size) / f.size;
  r.end = t + SameForward(f.At(t), f.At(t + period), (limit - t) * f.size) / f.size;
  return r;
}

std::vector<Repeat> ExactRepeats(const Frames& f) {
  std::vector<std::pair<std::uint64_t, Vote>> lags;
  for (const auto& entry : VoteLags(f))
    lags.emplace_back(entry);
  const std::size_t kept = std::min(lags.size(), kExactCandidates);
  std::partial_sort(lags.begin(), lags.begin() + static_cast<std::ptrdiff_t>(kept), lags.end(),
                    [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
  std::vector<Repeat> repeats;
  for (std::size_t i = 0; i < kept; ++i) {
    const auto& [period, vote] = lags[i];
    Repeat r = ExactRun(f, period, vote.first);
    if (r.end < r.start + period)
      r = ExactRun(f, period, vote.last);
    repeats.push_back(r);
  }
  return repeats;
}

// ---- correlated repeats

// +1 or -1 per channel: the sign of its correlation with the first, so that
// channels in opposite phase add up in the mix instead of cancelling.
std::vector<int> ChannelSigns(const Frames& f) {
  std::vector<double> products(f.channels, 0.0);
  const std::uint32_t width = f.bits / 8;
  // Every 16th frame is plenty to tell the sign of a correlation.
  for (std::uint64_t t = 0; t < f.count; t += 16) {
    const char* frame = f.At(t);
    const double first = SampleAt(frame, f.bits);
    for (std::uint16_t c = 1; c < f.channels; ++c)
      products[c] += first * SampleAt(frame + c * width, f.bits);
  }
  std::vector<int> signs(f.channels, 1);
  for (std::uint16_t c = 1; c < f.channels; ++c)
    signs[c] = products[c] < 0 ? -1 : 1;
  return signs;
}

// The frames as one channel, full scale 1.
std::vector<float> MonoMix(const Frames& f) {
  std::vector<float> mono(f.count);
  const std::uint32_t width = f.bits / 8;
  const std::vector<int> signs = ChannelSigns(f);
  const float scale = 1.0F / (static_cast<float>(1ULL << (f.bits - 1)) * static_cast<float>(f.channels));
  for (std::uint64_t t = 0; t < f.count; ++t) {
    const char* frame = f.At(t);
    std::int64_t sum = 0;
    for (std::uint16_t c = 0; c < f.channels; ++c)
      sum += signs[c] * SampleAt(frame + c * width, f.bits);
    mono[t] = static_cast<float>(sum) * scale;
  }
  return mono;
}

struct FftwPlanDestroy {
  void operator()(fftw_plan p) const { fftw_destroy_plan(p); }
};
using FftwPlan = std::unique_ptr<std::remove_pointer_t<fftw_plan>, FftwPlanDestroy>;

// Sum of y[k] y[k + lag] for every lag, by transform.
std::vector<double> Autocorrelation(const std::vector<double>& y) {
  std::size_t size = 2;
  while (size < 2 * y.size())
    size *= 2;
  // Buffers of our own: FFTW's allocator aborts where memory runs out, a
  // vector throws, which the command reports.
  std::vector<double> real(size, 0.0);
  std::vector<std::complex<double>> spectrum(size / 2 + 1);
  auto* complex = reinterpret_cast<fftw_complex*>(spectrum.data());
  const auto n = static_cast<int>(size);
  constexpr unsigned kFlags = FFTW_ESTIMATE | FFTW_UNALIGNED;
  const FftwPlan forward(fftw_plan_dft_r2c_1d(n, real.data(), complex, kFlags));
  const FftwPlan backward(fftw_plan_dft_c2r_1d(n, complex, real.data(), kFlags));
  std::copy(y.begin(), y.end(), real.begin());
  fftw_execute(forward.get());
  for (auto& c : spectrum)
    c = std::norm(c);
  fftw_execute(backward.get());
  std::vector<double> r(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(y.size()));
  for (double& v : r)
    v /= static_cast<double>(size);
  return r;
}

// Lags (in coarse frames) where the coarse signal best resembles itself.
std::vector<std::uint64_t> CoarsePeaks(const std::vector<double>& y, std::uint64_t minLag) {
  const std::vector<double> r = Autocorrelation(y);
  std::vector<double> energy(y.size() + 1, 0.0);
  for (std::size_t k = 0; k < y.size(); ++k)
    energy[k + 1] = energy[k] + y[k] * y[k];
  const std::uint64_t maxLag = y.size() / 2;
  std::vector<double> c(maxLag + 2, 0.0);
  for (std::uint64_t lag = std::max<std::uint64_t>(minLag, 1); lag <= maxLag; ++lag) {
    const double a = energy[y.size() - lag];
    const double b = energy[y.size()] - energy[lag];
    c[lag] = a > 0 && b > 0 ? r[lag] / std::sqrt(a * b) : 0.0;
  }
  std::vector<std::uint64_t> peaks;
  for (std::uint64_t lag = std::max<std::uint64_t>(minLag, 1); lag <= maxLag; ++lag) {
    if (c[lag] >= kMinPeak && c[lag] >= c[lag - 1] && c[lag] > c[lag + 1])
      peaks.push_back(lag);
  }
  std::sort(peaks.begin(), peaks.end(), [&](std::uint64_t a, std::uint64_t b) { return c[a] > c[b]; });
  std::vector<std::uint64_t> kept;
  for (const std::uint64_t lag : peaks) {
    const bool near = std::any_of(kept.begin(), kept.end(), [&](std::uint64_t k) { return k + 3 > lag && lag + 3 > k; });
    if (!near)
      kept.push_back(lag);
    if (kept.size() == kCorrelationCandidates)
      break;
  }
  return kept;
}

double Correlation(const float* a, const float* b, std::uint64_t count, double* energyA = nullptr,
                   double* energyB = nullptr) {
  double ab = 0;
  double aa = 0;
  double bb = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    ab += static_cast<double>(a[i]) * b[i];
    aa += static_cast<double>(a[i]) * a[i];
    bb += static_cast<double>(b[i]) * b[i];
  }
  if (energyA)
    *energyA = aa;
  if (energyB)
    *energyB = bb;
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

class CCorrelationSearch final {
public:
  CCorrelationSearch(const Frames& f, std::vector<float> mono)
      : m_mono(std::move(mono)), m_count(f.count), m_block(std::max<std::uint64_t>(64, f.rate / 20)),
        m_minPeriod(MinPeriod(f)) {
    double total = 0;
    for (const float v : m_mono)
      total += static_cast<double>(v) * v;
    m_quietBlock = kQuiet * total / static_cast<double>(std::max<std::uint64_t>(m_count, 1)) * m_block;
  }

  std::vector<Repeat> Repeats() {
    const std::uint64_t factor = (m_count + kCoarseFrames - 1) / kCoarseFrames;
    const std::vector<double> coarse = Coarse(factor);
    std::vector<Repeat> repeats;
    for (const std::uint64_t lag : CoarsePeaks(coarse, m_minPeriod / factor)) {
      const std::uint64_t period = RefinePeriod(lag * factor, factor);
      if (period == 0)
        continue;
      if (auto r = Run(period))
        repeats.push_back(*r);
    }
    return repeats;
  }

  [[nodiscard]] std::uint64_t Slack() const { return 2 * m_block; }

private:
  // Block means of `factor` frames, the mean of all taken out.
  [[nodiscard]] std::vector<double> Coarse(std::uint64_t factor) const {
    std::vector<double> y(m_count / factor);
    double mean = 0;
    for (std::size_t k = 0; k < y.size(); ++k) {
      double sum = 0;
      for (std::uint64_t i = 0; i < factor; ++i)
        sum += m_mono[k * factor + i];
      y[k] = sum / static_cast<double>(factor);
      mean += y[k];
    }
    mean /= static_cast<double>(std::max<std::size_t>(y.size(), 1));
    for (double& v : y)
      v -= mean;
    return y;
  }

  // The best lag at the full rate within two coarse frames of the guess,
  // measured over the middle of the music; 0 when none fits.
  [[nodiscard]] std::uint64_t RefinePeriod(std::uint64_t guess, std::uint64_t factor) const {
    const std::uint64_t low = guess > 2 * factor ? guess - 2 * factor : 1;
    const std::uint64_t high = guess + 2 * factor;
    if (high * 2 > m_count || low < m_minPeriod / 2)
      return 0;
    const std::uint64_t length = std::min<std::uint64_t>(1U << 17, m_count - high);
    const std::uint64_t from = (m_count - high - length) / 2;
    std::uint64_t best = 0;
    double bestScore = -2;
    for (std::uint64_t lag = std::max(low, m_minPeriod); lag <= high; ++lag) {
      const double score = Correlation(&m_mono[from], &m_mono[from + lag], length);
      if (score > bestScore) {
        bestScore = score;
        best = lag;
      }
    }
    return best;
  }

  // The longest stretch of blocks that match at this lag, its start refined
  // to the frame.
  [[nodiscard]] std::optional<Repeat> Run(std::uint64_t period) const {
    const std::uint64_t blocks = (m_count - period) / m_block;
    std::uint64_t bestStart = 0;
    std::uint64_t bestEnd = 0;
    std::uint64_t runStart = 0;
    std::uint64_t lastLoud = 0;
    bool inRun = false;
    for (std::uint64_t j = 0; j <= blocks; ++j) {
      const int match = j < blocks ? BlockMatch(j, period) : -1;
      if (match > 0 && !inRun) {
        inRun = true;
        runStart = j;
      }
      if (match > 0)
        lastLoud = j + 1;
      if (match < 0 && inRun) {
        inRun = false;
        if (lastLoud - runStart > bestEnd - bestStart) {
          bestStart = runStart;
          bestEnd = lastLoud;
        }
      }
    }
    if (bestEnd == bestStart)
      return std::nullopt;
    Repeat r;
    r.period = period;
    r.end = std::min(bestEnd * m_block, m_count - period);
    r.start = RefineStart(bestStart * m_block, r.end, period);
    r.confidence = PassCorrelation(r.start, period);
    return r;
  }

  // 1 when block j matches the block `period` on, 0 when both are quiet,
  // -1 when they differ.
  [[nodiscard]] int BlockMatch(std::uint64_t j, std::uint64_t period) const {
    const float* a = &m_mono[j * m_block];
    double ea = 0;
    double eb = 0;
    const double c = Correlation(a, a + period, m_block, &ea, &eb);
    if (ea < m_quietBlock && eb < m_quietBlock)
      return 0;
    return c >= kBlockMatch ? 1 : -1;
  }

  // Where the difference of the two passes falls from that of other music
  // to the level it keeps inside the loop: the peak of the running sum of
  // (a - b)^2 - k (a^2 + b^2) from two blocks before the coarse start to ten
  // after it, k a few times the loop's own level (codec noise, dither), so
  // that music merely like the loop's end counts as intro.
  [[nodiscard]] std::uint64_t RefineStart(std::uint64_t coarse, std::uint64_t end, std::uint64_t period) const {
    // The level from the first pass only: a fade after the second differs
    // from the loop by more than noise.
    const double k = std::clamp(4 * DifferenceLevel(coarse, std::min(end, coarse + period), period), 0.01, 0.5);
    const std::uint64_t from = coarse > 2 * m_block ? coarse - 2 * m_block : 0;
    const std::uint64_t to = std::min(coarse + 10 * m_block, end);
    double sum = 0;
    double best = 0;
    std::uint64_t start = from;
    for (std::uint64_t t = from; t < to; ++t) {
      const double a = m_mono[t];
      const double b = m_mono[t + period];
      sum += (a - b) * (a - b) - k * (a * a + b * b);
      if (sum > best) {
        best = sum;
        start = t + 1;
      }
    }
    return start;
  }

  // Energy of the difference of the passes against their own, over the run.
  [[nodiscard]] double DifferenceLevel(std::uint64_t from, std::uint64_t to, std::uint64_t period) const {
    double difference = 0;
    double energy = 0;
    for (std::uint64_t t = from; t < to; ++t) {
      const double a = m_mono[t];
      const double b = m_mono[t + period];
      difference += (a - b) * (a - b);
      energy += a * a + b * b;
    }
    return energy > 0 ? difference / energy : 1.0;
  }

  // How alike the loop's first pass and its second are.
  [[nodiscard]] double PassCorrelation(std::uint64_t start, std::uint64_t period) const {
    if (start + period >= m_count)
      return 0;
    const std::uint64_t length = std::min(period, m_count - start - period);
    return Correlation(&m_mono[start], &m_mono[start + period], length);
  }

  std::vector<float> m_mono;
  std::uint64_t m_count;
  std::uint64_t m_block;
  std::uint64_t m_minPeriod;
  double m_quietBlock = 0;
};

} // namespace

std::optional<LoopMatch> FindLoop(std::span<const char> samples, const WAVEFORMATEX& format) {
  if (format.nBlockAlign == 0 || format.nChannels == 0 || format.nBlockAlign % format.nChannels != 0)
    return std::nullopt;
  const Frames f{samples.data(),  samples.size() / format.nBlockAlign, format.nBlockAlign, format.nChannels,
                 format.wBitsPerSample, format.nSamplesPerSec};
  // Room for two passes of the shortest loop, or nothing to find.
  if (f.count < 2 * MinPeriod(f))
    return std::nullopt;
  std::optional<Repeat> loop = ChooseLoop(ExactRepeats(f), 0);
  if (!loop) {
    CCorrelationSearch search(f, MonoMix(f));
    loop = ChooseLoop(search.Repeats(), search.Slack());
  }
  if (!loop)
    return std::nullopt;
  return LoopMatch{loop->start, loop->period, loop->confidence};
}
