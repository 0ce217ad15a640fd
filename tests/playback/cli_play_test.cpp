// veltrano-cli play end to end: a catalogue and a data file in a temporary
// directory, ALSA's default pointed at a capture file.

#include "platform/audio/server_module.h"

#include "tests/support/alsa_capture.h"
#include "tests/support/alsa_config_scope.h"
#include "tests/support/pattern.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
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

// What one run of the command left behind. The errors hold everything written to stderr, status
// lines included, and streamed stays empty unless a fifo was given.
struct Result {
  // Stays -1 when the command could not be started, which no expected status equals.
  int status = -1;
  std::string errors;
  std::string streamed;
  bool restored = true; // the terminal's modes as they were before
};

// Once `waitFor` shows on stderr: `keys` typed on the terminal, then
// `signal` sent (when not 0).
struct Step {
  std::string waitFor;
  std::string keys;
  int signal = 0;
};

// A variable without '=' gives its whole text, because substr takes npos as "up to the end".
std::string NameOf(const std::string& variable) { return variable.substr(0, variable.find('=')); }

// This environment without the variables that choose the language, and
// with `locale` in their place; other variables in `locale` replace those of
// the same name.
std::vector<std::string> Environment(const std::vector<std::string>& locale) {
  std::vector<std::string> variables;
  // The environment is an array of "NAME=value" pointers that ends in a null pointer.
  for (char** at = environ; *at; ++at) {
    const std::string variable = *at;
    const std::string name = NameOf(variable);
    const bool replaced = std::any_of(locale.begin(), locale.end(),
                                      [&name](const std::string& given) { return NameOf(given) == name; });
    // The four language variables go even when `locale` is empty, so that a run with no locale
    // given does not pick up the language of whoever runs the tests.
    if (name != "LANGUAGE" && name != "LC_ALL" && name != "LC_MESSAGES" && name != "LANG" && !replaced)
      variables.push_back(variable);
  }
  // Same-named variables were left out above, so the given ones are not shadowed by an earlier
  // entry.
  variables.insert(variables.end(), locale.begin(), locale.end());
  return variables;
}

