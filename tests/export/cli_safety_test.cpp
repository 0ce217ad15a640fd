// veltrano-cli export as a hostile or careless user meets it: size limits,
// signals mid-export, a full standard output, names that would meet,
// formats and sizes no WAV can hold, paths that are not UTF-8.

#include "tests/export/cli_child.h"
#include "tests/export/wave_check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Every file below dir with its bytes and permission bits: what a run must
// leave as it found it.
std::map<std::string, std::string> Snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& name : dir.Files()) {
    struct stat st {};
    ::lstat((dir / name).c_str(), &st);
    files[name] = std::to_string(st.st_mode) + ":" + ReadBytes(dir / name);
  }
  return files;
}

std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes)
    byte = static_cast<char>(random());
  return bytes;
}

class CliSafetyTest : public ::testing::Test {
protected:
  // Runs veltrano-cli in m_dir (the export's -C) and collects its output
  // outside it, so that listings show only what the export left.
  Outcome Run(std::vector<std::string> args, CliLimits limits = {}) {
    args.insert(args.begin() + 1, {"-C", m_dir.Path().string()});
    if (limits.stdoutPath == "/dev/null")
      limits.stdoutPath = m_logs / "out";
    limits.stderrPath = m_logs / "err";
    CCliChild child(args, limits);
    const int status = child.Wait();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(m_logs / "out"), ReadBytes(m_logs / "err")};
  }

  void WriteCatalogue(const std::string& text) { WriteBytes(m_dir / "Veltrano.ini", text); }

  TempDir m_dir;
  TempDir m_logs;
};

// A 30000-byte loop of 8-bit mono: one file with a 3 s fade holds
// 5 + 30000 + 24000 audio bytes (54049 in all), the loop's own file 30044.
constexpr const char* kSmallCatalogue = "[Plain]\nPATH=bgm.dat\nSAMPLE=8000\nCHANNEL=1\nBIT=8\n"
                                        "BGM=Big,0,5,5,30000\nBGM=Small,0,0,100,7\n";

TEST_F(CliSafetyTest, FileSizeLimitFailsTheWriteNotTheProgram) {
  WriteBytes(m_dir / "bgm.dat", Noise(30005, 1));
  WriteCatalogue(kSmallCatalogue);
  fs::create_directory(m_dir.Path() / "all");
  WriteBytes(m_dir / "keep.wav", "old");
  WriteBytes(m_dir / "all/0101.wav", "old");
  struct Case {
    std::vector<std::string> args;
    rlim_t limit;
    int status;
    const char* out;
    const char* err;
    std::vector<std::string> made; // files besides those there before
  };
  const Case cases[] = {
      {{"export", "0", "0", "-o", "keep"}, 20000, 1, "", "veltrano-cli: keep: 写入data块失败\n", {}},
      {{"export", "0", "0", "--split", "-o", "keep"}, 20000, 1, "", "veltrano-cli: keep: 写入data块失败\n",
       {"keep0.wav"}},
      // --all goes on past the track too big and sums up.
      {{"export", "--all", "-o", "all"}, 20000, 1, "1 of 2 tracks exported, 1 failed\n",
       "veltrano-cli: all/0101: 写入data块失败\n", {"all/0102.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[3] + " limit " + std::to_string(c.limit));
    const auto before = Snapshot(m_dir);
    CliLimits limits;
    limits.fileSize = c.limit;
    const Outcome r = Run(c.args, limits);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    auto after = Snapshot(m_dir);
    for (const auto& name : c.made)
      EXPECT_EQ(after.erase(name), 1U) << name;
    EXPECT_EQ(after, before);
    for (const auto& name : c.made)
      fs::remove(m_dir / name);
  }
}

// Ends the export by signal once its file holds bytes: whether the system
// gives unnamed files or the named fallback is used, the directory is as it
// was, the target untouched, and the status says which signal ended it.
TEST_F(CliSafetyTest, SignalMidExportLeavesTheDirectoryAsItWas) {
  struct Case {
    int signal;
    bool noUnnamedFiles;
  };
  const Case cases[] = {
      {SIGKILL, false}, {SIGTERM, false}, {SIGINT, false}, {SIGTERM, true}, {SIGINT, true}, {SIGHUP, true},
  };
  // 24 MB of noise written 5 times: long enough to be caught part-way.
  constexpr std::size_t kLoop = std::size_t{24} << 20;
  WriteBytes(m_dir / "bgm.dat", Noise(kLoop, 2));
  WriteCatalogue("[Big]\nPATH=bgm.dat\nSAMPLE=44100\nCHANNEL=2\nBIT=16\nBGM=Long,0,0,0," + std::to_string(kLoop) +
                 "\n");
  WriteBytes(m_dir / "take.wav", "the take before");
  ::chmod((m_dir / "take.wav").c_str(), 0640);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.noUnnamedFiles ? ", named fallback" : ", unnamed file"));
    const auto before = Snapshot(m_dir);
    CliLimits limits;
    limits.noUnnamedFiles = c.noUnnamedFiles;
    limits.stderrPath = m_logs / "err";
    // A run that finished before the signal proves nothing: try again.
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      CCliChild child({"export", "-C", m_dir.Path().string(), "0", "0", "--loops", "5", "-o", "take.wav"}, limits);
      if (!child.WaitForPartialFile(m_dir.Path().string())) {
        child.Wait();
        WriteBytes(m_dir / "take.wav", "the take before");
        continue;
      }
      ::kill(child.Pid(), c.signal);
      const int status = child.Wait();
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        WriteBytes(m_dir / "take.wav", "the take before");
        continue;
      }
      caught = true;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
      EXPECT_EQ(Snapshot(m_dir), before);
      EXPECT_EQ(ReadBytes(m_logs / "err"), "");
    }
    EXPECT_TRUE(caught);
  }
}

TEST_F(CliSafetyTest, FullStandardOutputIsAFailure) {
  WriteBytes(m_dir / "bgm.dat", Noise(30005, 3));
  WriteCatalogue(kSmallCatalogue);
  const std::vector<std::string> cases[] = {
      {"list"}, {"list", "--json"}, {"export", "0", "1"}, {"export", "--all"}, {"export", "--help"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    CliLimits limits;
    limits.stdoutPath = "/dev/full";
    const Outcome r = Run(args, limits);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "veltrano-cli: standard output: No space left on device\n");
  }
}

} // namespace
