#include "analysis/seam_score.h"

#include "analysis/pcm_samples.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr double kFloor = 1.0 / 16384;
constexpr double kPercentile = 0.95;
// Frames a prediction looks back: enough for the partials of a few notes.
constexpr std::size_t kOrder = 32;
// Surprises worked out at once: most seams are cleared within a few dozen.
constexpr std::size_t kSurpriseBlock = 16;

using Short8 = std::int16_t __attribute__((vector_size(16)));
using Short4 = std::int16_t __attribute__((vector_size(8)));
using Double4 = double __attribute__((vector_size(32)));
using Double8 = double __attribute__((vector_size(64)));

// Channels c and c + 1 of the frames of `part` (or c alone when kPair is
// false), as fractions of full scale, from `out` and `out2` on; the width a
// constant, so that no sample asks which it is.
template <std::uint16_t kBits, bool kPair>
void CopyChannels(std::span<const char> part, std::uint32_t frame, std::uint16_t c, double*& out, double*& out2) {
  constexpr double kScale = 1.0 / static_cast<double>(1ULL << (kBits - 1));
  const char* p = part.data() + c * (kBits / 8);
  const std::size_t frames = part.size() / frame;
  // Stereo, the most common, with the frame's size a constant too, so that
  // the frames are converted a vector at a time.
  if (kPair && frame == 2 * (kBits / 8)) {
    std::size_t i = 0;
    if constexpr (kBits == 16 && std::endian::native == std::endian::little) {
      // Four frames at a time, split into their channels by one shuffle.
      for (; i + 4 <= frames; i += 4) {
        Short8 v;
        std::memcpy(&v, p + i * 4, sizeof v);
        const Short8 split = __builtin_shufflevector(v, v, 0, 2, 4, 6, 1, 3, 5, 7);
        const Short4 left = __builtin_shufflevector(split, split, 0, 1, 2, 3);
        const Short4 right = __builtin_shufflevector(split, split, 4, 5, 6, 7);
        const Double4 l = __builtin_convertvector(left, Double4) * kScale;
        const Double4 r = __builtin_convertvector(right, Double4) * kScale;
        std::memcpy(out + i, &l, sizeof l);
        std::memcpy(out2 + i, &r, sizeof r);
      }
    }
    for (; i < frames; ++i) {
      out[i] = SampleAt(p + i * 2 * (kBits / 8), kBits) * kScale;
      out2[i] = SampleAt(p + i * 2 * (kBits / 8) + kBits / 8, kBits) * kScale;
    }
    out += frames;
    out2 += frames;
    return;
  }
  for (std::size_t at = 0; at + frame <= part.size(); at += frame) {
    *out++ = SampleAt(p + at, kBits) * kScale;
    if constexpr (kPair)
      *out2++ = SampleAt(p + at + kBits / 8, kBits) * kScale;
  }
}

template <bool kPair>
void CopyPart(std::span<const char> part, const PcmFormat& format, std::uint16_t c, double*& out, double*& out2) {
  const std::uint32_t frame = format.nBlockAlign;
  switch (format.wBitsPerSample) {
  case 8: CopyChannels<8, kPair>(part, frame, c, out, out2); break;
  case 16: CopyChannels<16, kPair>(part, frame, c, out, out2); break;
  case 24: CopyChannels<24, kPair>(part, frame, c, out, out2); break;
  case 32: CopyChannels<32, kPair>(part, frame, c, out, out2); break;
  default:
    std::fill(out, out + part.size() / frame, 0.0);
    out += part.size() / frame;
    if (kPair) {
      std::fill(out2, out2 + part.size() / frame, 0.0);
      out2 += part.size() / frame;
    }
  }
}

