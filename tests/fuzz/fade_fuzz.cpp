// Any format and any bytes through the fade: nothing outside the copy is
// touched, every sample equals an independent reading of the rule (frame k
// scaled by (T - k) / T, truncated toward zero), and the 16-bit samples of
// album formats equal a plain 64-bit computation.

#include "export/export_track.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Require(bool condition) {
  if (!condition)
    std::abort();
}

constexpr std::size_t kGuard = 32;
constexpr unsigned char kGuardByte = 0xA5;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint64_t Take(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i, ++at)
      value |= std::uint64_t{at < size ? data[at] : std::uint8_t{0}} << (8 * i);
    return value;
  }
};

__extension__ using Int128 = __int128;

// The sample at `at` of `width` bytes, little-endian two's complement, or
// unsigned around 128 for 8-bit WAV data.
Int128 Sample(const unsigned char* at, unsigned width, bool unsigned8) {
  if (unsigned8)
    return Int128{at[0]} - 128;
  std::int64_t value = (at[width - 1] & 0x80) != 0 ? -1 : 0;
  for (unsigned i = width; i-- > 0;)
    value = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << 8 | at[i]);
  return value;
}

void Store(unsigned char* at, unsigned width, Int128 value, bool unsigned8) {
  if (unsigned8)
    value += 128;
  for (unsigned i = 0; i < width; ++i)
    at[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(value >> (8 * i)) & 0xFF);
}

// The rule in 128 bits, frame by frame, channel by channel, over whole
// samples inside the copy only.
void ReferenceFade(unsigned char* copy, std::size_t size, const PcmFormat& format, std::uint32_t seconds) {
  const Int128 total = Int128{seconds} * format.nSamplesPerSec;
  const unsigned width = format.wBitsPerSample / 8U;
  if (total == 0 || format.nBlockAlign == 0 || width == 0 || width > 4)
    return;
  const bool unsigned8 = format.wBitsPerSample == 8;
  for (std::size_t k = 0; k * format.nBlockAlign < size; ++k) {
    for (std::size_t ch = 0; ch < format.nChannels; ++ch) {
      const std::size_t at = k * format.nBlockAlign + ch * width;
      if (at + width > size)
        break;
      const Int128 sample = Sample(copy + at, width, unsigned8);
      Store(copy + at, width, sample * (total - Int128(k)) / total, unsigned8);
    }
  }
}

// Album formats of 16-bit samples: plain int64 arithmetic is exact.
void Check16(const unsigned char* before, const unsigned char* after, std::size_t size, const PcmFormat& format,
             std::uint32_t seconds) {
  const std::int64_t total = std::int64_t{seconds} * format.nSamplesPerSec;
  if (total == 0)
    return;
  for (std::size_t at = 0; at + 2 <= size; at += 2) {
    const auto k = static_cast<std::int64_t>(at / format.nBlockAlign);
    const auto sample = static_cast<std::int16_t>(before[at] | before[at + 1] << 8);
    const auto expected = static_cast<std::int16_t>(std::int64_t{sample} * (total - k) / total);
    Require(static_cast<std::int16_t>(after[at] | after[at + 1] << 8) == expected);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const auto shape = in.Take(1);
  PcmFormat format;
  format.wFormatTag = kPcmFormatTag;
  // Half the inputs are album formats (whole samples, consistent block
  // alignment), the rest anything at all.
  if ((shape & 1) != 0) {
    static constexpr std::uint16_t kWidths[] = {8, 16, 24, 32};
    format.wBitsPerSample = kWidths[(shape >> 1) & 3];
    format.nChannels = static_cast<std::uint16_t>(1 + (in.Take(1) & 7));
    format.nSamplesPerSec = static_cast<std::uint32_t>(1 + (in.Take(2) & 0x7FFF));
    format.nBlockAlign = static_cast<std::uint16_t>(format.nChannels * format.wBitsPerSample / 8);
  } else {
    format.wBitsPerSample = static_cast<std::uint16_t>(in.Take(1));
    format.nChannels = static_cast<std::uint16_t>(in.Take(2));
    format.nSamplesPerSec = static_cast<std::uint32_t>(in.Take(4));
    format.nBlockAlign = static_cast<std::uint16_t>(in.Take(2));
  }
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  const auto seconds = static_cast<std::uint32_t>(in.Take(1));
  const std::uint8_t* bytes = data + std::min(in.at, size);
  const auto copySize = static_cast<std::size_t>(data + size - bytes);

  // The copy between two guards, in a heap block of exactly that size.
  std::vector<unsigned char> block(kGuard + copySize + kGuard, kGuardByte);
  std::copy(bytes, data + size, block.begin() + kGuard);
  std::vector<unsigned char> expected = block;

  FadeOut(reinterpret_cast<char*>(block.data() + kGuard), copySize, format, seconds);
  ReferenceFade(expected.data() + kGuard, copySize, format, seconds);

  for (std::size_t i = 0; i < kGuard; ++i) {
    Require(block[i] == kGuardByte);
    Require(block[kGuard + copySize + i] == kGuardByte);
  }
  Require(block == expected);
  if ((shape & 1) != 0 && format.wBitsPerSample == 16)
    Check16(bytes, block.data() + kGuard, copySize, format, seconds);
  return 0;
}