// Runs veltrano-cli with stderr on a pipe, and with a terminal of its own
// on stdin when `terminal`. With a fifo, what the command plays into it is
// read as it comes. The steps are taken in order as stderr shows them. The
// locale is C unless `locale` sets other variables.
Result RunCli(const std::vector<std::string>& args, const std::string& fifo = "", std::vector<Step> steps = {},
              bool terminal = false, const std::vector<std::string>& locale = {"LANG=C"}) {
  // The command writes its stderr into the second descriptor and this process reads it from the
  // first.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0)
    return {};
  int master = -1;
  termios before{};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (terminal) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test program
    // itself.
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
      return {};
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, ::ptsname(master), O_RDWR, 0);
    // The modes are read before the command starts, since it may change them as soon as it runs.
    // They are compared with those found after it has ended.
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ::tcgetattr(slave, &before);
    ::close(slave);
  }
  // The actions run in the child in the order they are added here, after the fork and before the
  // program is loaded.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The first word is the program's own path by convention and the second is the command word, so
  // callers pass only what follows "play".
  std::vector<std::string> all{VELTRANO_CLI, "play"};
  all.insert(all.end(), args.begin(), args.end());
  // These pointers lead into the strings of `all`, which must not grow or be destroyed before the
  // spawn. The envp array below depends on `variables` in the same way.
  std::vector<char*> argv;
  for (auto& arg : all)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = Environment(locale);
  std::vector<char*> envp;
  for (auto& variable : variables)
    envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, VELTRANO_CLI, &actions, nullptr, argv.data(), envp.data());
  // The spawn is done with the actions. Closing this process's write end next leaves the command's
  // side as the only writer; otherwise the read loop below would not see the end of stderr.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  Result result;
  // posix_spawn returns the error number itself and does not report through errno. The result goes
  // back with its status still -1.
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return result;
  }
  // poll skips a negative descriptor, so without a fifo only stderr is watched. Opening the fifo
  // for reading with O_NONBLOCK returns at once though nobody writes yet, and it has to come
  // before the write end below, whose non-blocking open fails while there is no reader.
  pollfd fds[2] = {{pipeFds[0], POLLIN, 0},
                   {fifo.empty() ? -1 : ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK), POLLIN, 0}};
  // Held open so that the fifo never ends between two opens of the PCM,
  // and the next open finds a reader.
  const int keepOpen = fifo.empty() ? -1 : ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  // The next step to take, and the place in the stderr text from which its words are looked for.
  std::size_t step = 0;
  std::size_t searchFrom = 0;
  char chunk[65536];
  // The end of stderr ends the loop, whatever the fifo does, because the write end held open here
  // keeps the fifo from ending by itself.
  while (fds[0].fd >= 0) {
    if (::poll(fds, 2, -1) < 0)
      break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data also sets revents; the read then returns 0 and the descriptor is
      // closed below.
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      // EAGAIN means that nothing is there yet and leaves the descriptor open. End of file or
      // another error closes it, and -1 takes it out of the next poll.
      if (got <= 0 && !(got < 0 && errno == EAGAIN)) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      } else if (got > 0) {
        (i == 0 ? result.errors : result.streamed).append(chunk, static_cast<std::size_t>(got));
      }
    }
    // One chunk may satisfy several steps, hence a loop. The search runs over the text gathered so
    // far, so words split between two reads are still found.
    while (step < steps.size()) {
      const std::size_t at = result.errors.find(steps[step].waitFor, searchFrom);
      if (at == std::string::npos)
        break;
      // The next search starts behind this match. Two steps that wait for the same words therefore
      // need them to appear twice.
      searchFrom = at + steps[step].waitFor.size();
      if (!steps[step].keys.empty() && ::write(master, steps[step].keys.data(), steps[step].keys.size()) < 0)
        ADD_FAILURE() << "the keys were not typed";
      if (steps[step].signal != 0)
        ::kill(pid, steps[step].signal);
      ++step;
    }
  }
  // The command has closed stderr: take what is left in the fifo.
  for (ssize_t got; fds[1].fd >= 0 && (got = ::read(fds[1].fd, chunk, sizeof chunk)) > 0;)
    result.streamed.append(chunk, static_cast<std::size_t>(got));
  if (fds[1].fd >= 0)
    ::close(fds[1].fd);
  if (keepOpen >= 0)
    ::close(keepOpen);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A command killed by a signal gets 128 plus its number, as a shell reports it: SIGINT, 2, gives
  // 130 and SIGTERM, 15, gives 143. A command that catches the signal and exits with that number
  // gives the same status.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The modes are looked up while the master is still open, because the terminal goes away with
  // it.
  if (terminal) {
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios after{};
    ::tcgetattr(slave, &after);
    // Reading single keys takes changes to the local modes, such as echo and line input, and to
    // VMIN, so these are what is compared.
    result.restored = after.c_lflag == before.c_lflag && after.c_cc[VMIN] == before.c_cc[VMIN];
    ::close(slave);
    ::close(master);
  }
  return result;
}

class CliPlay : public testing::Test {
protected:
  // Writes a data file with the intro directly followed by the loop, and a catalogue of one album
  // with three tracks. The two streams are flushed when they go out of scope at the end, before a
  // test body starts the command.
  void SetUp() override {
    // The catalogue sits next to the capture file, inside the capture's own directory.
    m_dir = std::filesystem::path(m_capture.Path()).parent_path() / "catalogue";
    std::filesystem::create_directories(m_dir);
    std::ofstream data(m_dir / "bgm.dat", std::ios::binary);
    data.write(m_intro.data(), static_cast<std::streamsize>(m_intro.size()));
    data.write(m_loop.data(), static_cast<std::streamsize>(m_loop.size()));
    std::ofstream ini(m_dir / "Veltrano.ini", std::ios::binary);
    // After the title come the intro's offset and length, then the loop's offset and length, in
    // bytes. "Loop only" has an intro of length 0. "Lost" has a file name before its four numbers,
    // and no such file is written.
    ini << "[Songs]\nPATH=bgm.dat\nSAMPLE=22050\nCHANNEL=2\nBIT=16\n"
        << "BGM=Intro at 0, 0, " << m_intro.size() << ", " << m_intro.size() << ", " << m_loop.size() << "\n"
        << "BGM=Loop only, 0, 0, " << m_intro.size() << ", " << m_loop.size() << "\n"
        << "BGM=Lost, gone.dat, 4, 4, 8, 8\n";
  }

