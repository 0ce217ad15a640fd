#pragma once

#include "platform/types.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

// A fresh directory under the system's temporary directory, removed again.
class TempDir final {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& Path() const { return m_path; }
  [[nodiscard]] std::string operator/(const std::string& name) const { return (m_path / name).string(); }
  // Names of the entries, sorted.
  [[nodiscard]] std::vector<std::string> Entries() const;
  // Relative paths of every file below, sorted.
  [[nodiscard]] std::vector<std::string> Files() const;

private:
  std::filesystem::path m_path;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

std::string Le16(std::uint16_t value);
std::string Le32(std::uint32_t value);

// The bytes a WAV file of this format and data must hold.
std::string ExpectedWave(const PcmFormat& format, const std::string& data);

PcmFormat WaveFormatOf(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);

// What sox, libsndfile and ffmpeg say against the file, beyond the remarks
// any plain PCM file draws (ffmpeg guessing the channel layout; libsndfile on
// an odd data size; both on a file with no samples). Empty when they accept it.
std::string AudioToolComplaints(const std::string& path);

// The audio bytes of a WAV file as sox reads them back.
std::string SoxReadBack(const std::string& path);

// Runs work in a child process whose files may grow to limit bytes (none: no
// limit), SIGXFSZ at its default, and returns the message of the CError it
// threw or "(no failure)".
std::string FailureInChild(std::optional<rlim_t> limit, const std::function<void()>& work);
