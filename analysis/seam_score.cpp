#include "analysis/seam_score.h"

#include "analysis/pcm_samples.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kFloor = 1.0 / 16384;
constexpr double kPercentile = 0.95;
// Frames a prediction looks back: enough for the partials of a few notes.
constexpr std::size_t kOrder = 32;

// Channel c of the frames, tail then head, as fractions of full scale.
std::vector<double> Channel(std::span<const char> tail, std::span<const char> head, const WAVEFORMATEX& format,
                            std::uint16_t c) {
  const std::uint32_t frame = format.nBlockAlign;
  const std::uint32_t width = format.wBitsPerSample / 8;
  const double scale = 1.0 / static_cast<double>(1ULL << (format.wBitsPerSample - 1));
  std::vector<double> x;
  x.reserve((tail.size() + head.size()) / frame);
  for (const auto part : {tail, head}) {
    for (std::size_t at = 0; at + frame <= part.size(); at += frame)
      x.push_back(SampleAt(part.data() + at + c * width, format.wBitsPerSample) * scale);
  }
  return x;
}

// The sum of a[k] b[k] for k < n, in four independent sums so that the
// multiplications overlap (a catalogue check scores thousands of seams).
double Dot(const double* a, const double* b, std::size_t n) {
  double s0 = 0;
  double s1 = 0;
  double s2 = 0;
  double s3 = 0;
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    s0 += a[k] * b[k];
    s1 += a[k + 1] * b[k + 1];
    s2 += a[k + 2] * b[k + 2];
    s3 += a[k + 3] * b[k + 3];
  }
  for (; k < n; ++k)
    s0 += a[k] * b[k];
  return (s0 + s1) + (s2 + s3);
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

// The coefficients of the linear predictor x(i) ~ sum c[k] x(i - order + k),
// k < order (oldest frame first), fitted to the first `n` frames of `x`
// (Levinson-Durbin on their Hann-windowed autocorrelation).
std::vector<double> Predictor(const std::vector<double>& x, std::size_t n, const std::vector<double>& hann,
                              std::size_t order) {
  std::vector<double> w(n);
  for (std::size_t i = 0; i < n; ++i)
    w[i] = x[i] * hann[i];
  std::vector<double> r(order + 1, 0.0);
  for (std::size_t k = 0; k <= order && k < n; ++k)
    r[k] = Dot(w.data() + k, w.data(), n - k);
  std::vector<double> a(order + 1, 0.0);
  std::vector<double> last(order + 1, 0.0);
  // A touch of white noise keeps the fit stable on pure tones and silence.
  double error = r[0] * (1 + 1e-9) + 1e-20;
  for (std::size_t m = 1; m <= order; ++m) {
    double acc = r[m];
    for (std::size_t k = 1; k < m; ++k)
      acc -= a[k] * r[m - k];
    const double reflection = acc / error;
    last = a;
    a[m] = reflection;
    for (std::size_t k = 1; k < m; ++k)
      a[k] = last[k] - reflection * last[m - k];
    error *= 1 - reflection * reflection;
    if (error <= 0)
      break;
  }
  std::vector<double> c(order);
  for (std::size_t k = 0; k < order; ++k)
    c[k] = a[order - k];
  return c;
}

// How far frame i lies off what the frames before it predict.
double Surprise(const std::vector<double>& x, const std::vector<double>& c, std::size_t i) {
  return std::fabs(x[i] - Dot(c.data(), x.data() + (i - c.size()), c.size()));
}

double ChannelScore(const std::vector<double>& x, std::size_t seam, const std::vector<double>& hann) {
  const std::size_t order = std::min<std::size_t>(kOrder, seam / 4);
  const std::vector<double> c = Predictor(x, seam, hann, order);
  std::vector<double> surprises;
  surprises.reserve(x.size());
  for (std::size_t i = order; i < x.size(); ++i) {
    // Frames predicted from both sides of the seam: a note that starts with
    // the loop is music, not a click.
    if (i >= seam && i < seam + order)
      continue;
    surprises.push_back(Surprise(x, c, i));
  }
  if (surprises.empty())
    return 0;
  const auto at = surprises.begin() +
                  static_cast<std::ptrdiff_t>(kPercentile * static_cast<double>(surprises.size() - 1));
  std::nth_element(surprises.begin(), at, surprises.end());
  return Surprise(x, c, seam) / std::max(*at, kFloor);
}

} // namespace

double SeamScore(std::span<const char> tail, std::span<const char> head, const WAVEFORMATEX& format) {
  const std::size_t seam = tail.size() / format.nBlockAlign;
  if (seam < 4 || head.size() / format.nBlockAlign < 4)
    return 0;
  const std::vector<double> hann = Hann(seam);
  double score = 0;
  for (std::uint16_t c = 0; c < format.nChannels; ++c)
    score = std::max(score, ChannelScore(Channel(tail, head, format, c), seam, hann));
  return score;
}
