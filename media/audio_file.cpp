#include "media/audio_file.h"

#include "media/flac_decoder.h"
#include "media/opus_decoder.h"
#include "media/vorbis_decoder.h"
#include "media/wave_decoder.h"
#include "platform/error.h"
#include "platform/io/data_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

namespace {

enum class Container { Unknown, Vorbis, Opus, Flac, Wave };

bool At(const std::array<char, 64>& head, std::size_t got, std::size_t offset, std::string_view magic) {
  return got >= offset + magic.size() && std::memcmp(head.data() + offset, magic.data(), magic.size()) == 0;
}

// An ID3v2 tag some tools put before a FLAC stream: its size, header
// included.
std::uint64_t Id3Size(const std::array<char, 64>& head, std::size_t got) {
  if (!At(head, got, 0, "ID3") || got < 10)
    return 0;
  std::uint64_t size = 0;
  for (std::size_t i = 6; i < 10; ++i)
    size = size << 7 | (static_cast<unsigned char>(head[i]) & 0x7F);
  return size + 10;
}

Container Sniff(const std::string& path) {
  CDataFile file;
  if (!file.Open(path))
    throw CError(FailureKind::OpenFile, path);
  std::array<char, 64> head{};
  const std::size_t got = file.ReadAt(0, head.data(), head.size());
  if (At(head, got, 0, "RIFF") && At(head, got, 8, "WAVE"))
    return Container::Wave;
  if (At(head, got, 0, "fLaC"))
    return Container::Flac;
  if (const std::uint64_t skip = Id3Size(head, got)) {
    std::array<char, 4> magic{};
    if (file.ReadAt(skip, magic.data(), magic.size()) == magic.size() && std::memcmp(magic.data(), "fLaC", 4) == 0)
      return Container::Flac;
  }
  // The first page of an Ogg stream holds the codec's identification header.
  if (At(head, got, 0, "OggS") && At(head, got, 28, "\x01vorbis"))
    return Container::Vorbis;
  if (At(head, got, 0, "OggS") && At(head, got, 28, "OpusHead"))
    return Container::Opus;
  return Container::Unknown;
}

} // namespace

std::unique_ptr<CAudioDecoder> OpenAudioFile(const std::string& path) {
  switch (Sniff(path)) {
  case Container::Vorbis: return std::make_unique<CVorbisDecoder>(path);
  case Container::Opus: return std::make_unique<COpusDecoder>(path);
  case Container::Flac: return std::make_unique<CFlacDecoder>(path);
  case Container::Wave: return std::make_unique<CWaveDecoder>(path);
  case Container::Unknown: break;
  }
  throw CError(FailureKind::NotAudio, path);
}

bool HasAudioExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos)
    return false;
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == "ogg" || extension == "oga" || extension == "opus" || extension == "flac" || extension == "wav";
}
