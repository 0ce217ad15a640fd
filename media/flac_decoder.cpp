/*
 * Decodes FLAC through libFLAC's callbacks into interleaved little-endian PCM. The constructor
 * runs the metadata through OnMetadata, then derives the loop and names from it. Read drives
 * libFLAC one step at a time: OnWrite passes the decoded block to Keep, which converts it into
 * m_pending, and Read hands that out from m_pendingAt on. Callbacks signal trouble by setting
 * m_failed, which the methods driving libFLAC check after each call.
 */
#include "media/flac_decoder.h"

#include "media/loop_marks.h"
#include "platform/error.h"

#include <algorithm>
#include <cstring>

void CFlacDecoder::DecoderDeleter::operator()(FLAC__StreamDecoder* decoder) const {
  FLAC__stream_decoder_delete(decoder);
}

CFlacDecoder::CFlacDecoder(const std::string& path) : CAudioDecoder(path), m_decoder(FLAC__stream_decoder_new()) {
  if (!m_decoder)
    throw CError(FailureKind::DecodeAudio, path);
  // By default libFLAC reports only the stream info block, so the comments holding the loop tags
  // must be asked for.
  FLAC__stream_decoder_set_metadata_respond(m_decoder.get(), FLAC__METADATA_TYPE_VORBIS_COMMENT);
  if (FLAC__stream_decoder_init_file(m_decoder.get(), path.c_str(), OnWrite, OnMetadata, OnError, this) !=
      FLAC__STREAM_DECODER_INIT_STATUS_OK)
    throw CError(FailureKind::DecodeAudio, path);
  if (!FLAC__stream_decoder_process_until_end_of_metadata(m_decoder.get()) || m_failed || !m_streamInfo)
    throw CError(FailureKind::DecodeAudio, path);
  // Without its length in the stream info a piece cannot be cut at its loop.
  if (m_info.frames == 0)
    throw CError(FailureKind::AudioFormat, path, "no length");
  // Parsed only now because the loop tags may come with any metadata block, while the parser needs
  // the length and rate from the stream info.
  LoopReading reading = ParseLoopTags(m_comments, m_info.frames, m_info.format.nSamplesPerSec, path);
  m_info.loop = reading.loop;
  m_info.loopConflict = std::move(reading.conflict);
  m_info.title = CommentValue(m_comments, "TITLE").value_or("");
  m_info.album = CommentValue(m_comments, "ALBUM").value_or("");
}

std::uint64_t CFlacDecoder::Read(char* out, std::uint64_t frames) {
  const std::uint16_t block = m_info.format.nBlockAlign;
  // A loop, because one step of libFLAC may yield no audio, as when it handles metadata; it ends
  // with samples pending, at the end of the stream or by throwing.
  while (m_pendingAt == m_pending.size()) {
    m_pending.clear();
    m_pendingAt = 0;
    if (FLAC__stream_decoder_get_state(m_decoder.get()) == FLAC__STREAM_DECODER_END_OF_STREAM)
      return 0;
    if (!FLAC__stream_decoder_process_single(m_decoder.get()) || m_failed)
      throw CError(FailureKind::DecodeAudio, Path());
  }
  // Both sides are whole frames, so the division below is exact. A request larger than the pending
  // block gets only the rest of that block.
  const std::size_t bytes = std::min<std::uint64_t>(frames * block, m_pending.size() - m_pendingAt);
  std::memcpy(out, m_pending.data() + m_pendingAt, bytes);
  m_pendingAt += bytes;
  return bytes / block;
}

// libFLAC hands the block holding the frame sought to OnWrite from that
// frame on: it is the first one read.
void CFlacDecoder::Seek(std::uint64_t frame) {
  // Samples left from the old position must go before the seek, since the seek itself calls
  // OnWrite and fills m_pending anew.
  m_pending.clear();
  m_pendingAt = 0;
  if (!FLAC__stream_decoder_seek_absolute(m_decoder.get(), frame) || m_failed) {
    // After a failed seek libFLAC stays in its seek error state until it is flushed or reset.
    FLAC__stream_decoder_flush(m_decoder.get());
    throw CError(FailureKind::DecodeAudio, Path(), "cannot seek to frame " + std::to_string(frame));
  }
}

FLAC__StreamDecoderWriteStatus CFlacDecoder::OnWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                     const FLAC__int32* const buffer[], void* self) {
  // The status is to continue even when Keep rejects the block; the driving method sees m_failed
  // once libFLAC returns.
  static_cast<CFlacDecoder*>(self)->Keep(*frame, buffer);
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void CFlacDecoder::Keep(const FLAC__Frame& frame, const FLAC__int32* const buffer[]) {
  const std::uint16_t channels = m_info.format.nChannels;
  const std::size_t bytes = m_info.format.wBitsPerSample / 8;
  // FLAC frames carry their own format, but the output has one fixed format and buffer layout, so
  // a change in mid-stream counts as damage.
  if (frame.header.channels != channels || frame.header.bits_per_sample != m_streamBits ||
      frame.header.sample_rate != m_info.format.nSamplesPerSec) {
    m_failed = true;
    return;
  }
  // Samples of an odd width are moved to the top of the wider container: 20-bit audio goes out as
  // 24-bit, shifted by 4, so 1 becomes 16.
  const unsigned shift = m_info.format.wBitsPerSample - m_streamBits;
  // 8-bit WAV samples are unsigned.
  const std::uint32_t bias = bytes == 1 ? 0x80 : 0;
  // Replaces the old contents, which is harmless because Read asks for a block only when the last
  // is used up and Seek clears the buffer first.
  m_pending.resize(std::size_t{frame.header.blocksize} * channels * bytes);
  char* at = m_pending.data();
  for (std::uint32_t i = 0; i < frame.header.blocksize; ++i) {
    for (std::uint16_t c = 0; c < channels; ++c) {
      // Unsigned arithmetic keeps the shift of negative samples well defined. With the 8-bit bias,
      // -128 becomes 0, 0 becomes 128 and 127 becomes 255.
      const std::uint32_t value = (static_cast<std::uint32_t>(buffer[c][i]) << shift) + bias;
      for (std::size_t b = 0; b < bytes; ++b)
        *at++ = static_cast<char>(value >> (8 * b));
    }
  }
}

void CFlacDecoder::OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* self) {
  auto& me = *static_cast<CFlacDecoder*>(self);
  if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
    const auto& info = block->data.stream_info;
    // The stream's true width is kept beside the rounded one: Keep checks frames against it and
    // derives the shift from the difference.
    me.m_streamBits = info.bits_per_sample;
    // Rounds up to whole bytes: 12 bits give 19 / 8 = 2 bytes, so 16 bits, while 16 stays 16.
    const auto bits = static_cast<std::uint16_t>((info.bits_per_sample + 7) / 8 * 8);
    me.m_info.format = PcmFormatOf(info.sample_rate, static_cast<std::uint16_t>(info.channels), bits);
    me.m_info.frames = info.total_samples;
    me.m_streamInfo = true;
  } else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
    const auto& comments = block->data.vorbis_comment;
    // The entries are copied because libFLAC owns the block and frees it after the callback.
    for (std::uint32_t i = 0; i < comments.num_comments; ++i)
      me.m_comments.emplace_back(reinterpret_cast<const char*>(comments.comments[i].entry),
                                 comments.comments[i].length);
  }
}

void CFlacDecoder::OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self) {
  // Only a flag is set, as an exception must not pass through libFLAC's C code.
  static_cast<CFlacDecoder*>(self)->m_failed = true;
}
