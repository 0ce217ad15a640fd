/*
 * Runs the program through the shell and returns its exit status with both output streams as text.
 * Each test gets a fresh directory, which holds its inputs and the captured streams until TearDown
 * deletes it.
 */
#pragma once

// veltrano-cli run as users run it, in a temporary directory of the test's.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace cli {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void Spit(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class CTempDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string dir = (fs::temp_directory_path() / "veltrano-analysis-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs this writable string, which then holds
    // the real path.
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    m_dir = dir;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // veltrano-cli with the arguments (quoted by the caller where needed).
  Result Run(const std::string& args) {
    // Each run overwrites the files out and err in m_dir, and a test listing that directory sees
    // them.
    const std::string command = std::string("'") + VELTRANO_CLI + "' " + args + " >'" + (m_dir / "out").string() +
                                "' 2>'" + (m_dir / "err").string() + "'";
    const int raw = std::system(command.c_str());
    Result r;
    // system() returns a wait status, not the exit code: on Linux exit 2 arrives as 512.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(m_dir / "out");
    r.err = Slurp(m_dir / "err");
    return r;
  }

  // The path itself must hold no single quote.
  [[nodiscard]] std::string Quoted(const fs::path& p) const { return "'" + p.string() + "'"; }

  fs::path m_dir;
};

} // namespace cli
