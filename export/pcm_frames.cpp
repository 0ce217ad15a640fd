/*
 * Turns interleaved PCM bytes, arriving in pieces of any size, into blocks of signed 32-bit
 * samples for an encoder. Feed completes a frame split between calls in m_partial, has Convert
 * fill m_block and hands that to the sink, which must use it before returning because the next
 * block overwrites it.
 */
#include "export/pcm_frames.h"

#include <algorithm>

namespace {

// Samples of 1 to 4 bytes; no other width has a sign bit to extend.
std::int32_t ReadSigned(const unsigned char* at, std::size_t width) {
  if (width == 0 || width > 4)
    return 0;
  std::uint32_t raw = 0;
  for (std::size_t i = 0; i < width; ++i)
    raw |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  // Moves the sample's sign bit to bit 31 and back, copying it downwards: 24-bit 0x800000 shifted
  // by 8 gives -8388608.
  const auto shift = static_cast<unsigned>(32 - 8 * width);
  return static_cast<std::int32_t>(raw << shift) >> shift;
}

} // namespace

bool CPcmFrames::Reads(const PcmFormat& format) {
  const unsigned width = format.wBitsPerSample / 8U;
  // The alignment test rules out padded samples, which Convert would misread: stereo 24-bit must
  // have 6 bytes a frame, not 8.
  return format.nChannels > 0 && format.wBitsPerSample % 8 == 0 && width >= 1 && width <= 4 &&
         format.nBlockAlign == format.nChannels * width;
}

CPcmFrames::CPcmFrames(const PcmFormat& format)
    : m_channels(format.nChannels), m_width(format.wBitsPerSample / 8U), m_align(format.nBlockAlign) {
  m_block.resize(kBlockFrames * m_channels);
}

void CPcmFrames::Feed(std::span<const char> bytes, const BlockSink& sink) {
  if (m_align == 0 || m_channels == 0)
    return;
  if (!m_partial.empty()) {
    // With 4-byte frames and 3 bytes held, takes 1; if the piece is too short even for that, it is
    // kept whole and the next call goes on.
    const std::size_t take = std::min(m_align - m_partial.size(), bytes.size());
    m_partial.insert(m_partial.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (m_partial.size() < m_align)
      return;
    Convert(reinterpret_cast<const unsigned char*>(m_partial.data()), 1);
    sink(m_block.data(), 1);
    m_partial.clear();
  }
  const std::size_t whole = bytes.size() / m_align;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t done = 0; done < whole;) {
    const std::size_t frames = std::min(kBlockFrames, whole - done);
    Convert(data + done * m_align, frames);
    sink(m_block.data(), frames);
    done += frames;
  }
  // Keeps the trailing bytes, fewer than a frame, for the next call; a frame still incomplete when
  // the stream ends never reaches the sink.
  m_partial.assign(bytes.begin() + static_cast<std::ptrdiff_t>(whole * m_align), bytes.end());
}

void CPcmFrames::Convert(const unsigned char* bytes, std::size_t frames) {
  // Frames are channels x width bytes, so the samples lie back to back; one
  // tight loop per width keeps this well below the encoder's own cost.
  const std::size_t count = frames * m_channels;
  std::int32_t* out = m_block.data();
  switch (m_width) {
  case 1:
    // WAV keeps 8-bit samples unsigned with silence at 128.
    for (std::size_t i = 0; i < count; ++i)
      out[i] = static_cast<std::int32_t>(bytes[i]) - 128;
    break;
  case 2:
    // Going through uint16_t and int16_t restores the sign: bytes FF FF read as 65535 and become
    // -1.
    for (std::size_t i = 0; i < count; ++i)
      out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    break;
  default:
    for (std::size_t i = 0; i < count; ++i)
      out[i] = ReadSigned(bytes + i * m_width, m_width);
    break;
  }
}

std::string FormatSubject(const PcmFormat& format) {
  return std::to_string(format.nSamplesPerSec) + " " + std::to_string(format.nChannels) + " " +
         std::to_string(format.wBitsPerSample);
}