// Channel c of the tail's frames and the head's first, as fractions of full
// scale, into `x`, and channel c + 1 into `y` when kPair (kept from seam to
// seam: a catalogue check scores thousands, and the zeroing of new buffers
// cost more than the copy). The rest of the head waits for CompleteHead:
// most seams are cleared by the frames before them.
template <bool kPair>
void Channels(std::span<const char> tail, std::span<const char> head, const PcmFormat& format, std::uint16_t c,
              std::vector<double>& x, std::vector<double>& y) {
  const std::uint32_t frame = format.nBlockAlign;
  x.resize(tail.size() / frame + 1);
  double* out = x.data();
  double* out2 = nullptr;
  if (kPair) {
    y.resize(x.size());
    out2 = y.data();
  }
  for (const auto part : {tail, head.first(frame)})
    CopyPart<kPair>(part, format, c, out, out2);
}

// The frames of channel c that Channels left out: the head past its first.
void CompleteHead(std::span<const char> head, const PcmFormat& format, std::uint16_t c, std::vector<double>& x,
                  std::size_t frames) {
  if (x.size() == frames)
    return;
  x.resize(frames);
  const std::span<const char> rest = head.subspan(format.nBlockAlign);
  double* out = x.data() + frames - rest.size() / format.nBlockAlign;
  double* none = nullptr;
  CopyPart<false>(rest, format, c, out, none);
}

// The sum of a[k] b[k] for k < n, in eight independent sums of whole
// vectors so that the multiplications overlap and fill the vector unit (a
// catalogue check scores thousands of seams). Built three times, for SSE2,
// AVX and AVX-512 (the eight sums in one vector), the same additions in the
// same lanes each way, so every processor gets the same sums; no fused
// multiply-add, which would round differently (the file is built without
// contraction). The build is chosen at the first call: a resolver run at
// load time runs before the sanitizers' runtimes.
//
// The sums of the eight lanes, folded as every dot product folds them, then
// the products past the last whole vectors one by one.
inline __attribute__((always_inline)) double Fold(Double4 s0, Double4 s1, const double* a, const double* b,
                                                  std::size_t k, std::size_t n) {
  const Double4 s = s0 + s1;
  double sum = (s[0] + s[1]) + (s[2] + s[3]);
  for (; k < n; ++k)
    sum += a[k] * b[k];
  return sum;
}

inline __attribute__((always_inline)) void AddEight(Double4& s0, Double4& s1, const double* a, const double* b) {
  Double4 a0;
  Double4 b0;
  Double4 a1;
  Double4 b1;
  std::memcpy(&a0, a, sizeof a0);
  std::memcpy(&b0, b, sizeof b0);
  std::memcpy(&a1, a + 4, sizeof a1);
  std::memcpy(&b1, b + 4, sizeof b1);
  s0 += a0 * b0;
  s1 += a1 * b1;
}

inline __attribute__((always_inline)) void AddLag(Double4& s0, Double4& s1, const double* a, Double4 b0, Double4 b1) {
  Double4 a0;
  Double4 a1;
  std::memcpy(&a0, a, sizeof a0);
  std::memcpy(&a1, a + 4, sizeof a1);
  s0 += a0 * b0;
  s1 += a1 * b1;
}

// The eight sums in one vector: its halves are the two of Fold.
inline __attribute__((always_inline)) double Fold8(Double8 s, const double* a, const double* b, std::size_t k,
                                                   std::size_t n) {
  return Fold(__builtin_shufflevector(s, s, 0, 1, 2, 3), __builtin_shufflevector(s, s, 4, 5, 6, 7), a, b, k, n);
}

inline __attribute__((always_inline)) void AddEight8(Double8& s, const double* a, const double* b) {
  Double8 a8;
  Double8 b8;
  std::memcpy(&a8, a, sizeof a8);
  std::memcpy(&b8, b, sizeof b8);
  s += a8 * b8;
}

