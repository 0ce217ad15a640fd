#include "media/wave_decoder.h"

#include "media/loop_marks.h"
#include "platform/error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
// Float frames are converted this many at a time.
constexpr std::uint64_t kConvertFrames = 4096;
// The bytes of a `fmt ` chunk read: WAVE_FORMAT_EXTENSIBLE's 40 hold all
// that is used, whatever size the chunk claims.
constexpr std::size_t kFormatBytes = 40;
// 36 bytes of header and up to 1 024 loops of 24 bytes.
constexpr std::uint64_t kMaxSamplerBytes = 36 + 24 * 1024;
// A title or album longer than this is cut: no name needs more, and a
// damaged size must not decide how much is held.
constexpr std::uint32_t kMaxInfoText = 4096;

std::uint16_t U16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}

std::uint32_t U32(const char* p) { return U16(p) | static_cast<std::uint32_t>(U16(p + 2)) << 16; }

bool Is(const char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

std::int32_t ToInt32(double sample) {
  // NaN carries no level: silence, not full scale.
  if (std::isnan(sample))
    return 0;
  const double scaled = std::nearbyint(sample * 2147483648.0);
  if (!(scaled > -2147483648.0))
    return std::numeric_limits<std::int32_t>::min();
  if (scaled > 2147483647.0)
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(scaled);
}

} // namespace

CWaveDecoder::CWaveDecoder(const std::string& path) : CAudioDecoder(path) {
  if (!m_file.Open(path))
    throw CError(FailureKind::OpenFile, path);
  std::array<char, 12> riff{};
  if (m_file.ReadAt(0, riff.data(), riff.size()) != riff.size() || !Is(riff.data(), "RIFF") ||
      !Is(riff.data() + 8, "WAVE"))
    throw CError(FailureKind::NotAudio, path);
  const std::uint64_t size = m_file.Size();
  std::optional<Chunk> format;
  std::optional<Chunk> data;
  std::optional<Chunk> sampler;
  std::optional<Chunk> info;
  for (std::uint64_t at = 12; at + 8 <= size;) {
    std::array<char, 8> header{};
    if (m_file.ReadAt(at, header.data(), header.size()) != header.size())
      break;
    const Chunk chunk{at + 8, U32(header.data() + 4)};
    // A chunk read that claims more bytes than the file holds is damaged:
    // its size decides nothing that is read or held.
    for (const std::string_view used : {"fmt ", "data", "smpl", "LIST"}) {
      if (Is(header.data(), used.data()) && chunk.offset + chunk.size > size)
        throw CError(FailureKind::DecodeAudio, path,
                     "damaged or truncated: its " + std::string(used.substr(0, used.find_last_not_of(' ') + 1)) +
                         " chunk runs past the end of the file");
    }
    if (Is(header.data(), "fmt "))
      format = chunk;
    else if (Is(header.data(), "data"))
      data = chunk;
    else if (Is(header.data(), "smpl") && !sampler)
      sampler = chunk;
    else if (Is(header.data(), "LIST") && !info)
      info = chunk;
    // Chunks are padded to an even size.
    at = chunk.offset + chunk.size + (chunk.size & 1);
  }
  if (!format || !data)
    throw CError(FailureKind::DecodeAudio, path, "no fmt or data chunk");
  ReadFormat(*format);
  m_dataAt = data->offset;
  m_info.frames = data->size / (std::uint64_t{m_info.format.nChannels} * m_storedBits / 8);
  if (sampler)
    ReadSampler(*sampler);
  if (info)
    ReadInfo(*info);
}

std::vector<char> CWaveDecoder::Bytes(std::uint64_t offset, std::size_t count) {
  std::vector<char> bytes(count);
  if (m_file.ReadAt(offset, bytes.data(), bytes.size()) != bytes.size())
    throw CError(FailureKind::DecodeAudio, Path(), "damaged or truncated");
  return bytes;
}

