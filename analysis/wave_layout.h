#pragma once

#include "platform/pcm_format.h"
#include "platform/types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Where a WAV file keeps its samples: the PCM format and the byte range of
// the "data" chunk within the file.
struct WaveLayout {
  PcmFormat format;
  std::uint64_t dataOffset = 0;
  std::uint64_t dataLength = 0;
};

// Reads the RIFF/WAVE chunks at the start of a file: a "fmt " chunk of
// integer PCM (tag 1, or the extensible tag with the PCM subformat) of 8,
// 16, 24 or 32 bits, then the "data" chunk. A data chunk that claims more
// than the file holds is cut to what is there. Nothing when the bytes are
// not such a file; `why` then says what is missing.
std::optional<WaveLayout> ParseWaveLayout(std::span<const char> file, std::string& why);
