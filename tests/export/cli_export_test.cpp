// veltrano-cli export run as users run it, on a catalogue in a temporary directory.

#include "tests/export/wave_check.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Result {
  // Stays -1 when the shell did not exit normally, which no expected exit code equals.
  int status = -1;
  std::string out;
  std::string err;
};

// Album 0 (8-bit mono, 8000 Hz) has two tracks in bgm.dat; album 1 names a
// data file that does not exist.
constexpr const char* kCatalogue =
    "[Plain]\n"
    "PATH=bgm.dat\n"
    "SAMPLE=8000\nCHANNEL=1\nBIT=8\n"
    "BGM=First,0,5,5,30000\n"
    "BGM=Second,0,0,100,7\n"
    "[Lost]\n"
    "PATH=gone.dat\n"
    "SAMPLE=8000\nCHANNEL=1\nBIT=8\n"
    "BGM=Gone,0,10,10,10\n";

class CliExportTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Silence but for the first sample of the loop and its last byte, so the
    // fade-out (frame 0 kept, silence stays silence) is the loop's start.
    m_data = std::string(30005, '\x80');
    m_data.replace(0, 5, "intro");
    // The loop of track First covers bytes 5 to 30004, so these two marks sit on its first and
    // last byte. A loop cut or joined one byte off shows up in the comparison.
    m_data[5] = 'L';
    m_data[30004] = 'Z';
    WriteBytes(m_dir / "bgm.dat", m_data);
    WriteBytes(m_dir / "Veltrano.ini", kCatalogue);
  }

  Result Run(const std::string& args) {
    // args goes to the shell unquoted, so one string can carry several arguments, and '' in it
    // becomes an empty one.
    const std::string command = std::string("'") + VELTRANO_CLI + "' export -C '" + m_dir.Path().string() + "' " +
                                args + " >'" + m_dir / "out" + "' 2>'" + m_dir / "err" + "'";
    const int raw = std::system(command.c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadBytes(m_dir / "out"), ReadBytes(m_dir / "err")};
    // The captured output lies in the catalogue's directory, so it has to go before a test
    // compares the directory's listing.
    std::filesystem::remove(m_dir / "out");
    std::filesystem::remove(m_dir / "err");
    return r;
  }

  // The catalogue line of First gives intro offset 0 and length 5, then loop offset 5 and length
  // 30000; Intro and Loop cut the same ranges.
  [[nodiscard]] std::string Intro() const { return m_data.substr(0, 5); }
  [[nodiscard]] std::string Loop() const { return m_data.substr(5, 30000); }

  TempDir m_dir;
  std::string m_data;
};

TEST_F(CliExportTest, WritesWhatTheSaveButtonWrites) {
  struct Case {
    const char* args;
    const char* out;
    std::vector<std::pair<std::string, std::string>> files; // name, audio bytes
  };
  // Without options the track gets one loop and a 3 second fade: 3 * 8000 frames of one byte are
  // 24000 bytes. That is short of the loop's 30000, so the closing 'Z' is not in the fade.
  const std::string fade3s = Loop().substr(0, 24000);
  // Track Second has no intro and a loop of 7 bytes at offset 100. Split therefore gives part 1
  // alone, and the loop is written once in spite of --loops 5.
  const std::string second = m_data.substr(100, 7);
  const Case cases[] = {
      {"0 0", "0101.wav\n", {{"0101.wav", Intro() + Loop() + fade3s}}},
      {"0 0 --loops 3 --fade 0 -o sub/take.one.wav",
       "sub/take.one.wav\n",
       {{"sub/take.one.wav", Intro() + Loop() + Loop() + Loop()}}},
      {"0 1 --split --loops 5 --fade 5", "01021.wav\n", {{"01021.wav", second}}},
      {"0 0 --split -o sub/x", "sub/x0.wav\nsub/x1.wav\n", {{"sub/x0.wav", Intro()}, {"sub/x1.wav", Loop()}}},
  };
  const PcmFormat format = WaveFormatOf(1, 8000, 8);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // The directory is made anew for each case because the export does not create it.
    std::filesystem::create_directory(m_dir.Path() / "sub");
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    for (const auto& [name, data] : c.files) {
      EXPECT_EQ(ReadBytes(m_dir / name), ExpectedWave(format, data)) << name;
      EXPECT_EQ(AudioToolComplaints(m_dir / name), "");
      std::filesystem::remove(m_dir / name);
    }
    // remove throws on a directory that still holds something, so a stray file in sub fails the
    // test as well.
    std::filesystem::remove(m_dir.Path() / "sub");
    EXPECT_EQ(m_dir.Files(), (std::vector<std::string>{"Veltrano.ini", "bgm.dat"}));
  }
}

TEST_F(CliExportTest, AllWritesEveryTrackAndCountsTheFailures) {
  struct Case {
    const char* args;
    int status;
    const char* out;
    const char* err;
    std::vector<std::string> files;
  };
  // The counts are of tracks, not files: with --split, First gives two files and Second one, yet
  // the summary says 2 of 2. One failed track is enough for exit status 1, though the others are
  // kept.
  const Case cases[] = {
      {"--all -o all",
       1,
       "2 of 3 tracks exported, 1 failed\n",
       "veltrano-cli: all/0201: 打开文件gone.dat失败\n",
       {"all/0101.wav", "all/0102.wav"}},
      {"--all 0 -o all/ --split",
       0,
       "2 of 2 tracks exported, 0 failed\n",
       "",
       {"all/01010.wav", "all/01011.wav", "all/01021.wav"}},
      {"--all 1 -o nowhere",
       1,
       "0 of 1 tracks exported, 1 failed\n",
       "veltrano-cli: nowhere/0201: 打开文件gone.dat失败\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::filesystem::create_directory(m_dir.Path() / "all");
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    std::vector<std::string> files = c.files;
    files.insert(files.end(), {"Veltrano.ini", "bgm.dat"});
    // Byte order puts "Veltrano.ini" before "all/", and the listing is compared in that order.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(m_dir.Files(), files);
    std::filesystem::remove_all(m_dir.Path() / "all");
  }
  // The one file of a failed piece names the path it was meant for.
  const Result r = Run("0 0 -o nowhere/x");
  // Status 1 means the export failed; a command line that is refused gives 2, as the next test
  // expects.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "veltrano-cli: nowhere/x: mmioOpen(create)失败): No such file or directory\n");
}

TEST_F(CliExportTest, BadUsageWritesNothing) {
  // Albums and tracks count from 0, so with two of each the index 2 is the first one out of range.
  // Likewise 0 and 6 loops, and fades of -1 and 6, lie just outside what is taken; 5 of either is
  // accepted in the first test.
  const char* const cases[] = {
      "",          "0",           "0 0 0",         "--all 0 1",     "2 0",          "0 2",           "--all 2",
      "x 0",       "-1 0",        "0 0 --loops 0", "0 0 --loops 6", "0 0 --fade 6", "0 0 --fade -1", "0 0 --loops",
      "0 0 -o ''", "0 0 --bogus",
  };
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
    EXPECT_EQ(m_dir.Files(), (std::vector<std::string>{"Veltrano.ini", "bgm.dat"}));
  }
}

} // namespace