template <int kBuild>
inline __attribute__((always_inline)) double DotOf(const double* a, const double* b, std::size_t n) {
  std::size_t k = 0;
  if constexpr (kBuild == 2) {
    Double8 s{};
    for (; k + 8 <= n; k += 8)
      AddEight8(s, a + k, b + k);
    return Fold8(s, a, b, k, n);
  }
  Double4 s0{};
  Double4 s1{};
  for (; k + 8 <= n; k += 8)
    AddEight(s0, s1, a + k, b + k);
  return Fold(s0, s1, a, b, k, n);
}

// LagsOf's four lags at k on, a vector of eight sums each.
inline __attribute__((always_inline)) void FourLags8(const double* w, std::size_t n, std::size_t k, double* r) {
  Double8 s0{};
  Double8 s1{};
  Double8 s2{};
  Double8 s3{};
  std::size_t j = 0;
  for (; j + 8 <= n - k - 3; j += 8) {
    Double8 b;
    std::memcpy(&b, w + j, sizeof b);
    Double8 a;
    std::memcpy(&a, w + k + j, sizeof a);
    s0 += a * b;
    std::memcpy(&a, w + k + 1 + j, sizeof a);
    s1 += a * b;
    std::memcpy(&a, w + k + 2 + j, sizeof a);
    s2 += a * b;
    std::memcpy(&a, w + k + 3 + j, sizeof a);
    s3 += a * b;
  }
  Double8* const sums[4] = {&s0, &s1, &s2, &s3};
  for (std::size_t l = 0; l < 4; ++l) {
    const std::size_t length = n - k - l;
    std::size_t at = j;
    for (; at + 8 <= length; at += 8)
      AddEight8(*sums[l], w + k + l + at, w + at);
    r[k + l] = Fold8(*sums[l], w + k + l, w, at, length);
  }
}

// s += the eight values from kShift on of lo followed by hi, times b.
template <std::size_t kShift>
inline __attribute__((always_inline)) void AddShifted(Double8& s, const Double8& lo, const Double8& hi,
                                                      const Double8& b) {
  [&]<std::size_t... kLane>(std::index_sequence<kLane...>) {
    s += __builtin_shufflevector(lo, hi, (kLane + kShift)...) * b;
  }
  (std::make_index_sequence<8>{});
}

// LagsOf's eight lags at k on (k a multiple of 8, w on a whole cache line),
// a vector of eight sums each, added as FourLags8 adds them: each vector of
// w from k on is loaded whole once and shifted in registers for the eight,
// where loads from every offset straddle two cache lines.
inline __attribute__((always_inline)) void EightAlignedLags8(const double* w, std::size_t n, std::size_t k, double* r) {
  Double8 s0{};
  Double8 s1{};
  Double8 s2{};
  Double8 s3{};
  Double8 s4{};
  Double8 s5{};
  Double8 s6{};
  Double8 s7{};
  Double8 lo;
  std::memcpy(&lo, w + k, sizeof lo);
  std::size_t j = 0;
  for (; j + 8 <= n - k - 7; j += 8) {
    Double8 b;
    std::memcpy(&b, w + j, sizeof b);
    Double8 hi;
    std::memcpy(&hi, w + k + j + 8, sizeof hi);
    s0 += lo * b;
    AddShifted<1>(s1, lo, hi, b);
    AddShifted<2>(s2, lo, hi, b);
    AddShifted<3>(s3, lo, hi, b);
    AddShifted<4>(s4, lo, hi, b);
    AddShifted<5>(s5, lo, hi, b);
    AddShifted<6>(s6, lo, hi, b);
    AddShifted<7>(s7, lo, hi, b);
    lo = hi;
  }
  Double8* const sums[8] = {&s0, &s1, &s2, &s3, &s4, &s5, &s6, &s7};
  for (std::size_t l = 0; l < 8; ++l) {
    const std::size_t length = n - k - l;
    std::size_t at = j;
    for (; at + 8 <= length; at += 8)
      AddEight8(*sums[l], w + k + l + at, w + at);
    r[k + l] = Fold8(*sums[l], w + k + l, w, at, length);
  }
}

