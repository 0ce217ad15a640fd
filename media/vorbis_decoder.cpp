/*
 * Decodes an Ogg Vorbis file to interleaved 16-bit PCM through libvorbisfile. The constructor
 * opens the file and settles format, length, loop and titles in m_info, from which Read takes its
 * frame size and channel count. Read and Seek share the position kept in m_file, and m_damaged,
 * through which one Read leaves a failure for the next.
 */
#include "media/vorbis_decoder.h"

#include "media/channel_order.h"
#include "media/loop_marks.h"
#include "platform/error.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

constexpr std::uint16_t kBits = 16;

std::vector<std::string> Comments(OggVorbis_File& file) {
  std::vector<std::string> all;
  const vorbis_comment* comment = ov_comment(&file, 0);
  if (!comment)
    return all;
  for (int i = 0; i < comment->comments; ++i)
    all.emplace_back(comment->user_comments[i], static_cast<std::size_t>(comment->comment_lengths[i]));
  return all;
}

} // namespace

CVorbisDecoder::CVorbisDecoder(const std::string& path) : CAudioDecoder(path) {
  if (ov_fopen(path.c_str(), &m_file) != 0)
    throw CError(FailureKind::DecodeAudio, path);
  m_open = true;
  const vorbis_info* info = ov_info(&m_file, 0);
  // m_info holds a single format for the whole file, so each further link must match the first in
  // channels and rate.
  for (long link = 1; link < ov_streams(&m_file); ++link) {
    const vorbis_info* other = ov_info(&m_file, static_cast<int>(link));
    if (other->channels != info->channels || other->rate != info->rate)
      throw CError(FailureKind::AudioFormat, path, "chained streams differ");
  }
  const ogg_int64_t total = ov_pcm_total(&m_file, -1);
  if (total < 0 || info->channels < 1 || info->channels > 8 || info->rate <= 0)
    throw CError(FailureKind::DecodeAudio, path);
  m_info.format = PcmFormatOf(static_cast<std::uint32_t>(info->rate), static_cast<std::uint16_t>(info->channels),
                              kBits);
  m_info.frames = static_cast<std::uint64_t>(total);
  const std::vector<std::string> comments = Comments(m_file);
  LoopReading reading = ParseLoopTags(comments, m_info.frames, m_info.format.nSamplesPerSec, path);
  m_info.loop = reading.loop;
  m_info.loopConflict = std::move(reading.conflict);
  m_info.title = CommentValue(comments, "TITLE").value_or("");
  m_info.album = CommentValue(comments, "ALBUM").value_or("");
}

CVorbisDecoder::~CVorbisDecoder() {
  if (m_open)
    ov_clear(&m_file);
}

void CVorbisDecoder::Seek(std::uint64_t frame) {
  m_damaged = false;
  if (ov_pcm_seek(&m_file, static_cast<ogg_int64_t>(frame)) != 0)
    throw CError(FailureKind::DecodeAudio, Path(), "cannot seek to frame " + std::to_string(frame));
}

// ov_read gives a packet at a time, a few hundred frames: the read goes on
// until it has what was asked, so that a caller publishing each read to the
// output wakes it that much less often.
std::uint64_t CVorbisDecoder::Read(char* out, std::uint64_t frames) {
  const std::uint16_t block = m_info.format.nBlockAlign;
  // ov_read takes its length as an int, so the request is capped at the largest whole number of
  // frames that fits: 2147483644 bytes for 4-byte frames. A larger request gets fewer frames.
  const std::uint64_t want = std::min<std::uint64_t>(frames * block, INT_MAX / block * block);
  if (m_damaged)
    throw CError(FailureKind::DecodeAudio, Path());
  std::uint64_t bytes = 0;
  while (bytes < want) {
    int link = 0;
    const long got = ov_read(&m_file, out + bytes, static_cast<int>(want - bytes), 0, kBits / 8, 1, &link);
    // The frames before the damage are given first; the next read fails.
    if (got < 0 && bytes == 0)
      throw CError(FailureKind::DecodeAudio, Path());
    m_damaged = got < 0;
    // Zero is the end of the stream: m_damaged stays false and the frames gathered so far, perhaps
    // none, are returned.
    if (got <= 0)
      break;
    bytes += static_cast<std::uint64_t>(got);
  }
  const std::uint64_t decoded = bytes / block;
  // Reordering waits until the loop is done, when `out` holds whole frames from its start, so each
  // frame is reordered once.
  VorbisToWaveOrder(out, decoded, m_info.format.nChannels, kBits / 8);
  return decoded;
}