  // Both tracks have their intro at offset 0, which the player never queues.
  std::vector<char> Expected(bool intro, std::uint32_t passes) const {
    // The bytes a run should play: the intro when asked for, then the loop `passes` times. With 0
    // passes and no intro the result is empty.
    std::vector<char> all;
    if (intro)
      all = m_intro;
    for (std::uint32_t i = 0; i < passes; ++i)
      all.insert(all.end(), m_loop.begin(), m_loop.end());
    return all;
  }

  CAlsaCapture m_capture;
  std::filesystem::path m_dir;
  // A frame of 16-bit stereo is 4 bytes, so both sizes are whole frames. The loop's 2205 frames
  // last a tenth of a second at 22050 Hz, which keeps the runs short. The differing second
  // arguments are there to tell intro from loop.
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
  // Speed changes the rate the device is opened with: 22050 at 50 % is 11025 and at 200 % is
  // 44100. The options may stand before or after the two indexes.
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
    // The bytes are the same at whatever speed, since the samples are not resampled. Comparing the
    // whole capture also shows a missing or an extra pass.
    EXPECT_EQ(got.bytes, Expected(false, c.passes)) << c.name;
  }
}

TEST_F(CliPlay, IntroAtANonZeroOffsetPlaysFirst) {
  // A track whose intro does not start the file: intro once, then the loop.
  std::ofstream ini(m_dir / "Veltrano.ini", std::ios::binary | std::ios::trunc);
  // The intro begins one frame into the file and is shortened by the same 4 bytes, so that it
  // still ends where the loop starts.
  ini << "[Songs]\nPATH=bgm.dat\nSAMPLE=22050\nCHANNEL=2\nBIT=16\n"
      << "BGM=Lead-in, 4, " << m_intro.size() - 4 << ", " << m_intro.size() << ", " << m_loop.size() << "\n";
  // The command runs while this stream is still in scope, so the catalogue has to be closed, and
  // so written out, by hand.
  ini.close();
  const Result result = RunCli({"-C", m_dir.string(), "0", "0", "--loops", "2"});
  EXPECT_EQ(result.status, 0) << result.errors;
  // The first frame belongs to no part of the track and must not be heard.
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
  // ALSA's file type writes what is played into the fifo and passes it on to the null device, so
  // no sound card is needed.
  CAlsaConfigScope toFifo("pcm.!default { type file slave.pcm { type null } file \"" + fifo + "\" format \"raw\" }\n");
  // Without --loops the loop is endless, and its status shows "loop 1" with no "of". The signal
  // goes out once that text is on stderr.
  const Result result = RunCli({"-C", m_dir.string(), "0", "0"}, fifo, {{"| loop 1 |", "", SIGINT}});
  EXPECT_EQ(result.status, 130) << result.errors;
  EXPECT_NE(result.errors.find("stopped"), std::string::npos) << result.errors;
  const std::vector<char> got(result.streamed.begin(), result.streamed.end());
  // One pass more than fits into what was heard makes `whole` the longer one: 20000 bytes of a
  // loop of 8820 give 2 + 1 passes, 26460 bytes.
  const std::vector<char> whole = Expected(false, static_cast<std::uint32_t>(got.size() / m_loop.size() + 1));
  // The stop can fall anywhere within a pass, so what was heard has to be a beginning of the
  // endless stream and need not end on a pass.
  EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
}

