// veltrano-cli play end to end: a catalogue and a data file in a temporary
// directory, ALSA's default pointed at a capture file.

#include "tests/support/alsa_capture.h"
#include "tests/support/alsa_config_scope.h"
#include "tests/support/pattern.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Result {
  int status = -1;
  std::string errors;
  std::string streamed;
};

// Runs veltrano-cli with stderr on a pipe. With a fifo, what the command
// plays into it is read as it comes, and the command gets SIGINT once
// stopWhen shows on stderr.
Result RunCli(const std::vector<std::string>& args, const std::string& fifo = "", const std::string& stopWhen = "") {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> all{VELTRANO_CLI, "play"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, VELTRANO_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  Result result;
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return result;
  }
  pollfd fds[2] = {{pipeFds[0], POLLIN, 0}, {fifo.empty() ? -1 : ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK), POLLIN, 0}};
  bool stopped = stopWhen.empty();
  char chunk[65536];
  while (fds[0].fd >= 0) {
    if (::poll(fds, 2, -1) < 0)
      break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got <= 0 && !(got < 0 && errno == EAGAIN)) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      } else if (got > 0) {
        (i == 0 ? result.errors : result.streamed).append(chunk, static_cast<std::size_t>(got));
      }
    }
    if (!stopped && result.errors.find(stopWhen) != std::string::npos) {
      stopped = true;
      ::kill(pid, SIGINT);
    }
  }
  // The command has closed stderr: take what is left in the fifo.
  for (ssize_t got; fds[1].fd >= 0 && (got = ::read(fds[1].fd, chunk, sizeof chunk)) > 0;)
    result.streamed.append(chunk, static_cast<std::size_t>(got));
  if (fds[1].fd >= 0)
    ::close(fds[1].fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

class CliPlay : public testing::Test {
protected:
  void SetUp() override {
    m_dir = std::filesystem::path(m_capture.Path()).parent_path() / "catalogue";
    std::filesystem::create_directories(m_dir);
    std::ofstream data(m_dir / "bgm.dat", std::ios::binary);
    data.write(m_intro.data(), static_cast<std::streamsize>(m_intro.size()));
    data.write(m_loop.data(), static_cast<std::streamsize>(m_loop.size()));
    std::ofstream ini(m_dir / "Veltrano.ini", std::ios::binary);
    ini << "[Songs]\nPATH=bgm.dat\nSAMPLE=22050\nCHANNEL=2\nBIT=16\n"
        << "BGM=Intro at 0, 0, " << m_intro.size() << ", " << m_intro.size() << ", " << m_loop.size() << "\n"
        << "BGM=Loop only, 0, 0, " << m_intro.size() << ", " << m_loop.size() << "\n"
        << "BGM=Lost, gone.dat, 4, 4, 8, 8\n";
  }

  // Both tracks have their intro at offset 0, which the player never queues.
  std::vector<char> Expected(bool intro, std::uint32_t passes) const {
    std::vector<char> all;
    if (intro)
      all = m_intro;
    for (std::uint32_t i = 0; i < passes; ++i)
      all.insert(all.end(), m_loop.begin(), m_loop.end());
    return all;
  }

  CAlsaCapture m_capture;
  std::filesystem::path m_dir;
  std::vector<char> m_intro = Pattern(4 * 1500, 1);
  std::vector<char> m_loop = Pattern(4 * 2205, 2);
};

TEST_F(CliPlay, PlaysTheLoopItsCountAtTheChosenSpeed) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::uint32_t rate;
    std::uint32_t passes;
  };
  const Case cases[] = {
      {"three passes", {"0", "0", "--loops", "3"}, 22050, 3},
      {"count 0 plays once", {"0", "1", "--loops", "0"}, 22050, 1},
      {"half speed", {"0", "0", "--loops", "2", "--speed", "50"}, 11025, 2},
      {"double speed", {"--speed", "200", "0", "1", "--loops", "1"}, 44100, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-C", m_dir.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result result = RunCli(args);
    EXPECT_EQ(result.status, 0) << c.name << "\n" << result.errors;
    EXPECT_NE(result.errors.find("Songs / "), std::string::npos) << c.name;
    const CAlsaCapture::Capture got = m_capture.Read();
    EXPECT_EQ(got.rate, c.rate) << c.name;
    EXPECT_EQ(got.channels, 2) << c.name;
    EXPECT_EQ(got.bytes, Expected(false, c.passes)) << c.name;
  }
}

TEST_F(CliPlay, IntroAtANonZeroOffsetPlaysFirst) {
  // A track whose intro does not start the file: intro once, then the loop.
  std::ofstream ini(m_dir / "Veltrano.ini", std::ios::binary | std::ios::trunc);
  ini << "[Songs]\nPATH=bgm.dat\nSAMPLE=22050\nCHANNEL=2\nBIT=16\n"
      << "BGM=Lead-in, 4, " << m_intro.size() - 4 << ", " << m_intro.size() << ", " << m_loop.size() << "\n";
  ini.close();
  const Result result = RunCli({"-C", m_dir.string(), "0", "0", "--loops", "2"});
  EXPECT_EQ(result.status, 0) << result.errors;
  std::vector<char> expected(m_intro.begin() + 4, m_intro.end());
  for (int i = 0; i < 2; ++i)
    expected.insert(expected.end(), m_loop.begin(), m_loop.end());
  EXPECT_EQ(m_capture.Read().bytes, expected);
}

TEST_F(CliPlay, InterruptStopsAnEndlessLoop) {
  // The capture is a fifo that this test reads: the player can run no
  // further ahead than the pipe holds, so what it plays stays bounded.
  const std::string fifo = (m_dir / "stream").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  CAlsaConfigScope toFifo("pcm.!default { type file slave.pcm { type null } file \"" + fifo + "\" format \"raw\" }\n");
  const Result result = RunCli({"-C", m_dir.string(), "0", "0"}, fifo, "loop pass 1 (endless)");
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(result.errors.find("stopped"), std::string::npos) << result.errors;
  const std::vector<char> got(result.streamed.begin(), result.streamed.end());
  const std::vector<char> whole = Expected(false, static_cast<std::uint32_t>(got.size() / m_loop.size() + 1));
  EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
}

TEST_F(CliPlay, FailuresNameTheirCause) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"missing data file", {"0", "2"}, 1, "打开文件bgm.dat\\gone.dat失败"},
      {"no such album", {"1", "0"}, 2, "no such album: 1"},
      {"no such track", {"0", "3"}, 2, "no such track: 3"},
      {"speed off the steps", {"0", "0", "--speed", "110"}, 2, "bad speed"},
      {"speed too high", {"0", "0", "--speed", "225"}, 2, "bad speed"},
      {"negative index", {"-1", "0"}, 2, "unknown option: -1"},
      {"loop count without value", {"0", "0", "--loops"}, 2, "missing value after --loops"},
      {"one index", {"0"}, 2, "needs ALBUM and TRACK"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-C", m_dir.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result result = RunCli(args);
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.errors;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << c.name << "\n" << result.errors;
  }
}

TEST_F(CliPlay, NoSoundDeviceIsAFailure) {
  CAlsaConfigScope noCard("pcm.!default { type hw card 31 device 0 }\n");
  const Result result = RunCli({"-C", m_dir.string(), "0", "0"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("打开设备失败"), std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find("snd_pcm_open"), std::string::npos) << result.errors;
}

} // namespace
