#include "tests/support/pulse_server.h"

#include "tests/support/ahead_of_load.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kUnset = "\x01";
constexpr auto kAnswerBound = 15s;
constexpr auto kExitBound = 5s;

// Waits for a child within the bound, then kills it; its exit status, or -1.
int Reap(pid_t pid, std::chrono::milliseconds bound) {
  if (pid <= 0)
    return -1;
  const auto until = Clock::now() + bound;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0)
      return -1;
    if (Clock::now() >= until)
      break;
    std::this_thread::sleep_for(5ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

void Terminate(pid_t pid) {
  if (pid <= 0)
    return;
  ::kill(pid, SIGTERM);
  Reap(pid, kExitBound);
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  const std::string paths = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= paths.size();) {
    const std::size_t end = std::min(paths.find(':', at), paths.size());
    if (::access((paths.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0)
      return true;
    at = end + 1;
  }
  return false;
}

} // namespace

CPulseServer::CPulseServer(Kind kind, std::uint32_t rate) : m_kind(kind), m_rate(rate) {
  const std::vector<const char*> programs = kind == Kind::PulseAudio
                                                ? std::vector<const char*>{"pulseaudio", "pactl", "parec", "paplay"}
                                                : std::vector<const char*>{
                                                      "pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon",
                                                      "pactl",    "parec",       "paplay"};
  for (const char* program : programs) {
    if (!OnPath(program)) {
      m_failure = std::string("no ") + program + " installed";
      return;
    }
  }
  std::string pattern = (fs::temp_directory_path() / "veltrano-server-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    m_failure = "no temporary directory";
    return;
  }
  m_dir = pattern;
  ::chmod(m_dir.c_str(), 0700);
  fs::create_directories(m_dir + "/home");
  const std::vector<std::pair<const char*, std::string>> env{
      {"XDG_RUNTIME_DIR", m_dir},
      {"HOME", m_dir + "/home"},
      {"PULSE_RUNTIME_PATH", m_dir + "/pulse"},
      {"PULSE_SERVER", "unix:" + m_dir + "/pulse/native"},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir + "/bus"},
  };
  for (const auto& [name, value] : env) {
    const char* previous = std::getenv(name);
    m_savedEnv.emplace_back(name, previous ? previous : kUnset);
    ::setenv(name, value.c_str(), 1);
  }
  if (kind == Kind::PipeWire && !StartBus())
    return;
  Start();
}

CPulseServer::~CPulseServer() {
  StopRecording();
  Stop();
  Terminate(m_bus);
  for (const auto& [name, value] : m_savedEnv) {
    if (value == kUnset)
      ::unsetenv(name.c_str());
    else
      ::setenv(name.c_str(), value.c_str(), 1);
  }
  if (!m_dir.empty()) {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }
}

pid_t CPulseServer::Spawn(const std::vector<std::string>& argv, const std::string& log) {
  const pid_t pid = ::fork();
  if (pid != 0)
    return pid;
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  std::vector<char*> args;
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

// A short command of the server's tools; true when it succeeds in time.
bool CPulseServer::Run(const std::vector<std::string>& argv) {
  return Reap(Spawn(argv, m_dir + "/tools.log"), kExitBound) == 0;
}

// PipeWire's session manager needs a session bus; the test brings its own.
bool CPulseServer::StartBus() {
  const std::string socket = m_dir + "/bus";
  m_bus = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket},
                m_dir + "/bus.log");
  const auto until = Clock::now() + kAnswerBound;
  while (!fs::exists(socket) && Clock::now() < until)
    std::this_thread::sleep_for(10ms);
  if (fs::exists(socket))
    return true;
  m_failure = "the session bus did not start";
  Terminate(m_bus);
  m_bus = -1;
  return false;
}

bool CPulseServer::Answers() {
  const auto until = Clock::now() + kAnswerBound;
  while (Clock::now() < until) {
    if (Run({"pactl", "info"}))
      return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool CPulseServer::Start() {
  if (Running())
    return true;
  const std::string rate = std::to_string(m_rate);
  const std::string sink = "module-null-sink sink_name=rec format=s16le rate=" + rate + " channels=2";
  if (m_kind == Kind::PulseAudio) {
    m_pids.push_back(Spawn(
        AheadOfLoad({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--realtime=no", "--high-priority=no",
                     "--system=false", "--load=" + sink, "--load=module-native-protocol-unix", "--log-target=stderr"}),
        m_dir + "/server.log"));
  } else {
    m_pids.push_back(Spawn({"pipewire"}, m_dir + "/pipewire.log"));
    m_pids.push_back(Spawn({"wireplumber"}, m_dir + "/wireplumber.log"));
    m_pids.push_back(Spawn({"pipewire-pulse"}, m_dir + "/pipewire-pulse.log"));
  }
  bool ready = Answers();
  if (ready && m_kind == Kind::PipeWire)
    ready = Run(
        {"pactl", "load-module", "module-null-sink", "sink_name=rec", "format=s16le", "rate=" + rate, "channels=2"});
  if (ready)
    ready = Run({"pactl", "set-default-sink", "rec"});
  if (ready)
    return true;
  m_failure = "the sound server did not answer (see " + m_dir + ")";
  Stop();
  return false;
}

// The last started goes first: pipewire-pulse, WirePlumber, PipeWire.
void CPulseServer::Stop() {
  for (auto pid = m_pids.rbegin(); pid != m_pids.rend(); ++pid)
    Terminate(*pid);
  m_pids.clear();
}

// Waits until the recorder's stream exists, so that nothing played after
// this returns is missed.
bool CPulseServer::StartRecording() {
  if (!Running())
    return false;
  StopRecording();
  const std::string file = m_dir + "/recording.raw";
  std::error_code ignored;
  fs::remove(file, ignored);
  m_recorder = Spawn(AheadOfLoad({"sh", "-c",
                                  "exec parec -d rec.monitor --format=s16le --rate=" + std::to_string(m_rate) +
                                      " --channels=2 --raw --latency-msec=20 > '" + file + "'"}),
                     m_dir + "/parec.log");
  const auto until = Clock::now() + kAnswerBound;
  while (Clock::now() < until) {
    const pid_t pid = Spawn({"sh", "-c", "pactl list short source-outputs | grep -q ."}, m_dir + "/tools.log");
    if (Reap(pid, kExitBound) == 0)
      return WarmUp();
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A null sink that has just been given a monitor stream mixes the next
// playback stream seconds late; a short silence played first takes that.
bool CPulseServer::WarmUp() {
  const std::string silence = m_dir + "/silence.raw";
  std::ofstream(silence, std::ios::binary) << std::string(m_rate / 10 * 4, '\0');
  return Run({"paplay", "--raw", "--format=s16le", "--rate=" + std::to_string(m_rate), "--channels=2", silence});
}

std::vector<char> CPulseServer::StopRecording() {
  if (m_recorder <= 0)
    return {};
  Terminate(m_recorder);
  m_recorder = -1;
  std::ifstream in(m_dir + "/recording.raw", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
