#pragma once

#include "tests/support/alsa_config_scope.h"

#include <cstdint>
#include <string>
#include <vector>

// ALSA's default PCM as a capture file: the file plugin, writing WAV, over
// the null device. Every open of the PCM starts the file anew. The null
// device is not paced: whatever is written is taken at once.
class CAlsaCapture final {
public:
  // What the stream was opened with and the exact bytes it received.
  struct Capture {
    bool valid = false;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;
    std::vector<char> bytes;
  };

  CAlsaCapture();

  // Reads the file as it stands; invalid when nothing was opened yet.
  [[nodiscard]] Capture Read() const;
  [[nodiscard]] const std::string& Path() const { return m_path; }

private:
  CAlsaConfigScope m_config;
  std::string m_path;
};