TEST_F(CliPlay, FailuresNameTheirCause) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Status 1 stands for a track that could not be played, 2 for a command line or an index that
  // was refused. The index "-1" is taken for an option and so reported as an unknown one.
  const Case cases[] = {
      {"missing data file", {"0", "2"}, 1, "打开文件bgm.dat\\gone.dat失败"},
      {"no such album", {"1", "0"}, 2, "no such album: 1"},
      {"no such track", {"0", "3"}, 2, "no such track: 3"},
      {"speed off the steps", {"0", "0", "--speed", "110"}, 2, "bad speed"},
      {"speed too high", {"0", "0", "--speed", "225"}, 2, "bad speed"},
      {"negative index", {"-1", "0"}, 2, "unknown option: -1"},
      {"loop count without value", {"0", "0", "--loops"}, 2, "missing value after --loops"},
      {"no index", {}, 2, "needs ALBUM"},
      {"three indexes", {"0", "0", "0"}, 2, "too many indexes"},
      {"unknown mode", {"0", "--mode", "shuffle"}, 2, "bad mode"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-C", m_dir.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result result = RunCli(args);
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.errors;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << c.name << "\n" << result.errors;
  }
}

TEST_F(CliPlay, FailuresSpeakTheLanguageTheLocaleChooses) {
  // A directory without a catalogue makes the command fail earlier than the missing data file
  // does, so both messages are covered.
  const std::string empty = (m_dir / "empty").string();
  std::filesystem::create_directories(empty);
  const std::string missingFile = "veltrano-cli: 打开文件bgm.dat\\gone.dat失败\n";
  const std::string missingCatalogue = "veltrano-cli: 打开Veltrano.ini失败\n";
  struct Case {
    std::vector<std::string> locale;
    std::string dir;
    std::string line; // the whole line, byte for byte
  };
  // In the C locale and with no language variable at all, the messages are the Chinese ones. The
  // last case reaches English through the second entry of LANGUAGE, "de:en".
  const Case cases[] = {
      {{"LANG=en_US.UTF-8"}, m_dir.string(), "veltrano-cli: Cannot open the file bgm.dat\\gone.dat\n"},
      {{"LANG=en_US.UTF-8"}, empty, "veltrano-cli: Cannot open Veltrano.ini\n"},
      {{"LANG=zh_CN.UTF-8"}, m_dir.string(), missingFile},
      {{"LANG=zh_CN.UTF-8"}, empty, missingCatalogue},
      {{"LANG=C"}, m_dir.string(), missingFile},
      {{"LANG=C"}, empty, missingCatalogue},
      {{}, m_dir.string(), missingFile},
      // The messages locale outweighs LANG, and C outweighs LANGUAGE.
      {{"LANG=en_US.UTF-8", "LC_MESSAGES=zh_CN.UTF-8"}, m_dir.string(), missingFile},
      {{"LANG=en_US.UTF-8", "LC_ALL=C", "LANGUAGE=en"}, m_dir.string(), missingFile},
      {{"LANG=de_DE.UTF-8", "LANGUAGE=de:en"}, empty, "veltrano-cli: Cannot open Veltrano.ini\n"},
  };
  for (const Case& c : cases) {
    const std::string locale = testing::PrintToString(c.locale);
    const Result result = RunCli({"-C", c.dir, "0", "2"}, "", {}, false, c.locale);
    EXPECT_EQ(result.status, 1) << locale << "\n" << result.errors;
    // After the status lines, if any, on a line of its own.
    const std::size_t at = result.errors.find("veltrano-cli: ");
    // This has to end the test, because substr with npos below would throw.
    ASSERT_NE(at, std::string::npos) << locale << "\n" << result.errors;
    EXPECT_TRUE(at == 0 || result.errors[at - 1] == '\n') << locale << "\n" << result.errors;
    // Taking the text up to its end also shows that nothing follows the message.
    EXPECT_EQ(result.errors.substr(at), c.line) << locale;
  }
}

