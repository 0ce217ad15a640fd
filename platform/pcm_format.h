#pragma once

#include "platform/types.h"

#include <cstdint>

// The PCM format of a rate, channels and sample width, its block align and
// byte rate derived (the byte rate modulo 2^32).
[[nodiscard]] inline PcmFormat PcmFormatOf(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
  PcmFormat format;
  format.wFormatTag = kPcmFormatTag;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  format.nBlockAlign = static_cast<std::uint16_t>(std::uint32_t{channels} * (bits / 8u));
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}