// r[k] = the dot product of w from k on with w from 0 on, for k <= order,
// each summed exactly as DotOf sums it; four lags at a time, so that each
// vector of w from 0 on is loaded once for the four.
template <int kBuild>
inline __attribute__((always_inline)) void LagsOf(const double* w, std::size_t n, std::size_t order, double* r) {
  std::size_t k = 0;
  if constexpr (kBuild == 2) {
    if (reinterpret_cast<std::uintptr_t>(w) % 64 == 0)
      for (; k + 8 <= order + 1 && k + 7 < n; k += 8)
        EightAlignedLags8(w, n, k, r);
  }
  for (; k + 4 <= order + 1 && k + 3 < n; k += 4) {
    if constexpr (kBuild == 2) {
      FourLags8(w, n, k, r);
      continue;
    }
    // Named, not an array, so that the sums stay in registers.
    Double4 s00{};
    Double4 s01{};
    Double4 s10{};
    Double4 s11{};
    Double4 s20{};
    Double4 s21{};
    Double4 s30{};
    Double4 s31{};
    std::size_t j = 0;
    // Whole vectors of all four lags.
    for (; j + 8 <= n - k - 3; j += 8) {
      Double4 b0;
      Double4 b1;
      std::memcpy(&b0, w + j, sizeof b0);
      std::memcpy(&b1, w + j + 4, sizeof b1);
      AddLag(s00, s01, w + k + j, b0, b1);
      AddLag(s10, s11, w + k + 1 + j, b0, b1);
      AddLag(s20, s21, w + k + 2 + j, b0, b1);
      AddLag(s30, s31, w + k + 3 + j, b0, b1);
    }
    Double4* const sums[4][2] = {{&s00, &s01}, {&s10, &s11}, {&s20, &s21}, {&s30, &s31}};
    for (std::size_t l = 0; l < 4; ++l) {
      const std::size_t length = n - k - l;
      std::size_t at = j;
      for (; at + 8 <= length; at += 8)
        AddEight(*sums[l][0], *sums[l][1], w + k + l + at, w + at);
      r[k + l] = Fold(*sums[l][0], *sums[l][1], w + k + l, w, at, length);
    }
  }
  for (; k <= order && k < n; ++k)
    r[k] = DotOf<kBuild>(w + k, w, n - k);
}

// out[k] = |x[i + k] - the dot product of c with the `order` frames before
// it|, for k < count, each summed as DotOf sums it.
template <int kBuild>
inline __attribute__((always_inline)) void SurprisesOf(const double* x, const double* c, std::size_t order,
                                                       std::size_t i, std::size_t count, double* out) {
  for (std::size_t k = 0; k < count; ++k)
    out[k] = std::fabs(x[i + k] - DotOf<kBuild>(c, x + i + k - order, order));
}

__attribute__((target("avx"))) void SurprisesAvx(const double* x, const double* c, std::size_t order, std::size_t i,
                                                 std::size_t count, double* out) {
  SurprisesOf<1>(x, c, order, i, count, out);
}

void SurprisesSse(const double* x, const double* c, std::size_t order, std::size_t i, std::size_t count, double* out) {
  SurprisesOf<0>(x, c, order, i, count, out);
}

__attribute__((target("avx"))) double DotAvx(const double* a, const double* b, std::size_t n) {
  return DotOf<1>(a, b, n);
}

double DotSse(const double* a, const double* b, std::size_t n) { return DotOf<0>(a, b, n); }

__attribute__((target("avx"))) void LagsAvx(const double* w, std::size_t n, std::size_t order, double* r) {
  LagsOf<1>(w, n, order, r);
}

void LagsSse(const double* w, std::size_t n, std::size_t order, double* r) { LagsOf<0>(w, n, order, r); }

__attribute__((target("avx512f"))) void SurprisesAvx512(const double* x, const double* c, std::size_t order,
                                                        std::size_t i, std::size_t count, double* out) {
  SurprisesOf<2>(x, c, order, i, count, out);
}

