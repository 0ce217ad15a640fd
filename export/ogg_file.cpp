/*
 * Encodes PCM bytes to Ogg Vorbis with libvorbis and libogg. Open starts the encoder, creates the
 * file and writes the headers; Write then sends samples through m_frames to Encode, and Drain
 * moves finished packets into pages and pages into the file. Close signals the end, drains once
 * more and commits. m_started records how far the library states have been set up, so that Release
 * can undo a setup that stopped halfway.
 */
#include "export/ogg_file.h"

#include "export/wave_limits.h"
#include "platform/error.h"

#include <cerrno>

#include <vorbis/vorbisenc.h>

#include <random>

namespace {

// How far the libvorbis states are set up, for their release.
enum Stage : int { kInfo = 1, kComment, kDsp, kBlock, kStream };

Failure RefusalOf(const PcmFormat& format) { return {FailureKind::VorbisFormat, FormatSubject(format), {}}; }

// libvorbis takes its quality as -0.1 to 1.0, so 5 becomes 0.5.
float VorbisQuality(double quality) { return static_cast<float>(quality / 10.0); }

// What our reading of the bytes and libvorbis's channel count allow.
bool Readable(const PcmFormat& format) {
  // Vorbis stores the channel count in one byte, hence the limit of 255.
  return CPcmFrames::Reads(format) && format.nSamplesPerSec != 0 && format.nChannels <= 255;
}

} // namespace

// Entry v is the WAV channel that Vorbis channel v reads. With 6 channels, WAV has the centre
// third and the low-frequency channel fourth, while Vorbis wants them second and last: {0, 2, 1,
// 4, 5, 3}.
std::vector<std::size_t> COggFile::VorbisChannelOrder(std::size_t channels) {
  switch (channels) {
  case 3: return {0, 2, 1};
  case 5: return {0, 2, 1, 3, 4};
  case 6: return {0, 2, 1, 4, 5, 3};
  case 7: return {0, 2, 1, 5, 6, 4, 3};
  case 8: return {0, 2, 1, 6, 7, 4, 5, 3};
  default: break;
  }
  // For 1, 2 and 4 channels both orders agree; above 8 Vorbis defines none, so the channels stay
  // as they come.
  std::vector<std::size_t> order(channels);
  for (std::size_t i = 0; i < channels; ++i)
    order[i] = i;
  return order;
}

std::optional<Failure> COggFile::Refusal(const PcmFormat& format, double quality) {
  if (!Readable(format))
    return RefusalOf(format);
  // Only libvorbis knows which rates and channels its setups cover.
  vorbis_info info;
  // A trial setup on a throwaway state, cleared before the status is examined so that both
  // outcomes release it.
  vorbis_info_init(&info);
  const int status = vorbis_encode_init_vbr(&info, format.nChannels, static_cast<long>(format.nSamplesPerSec),
                                            VorbisQuality(quality));
  vorbis_info_clear(&info);
  if (status != 0)
    return RefusalOf(format);
  return std::nullopt;
}

COggFile::COggFile(double quality) : m_quality(quality) {}

COggFile::~COggFile() {
  m_file.Discard();
  Release();
}

void COggFile::Open(const std::string& path, const PcmFormat& format, std::uint64_t /*frames*/,
                    const ExportTags& tags) {
  if (!Readable(format))
    throw CError(RefusalOf(format));
  // Comes before Create, so settings libvorbis refuses throw before a file is made.
  StartEncoder(format, tags);
  if (!m_file.Create(path))
    throw CError(CreateFailure(errno));
  WriteHeaders();
  m_order = VorbisChannelOrder(format.nChannels);
  // Maps full scale to -1.0 up to just under 1.0: for 16 bits the factor is 1/32768. The 64-bit
  // shift leaves room for 2^31 at 32 bits.
  m_scale = 1.0F / static_cast<float>(std::uint64_t{1} << (format.wBitsPerSample - 1));
  m_frames.emplace(format);
}

