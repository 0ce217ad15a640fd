/*
 * Reorders interleaved samples in place, frame by frame, using a table for each channel count
 * whose order differs; for other counts the data is left untouched.
 */
#include "media/channel_order.h"

#include <array>
#include <cstring>
#include <span>

namespace {

// For each WAV position, the Vorbis channel that goes there.
std::span<const std::uint8_t> Order(std::uint16_t channels) {
  static constexpr std::array<std::uint8_t, 3> k3{0, 2, 1};
  static constexpr std::array<std::uint8_t, 5> k5{0, 2, 1, 3, 4};
  // Read by position: entry 3 is 5, so the fourth WAV sample comes from the sixth Vorbis channel.
  static constexpr std::array<std::uint8_t, 6> k6{0, 2, 1, 5, 3, 4};
  static constexpr std::array<std::uint8_t, 7> k7{0, 2, 1, 6, 5, 3, 4};
  static constexpr std::array<std::uint8_t, 8> k8{0, 2, 1, 7, 5, 6, 3, 4};
  switch (channels) {
  case 3: return k3;
  case 5: return k5;
  case 6: return k6;
  case 7: return k7;
  case 8: return k8;
  default: return {};
  }
}

} // namespace

void VorbisToWaveOrder(char* data, std::uint64_t frames, std::uint16_t channels, std::size_t bytes) {
  const std::span<const std::uint8_t> order = Order(channels);
  if (order.empty())
    return;
  const std::size_t block = bytes * channels;
  // Room for the largest frame, 8 channels of 4 bytes.
  std::array<char, 8 * 4> frame{};
  for (std::uint64_t f = 0; f < frames; ++f, data += block) {
    // The whole frame is copied aside first, because writing one position would otherwise
    // overwrite a sample still to be moved.
    std::memcpy(frame.data(), data, block);
    for (std::size_t c = 0; c < order.size(); ++c)
      std::memcpy(data + c * bytes, frame.data() + order[c] * bytes, bytes);
  }
}
