// veltrano-cli export as a hostile or careless user meets it: size limits,
// signals mid-export, a full standard output, names that would meet,
// formats and sizes no WAV can hold, paths that are not UTF-8.

#include "tests/export/cli_child.h"
#include "tests/export/wave_check.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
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
constexpr const char* kSmallCatalogue =
    "[Plain]\nPATH=bgm.dat\nSAMPLE=8000\nCHANNEL=1\nBIT=8\n"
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
      {{"export", "0", "0", "--split", "-o", "keep"},
       20000,
       1,
       "",
       "veltrano-cli: keep: 写入data块失败\n",
       {"keep0.wav"}},
      // --all goes on past the track too big and sums up.
      {{"export", "--all", "-o", "all"},
       20000,
       1,
       "1 of 2 tracks exported, 1 failed\n",
       "veltrano-cli: all/0101: 写入data块失败\n",
       {"all/0102.wav"}},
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
  // Only an unnamed file survives SIGKILL without a trace; a file system
  // without them (overlayfs before Linux 6.6) leaves the fallback's name.
  const int probe = ::open(m_dir.Path().c_str(), O_TMPFILE | O_WRONLY, 0600);
  const bool unnamedFiles = probe >= 0;
  if (probe >= 0)
    ::close(probe);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.noUnnamedFiles ? ", named fallback" : ", unnamed file"));
    if (c.signal == SIGKILL && !unnamedFiles) {
      std::printf("skipped: SIGKILL, as %s has no unnamed files\n", m_dir.Path().c_str());
      continue;
    }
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
  // Standard output into a file beyond the size limit: a failure too, not
  // death by SIGXFSZ.
  CliLimits limits;
  limits.fileSize = 10;
  limits.stdoutPath = m_logs / "out";
  CCliChild child({"list", "-C", m_dir.Path().string()}, limits);
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

// 101 albums, album 10 with 111 tracks: once AABB names met (10111.wav
// twice). Every name of the run widens to AAABBB, and every track has its
// own file.
TEST_F(CliSafetyTest, AllWidensEveryNameWhenANumberNeedsMoreDigits) {
  WriteBytes(m_dir / "bgm.dat", "0123456789");
  std::string catalogue;
  for (int album = 1; album <= 101; ++album) {
    catalogue += "[A" + std::to_string(album) + "]\nPATH=bgm.dat\nSAMPLE=8000\nCHANNEL=1\nBIT=8\n";
    const int tracks = album == 10 ? 111 : 1;
    for (int track = 0; track < tracks; ++track)
      catalogue += "BGM=T,0,0," + std::to_string(track % 8) + ",2\n";
  }
  WriteCatalogue(catalogue);
  struct Case {
    std::vector<std::string> args;
    const char* summary;
    std::size_t files;
    std::vector<std::string> some; // names that must be among them, with their loop bytes
  };
  const Case cases[] = {
      {{"export", "--all", "-o", "all", "--fade", "0"},
       "211 of 211 tracks exported, 0 failed\n",
       211,
       {"010111.wav", "101001.wav", "001001.wav", "010011.wav"}},
      // One album: its number fits two digits, its track numbers do not.
      {{"export", "--all", "9", "-o", "all", "--fade", "0"},
       "111 of 111 tracks exported, 0 failed\n",
       111,
       {"10111.wav", "10001.wav"}},
      {{"export", "--all", "100", "-o", "all", "--fade", "0"}, "1 of 1 tracks exported, 0 failed\n", 1, {"10101.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[2]);
    fs::create_directory(m_dir.Path() / "all");
    const Outcome r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.summary);
    EXPECT_EQ(
        static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir.Path() / "all"), fs::directory_iterator())),
        c.files);
    for (const auto& name : c.some)
      EXPECT_TRUE(fs::exists(m_dir.Path() / "all" / name)) << name;
    fs::remove_all(m_dir.Path() / "all");
  }
  // Album 10's track 111 (index 110) loops bytes 6 and 7.
  fs::create_directory(m_dir.Path() / "all");
  ASSERT_EQ(Run({"export", "--all", "-o", "all", "--fade", "0"}).status, 0);
  EXPECT_EQ(ReadBytes(m_dir / "all/010111.wav"), ExpectedWave(WaveFormatOf(1, 8000, 8), "67"));
}

