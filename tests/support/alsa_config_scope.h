#pragma once

#include <optional>
#include <string>

// Points ALSA at a configuration of the test's own for as long as it lives:
// writes it to a fresh temporary directory and sets ALSA_CONFIG_PATH, which
// replaces the system's configuration, and sends the sound there through
// VELTRANO_OUTPUT=alsa, whatever sound server runs. Restores the previous value and
// removes the directory at the end.
class CAlsaConfigScope final {
public:
  explicit CAlsaConfigScope(const std::string& config);
  ~CAlsaConfigScope();
  CAlsaConfigScope(const CAlsaConfigScope&) = delete;
  CAlsaConfigScope& operator=(const CAlsaConfigScope&) = delete;

  // The temporary directory, for files the configuration names.
  [[nodiscard]] const std::string& Directory() const { return m_dir; }
  // Replaces the configuration; ALSA reads it again at the next open.
  void Rewrite(const std::string& config);

private:
  std::string m_dir;
  std::string m_file;
  bool m_hadPrevious = false;
  std::string m_previous;
  std::optional<std::string> m_previousOutput;
};