__attribute__((target("avx512f"))) double DotAvx512(const double* a, const double* b, std::size_t n) {
  return DotOf<2>(a, b, n);
}

__attribute__((target("avx512f"))) void LagsAvx512(const double* w, std::size_t n, std::size_t order, double* r) {
  LagsOf<2>(w, n, order, r);
}

bool HasAvx() {
  static const bool avx = __builtin_cpu_supports("avx");
  return avx;
}

bool HasAvx512() {
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  return avx512;
}

double Dot(const double* a, const double* b, std::size_t n) {
  if (HasAvx512())
    return DotAvx512(a, b, n);
  return HasAvx() ? DotAvx(a, b, n) : DotSse(a, b, n);
}

void Surprises(const double* x, const double* c, std::size_t order, std::size_t i, std::size_t count, double* out) {
  if (HasAvx512())
    SurprisesAvx512(x, c, order, i, count, out);
  else if (HasAvx())
    SurprisesAvx(x, c, order, i, count, out);
  else
    SurprisesSse(x, c, order, i, count, out);
}

void Lags(const double* w, std::size_t n, std::size_t order, double* r) {
  if (HasAvx512())
    LagsAvx512(w, n, order, r);
  else if (HasAvx())
    LagsAvx(w, n, order, r);
  else
    LagsSse(w, n, order, r);
}

// A Hann window of n points, by the recurrence of cosines (a catalogue
// check scores thousands of seams).
std::vector<double> Hann(std::size_t n) {
  std::vector<double> w(n);
  const double step = 2 * M_PI / static_cast<double>(n);
  const double twice = 2 * std::cos(step);
  double previous = std::cos(-step / 2);
  double current = std::cos(step / 2);
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = 0.5 - 0.5 * current;
    const double next = twice * current - previous;
    previous = current;
    current = next;
  }
  return w;
}

// The coefficients of a linear predictor x(i) ~ sum c[k] x(i - order + k),
// k < order (oldest frame first).
using Coefficients = std::array<double, kOrder>;
using Autocorrelation = std::array<double, kOrder + 1>;

// The autocorrelation of the first `n` frames of `x`, Hann-windowed, up to
// lag `order`.
Autocorrelation AutocorrelationOf(const std::vector<double>& x, std::size_t n, const std::vector<double>& hann,
                                  std::size_t order) {
  // On a whole cache line, so that the lag sums load it in whole lines.
  constexpr std::size_t kLine = 64 / sizeof(double);
  thread_local std::vector<double> room;
  room.resize(n + kLine);
  const auto misaligned = reinterpret_cast<std::uintptr_t>(room.data()) / sizeof(double) % kLine;
  double* const w = room.data() + (kLine - misaligned) % kLine;
  for (std::size_t i = 0; i < n; ++i)
    w[i] = x[i] * hann[i];
  Autocorrelation r{};
  Lags(w, n, order, r.data());
  return r;
}

