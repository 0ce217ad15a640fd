#pragma once

#include "export/export_tags.h"
#include "platform/types.h"

#include <cstdint>
#include <span>
#include <string>

// An encoder that writes one file of WAV-ordered PCM bytes in a compressed
// format. The file appears under its name only when Close succeeds; an
// encoder destroyed before that leaves nothing behind and an existing file of
// that name as it was. Every step that fails throws CError.
class CAudioEncoder {
public:
  CAudioEncoder() = default;
  virtual ~CAudioEncoder() = default;
  CAudioEncoder(const CAudioEncoder&) = delete;
  CAudioEncoder& operator=(const CAudioEncoder&) = delete;
  CAudioEncoder(CAudioEncoder&&) = delete;
  CAudioEncoder& operator=(CAudioEncoder&&) = delete;

  // Makes the file and writes what comes before the audio; frames is the
  // number of frames that will follow.
  virtual void Open(const std::string& path, const PcmFormat& format, std::uint64_t frames, const ExportTags& tags) = 0;
  // Bytes as a WAV's data chunk holds them, in pieces of any length.
  virtual void Write(std::span<const char> bytes) = 0;
  // Ends the stream and puts the file in place.
  virtual void Close() = 0;
};
