/*
 * Runs a private PipeWire stack for tests: the daemon, its session manager and the PulseAudio
 * front end, with null sinks whose monitors can be recorded. Start brings the programs up in order
 * of dependence, recreates the known sinks and sets the default, then optionally links the socket
 * name that clients look for. Any failed step records a problem and kills what was started.
 * CMonitorRecording captures a sink's monitor into a file with parec and returns the bytes when
 * stopped.
 */
#include "tests/support/pipewire_server.h"

#include "tests/support/ahead_of_load.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The daemon's own socket; the one clients look for is made a link to it
// when the server is shown.
constexpr const char* kCoreName = "pipewire-hidden";

// The server's programs and tools find the daemon by its own socket.
const CPrivateRuntime::Environment kServerSide{{"PIPEWIRE_CORE", kCoreName}, {"PIPEWIRE_REMOTE", kCoreName}};

} // namespace

int CPipeWireServer::Run(const std::vector<std::string>& argv) { return CPrivateRuntime::Run(argv, kServerSide); }

CPipeWireServer::CPipeWireServer() {
  if (Directory().empty()) {
    m_problem = "no temporary directory";
    return;
  }
  // Only listed here; Start creates every sink in the list, so a later restart brings back added
  // ones too.
  m_sinks.push_back("rec");
  if (!m_runtime.StartBus()) {
    m_problem = "no session bus (dbus-daemon) could be started";
    return;
  }
  Start();
}

CPipeWireServer::~CPipeWireServer() { Kill(); }

bool CPipeWireServer::Start(bool show) {
  m_problem.clear();
  const std::string log = (Directory() / "server.log").string();
  m_server.push_back(CPrivateRuntime::Spawn({"pipewire"}, "/dev/null", log, kServerSide));
  // Polls for about five seconds. The next two programs connect to this socket, so they are
  // spawned only once it answers.
  for (int i = 0; i < 500 && !CPrivateRuntime::Answers(Directory() / kCoreName); ++i)
    std::this_thread::sleep_for(10ms);
  if (!CPrivateRuntime::Answers(Directory() / kCoreName)) {
    m_problem = "pipewire did not start";
    Kill();
    return false;
  }
  m_server.push_back(CPrivateRuntime::Spawn({"wireplumber"}, "/dev/null", log, kServerSide));
  m_server.push_back(CPrivateRuntime::Spawn({"pipewire-pulse"}, "/dev/null", log, kServerSide));
  if (!CPrivateRuntime::RunUntil({"pactl", "info"}, 10s, kServerSide)) {
    m_problem = "pipewire-pulse did not answer pactl";
    Kill();
    return false;
  }
  // AddSink appends to m_sinks, so the list is moved out first; looping over the member itself
  // would change it during iteration and double its names.
  const std::vector<std::string> sinks = std::exchange(m_sinks, {});
  for (const auto& sink : sinks) {
    if (!AddSink(sink)) {
      m_problem = "no null sink " + sink;
      Kill();
      return false;
    }
  }
  if (!SetDefaultSink("rec")) {
    m_problem = "the null sink could not be made the default";
    Kill();
    return false;
  }
  if (show)
    Show();
  return true;
}

void CPipeWireServer::Show() {
  std::error_code ignored;
  // The target is relative and resolves inside the link's own directory. An existing link is left
  // as it is.
  fs::create_symlink(kCoreName, Directory() / "pipewire-0", ignored);
}

void CPipeWireServer::Kill() {
  std::error_code ignored;
  // With no directory the path would be a bare "pipewire-0" in the working directory, so nothing
  // is removed then.
  if (!Directory().empty())
    fs::remove(Directory() / "pipewire-0", ignored);
  // Stops in reverse order of starting, so the daemon goes last, after the programs that depend on
  // it.
  for (auto it = m_server.rbegin(); it != m_server.rend(); ++it)
    CPrivateRuntime::Terminate(*it);
  m_server.clear();
}

bool CPipeWireServer::AddSink(const std::string& name) {
  if (Run({"pactl", "load-module", "module-null-sink", "sink_name=" + name, "format=s16le", "rate=48000",
           "channels=2"}) != 0)
    return false;
  m_sinks.push_back(name);
  return true;
}

// The default is taken once the session manager has seen the sink.
bool CPipeWireServer::SetDefaultSink(const std::string& name) {
  const std::string out = (Directory() / "default-sink").string();
  for (int i = 0; i < 100; ++i) {
    Run({"pactl", "set-default-sink", name});
    CPrivateRuntime::Reap(CPrivateRuntime::Spawn({"pactl", "get-default-sink"}, out, "/dev/null", kServerSide), 10s);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    // The set command's own result is not relied on; only reading the name back counts, with up to
    // 100 tries 50 ms apart.
    if (line == name)
      return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Ready once the monitor has given its first bytes.
std::string CPipeWireServer::StartForRecording(std::optional<CPipeWireServer>& server) {
  // Returns an empty string on success, otherwise the reason, which lets a caller skip its test
  // with a message.
  if (Run({"parec", "--version"}) != 0)
    return "no parec to record with";
  server.emplace();
  if (!server->Problem().empty())
    return "no PipeWire could be started here: " + server->Problem();
  return {};
}

CMonitorRecording::CMonitorRecording(const fs::path& file, const std::string& sink) : m_file(file) {
  m_pid = CPrivateRuntime::Spawn(AheadOfLoad({"parec", "--device=" + sink + ".monitor", "--format=s16le",
                                              "--rate=48000", "--channels=2", "--raw", "--latency-msec=20"}),
                                 m_file.string(), "/dev/null", kServerSide);
  std::error_code error;
  // Gives up after 500 polls of 10 ms, so a silent recorder cannot block the test forever.
  for (int i = 0; i < 500 && fs::file_size(m_file, error) == 0; ++i)
    std::this_thread::sleep_for(10ms);
}

CMonitorRecording::~CMonitorRecording() { Stop(); }

std::vector<char> CMonitorRecording::Stop() {
  // The recorder is ended before the file is read. Clearing the pid lets Stop run again, as the
  // destructor does, without signalling a process that is gone.
  if (m_pid > 0) {
    CPrivateRuntime::Terminate(m_pid);
    m_pid = -1;
  }
  std::ifstream in(m_file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
