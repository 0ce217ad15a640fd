/*
 * Keeps an ALSA configuration file in a temporary directory and points two environment variables
 * at it for the object's lifetime. The constructor saves the old values before setting its own,
 * and the destructor puts them back before removing the directory.
 */
#include "tests/support/alsa_config_scope.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

CAlsaConfigScope::CAlsaConfigScope(const std::string& config) {
  const std::string pattern = (std::filesystem::temp_directory_path() / "veltrano-alsa-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  if (!::mkdtemp(path.data()))
    throw std::runtime_error("cannot make a temporary directory for the ALSA configuration");
  m_dir = path.data();
  m_file = m_dir + "/asound.conf";
  if (const char* previous = std::getenv("ALSA_CONFIG_PATH")) {
    m_hadPrevious = true;
    m_previous = previous;
  }
  if (const char* previous = std::getenv("VELTRANO_OUTPUT"))
    m_previousOutput = previous;
  // Written before the environment changes, so a failed write throws with both variables still
  // untouched.
  Rewrite(config);
  ::setenv("ALSA_CONFIG_PATH", m_file.c_str(), 1);
  ::setenv("VELTRANO_OUTPUT", "alsa", 1);
}

CAlsaConfigScope::~CAlsaConfigScope() {
  // A variable that was unset before is unset again, not left as an empty string.
  if (m_previousOutput)
    ::setenv("VELTRANO_OUTPUT", m_previousOutput->c_str(), 1);
  else
    ::unsetenv("VELTRANO_OUTPUT");
  if (m_hadPrevious)
    ::setenv("ALSA_CONFIG_PATH", m_previous.c_str(), 1);
  else
    ::unsetenv("ALSA_CONFIG_PATH");
  std::error_code ignored;
  std::filesystem::remove_all(m_dir, ignored);
}

void CAlsaConfigScope::Rewrite(const std::string& config) {
  std::ofstream out(m_file, std::ios::binary | std::ios::trunc);
  out << config;
  if (!out.flush())
    throw std::runtime_error("cannot write " + m_file);
}
