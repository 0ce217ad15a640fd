// How many frames later a decoded copy of a WAV file carries its music:
// the lag in [-8192, 8192] at which the two correlate best over 2^16 frames
// from the loudest stretch of the original, all channels mixed. The
// corpus of real rips measures each codec's delay with it.
//   veltrano-wav-offset ORIGINAL.wav COPY.wav

#include "analysis/pcm_samples.h"
#include "analysis/wave_layout.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr long kMaxLag = 8192;
constexpr long kWindow = 1L << 16;

std::optional<std::vector<float>> ReadMono(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string why;
  const auto layout = ParseWaveLayout(bytes, why);
  if (!layout) {
    std::fprintf(stderr, "veltrano-wav-offset: %s: %s\n", path, why.c_str());
    return std::nullopt;
  }
  const PcmFormat& f = layout->format;
  const std::size_t frames = layout->dataLength / f.nBlockAlign;
  std::vector<float> mono(frames);
  for (std::size_t t = 0; t < frames; ++t) {
    const char* p = bytes.data() + layout->dataOffset + t * f.nBlockAlign;
    float sum = 0;
    for (unsigned c = 0; c < f.nChannels; ++c)
      sum += static_cast<float>(SampleAt(p + c * (f.wBitsPerSample / 8), f.wBitsPerSample));
    mono[t] = sum;
  }
  return mono;
}

// The start of the loudest window of the original that leaves room for
// every lag on both sides.
long LoudestWindow(const std::vector<float>& a) {
  const long n = static_cast<long>(a.size());
  long best = kMaxLag;
  double bestEnergy = -1;
  for (long at = kMaxLag; at + kWindow + kMaxLag < n; at += kWindow / 4) {
    double e = 0;
    for (long i = 0; i < kWindow; ++i)
      e += static_cast<double>(a[at + i]) * a[at + i];
    if (e > bestEnergy) {
      bestEnergy = e;
      best = at;
    }
  }
  return best;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: veltrano-wav-offset ORIGINAL.wav COPY.wav\n");
    return 2;
  }
  const auto a = ReadMono(argv[1]);
  const auto b = ReadMono(argv[2]);
  if (!a || !b)
    return 1;
  const long at = LoudestWindow(*a);
  if (at + kWindow + kMaxLag >= static_cast<long>(b->size())) {
    std::fprintf(stderr, "veltrano-wav-offset: too short to measure\n");
    return 1;
  }
  long best = 0;
  double bestCorr = -2;
  for (long lag = -kMaxLag; lag <= kMaxLag; ++lag) {
    double ab = 0;
    double bb = 0;
    for (long i = 0; i < kWindow; i += 2) {
      const double y = (*b)[at + lag + i];
      ab += (*a)[at + i] * y;
      bb += y * y;
    }
    const double corr = bb > 0 ? ab / std::sqrt(bb) : 0;
    if (corr > bestCorr) {
      bestCorr = corr;
      best = lag;
    }
  }
  std::printf("%ld\n", best);
  return 0;
}