void CWaveDecoder::ReadFormat(const Chunk& chunk) {
  if (chunk.size < 16)
    throw CError(FailureKind::DecodeAudio, Path(), "short fmt chunk");
  const std::vector<char> fmt = Bytes(chunk.offset, std::min<std::size_t>(chunk.size, kFormatBytes));
  std::uint16_t tag = U16(fmt.data());
  const std::uint16_t channels = U16(fmt.data() + 2);
  const std::uint32_t rate = U32(fmt.data() + 4);
  const std::uint16_t blockAlign = U16(fmt.data() + 12);
  const std::uint16_t bits = U16(fmt.data() + 14);
  // The sub-format GUID begins with the tag it stands for.
  if (tag == kTagExtensible && fmt.size() >= 26)
    tag = U16(fmt.data() + 24);
  m_float = tag == kTagFloat;
  const bool pcmBits = bits == 8 || bits == 16 || bits == 24 || bits == 32;
  const bool floatBits = bits == 32 || bits == 64;
  if (!(tag == kTagPcm && pcmBits) && !(m_float && floatBits))
    throw CError(FailureKind::AudioFormat, Path(),
                 "tag " + std::to_string(tag) + ", " + std::to_string(bits) + " bits");
  if (channels == 0 || rate == 0 || blockAlign != channels * bits / 8)
    throw CError(FailureKind::AudioFormat, Path());
  m_storedBits = bits;
  m_info.format = PcmFormatOf(rate, channels, m_float ? 32 : bits);
}

// The sampler chunk is read no further than its first loops: a chunk may
// claim any size, and only a forward loop near its start is used.
void CWaveDecoder::ReadSampler(const Chunk& chunk) {
  if (chunk.size < kSamplerHeaderSize)
    return;
  const std::vector<char> smpl = Bytes(chunk.offset,
                                       static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size, kMaxSamplerBytes)));
  m_info.loop = SamplerLoop(smpl, m_info.frames, m_info.format.nSamplesPerSec, Path());
}

// LIST INFO's entries are walked in the file, only the texts used read.
void CWaveDecoder::ReadInfo(const Chunk& chunk) {
  if (chunk.size < 4 || !Is(Bytes(chunk.offset, 4).data(), "INFO"))
    return;
  const std::uint64_t end = chunk.offset + chunk.size;
  for (std::uint64_t at = chunk.offset + 4; at + 8 <= end;) {
    const std::vector<char> header = Bytes(at, 8);
    const std::uint32_t size = U32(header.data() + 4);
    if (size > end - at - 8)
      return;
    std::string* const into = Is(header.data(), "INAM")   ? &m_info.title
                              : Is(header.data(), "IPRD") ? &m_info.album
                                                          : nullptr;
    if (into != nullptr) {
      const std::vector<char> text = Bytes(at + 8, std::min(size, kMaxInfoText));
      into->assign(text.begin(), std::find(text.begin(), text.end(), '\0'));
    }
    at += 8 + std::uint64_t{size} + (size & 1);
  }
}

void CWaveDecoder::Seek(std::uint64_t frame) { m_readFrames = std::min(frame, m_info.frames); }

std::uint64_t CWaveDecoder::Read(char* out, std::uint64_t frames) {
  const std::uint64_t left = m_info.frames - m_readFrames;
  const std::uint64_t storedBlock = std::uint64_t{m_info.format.nChannels} * m_storedBits / 8;
  frames = std::min(frames, left);
  if (m_float)
    frames = std::min(frames, kConvertFrames);
  if (frames == 0)
    return 0;
  const std::uint64_t offset = m_dataAt + m_readFrames * storedBlock;
  char* into = out;
  if (m_float) {
    m_stored.resize(frames * storedBlock);
    into = m_stored.data();
  }
  if (m_file.ReadAt(offset, into, frames * storedBlock) != frames * storedBlock)
    throw CError(FailureKind::DecodeAudio, Path(), "truncated");
  m_readFrames += frames;
  if (!m_float)
    return frames;
  const std::uint64_t samples = frames * m_info.format.nChannels;
  for (std::uint64_t i = 0; i < samples; ++i) {
    double sample = 0;
    if (m_storedBits == 32) {
      float single = 0;
      std::memcpy(&single, into + i * 4, 4);
      sample = single;
    } else {
      std::memcpy(&sample, into + i * 8, 8);
    }
    const std::int32_t value = ToInt32(sample);
    std::memcpy(out + i * 4, &value, 4);
  }
  return frames;
}
