#pragma once

#include "media/audio_decoder.h"

#include <vorbis/vorbisfile.h>

#include <string>

// An Ogg Vorbis file through libvorbisfile: 16-bit signed PCM at the
// file's rate, as ov_read gives it, channels in WAV order. A chained file
// whose links differ in rate or channels is refused.
class CVorbisDecoder final : public CAudioDecoder {
public:
  // Throws CError naming the file (DecodeAudio, AudioFormat, a loop tag's).
  explicit CVorbisDecoder(const std::string& path);
  ~CVorbisDecoder() override;
  CVorbisDecoder(const CVorbisDecoder&) = delete;
  CVorbisDecoder& operator=(const CVorbisDecoder&) = delete;
  CVorbisDecoder(CVorbisDecoder&&) = delete;
  CVorbisDecoder& operator=(CVorbisDecoder&&) = delete;

  std::uint64_t Read(char* out, std::uint64_t frames) override;
  void Seek(std::uint64_t frame) override;

private:
  OggVorbis_File m_file{};
  bool m_open = false;
  // A read met damage after frames it gave: the next one fails.
  bool m_damaged = false;
};
