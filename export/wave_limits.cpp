#include "export/wave_limits.h"

#include "platform/error.h"

#include <cstring>
#include <limits>

namespace {

constexpr std::uint32_t kFormatChunkSize = 16;
// "WAVE", the "fmt " chunk and the "data" chunk header: what the RIFF size
// counts besides the audio bytes and their pad byte.
constexpr std::uint64_t kRiffOverhead = 4 + 8 + kFormatChunkSize + 8;

} // namespace

Failure CreateFailure(int error) { return {FailureKind::CreateOutput, {}, std::strerror(error)}; }

std::string WaveFormatProblem(const PcmFormat& format) {
  const unsigned bits = format.wBitsPerSample;
  if (format.nChannels == 0)
    return "0 channels";
  if (format.nSamplesPerSec == 0)
    return "a rate of 0 samples per second";
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return std::to_string(bits) + " bits per sample (a WAV holds 8, 16, 24 or 32)";
  const std::uint32_t align = std::uint32_t{format.nChannels} * (bits / 8);
  if (format.nBlockAlign != align)
    return "a block align of " + std::to_string(format.nBlockAlign) + " bytes (" + std::to_string(format.nChannels) +
           " channels of " + std::to_string(bits) + " bits take " + std::to_string(align) + ")";
  // The byte rate is a 32-bit field: wrapped, readers take the file for broken.
  const std::uint64_t byteRate = std::uint64_t{format.nSamplesPerSec} * align;
  if (byteRate > std::numeric_limits<std::uint32_t>::max())
    return "a byte rate of " + std::to_string(byteRate) + " bytes per second (a WAV holds at most " +
           std::to_string(std::numeric_limits<std::uint32_t>::max()) + ")";
  return {};
}

std::uint32_t CheckWaveOutput(const PcmFormat& format, std::uint64_t dataSize) {
  if (const std::string problem = WaveFormatProblem(format); !problem.empty())
    throw CError(FailureKind::Other, {}, problem);
  if (kRiffOverhead + dataSize + (dataSize & 1) > std::numeric_limits<std::uint32_t>::max())
    throw CError(FailureKind::CreateChunk, "data");
  return static_cast<std::uint32_t>(dataSize);
}