void COggFile::StartEncoder(const PcmFormat& format, const ExportTags& tags) {
  // Clears what an earlier Open may have left. Below, m_started advances only after a state is
  // initialised, so a throw in between leaves Release the right ones to clear.
  Release();
  vorbis_info_init(&m_info);
  m_started = kInfo;
  if (vorbis_encode_init_vbr(&m_info, format.nChannels, static_cast<long>(format.nSamplesPerSec),
                             VorbisQuality(m_quality)) != 0)
    throw CError(RefusalOf(format));
  vorbis_comment_init(&m_comment);
  m_started = kComment;
  for (const auto& comment : VorbisComments(tags))
    vorbis_comment_add(&m_comment, comment.c_str());
  if (vorbis_analysis_init(&m_dsp, &m_info) != 0)
    throw CError(FailureKind::WriteOgg);
  m_started = kDsp;
  if (vorbis_block_init(&m_dsp, &m_block) != 0)
    throw CError(FailureKind::WriteOgg);
  m_started = kBlock;
  // Streams of one link are told apart by a random serial number.
  std::random_device random;
  if (ogg_stream_init(&m_stream, static_cast<int>(random())) != 0)
    throw CError(FailureKind::WriteOgg);
  m_started = kStream;
}

void COggFile::WriteHeaders() {
  ogg_packet packets[3];
  if (vorbis_analysis_headerout(&m_dsp, &m_comment, &packets[0], &packets[1], &packets[2]) != 0)
    throw CError(FailureKind::WriteOgg);
  for (auto& packet : packets)
    ogg_stream_packetin(&m_stream, &packet);
  // The audio starts on a page of its own.
  ogg_page page;
  while (ogg_stream_flush(&m_stream, &page) != 0)
    WritePage(page);
}

void COggFile::Write(std::span<const char> bytes) {
  m_frames->Feed(bytes, [this](const std::int32_t* samples, std::size_t frames) { Encode(samples, frames); });
}

// Splits interleaved frames into one plane per Vorbis channel: with 6 channels, plane 1 starts at
// sample 2 and takes every sixth.
void COggFile::Encode(const std::int32_t* samples, std::size_t frames) {
  const std::size_t channels = m_order.size();
  float** planes = vorbis_analysis_buffer(&m_dsp, static_cast<int>(frames));
  for (std::size_t ch = 0; ch < channels; ++ch) {
    const std::int32_t* from = samples + m_order[ch];
    float* to = planes[ch];
    for (std::size_t f = 0; f < frames; ++f)
      to[f] = static_cast<float>(from[f * channels]) * m_scale;
  }
  // A count of 0 would mean end of stream to libvorbis; Feed never passes an empty block.
  if (vorbis_analysis_wrote(&m_dsp, static_cast<int>(frames)) != 0)
    throw CError(FailureKind::WriteOgg);
  Drain();
}

void COggFile::Drain() {
  ogg_packet packet;
  ogg_page page;
  while (vorbis_analysis_blockout(&m_dsp, &m_block) == 1) {
    // The null packet sends the block through the bitrate layer, from which the packets are
    // fetched below.
    if (vorbis_analysis(&m_block, nullptr) != 0 || vorbis_bitrate_addblock(&m_block) != 0)
      throw CError(FailureKind::WriteOgg);
    while (vorbis_bitrate_flushpacket(&m_dsp, &packet) == 1) {
      ogg_stream_packetin(&m_stream, &packet);
      // Yields a page once enough has gathered; the remainder waits in m_stream for a later Drain
      // or a flush.
      while (ogg_stream_pageout(&m_stream, &page) != 0)
        WritePage(page);
    }
  }
}

void COggFile::Close() {
  // No more samples: the last packet, marked end of stream, and its page.
  if (vorbis_analysis_wrote(&m_dsp, 0) != 0)
    throw CError(FailureKind::WriteOgg);
  Drain();
  ogg_page page;
  while (ogg_stream_flush(&m_stream, &page) != 0)
    WritePage(page);
  if (!m_file.Commit())
    throw CError(FailureKind::FinishOgg);
}

void COggFile::WritePage(const ogg_page& page) {
  if (!m_file.Write(page.header, static_cast<std::size_t>(page.header_len)) ||
      !m_file.Write(page.body, static_cast<std::size_t>(page.body_len)))
    throw CError(FailureKind::WriteOgg);
}

// Each test relies on the order of Stage. Later states refer to earlier ones, so they go first;
// the reset to 0 makes a repeated call do nothing.
void COggFile::Release() {
  if (m_started >= kStream)
    ogg_stream_clear(&m_stream);
  if (m_started >= kBlock)
    vorbis_block_clear(&m_block);
  if (m_started >= kDsp)
    vorbis_dsp_clear(&m_dsp);
  if (m_started >= kComment)
    vorbis_comment_clear(&m_comment);
  if (m_started >= kInfo)
    vorbis_info_clear(&m_info);
  m_started = 0;
}