TEST_F(CliPlay, NoSoundDeviceIsAFailure) {
  // The test counts on there being no card 31. The failure must name both the message and the ALSA
  // call that failed.
  CAlsaConfigScope noCard("pcm.!default { type hw card 31 device 0 }\n");
  const Result result = RunCli({"-C", m_dir.string(), "0", "0"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("打开设备失败"), std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find("snd_pcm_open"), std::string::npos) << result.errors;
}

// The PipeWire and PulseAudio outputs are a module of their own, found
// first in LD_LIBRARY_PATH: one that cannot be loaded fails an output named
// explicitly, naming the output and the module's file, and leaves auto to
// ALSA, saying why.
TEST_F(CliPlay, AServerModuleThatCannotServeIsNamed) {
  // Each case puts its own file here under the module's name, and LD_LIBRARY_PATH leads the
  // command to it.
  const std::filesystem::path folder = m_dir / "modules";
  std::filesystem::create_directories(folder);
  const std::string module = (folder / SERVER_MODULE_FILE).string();
  struct Case {
    const char* name;
    const char* standIn; // copied in as the module; garbage when null
    const char* output;
    std::string failure;
  };
  // The stale module reports a version one above the program's, and the message has to name both
  // numbers.
  const Case cases[] = {
      {"not a library", nullptr, "pipewire", "veltrano-cli: 打开设备失败: PipeWire: " + module + ": "},
      {"another version", STALE_MODULE, "pulse",
       "veltrano-cli: 打开设备失败: PulseAudio: " + module + ": a module of version " +
           std::to_string(kServerModuleVersion + 1) + ", this program needs version " +
           std::to_string(kServerModuleVersion)},
      {"no entry point", ENTRYLESS_MODULE, "pipewire",
       "veltrano-cli: 打开设备失败: PipeWire: " + module + ": undefined symbol: veltrano_server_outputs"},
  };
  for (const Case& c : cases) {
    // copy_file refuses to replace an existing file, so the one of the case before goes first. In
    // the first round nothing is there, which remove does not treat as an error.
    std::filesystem::remove(module);
    // The garbage is written through a temporary stream, which is closed at the end of its
    // statement, before the command looks for the file.
    if (c.standIn)
      std::filesystem::copy_file(c.standIn, module);
    else
      std::ofstream(module, std::ios::binary) << std::string(4096, 'x');
    // VELTRANO_OUTPUT names the output explicitly, so a module that fails must end the command
    // with 1 and may not fall back to ALSA.
    const Result result = RunCli(
        {"-C", m_dir.string(), "0", "0", "--loops", "1"}, "", {}, false,
        {"LANG=C", "LD_LIBRARY_PATH=" + folder.string(), "VELTRANO_OUTPUT=" + std::string(c.output)});
    EXPECT_EQ(result.status, 1) << c.name << "\n" << result.errors;
    EXPECT_NE(result.errors.find(c.failure), std::string::npos) << c.name << "\n" << result.errors;
  }

  // The module without an entry point is still in the folder from the last case, and the message
  // expected below is that one's. Another order of the cases would change it.
  const Result result = RunCli({"-C", m_dir.string(), "0", "0", "--loops", "2"}, "", {}, false,
                               {"LANG=C", "LD_LIBRARY_PATH=" + folder.string(), "VELTRANO_OUTPUT=auto"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(result.errors.find("veltrano: " + module +
                               ": undefined symbol: veltrano_server_outputs; auto plays "
                               "through ALSA\n"),
            std::string::npos)
      << result.errors;
  // Falling back must not cost sound: both passes arrive in the ALSA capture.
  EXPECT_EQ(m_capture.Read().bytes, Expected(false, 2));
}

TEST_F(CliPlay, PassesAreCountedAsHeardAndOnceEnds) {
  const Result result = RunCli({"-C", m_dir.string(), "0", "1", "--loops", "3"});
  EXPECT_EQ(result.status, 0) << result.errors;
  // Each search goes on from the last match, so the three passes have to appear in this order. A
  // pass that is not found leaves npos here and makes the later ones fail too.
  std::size_t at = 0;
  for (const char* pass : {"| loop 1 of 3 | once", "| loop 2 of 3 | once", "| loop 3 of 3 | once"}) {
    at = result.errors.find(pass, at);
    EXPECT_NE(at, std::string::npos) << pass << "\n" << result.errors;
  }
  EXPECT_EQ(m_capture.Read().bytes, Expected(false, 3));
}

// A fifo for ALSA's default: what every open of the PCM plays, one stream.
class CliPlayStream : public CliPlay {
protected:
  void SetUp() override {
    // The base comes first, as it sets m_dir and creates the directory that the fifo and the new
    // catalogue go into.
    CliPlay::SetUp();
    m_fifo = (m_dir / "stream").string();
    ASSERT_EQ(::mkfifo(m_fifo.c_str(), 0600), 0);
    // The fifo's path is known only now, so the configuration that the member was built with is
    // replaced here.
    m_toFifo.Rewrite("pcm.!default { type file slave.pcm { type null } file \"" + m_fifo + "\" format \"raw\" }\n");
    // Three pieces: one with an intro, two of the loop alone.
    std::ofstream ini(m_dir / "Veltrano.ini", std::ios::binary | std::ios::trunc);
    // The three loops lie one behind the other in the loop data, at 0, 800 and 2000 bytes, with
    // lengths of 800, 1200 and 400. No two pieces share bytes, so the stream tells which one was
    // played.
    ini << "[Songs]\nPATH=bgm.dat\nSAMPLE=22050\nCHANNEL=2\nBIT=16\n"
        << "BGM=First, 4, 400, " << m_intro.size() << ", 800\n"
        << "BGM=Second, 0, 0, " << m_intro.size() + 800 << ", 1200\n"
        << "BGM=Third, 0, 0, " << m_intro.size() + 2000 << ", 400\n";
  }

  // The bytes of one piece, cut from the intro and loop joined as they are in the data file, so
  // the offsets are those of the catalogue. First with 2 passes is 400 + 2 * 800 = 2000 bytes.
  std::vector<char> Piece(std::size_t introAt, std::size_t introLength, std::size_t loopAt, std::size_t loopLength,
                          int passes) const {
    std::vector<char> bytes(m_intro.begin(), m_intro.end());
    bytes.insert(bytes.end(), m_loop.begin(), m_loop.end());
    std::vector<char> all(bytes.begin() + static_cast<std::ptrdiff_t>(introAt),
                          bytes.begin() + static_cast<std::ptrdiff_t>(introAt + introLength));
    for (int i = 0; i < passes; ++i)
      all.insert(all.end(), bytes.begin() + static_cast<std::ptrdiff_t>(loopAt),
                 bytes.begin() + static_cast<std::ptrdiff_t>(loopAt + loopLength));
    return all;
  }

  // These three repeat the numbers that SetUp writes into the catalogue and have to change with
  // them. First with 0 passes is the intro alone.
  std::vector<char> First(int passes) const { return Piece(4, 400, m_intro.size(), 800, passes); }
  std::vector<char> Second(int passes) const { return Piece(0, 0, m_intro.size() + 800, 1200, passes); }
  std::vector<char> Third(int passes) const { return Piece(0, 0, m_intro.size() + 2000, 400, passes); }

  // Only the beginning is compared, since a stopped player may have written more. A stream shorter
  // than the parts does not match.
  static bool StartsWith(const std::string& stream, const std::vector<std::vector<char>>& parts) {
    std::string expected;
    for (const auto& part : parts)
      expected.append(part.begin(), part.end());
    return stream.compare(0, expected.size(), expected) == 0;
  }

  std::string m_fifo;
  // Starts out empty, because the fifo does not exist until SetUp has run.
  CAlsaConfigScope m_toFifo{""};
};

TEST_F(CliPlayStream, OrderPlaysTheAlbumsPiecesOneAfterTheOther) {
  // Starting at the second track makes the order pass the album's end. The signal waits for the
  // first track's loop, so the stream holds Second twice, Third twice and First's intro: 2400 +
  // 800 + 400 bytes. How much of the loop follows is left open.
  const Result result = RunCli({"-C", m_dir.string(), "0", "1", "--mode", "order", "--loops", "2"}, m_fifo,
                               {{"0 Songs / 0 First | loop 1 of 2", "", SIGTERM}});
  EXPECT_EQ(result.status, 143) << result.errors;
  EXPECT_TRUE(StartsWith(result.streamed, {Second(2), Third(2), First(0)})) << "wraps within the album";
}

TEST_F(CliPlayStream, OrderWithAllAlbumsPassesOverAnAlbumWithoutTracks) {
  std::ofstream ini(m_dir / "Veltrano.ini", std::ios::binary | std::ios::trunc);
  const std::string format = "PATH=bgm.dat\nSAMPLE=22050\nCHANNEL=2\nBIT=16\n";
  // Bee has the offset and length of the fixture's Third, which is why Third(1) stands for it
  // below.
  ini << "[A]\n"
      << format << "BGM=Ay, 0, 0, " << m_intro.size() << ", 800\n"
      << "[Empty]\n"
      << format << "[B]\n"
      << format << "BGM=Bee, 0, 0, " << m_intro.size() + 2000 << ", 400\n";
  // Closed by hand, as the command reads the catalogue while the stream is still in scope.
  ini.close();
  // Stopped at the pass of the piece after B, whichever it is, so that a
  // player stuck on A ends too.
  const Result result = RunCli(
      {"-C", m_dir.string(), "0", "0", "--mode", "order", "--all-albums", "--loops", "1"}, m_fifo,
      {{"0 A / 0 Ay | loop 1 of 1", ""}, {"| loop 1 of 1", ""}, {"| loop 1 of 1", "", SIGTERM}});
  EXPECT_EQ(result.status, 143) << result.errors;
  // B keeps its index 2 in the catalogue although the empty album before it is passed over.
  EXPECT_NE(result.errors.find("2 B / 0 Bee | loop 1 of 1"), std::string::npos) << result.errors;
  EXPECT_EQ(result.errors.find("1 Empty"), std::string::npos) << result.errors;
  EXPECT_TRUE(StartsWith(result.streamed, {Piece(0, 0, m_intro.size(), 800, 1), Third(1)})) << "A, then B";
}

// Each case types keys when the status it waits for shows. Waiting for "loop 1" means that the
// intro has been played, so the streams are compared from the intro on.
TEST_F(CliPlayStream, KeysOnATerminalSteerThePlayerAndTheTerminalIsRestored) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int status;
    std::vector<std::vector<char>> heard; // the stream's start
  };
  // The status line begins with the album's index and title, then the track's. The steps wait for
  // these to see that a key led to the right track.
  const std::string first = "0 Songs / 0 First | ";
  const std::string second = "0 Songs / 1 Second | ";
  const std::string third = "0 Songs / 2 Third | ";
  // Steps without a signal end through q or by themselves, with status 0. After m the pass that is
  // running still plays out, 400 + 800 bytes, and the command ends. Stopping and restarting shows
  // "intro" again, so r goes back to the beginning and not to the loop.
  const Case cases[] = {
      {"n, then q", {{first + "loop 1", "n"}, {second + "loop 1", "q"}}, 0, {First(0)}},
      {"p from the first track is the album's last", {{first + "loop 1", "p"}, {third + "loop 1", "q"}}, 0, {First(0)}},
      {"m leaves the endless loop: once, the command ends after the pass",
       {{first + "loop 1 | loop", "m"}},
       0,
       {First(1)}},
      {"space pauses, s stops, r restarts from the intro",
       {{first + "loop 1", " "}, {"paused", "s"}, {first + "stopped", "r"}, {first + "intro", "", SIGINT}},
       130,
       {First(0)}},
      {"+ sets the speed of the next start",
       {{first + "loop 1", "+"}, {"speed 125 %", "n"}, {second + "loop 1", "q"}},
       0,
       {First(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument gives the command a terminal on stdin, which the keys need. No --loops is
    // passed, so a piece would loop without end if no key or signal came.
    const Result result = RunCli({"-C", m_dir.string(), "0"}, m_fifo, c.steps, true);
    EXPECT_EQ(result.status, c.status) << result.errors;
    // This holds for the case ended by SIGINT as well, so the modes must be put back on that way
    // out too.
    EXPECT_TRUE(result.restored);
    EXPECT_TRUE(StartsWith(result.streamed, c.heard));
  }
}

} // namespace