// The predictors of kCount channels fitted to their autocorrelations
// (Levinson-Durbin), in step: each step of one waits on its division, which
// the other's fills.
template <std::size_t kCount>
std::array<Coefficients, kCount> Predictors(const std::array<Autocorrelation, kCount>& r, std::size_t order) {
  std::array<Autocorrelation, kCount> a{};
  std::array<double, kCount> error{};
  std::array<bool, kCount> done{};
  // A touch of white noise keeps the fit stable on pure tones and silence.
  for (std::size_t s = 0; s < kCount; ++s)
    error[s] = r[s][0] * (1 + 1e-9) + 1e-20;
  for (std::size_t m = 1; m <= order; ++m) {
    for (std::size_t s = 0; s < kCount; ++s) {
      if (done[s])
        continue;
      // Four sums, so that the additions do not wait on each other.
      double acc[4] = {r[s][m], 0, 0, 0};
      std::size_t j = 1;
      for (; j + 4 <= m; j += 4) {
        acc[0] -= a[s][j] * r[s][m - j];
        acc[1] -= a[s][j + 1] * r[s][m - j - 1];
        acc[2] -= a[s][j + 2] * r[s][m - j - 2];
        acc[3] -= a[s][j + 3] * r[s][m - j - 3];
      }
      for (; j < m; ++j)
        acc[0] -= a[s][j] * r[s][m - j];
      const double reflection = ((acc[0] + acc[1]) + (acc[2] + acc[3])) / error[s];
      a[s][m] = reflection;
      // a[k] and a[m - k] from the last order's, in pairs.
      for (std::size_t k = 1; 2 * k <= m; ++k) {
        const double low = a[s][k];
        const double high = a[s][m - k];
        a[s][k] = low - reflection * high;
        if (m - k != k)
          a[s][m - k] = high - reflection * low;
      }
      error[s] *= 1 - reflection * reflection;
      done[s] = error[s] <= 0;
    }
  }
  std::array<Coefficients, kCount> c{};
  for (std::size_t s = 0; s < kCount; ++s)
    for (std::size_t k = 0; k < order; ++k)
      c[s][k] = a[s][order - k];
  return c;
}

// The predictors of four channels fitted at once, a channel in each lane of
// the vectors: every step is Predictors' own, lane by lane, the same
// additions in the same order, and a lane whose fit has ended keeps its
// coefficients as Predictors keeps them.
inline __attribute__((always_inline)) std::array<Coefficients, 4>
FourPredictorsOf(const std::array<Autocorrelation, 4>& r, std::size_t order) {
  using Mask = std::int64_t __attribute__((vector_size(32)));
  std::array<Double4, kOrder + 1> lag{};
  for (std::size_t k = 0; k <= order; ++k)
    lag[k] = Double4{r[0][k], r[1][k], r[2][k], r[3][k]};
  std::array<Double4, kOrder + 1> a{};
  // A touch of white noise keeps the fit stable on pure tones and silence.
  Double4 error = lag[0] * (1 + 1e-9) + 1e-20;
  Mask done{};
  for (std::size_t m = 1; m <= order; ++m) {
    // Four sums, so that the additions do not wait on each other.
    Double4 acc[4] = {lag[m], {}, {}, {}};
    std::size_t j = 1;
    for (; j + 4 <= m; j += 4) {
      acc[0] -= a[j] * lag[m - j];
      acc[1] -= a[j + 1] * lag[m - j - 1];
      acc[2] -= a[j + 2] * lag[m - j - 2];
      acc[3] -= a[j + 3] * lag[m - j - 3];
    }
    for (; j < m; ++j)
      acc[0] -= a[j] * lag[m - j];
    const Double4 reflection = ((acc[0] + acc[1]) + (acc[2] + acc[3])) / error;
    const bool anyDone = done[0] || done[1] || done[2] || done[3];
    std::array<Double4, kOrder + 1> last;
    if (anyDone)
      last = a;
    a[m] = reflection;
    // a[k] and a[m - k] from the last order's, in pairs.
    for (std::size_t k = 1; 2 * k <= m; ++k) {
      const Double4 low = a[k];
      const Double4 high = a[m - k];
      a[k] = low - reflection * high;
      if (m - k != k)
        a[m - k] = high - reflection * low;
    }
    Double4 next = error * (1 - reflection * reflection);
    if (anyDone) {
      for (std::size_t k = 1; k <= m; ++k)
        a[k] = done ? last[k] : a[k];
      next = done ? error : next;
    }
    error = next;
    done |= error <= 0;
  }
  std::array<Coefficients, 4> c{};
  for (std::size_t s = 0; s < 4; ++s)
    for (std::size_t k = 0; k < order; ++k)
      c[s][k] = a[order - k][s];
  return c;
}

