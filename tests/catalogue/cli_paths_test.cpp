// PATHs as users give them to every command of veltrano-cli: one that is
// missing or cannot be read is named while the rest is done (status 1);
// names are taken as the system has them (a '\' is no separator, a leading
// '-' no option when the file is there); a FIFO or a device named as a
// playlist is refused at once, never waited on; an empty playlist is named.

#include "tests/support/alsa_capture.h"
#include "tests/support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using audiofix::ReadBytes;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class CliPathsTest : public testing::Test {
protected:
  void SetUp() override {
    std::string dir = (fs::temp_directory_path() / "veltrano-cli-paths-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    m_dir = dir;
    audiofix::MakeWave(m_dir / "base.wav", 8000, 1, 16, 0.05);
    fs::copy_file(m_dir / "base.wav", m_dir / "-dash.wav");
    fs::copy_file(m_dir / "base.wav", m_dir / "a\\b.wav");
    fs::copy_file(m_dir / "base.wav", m_dir / "music\\one.wav");
    fs::create_directory(m_dir / "quiet");
    Write("slashes.m3u", "music\\one.wav\n");
    Write("empty.m3u", "#EXTM3U\n\n");
    Write("quiet.m3u", "quiet\n");
    Write("big.m3u", std::string((1 << 20) + 1, '#'));
    ASSERT_EQ(::mkfifo((m_dir / "fifo.m3u").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", m_dir / "zero.m3u");
    fs::create_symlink("fifo.m3u", m_dir / "link.m3u");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(m_dir / name, std::ios::binary) << text;
  }

  // Runs veltrano-cli in the folder under the C locale; a command that
  // waits on a FIFO is ended after a while instead of holding the test.
  Result Run(const std::string& args) const {
    const std::string command = "cd '" + m_dir.string() +
                                "' && env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C timeout 60 '" + VELTRANO_CLI +
                                "' " + args + " </dev/null >out 2>err";
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const std::vector<char> out = ReadBytes(m_dir / "out");
    const std::vector<char> err = ReadBytes(m_dir / "err");
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
  }

  fs::path m_dir;
};

constexpr const char* kBaseListed = "    source \"base.wav\"\n";

TEST_F(CliPathsTest, AMissingPathIsNamedAndTheRestIsDone) {
  CAlsaCapture capture;
  const std::string missing = "veltrano-cli: 打开文件missing.ogg失败\n";
  struct Case {
    const char* args;
    int status;
    std::string out; // found in stdout
    std::string err; // the whole of stderr, unless empty
  };
  const Case cases[] = {
      {"list base.wav missing.ogg", 1, kBaseListed, missing},
      {"list missing.ogg base.wav --json", 1, "\"error\":\"打开文件missing.ogg失败\"", missing},
      {"check base.wav missing.ogg", 1, "missing.ogg: missing-file: 打开文件missing.ogg失败\n", ""},
      {"export base.wav missing.ogg -o piece", 1, "piece.wav\n", missing},
      {"export missing.ogg", 1, "", missing},
      {"play base.wav missing.ogg --mode once", 1, "", ""},
      {"play missing.ogg", 1, "", missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_NE((r.out + r.err).find("missing.ogg"), std::string::npos) << r.err;
  }
  // What play took was played whole.
  EXPECT_EQ(capture.Read().bytes, audiofix::WaveData(m_dir / "base.wav"));
  EXPECT_TRUE(fs::exists(m_dir / "piece.wav"));
}

// A name is the file it names: a '\' is part of it, and a leading '-' makes
// no option of a file that is there, in every command; "--" ends the
// options all the same.
TEST_F(CliPathsTest, NamesAreTakenAsTheSystemHasThem) {
  CAlsaCapture capture;
  struct Case {
    const char* args;
    std::string out;
  };
  const Case cases[] = {
      {"list a\\\\b.wav", "    source \"a\\b.wav\"\n"}, {"list slashes.m3u", "    source \"music\\one.wav\"\n"},
      {"list -dash.wav", "    source \"-dash.wav\"\n"}, {"list --json -- -dash.wav", "{\"path\":\"-dash.wav\""},
      {"check -dash.wav --json", "\"tracks\":1"},       {"-C . check -dash.wav", ""},
      {"export -dash.wav -o dash", "dash.wav\n"},       {"play -dash.wav --mode once", ""},
      {"play --mode once -- a\\\\b.wav", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Usage"), std::string::npos) << r.err;
    if (std::string(c.args).starts_with("play")) {
      EXPECT_EQ(capture.Read().bytes, audiofix::WaveData(m_dir / "base.wav"));
    }
  }
}

// Playlists that cannot be read, or name nothing to play, are named at once
// and nothing waits on them.
TEST_F(CliPathsTest, BadAndEmptyPlaylistsAreNamed) {
  struct Case {
    const char* playlist;
    std::string message;
    const char* checkKind;
  };
  const Case cases[] = {
      {"fifo.m3u", "打开文件fifo.m3u失败", "missing-file"},
      {"link.m3u", "打开文件link.m3u失败", "missing-file"},
      {"zero.m3u", "打开文件zero.m3u失败", "missing-file"},
      {"big.m3u", "播放列表big.m3u大于1 MiB", "playlist-too-large"},
      {"empty.m3u", "播放列表empty.m3u中没有音频文件", "no-audio"},
      {"quiet.m3u", "文件夹quiet中没有音频文件", "no-audio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playlist);
    const std::string told = "veltrano-cli: " + c.message + "\n";
    for (const char* command : {"list", "play", "export"}) {
      const Result r = Run(std::string(command) + " " + c.playlist);
      EXPECT_EQ(r.status, 1) << command;
      EXPECT_EQ(r.err, told) << command;
    }
    const Result listed = Run(std::string("list base.wav ") + c.playlist);
    EXPECT_EQ(listed.status, 1);
    EXPECT_NE(listed.out.find(kBaseListed), std::string::npos) << listed.out;
    const Result checked = Run(std::string("check ") + c.playlist);
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out, c.playlist == std::string("quiet.m3u")
                               ? "quiet: no-audio: " + c.message + "\n"
                               : std::string(c.playlist) + ": " + c.checkKind + ": " + c.message + "\n");
  }
}

} // namespace
