#include "catalogue/catalogue.h"

PcmFormat CompleteFormat(std::uint32_t samplesPerSec, std::uint16_t channels, std::uint16_t bitsPerSample) {
  // The product of two 16-bit values can exceed INT32_MAX: form it in 64 bits,
  // then take its low 32 bits as a signed number before dividing.
  const std::int64_t product = std::int64_t{channels} * std::int64_t{bitsPerSample};
  const auto signedProduct = static_cast<std::int32_t>(static_cast<std::uint32_t>(product));
  PcmFormat format;
  format.wFormatTag = kPcmFormatTag;
  format.nChannels = channels;
  format.nSamplesPerSec = samplesPerSec;
  format.nBlockAlign = static_cast<std::uint16_t>(signedProduct / 8);
  format.nAvgBytesPerSec = std::uint32_t{format.nBlockAlign} * samplesPerSec;
  format.wBitsPerSample = bitsPerSample;
  return format;
}