// Built for SSE2 and for AVX, whose vectors hold the four lanes whole.
__attribute__((target("avx"))) std::array<Coefficients, 4> FourPredictorsAvx(const std::array<Autocorrelation, 4>& r,
                                                                             std::size_t order) {
  return FourPredictorsOf(r, order);
}

std::array<Coefficients, 4> FourPredictorsSse(const std::array<Autocorrelation, 4>& r, std::size_t order) {
  return FourPredictorsOf(r, order);
}

std::array<Coefficients, 4> FourPredictors(const std::array<Autocorrelation, 4>& r, std::size_t order) {
  return HasAvx() ? FourPredictorsAvx(r, order) : FourPredictorsSse(r, order);
}

// How far frame i lies off what the frames before it predict.
double Surprise(const std::vector<double>& x, const Coefficients& c, std::size_t order, std::size_t i) {
  return std::fabs(x[i] - Dot(c.data(), x.data() + (i - order), order));
}

double Percentile(std::vector<double>& surprises) {
  const auto at = surprises.begin() +
                  static_cast<std::ptrdiff_t>(kPercentile * static_cast<double>(surprises.size() - 1));
  std::nth_element(surprises.begin(), at, surprises.end());
  return *at;
}

// The channel's score, or nothing when it is sure to be at most `above`:
// the seam's surprise is then under `above` times the floor, or more of the
// other frames surprise by at least its `above`th part than the percentile
// leaves above it, which most often shows after a few dozen frames.
// `x` holds the frames up to the seam's and `head` all from it, of channel
// `channel`; the rest of x is converted when it is needed.
std::optional<double> ChannelScore(std::vector<double>& x, std::span<const char> head, const PcmFormat& format,
                                   std::uint16_t channel, const Coefficients& c, std::size_t order, double above) {
  const std::size_t seam = x.size() - 1;
  const std::size_t frames = seam + head.size() / format.nBlockAlign;
  const double atSeam = Surprise(x, c, order, seam);
  if (atSeam <= above * kFloor)
    return std::nullopt;
  // The frames whose surprise sets the scale: all from `order` on but those
  // predicted from both sides of the seam (a note that starts with the loop
  // is music, not a click).
  const std::size_t count = frames - order - (std::min(frames, seam + order) - std::max(order, seam));
  if (count == 0)
    return 0.0;
  // The percentile is under atSeam / above only while at most this many
  // frames surprise by that much or more.
  const auto room = count - 1 - static_cast<std::size_t>(kPercentile * static_cast<double>(count - 1));
  const double level = atSeam / above;
  thread_local std::vector<double> surprises;
  surprises.resize(count);
  // The frames before the seam, then those after it predicted from after it
  // alone, a block at a time; the frames are looked at one by one.
  std::size_t done = 0;
  std::size_t loud = 0;
  for (const auto& [from, to] : {std::pair{order, seam}, std::pair{std::min(frames, seam + order), frames}}) {
    if (from > seam)
      CompleteHead(head, format, channel, x, frames);
    for (std::size_t i = from; i < to;) {
      const std::size_t block = std::min<std::size_t>(kSurpriseBlock, to - i);
      Surprises(x.data(), c.data(), order, i, block, surprises.data() + done);
      for (std::size_t k = 0; k < block; ++k) {
        loud += surprises[done + k] >= level ? 1 : 0;
        if (loud > room)
          return std::nullopt;
      }
      done += block;
      i += block;
    }
  }
  return atSeam / std::max(Percentile(surprises), kFloor);
}

