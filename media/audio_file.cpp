/*
 * Picks the decoder for a file from its content, and separately tells from a name alone whether it
 * looks like audio. OpenAudioFile probes the file through its own CDataFile, then the chosen
 * decoder is given the path and opens it for itself. The two checks are independent: a name that
 * HasAudioExtension accepts can still be refused on opening.
 */
#include "media/audio_file.h"

#include "media/flac_decoder.h"
#include "media/loop_marks.h"
#include "media/ogg_pages.h"
#include "media/opus_decoder.h"
#include "media/vorbis_decoder.h"
#include "media/wave_decoder.h"
#include "platform/error.h"
#include "platform/io/data_file.h"

#include <algorithm>
#include <cctype>

std::unique_ptr<CAudioDecoder> OpenAudioFile(const std::string& path) {
  CDataFile file;
  if (!file.Open(path))
    throw CError(FailureKind::OpenFile, path);
  const AudioContainer container = SniffAudio(file).container;
  // Cut short, an Ogg stream's length would be what is left of it, and tags
  // past the cut would read as a loop past the end.
  if ((container == AudioContainer::Vorbis || container == AudioContainer::Opus) && !OggEndsWell(file))
    throw CError(FailureKind::DecodeAudio, path, "damaged or truncated: no end-of-stream page");
  switch (container) {
  case AudioContainer::Vorbis: return std::make_unique<CVorbisDecoder>(path);
  case AudioContainer::Opus: return std::make_unique<COpusDecoder>(path);
  case AudioContainer::Flac: return std::make_unique<CFlacDecoder>(path);
  case AudioContainer::Wave: return std::make_unique<CWaveDecoder>(path);
  case AudioContainer::Unknown: break;
  }
  throw CError(FailureKind::NotAudio, path);
}

bool HasAudioExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos)
    return false;
  // Only the part after the last dot counts: "a.b.OGG" gives "ogg", and a name ending in a dot
  // gives an empty extension, which matches nothing.
  std::string extension = name.substr(dot + 1);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes of non-ASCII names can be.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == "ogg" || extension == "oga" || extension == "opus" || extension == "flac" || extension == "wav";
}
