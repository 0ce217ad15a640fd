#include "media/opus_decoder.h"

#include "media/channel_order.h"
#include "media/loop_marks.h"
#include "platform/error.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint16_t kBits = 16;
// 120 ms at 48 kHz, the longest packet.
constexpr int kPacketFrames = 5760;

std::vector<std::string> Comments(const OpusTags* tags) {
  std::vector<std::string> all;
  if (!tags)
    return all;
  for (int i = 0; i < tags->comments; ++i)
    all.emplace_back(tags->user_comments[i], static_cast<std::size_t>(tags->comment_lengths[i]));
  return all;
}

std::int16_t ToShort(float sample) {
  return static_cast<std::int16_t>(std::lrintf(std::fmax(-32768.0F, std::fmin(sample * 32768.0F, 32767.0F))));
}

} // namespace

COpusDecoder::COpusDecoder(const std::string& path) : CAudioDecoder(path) {
  int error = 0;
  m_file = op_open_file(path.c_str(), &error);
  if (!m_file)
    throw CError(FailureKind::DecodeAudio, path);
  const OpusHead* head = op_head(m_file, -1);
  for (int link = 1; link < op_link_count(m_file); ++link) {
    if (op_head(m_file, link)->channel_count != head->channel_count)
      throw CError(FailureKind::AudioFormat, path, "chained streams differ");
  }
  const ogg_int64_t total = op_pcm_total(m_file, -1);
  if (total < 0 || head->channel_count < 1 || head->channel_count > 8)
    throw CError(FailureKind::DecodeAudio, path);
  m_vorbisOrder = head->mapping_family <= 1;
  m_info.format = PcmFormat(kRate, static_cast<std::uint16_t>(head->channel_count), kBits);
  m_info.frames = static_cast<std::uint64_t>(total);
  const std::vector<std::string> comments = Comments(op_tags(m_file, 0));
  LoopReading reading = ParseLoopTags(comments, m_info.frames, kRate, path);
  m_info.loop = reading.loop;
  m_info.loopConflict = std::move(reading.conflict);
  m_info.title = CommentValue(comments, "TITLE").value_or("");
  m_info.album = CommentValue(comments, "ALBUM").value_or("");
  m_floats.resize(static_cast<std::size_t>(kPacketFrames) * static_cast<std::size_t>(head->channel_count));
}

COpusDecoder::~COpusDecoder() { op_free(m_file); }

// An Opus decoder carries state from packet to packet that a seek only
// approximates (its pre-roll converges, it does not match): what a read from
// the start gives is had by reading from the start, the frames before the
// one sought decoded and dropped.
void COpusDecoder::Seek(std::uint64_t frame) {
  if (op_pcm_seek(m_file, 0) != 0)
    throw CError(FailureKind::DecodeAudio, Path(), "cannot seek to frame " + std::to_string(frame));
  const std::uint16_t channels = m_info.format.nChannels;
  for (std::uint64_t left = frame; left > 0;) {
    const auto room = static_cast<int>(std::min<std::uint64_t>(left, kPacketFrames) * channels);
    const int got = op_read_float(m_file, m_floats.data(), room, nullptr);
    if (got <= 0)
      throw CError(FailureKind::DecodeAudio, Path(), "cannot seek to frame " + std::to_string(frame));
    left -= static_cast<std::uint64_t>(got);
  }
}

std::uint64_t COpusDecoder::Read(char* out, std::uint64_t frames) {
  const std::uint16_t channels = m_info.format.nChannels;
  const auto room = static_cast<int>(std::min<std::uint64_t>(frames, kPacketFrames) * channels);
  const int got = op_read_float(m_file, m_floats.data(), room, nullptr);
  if (got < 0)
    throw CError(FailureKind::DecodeAudio, Path());
  const auto decoded = static_cast<std::uint64_t>(got);
  const std::size_t samples = decoded * channels;
  for (std::size_t i = 0; i < samples; ++i) {
    const std::int16_t value = ToShort(m_floats[i]);
    std::memcpy(out + i * 2, &value, 2);
  }
  if (m_vorbisOrder)
    VorbisToWaveOrder(out, decoded, channels, kBits / 8);
  return decoded;
}
