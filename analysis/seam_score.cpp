#include "analysis/seam_score.h"

#include "analysis/pcm_samples.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kFloor = 1.0 / 16384;
constexpr double kPercentile = 0.99;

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

// How far frame i lies off the line through the two frames before it.
double Bend(const std::vector<double>& x, std::size_t i) { return std::fabs(x[i] - 2 * x[i - 1] + x[i - 2]); }

double ChannelScore(const std::vector<double>& x, std::size_t seam) {
  std::vector<double> bends;
  for (std::size_t i = 2; i < x.size(); ++i) {
    // The bend after the seam is a note that starts with the loop, which is
    // music, not a click.
    if (i == seam || i == seam + 1)
      continue;
    bends.push_back(Bend(x, i));
  }
  if (bends.empty())
    return 0;
  const auto at = bends.begin() + static_cast<std::ptrdiff_t>(kPercentile * static_cast<double>(bends.size() - 1));
  std::nth_element(bends.begin(), at, bends.end());
  return Bend(x, seam) / std::max(*at, kFloor);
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
