#include "export/sample_chunk.h"

#include <cstdint>

namespace {

constexpr std::uint32_t kUnityNote = 60;
constexpr std::uint64_t kNanosecondsPerSecond = 1000000000;

void PutLe32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

std::array<unsigned char, kSampleChunkSize> SampleChunkBody(const WAVEFORMATEX& format, const LoopMarks& loop) {
  const std::uint64_t rate = format.nSamplesPerSec;
  const std::uint32_t period = rate == 0 ? 0 : static_cast<std::uint32_t>((kNanosecondsPerSecond + rate / 2) / rate);
  const auto start = static_cast<std::uint32_t>(loop.start);
  const auto end = static_cast<std::uint32_t>(loop.start + loop.length - 1);
  // Manufacturer, product, sample period, unity note, pitch fraction, SMPTE
  // format and offset, loop count, sampler data size; then the loop: cue id,
  // type (0 = forward), start, end, fraction, play count (0 = endless).
  const std::uint32_t fields[15] = {0, 0, period, kUnityNote, 0, 0, 0, 1, 0, 0, 0, start, end, 0, 0};
  std::array<unsigned char, kSampleChunkSize> body{};
  for (std::size_t i = 0; i < 15; ++i)
    PutLe32(&body[4 * i], fields[i]);
  return body;
}
