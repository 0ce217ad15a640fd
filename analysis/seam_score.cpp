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

// The coefficients a[1..order] of the linear predictor x(i) ~ sum a[k] x(i-k)
// fitted to `x` (Levinson-Durbin on its Hann-windowed autocorrelation).
std::vector<double> Predictor(const std::vector<double>& x, std::size_t order) {
  const std::size_t n = x.size();
  std::vector<double> w(n);
  for (std::size_t i = 0; i < n; ++i)
    w[i] = x[i] * (0.5 - 0.5 * std::cos(2 * M_PI * (static_cast<double>(i) + 0.5) / static_cast<double>(n)));
  std::vector<double> r(order + 1, 0.0);
  for (std::size_t k = 0; k <= order; ++k) {
    for (std::size_t i = k; i < n; ++i)
      r[k] += w[i] * w[i - k];
  }
  std::vector<double> a(order + 1, 0.0);
  // A touch of white noise keeps the fit stable on pure tones and silence.
  double error = r[0] * (1 + 1e-9) + 1e-20;
  for (std::size_t m = 1; m <= order; ++m) {
    double acc = r[m];
    for (std::size_t k = 1; k < m; ++k)
      acc -= a[k] * r[m - k];
    const double reflection = acc / error;
    std::vector<double> next = a;
    next[m] = reflection;
    for (std::size_t k = 1; k < m; ++k)
      next[k] = a[k] - reflection * a[m - k];
    a = std::move(next);
    error *= 1 - reflection * reflection;
    if (error <= 0)
      break;
  }
  return a;
}

// How far frame i lies off what the frames before it predict.
double Surprise(const std::vector<double>& x, const std::vector<double>& a, std::size_t i) {
  double predicted = 0;
  for (std::size_t k = 1; k < a.size(); ++k)
    predicted += a[k] * x[i - k];
  return std::fabs(x[i] - predicted);
}

double ChannelScore(const std::vector<double>& x, std::size_t seam) {
  const std::vector<double> tail(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(seam));
  const std::size_t order = std::min<std::size_t>(kOrder, seam / 4);
  const std::vector<double> a = Predictor(tail, order);
  std::vector<double> surprises;
  for (std::size_t i = order; i < x.size(); ++i) {
    // Frames predicted from both sides of the seam: a note that starts with
    // the loop is music, not a click.
    if (i >= seam && i < seam + order)
      continue;
    surprises.push_back(Surprise(x, a, i));
  }
  if (surprises.empty())
    return 0;
  const auto at = surprises.begin() +
                  static_cast<std::ptrdiff_t>(kPercentile * static_cast<double>(surprises.size() - 1));
  std::nth_element(surprises.begin(), at, surprises.end());
  return Surprise(x, a, seam) / std::max(*at, kFloor);
}

} // namespace

double SeamScore(std::span<const char> tail, std::span<const char> head, const WAVEFORMATEX& format) {
  const std::size_t seam = tail.size() / format.nBlockAlign;
  if (seam < 4 || head.size() / format.nBlockAlign < 4)
    return 0;
  double score = 0;
  for (std::uint16_t c = 0; c < format.nChannels; ++c)
    score = std::max(score, ChannelScore(Channel(tail, head, format, c), seam));
  return score;
}
