#include "tests/support/pulse_server.h"

#include "tests/support/ahead_of_load.h"

#include <signal.h>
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

constexpr auto kAnswerBound = 15s;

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

CPulseServer::CPulseServer(Kind kind, std::uint32_t rate)
    : m_kind(kind), m_rate(rate), m_dir(m_runtime.Directory().string()) {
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
  if (m_dir.empty()) {
    m_failure = "no temporary directory";
    return;
  }
  // PipeWire's session manager needs a session bus; the test brings its own.
  if (kind == Kind::PipeWire && !m_runtime.StartBus()) {
    m_failure = "the session bus did not start";
    return;
  }
  Start();
}

CPulseServer::~CPulseServer() {
  StopRecording();
  Stop();
}

pid_t CPulseServer::Spawn(const std::vector<std::string>& argv, const std::string& log) {
  return CPrivateRuntime::Spawn(argv, log, log);
}

// A short command of the server's tools; true when it succeeds in time.
bool CPulseServer::Run(const std::vector<std::string>& argv) {
  return CPrivateRuntime::Reap(Spawn(argv, m_dir + "/tools.log"), 5s) == 0;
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
    // Its session manager and PulseAudio server give up on a daemon that
    // does not answer yet.
    m_pids.push_back(Spawn({"pipewire"}, m_dir + "/pipewire.log"));
    const auto until = Clock::now() + kAnswerBound;
    while (!CPrivateRuntime::Answers(m_dir + "/pipewire-0") && Clock::now() < until)
      std::this_thread::sleep_for(10ms);
    m_pids.push_back(Spawn({"wireplumber"}, m_dir + "/wireplumber.log"));
    m_pids.push_back(Spawn({"pipewire-pulse"}, m_dir + "/pipewire-pulse.log"));
  }
  bool ready = CPrivateRuntime::RunUntil({"pactl", "info"}, kAnswerBound);
  // PipeWire's server may answer before it can make a sink, and take it for
  // the default only once its session manager has seen it.
  if (ready && m_kind == Kind::PipeWire)
    ready = CPrivateRuntime::RunUntil(
        {"pactl", "load-module", "module-null-sink", "sink_name=rec", "format=s16le", "rate=" + rate, "channels=2"},
        kAnswerBound);
  if (ready)
    ready = CPrivateRuntime::RunUntil({"pactl", "set-default-sink", "rec"}, kAnswerBound);
  if (ready)
    return true;
  m_failure = "the sound server did not answer (see " + m_dir + ")";
  Stop();
  return false;
}

void CPulseServer::Freeze(bool frozen) {
  for (const pid_t pid : m_pids)
    ::kill(pid, frozen ? SIGSTOP : SIGCONT);
}

// The last started goes first: pipewire-pulse, WirePlumber, PipeWire. A
// frozen one is let go on, so that it can end.
void CPulseServer::Stop() {
  Freeze(false);
  for (auto pid = m_pids.rbegin(); pid != m_pids.rend(); ++pid)
    CPrivateRuntime::Terminate(*pid);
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
  m_recorder = CPrivateRuntime::Spawn(
      AheadOfLoad({"parec", "-d", "rec.monitor", "--format=s16le", "--rate=" + std::to_string(m_rate), "--channels=2",
                   "--raw", "--latency-msec=20"}),
      file, m_dir + "/parec.log");
  const auto until = Clock::now() + kAnswerBound;
  while (Clock::now() < until) {
    if (Run({"sh", "-c", "pactl list short source-outputs | grep -q ."}))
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
  CPrivateRuntime::Terminate(m_recorder);
  m_recorder = -1;
  std::ifstream in(m_dir + "/recording.raw", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
