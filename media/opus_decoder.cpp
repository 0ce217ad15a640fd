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
  m_info.format = PcmFormatOf(kRate, static_cast<std::uint16_t>(head->channel_count), kBits);
  m_info.frames = static_cast<std::uint64_t>(total);
  const std::vector<std::string> comments = Comments(op_tags(m_file, 0));
  LoopReading reading = ParseLoopTags(comments, m_info.frames, kRate, path);
  m_info.loop = reading.loop;
  m_info.loopConflict = std::move(reading.conflict);
  m_info.title = CommentValue(comments, "TITLE").value_or("");
  m_info.album = CommentValue(comments, "ALBUM").value_or("");
  m_floats.resize(static_cast<std::size_t>(kPacketFrames) * static_cast<std::size_t>(head->channel_count));
  // Granule positions map to frames simply only in a file of one link.
  const opus_int32 stateSize = opus_multistream_decoder_get_size(head->stream_count, head->coupled_count);
  if (op_link_count(m_file) == 1 && m_info.loop && m_info.loop->start > 0 && stateSize > 0) {
    m_mark = m_info.loop->start;
    m_preSkip = head->pre_skip;
    m_state.resize(static_cast<std::size_t>(stateSize));
    op_set_decode_callback(m_file, &COpusDecoder::OnDecode, this);
  }
}

COpusDecoder::~COpusDecoder() { op_free(m_file); }

// An Opus decoder carries state from packet to packet that op_pcm_seek's
// pre-roll only approximates (the first half second differs). So the state
// a read from the start has before the packet holding the loop's start is
// kept as that packet goes by, and put back when the packet is decoded again
// after a seek there: the pass plays as the first did, at the cost of the
// pre-roll. Any other frame is reached by reading from the start.
void COpusDecoder::Seek(std::uint64_t frame) {
  const auto at = static_cast<std::int64_t>(frame);
  if (m_kept && m_origin && at >= m_stateEnd - m_stateSamples - *m_origin && at < m_stateEnd - *m_origin) {
    m_lost = false;
    m_damaged = false;
    m_restoring = true;
    if (op_pcm_seek(m_file, at) != 0)
      throw CError(FailureKind::DecodeAudio, Path(), "cannot seek to frame " + std::to_string(frame));
    m_at = frame;
    return;
  }
  SeekFromStart(frame);
}

void COpusDecoder::SeekFromStart(std::uint64_t frame) {
  m_restoring = false;
  m_lost = false;
  m_damaged = false;
  if (op_pcm_seek(m_file, 0) != 0)
    throw CError(FailureKind::DecodeAudio, Path(), "cannot seek to frame " + std::to_string(frame));
  m_fromStart = true;
  for (std::uint64_t left = frame; left > 0;) {
    const int got = ReadFloats(left);
    if (got <= 0)
      throw CError(FailureKind::DecodeAudio, Path(), "cannot seek to frame " + std::to_string(frame));
    left -= static_cast<std::uint64_t>(got);
  }
  m_at = frame;
}

int COpusDecoder::OnDecode(void* self, OpusMSDecoder* decoder, void*, const ogg_packet* packet, int samples, int, int,
                           int) {
  static_cast<COpusDecoder*>(self)->Track(decoder, *packet, samples);
  return OP_DEC_USE_DEFAULT;
}

// Called before each packet is decoded. libopus holds a decoder's whole
// state in one block; it goes back only into the decoder it came from.
void COpusDecoder::Track(OpusMSDecoder* decoder, const ogg_packet& packet, int samples) {
  const std::int64_t end = packet.granulepos;
  const std::int64_t start = end - samples;
  if (m_fromStart && !m_origin)
    m_origin = start + m_preSkip;
  m_fromStart = false;
  if (m_restoring) {
    if (end != m_stateEnd)
      return;
    m_restoring = false;
    if (decoder == m_stateOwner)
      std::memcpy(static_cast<void*>(decoder), m_state.data(), m_state.size());
    else
      m_lost = true;
    return;
  }
  if (m_kept || !m_origin)
    return;
  const std::int64_t mark = *m_origin + static_cast<std::int64_t>(m_mark);
  if (start > mark || mark >= end)
    return;
  std::memcpy(m_state.data(), static_cast<const void*>(decoder), m_state.size());
  m_stateEnd = end;
  m_stateSamples = samples;
  m_stateOwner = decoder;
  m_kept = true;
}

int COpusDecoder::ReadFloats(std::uint64_t frames) {
  const auto room = static_cast<int>(std::min<std::uint64_t>(frames, kPacketFrames) * m_info.format.nChannels);
  return op_read_float(m_file, m_floats.data(), room, nullptr);
}

// op_read_float gives a packet at a time (20 ms, mostly): the read goes on
// until it has what was asked, so that a caller publishing each read to the
// output wakes it that much less often.
std::uint64_t COpusDecoder::Read(char* out, std::uint64_t frames) {
  const std::uint16_t channels = m_info.format.nChannels;
  if (m_damaged)
    throw CError(FailureKind::DecodeAudio, Path());
  std::uint64_t decoded = 0;
  while (decoded < frames) {
    int got = ReadFloats(frames - decoded);
    // Frames came before the kept state went back: they are the pre-roll's.
    if (got > 0 && (m_restoring || m_lost)) {
      SeekFromStart(m_at);
      got = ReadFloats(frames - decoded);
    }
    // The frames before the damage are given first; the next read fails.
    if (got < 0 && decoded == 0)
      throw CError(FailureKind::DecodeAudio, Path());
    m_damaged = got < 0;
    if (got <= 0)
      break;
    const auto packet = static_cast<std::uint64_t>(got);
    char* const at = out + decoded * channels * 2;
    for (std::size_t i = 0; i < packet * channels; ++i) {
      const std::int16_t value = ToShort(m_floats[i]);
      std::memcpy(at + i * 2, &value, 2);
    }
    if (m_vorbisOrder)
      VorbisToWaveOrder(at, packet, channels, kBits / 8);
    m_at += packet;
    decoded += packet;
  }
  return decoded;
}
