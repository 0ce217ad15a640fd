#pragma once

#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Turns the WAV bytes of a piece, fed in pieces of any length, into blocks of
// whole frames of signed samples, interleaved, for the encoders. 8-bit WAV
// samples are unsigned and come out centred on 0; wider ones are read as
// little-endian two's complement. Bytes of a frame not yet complete wait for
// the next Feed; those still waiting at the end are what Pending counts.
class CPcmFrames final {
public:
  using BlockSink = std::function<void(const std::int32_t* samples, std::size_t frames)>;

  // True for the formats this class reads: 1 to 4 bytes a sample, frames of
  // channels x width bytes.
  static bool Reads(const PcmFormat& format);

  explicit CPcmFrames(const PcmFormat& format);

  void Feed(std::span<const char> bytes, const BlockSink& sink);
  [[nodiscard]] std::size_t Pending() const { return m_partial.size(); }

  // Frames per block handed to the sink: small enough to stay in cache.
  static constexpr std::size_t kBlockFrames = 4096;

private:
  void Convert(const unsigned char* bytes, std::size_t frames);

  std::size_t m_channels;
  std::size_t m_width;
  std::size_t m_align;
  std::vector<char> m_partial;
  std::vector<std::int32_t> m_block;
};

// The format as an encoder's refusal names it: "RATE CHANNELS BITS".
std::string FormatSubject(const PcmFormat& format);
