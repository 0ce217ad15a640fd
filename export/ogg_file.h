#pragma once

#include "export/audio_encoder.h"
#include "export/pcm_frames.h"
#include "platform/failure.h"
#include "platform/io/chunk_file.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <optional>
#include <string>
#include <vector>

// Writes Ogg Vorbis through libvorbis, the Ogg pages through the atomic file.
// Channels go in Vorbis order: WAV's centre-second layouts of 3 to 8
// channels are rearranged to Vorbis's centre-between-the-fronts order.
class COggFile final : public CAudioEncoder {
public:
  // quality: libvorbis's VBR quality, -1 (smallest) to 10 (best).
  explicit COggFile(double quality);
  ~COggFile() override;
  COggFile(const COggFile&) = delete;
  COggFile& operator=(const COggFile&) = delete;
  COggFile(COggFile&&) = delete;
  COggFile& operator=(COggFile&&) = delete;

  void Open(const std::string& path, const PcmFormat& format, std::uint64_t frames, const ExportTags& tags) override;
  void Write(std::span<const char> bytes) override;
  void Close() override;

  // The message Open refuses the format with at this quality, or nullopt
  // when libvorbis takes it.
  static std::optional<Failure> Refusal(const PcmFormat& format, double quality);

  // The WAV channel each Vorbis channel takes, for a count of channels.
  static std::vector<std::size_t> VorbisChannelOrder(std::size_t channels);

private:
  void StartEncoder(const PcmFormat& format, const ExportTags& tags);
  void WriteHeaders();
  void Encode(const std::int32_t* samples, std::size_t frames);
  void Drain();
  void WritePage(const ogg_page& page);
  void Release();

  CChunkFile m_file;
  double m_quality;
  float m_scale = 1.0F;
  std::vector<std::size_t> m_order;
  std::optional<CPcmFrames> m_frames;
  // libvorbis's states, released in Release in reverse order of their start.
  vorbis_info m_info{};
  vorbis_comment m_comment{};
  vorbis_dsp_state m_dsp{};
  vorbis_block m_block{};
  ogg_stream_state m_stream{};
  int m_started = 0;
};
