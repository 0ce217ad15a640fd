/*
 * Encodes PCM bytes to FLAC through libFLAC's stream encoder. Open checks the format, configures
 * the encoder with its metadata blocks and creates the output; Write turns bytes into interleaved
 * 32-bit samples through m_frames and feeds them on; Close finishes the stream and commits the
 * file. The encoder reaches the file through static callbacks that share m_writeAt, the position
 * it believes it is at. Open must come first, since Write needs the m_frames it makes last.
 */
#include "export/flac_file.h"

#include "export/wave_limits.h"
#include "platform/error.h"

#include <cerrno>

#include <FLAC/metadata.h>

#include <array>

namespace {

// A seek point every ten seconds, as players expect to find them.
constexpr std::uint32_t kSeekSpacingSeconds = 10;

Failure RefusalOf(const PcmFormat& format) { return {FailureKind::FlacFormat, FormatSubject(format), {}}; }

} // namespace

void CFlacFile::EncoderDeleter::operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }

void CFlacFile::MetadataDeleter::operator()(FLAC__StreamMetadata* block) const { FLAC__metadata_object_delete(block); }

CFlacFile::CFlacFile(unsigned level) : m_level(level) {}

CFlacFile::~CFlacFile() {
  // Discarded first, so that an unfinished encoder's last frames go nowhere.
  m_file.Discard();
  m_encoder.reset();
}

void CFlacFile::Open(const std::string& path, const PcmFormat& format, std::uint64_t frames, const ExportTags& tags) {
  if (const auto refusal = Refusal(format))
    throw CError(*refusal);
  // Set up before the file is created, so that a failed allocation or setting throws with no
  // output made.
  SetUp(format, frames, tags);
  if (!m_file.Create(path))
    throw CError(CreateFailure(errno));
  m_writeAt = 0;
  // libFLAC writes the stream's opening bytes through OnWrite during this call, so the file must
  // be open and m_writeAt zero by now.
  const auto status = FLAC__stream_encoder_init_stream(m_encoder.get(), OnWrite, OnSeek, OnTell, nullptr, this);
  if (status == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR)
    throw CError(FailureKind::WriteFlac);
  // The other codes reject settings, so a format that passes Refusal but that libFLAC declines is
  // still reported as a format failure.
  if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    throw CError(RefusalOf(format));
  m_frames.emplace(format);
}

std::optional<Failure> CFlacFile::Refusal(const PcmFormat& format) {
  if (!CPcmFrames::Reads(format) || format.nChannels > FLAC__MAX_CHANNELS ||
      format.nSamplesPerSec > FLAC__MAX_SAMPLE_RATE || format.nSamplesPerSec == 0)
    return RefusalOf(format);
  return std::nullopt;
}

void CFlacFile::SetUp(const PcmFormat& format, std::uint64_t frames, const ExportTags& tags) {
  m_encoder.reset(FLAC__stream_encoder_new());
  m_comments.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
  m_seekTable.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE));
  if (!m_encoder || !m_comments || !m_seekTable)
    throw CError(FailureKind::WriteFlac);
  for (const auto& comment : VorbisComments(tags)) {
    // The entry only borrows the string's bytes; with copy set libFLAC duplicates them, so nothing
    // is written through the const_cast.
    FLAC__StreamMetadata_VorbisComment_Entry entry{static_cast<FLAC__uint32>(comment.size()),
                                                   reinterpret_cast<FLAC__byte*>(const_cast<char*>(comment.data()))};
    if (!FLAC__metadata_object_vorbiscomment_append_comment(m_comments.get(), entry, /*copy=*/true))
      throw CError(FailureKind::WriteFlac);
  }
  // Lays out points by sample number, whose file offsets libFLAC fills in while encoding. At 44100
  // Hz the spacing is 441000 samples, so 2646000 frames (60 s) get 6 points, the first at sample
  // 0. With frames 0 there is nothing to space and the table is not passed on below.
  if (frames > 0 && (!FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
                         m_seekTable.get(), format.nSamplesPerSec * kSeekSpacingSeconds, frames) ||
                     !FLAC__metadata_object_seektable_template_sort(m_seekTable.get(), /*compact=*/true)))
    throw CError(FailureKind::WriteFlac);
  // libFLAC refers to the blocks themselves until the encoder finishes, which is why they are
  // members and not locals.
  std::array<FLAC__StreamMetadata*, 2> blocks{m_comments.get(), m_seekTable.get()};
  FLAC__StreamEncoder* encoder = m_encoder.get();
  // The subset every decoder must play ends at 24 bits and at rates its
  // frame headers can name; beyond it the file is still valid FLAC.
  const bool subset = format.wBitsPerSample <= 24 && FLAC__format_sample_rate_is_subset(format.nSamplesPerSec);
  const bool set = FLAC__stream_encoder_set_channels(encoder, format.nChannels) &&
                   FLAC__stream_encoder_set_bits_per_sample(encoder, format.wBitsPerSample) &&
                   FLAC__stream_encoder_set_sample_rate(encoder, format.nSamplesPerSec) &&
                   FLAC__stream_encoder_set_compression_level(encoder, m_level) &&
                   FLAC__stream_encoder_set_streamable_subset(encoder, subset) &&
                   FLAC__stream_encoder_set_total_samples_estimate(encoder, frames) &&
                   FLAC__stream_encoder_set_metadata(encoder, blocks.data(), frames > 0 ? 2 : 1);
  if (!set)
    throw CError(FailureKind::WriteFlac);
}

void CFlacFile::Write(std::span<const char> bytes) {
  bool ok = true;
  // Feed may call this several times and cannot be stopped from here, so ok keeps the first
  // failure and the later blocks are skipped.
  m_frames->Feed(bytes, [&](const std::int32_t* samples, std::size_t frames) {
    ok = ok && FLAC__stream_encoder_process_interleaved(m_encoder.get(), samples, static_cast<std::uint32_t>(frames));
  });
  if (!ok)
    throw CError(FailureKind::WriteFlac);
}

// Finishing encodes the last short block, then seeks back to complete the header, so it has to
// precede Commit. If either step throws, the destructor discards the file.
void CFlacFile::Close() {
  if (!FLAC__stream_encoder_finish(m_encoder.get()))
    throw CError(FailureKind::WriteFlac);
  if (!m_file.Commit())
    throw CError(FailureKind::FinishFlac);
}

// Failure goes back as a status, which makes the libFLAC call in progress fail, and Open, Write or
// Close then throws. If 5000 bytes are written and the encoder has sought to 26, the positions
// differ and the bytes overwrite from 26.
FLAC__StreamEncoderWriteStatus CFlacFile::OnWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                  std::size_t bytes, std::uint32_t, std::uint32_t, void* self) {
  auto& file = *static_cast<CFlacFile*>(self);
  // Appending goes on at the end; after a seek the header is written back in place.
  const bool ok = file.m_writeAt == file.m_file.Position() ? file.m_file.Write(buffer, bytes)
                                                           : file.m_file.WriteAt(file.m_writeAt, buffer, bytes);
  if (!ok)
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  file.m_writeAt += bytes;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus CFlacFile::OnSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self) {
  auto& file = *static_cast<CFlacFile*>(self);
  // An offset equal to the end is allowed and resumes appending; one beyond it would leave a gap.
  if (offset > file.m_file.Position())
    return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  file.m_writeAt = offset;
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

// Reports m_writeAt and not the file's own position, because OnSeek moves only the former.
FLAC__StreamEncoderTellStatus CFlacFile::OnTell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self) {
  *offset = static_cast<CFlacFile*>(self)->m_writeAt;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}