// A name that still meets one written earlier in the run (here through a
// link to it) fails the second track; the first keeps its bytes.
TEST_F(CliSafetyTest, AllNeverReplacesWhatItWroteInTheSameRun) {
  WriteBytes(m_dir / "bgm.dat", "abcdefgh");
  WriteCatalogue(
      "[A]\nPATH=bgm.dat\nSAMPLE=8000\nCHANNEL=1\nBIT=8\nBGM=One,0,0,0,2\nBGM=Two,0,0,4,2\n"
      "BGM=Three,0,0,6,2\n");
  fs::create_directory(m_dir.Path() / "all");
  fs::create_symlink("0101.wav", m_dir.Path() / "all/0102.wav");
  const Outcome r = Run({"export", "--all", "-o", "all", "--fade", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "2 of 3 tracks exported, 1 failed\n");
  EXPECT_EQ(r.err, "veltrano-cli: all/0102: all/0102.wav would replace all/0101.wav, written before in this run\n");
  const PcmFormat format = WaveFormatOf(1, 8000, 8);
  EXPECT_EQ(ReadBytes(m_dir / "all/0101.wav"), ExpectedWave(format, "ab"));
  EXPECT_EQ(ReadBytes(m_dir / "all/0103.wav"), ExpectedWave(format, "gh"));
  EXPECT_TRUE(fs::is_symlink(m_dir.Path() / "all/0102.wav"));
}

// Formats no WAV can hold are refused before any file is made; with --all,
// that album's tracks fail and the others are written.
TEST_F(CliSafetyTest, FormatsAWavCannotHoldAreRefused) {
  WriteBytes(m_dir / "bgm.dat", "0123456789");
  struct Case {
    const char* fields;
    const char* problem;
  };
  const Case cases[] = {
      {"SAMPLE=8000\nCHANNEL=1\nBIT=12", "12 bits per sample (a WAV holds 8, 16, 24 or 32)"},
      {"SAMPLE=8000\nCHANNEL=1\nBIT=0", "0 bits per sample (a WAV holds 8, 16, 24 or 32)"},
      {"SAMPLE=8000\nCHANNEL=0\nBIT=16", "0 channels"},
      {"SAMPLE=0\nCHANNEL=2\nBIT=16", "a rate of 0 samples per second"},
      {"SAMPLE=4000000000\nCHANNEL=2\nBIT=16",
       "a byte rate of 16000000000 bytes per second (a WAV holds at most 4294967295)"},
      {"SAMPLE=1073741824\nCHANNEL=1\nBIT=32",
       "a byte rate of 4294967296 bytes per second (a WAV holds at most 4294967295)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    WriteCatalogue(std::string("[Good]\nPATH=bgm.dat\nSAMPLE=8000\nCHANNEL=1\nBIT=8\nBGM=G,0,0,0,4\n") +
                   "[Odd \xC9\xAD\xC1\xD6]\nPATH=bgm.dat\n" + c.fields + "\nBGM=A,0,0,0,4\nBGM=B,0,0,4,4\n");
    const std::string what = std::string("album 1 \"Odd 森林\": a WAV cannot hold its format: ") + c.problem;
    const auto before = Snapshot(m_dir);
    Outcome r = Run({"export", "1", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "veltrano-cli: 0201: " + what + "\n");
    EXPECT_EQ(Snapshot(m_dir), before);
    r = Run({"export", "--all", "--split"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1 of 3 tracks exported, 2 failed\n");
    EXPECT_EQ(r.err, "veltrano-cli: 0201: " + what + "\nveltrano-cli: 0202: " + what + "\n");
    EXPECT_EQ(ReadBytes(m_dir / "01011.wav"), ExpectedWave(WaveFormatOf(1, 8000, 8), "0123"));
    fs::remove(m_dir / "01011.wav");
    EXPECT_EQ(Snapshot(m_dir), before);
  }
}

// A piece whose RIFF size cannot fit 32 bits fails at once: nothing read,
// nothing held (4 GB once went into memory first), nothing written.
TEST_F(CliSafetyTest, SizeBeyondTheRiffFieldFailsBeforeAnythingIsRead) {
  WriteBytes(m_dir / "bgm.dat", Noise(100000, 4));
  WriteCatalogue(
      "[Huge]\nPATH=bgm.dat\nSAMPLE=44100\nCHANNEL=2\nBIT=16\n"
      "BGM=H,0,2147483647,2147483647,2147483647\n");
  const auto before = Snapshot(m_dir);
  CliLimits limits;
  limits.stderrPath = m_logs / "err";
  CCliChild child({"export", "-C", m_dir.Path().string(), "0", "0", "--loops", "1", "--fade", "0"}, limits);
  long peakKib = 0;
  const int status = child.Wait(&peakKib);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(ReadBytes(m_logs / "err"), "veltrano-cli: 0101: 创建data块失败\n");
  EXPECT_EQ(Snapshot(m_dir), before);
  // Far below the 4 GB the two segments would take, even under a sanitizer.
  EXPECT_LT(peakKib, 256 * 1024);
}

// Bytes the data file does not hold are silence; a data file on another
// file system (where the kernel will not copy) gives the same bytes.
TEST_F(CliSafetyTest, CopiedBytesAreTheSavedBytes) {
  const std::string data = Noise(4000, 5);
  WriteBytes(m_dir / "bgm.dat", data);
  // Another file system where there is one, else the same file again.
  const std::string other = fs::is_directory("/dev/shm")
                                ? "/dev/shm/veltrano-copy-" + std::to_string(::getpid()) + ".dat"
                                : m_dir / "other.dat";
  WriteBytes(other, data);
  struct Case {
    std::string bgm;
    std::string path;
    std::string audio; // 16-bit stereo: silence is 0
  };
  const std::string loop = data.substr(1000, 1000);
  // Loop from 2000 to 5000: the file ends after 2000 of its bytes.
  const std::string cut = data.substr(2000) + std::string(1000, '\0');
  const Case cases[] = {
      {"0,100,1000,1000", "bgm.dat", data.substr(0, 100) + loop + loop},
      {"0,3000,2000,3000", "bgm.dat", data.substr(0, 3000) + cut + cut},
      {"9000,100,9000,3000", "bgm.dat", std::string(6100, '\0')},
      {"0,100,1000,1000", other, data.substr(0, 100) + loop + loop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bgm + " " + c.path);
    WriteCatalogue("[A]\nPATH=" + c.path + "\nSAMPLE=8\nCHANNEL=2\nBIT=16\nBGM=T," + c.bgm + "\n");
    const Outcome r = Run({"export", "0", "0", "--loops", "2", "--fade", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(m_dir / "0101.wav"), ExpectedWave(WaveFormatOf(2, 8, 16), c.audio));
  }
  fs::remove(other);
}

// A path that is not UTF-8 is shown as the lists show it, decoded from GBK.
TEST_F(CliSafetyTest, PathsInMessagesAreDecodedAsTheListsDecodeThem) {
  WriteCatalogue("[A]\nPATH=\xD3\xCE\xCF\xB7\\bgm.dat\nSAMPLE=8000\nCHANNEL=1\nBIT=8\nBGM=T,0,0,0,4\n");
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"export", "0", "0"}, "veltrano-cli: 0101: 打开文件游戏\\bgm.dat失败\n"},
      {{"export", "0", "0", "-o", "\xC9\xAD\xC1\xD6/x"}, "veltrano-cli: 森林/x: 打开文件游戏\\bgm.dat失败\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

} // namespace