std::optional<double> ScoreAbove(std::span<const char> tail, std::span<const char> head, const PcmFormat& format,
                                 double above) {
  if (format.nBlockAlign == 0)
    return std::nullopt;
  const std::size_t seam = tail.size() / format.nBlockAlign;
  if (seam < 4 || head.size() / format.nBlockAlign < 4)
    return std::nullopt;
  // Seams of one catalogue are mostly of one size.
  thread_local std::vector<double> hann;
  if (hann.size() != seam)
    hann = Hann(seam);
  const std::size_t order = std::min<std::size_t>(kOrder, seam / 4);
  std::optional<double> score;
  const auto add = [&](const std::optional<double>& channel) {
    if (channel && *channel > score.value_or(above))
      score = channel;
  };
  // Channels in pairs, their predictors fitted together.
  thread_local std::vector<double> first;
  thread_local std::vector<double> second;
  std::uint16_t c = 0;
  for (; c + 2 <= format.nChannels; c += 2) {
    Channels<true>(tail, head, format, c, first, second);
    const auto predictors = Predictors<2>(
        {AutocorrelationOf(first, seam, hann, order), AutocorrelationOf(second, seam, hann, order)}, order);
    add(ChannelScore(first, head, format, c, predictors[0], order, score.value_or(above)));
    add(ChannelScore(second, head, format, c + 1, predictors[1], order, score.value_or(above)));
  }
  if (c < format.nChannels) {
    Channels<false>(tail, head, format, c, first, second);
    const auto predictors = Predictors<1>({AutocorrelationOf(first, seam, hann, order)}, order);
    add(ChannelScore(first, head, format, c, predictors[0], order, score.value_or(above)));
  }
  return score;
}

// Two stereo seams of one length, their four predictors fitted in step
// (each fit waits on its divisions, which the others fill); each score as
// ScoreAbove gives it.
std::array<std::optional<double>, 2> TwoStereoAbove(const std::array<std::span<const char>, 2>& tails,
                                                    const std::array<std::span<const char>, 2>& heads,
                                                    const PcmFormat& format, double above) {
  const std::size_t seam = tails[0].size() / format.nBlockAlign;
  thread_local std::vector<double> hann;
  if (hann.size() != seam)
    hann = Hann(seam);
  const std::size_t order = std::min<std::size_t>(kOrder, seam / 4);
  thread_local std::array<std::vector<double>, 4> x;
  Channels<true>(tails[0], heads[0], format, 0, x[0], x[1]);
  Channels<true>(tails[1], heads[1], format, 0, x[2], x[3]);
  const auto predictors = FourPredictors(
      {AutocorrelationOf(x[0], seam, hann, order), AutocorrelationOf(x[1], seam, hann, order),
       AutocorrelationOf(x[2], seam, hann, order), AutocorrelationOf(x[3], seam, hann, order)},
      order);
  std::array<std::optional<double>, 2> scores;
  for (std::size_t s = 0; s < 2; ++s) {
    std::optional<double>& score = scores[s];
    for (std::uint16_t c = 0; c < 2; ++c) {
      const auto channel = ChannelScore(x[2 * s + c], heads[s], format, c, predictors[2 * s + c], order,
                                        score.value_or(above));
      if (channel && *channel > score.value_or(above))
        score = channel;
    }
  }
  return scores;
}

} // namespace

double SeamScore(std::span<const char> tail, std::span<const char> head, const PcmFormat& format) {
  return ScoreAbove(tail, head, format, 0).value_or(0.0);
}

std::optional<double> SeamClick(std::span<const char> tail, std::span<const char> head, const PcmFormat& format) {
  return ScoreAbove(tail, head, format, kSeamClickScore);
}

std::array<std::optional<double>, 2> SeamClicks(const std::array<std::span<const char>, 2>& tails,
                                                const std::array<std::span<const char>, 2>& heads,
                                                const PcmFormat& format) {
  const std::uint32_t frame = format.nBlockAlign;
  const bool paired = format.nChannels == 2 && frame != 0 && tails[0].size() / frame >= 4 &&
                      tails[0].size() / frame == tails[1].size() / frame && heads[0].size() / frame >= 4 &&
                      heads[1].size() / frame >= 4;
  if (!paired)
    return {SeamClick(tails[0], heads[0], format), SeamClick(tails[1], heads[1], format)};
  return TwoStereoAbove(tails, heads, format, kSeamClickScore);
}
