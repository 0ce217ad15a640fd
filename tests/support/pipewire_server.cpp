#include "tests/support/pipewire_server.h"

#include "tests/support/ahead_of_load.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts a program, stdout to `out` and stderr to `log`; it dies with the
// process that started it.
// The daemon's own socket; the one clients look for is made a link to it
// when the server is shown.
constexpr const char* kCoreName = "pipewire-hidden";

pid_t Spawn(const std::vector<std::string>& argv, const std::string& out = "/dev/null",
            const std::string& log = "/dev/null", bool serverSide = false) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0)
    return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent)
    ::_exit(127);
  if (serverSide) {
    ::setenv("PIPEWIRE_CORE", kCoreName, 1);
    ::setenv("PIPEWIRE_REMOTE", kCoreName, 1);
  }
  const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int nullFd = ::open("/dev/null", O_RDONLY);
  ::dup2(nullFd, 0);
  ::dup2(outFd, 1);
  ::dup2(logFd, 2);
  std::vector<char*> args;
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

// The exit status, or -1; a program still running after the bound is
// killed.
int Reap(pid_t pid, std::chrono::milliseconds bound) {
  if (pid <= 0)
    return -1;
  const auto until = std::chrono::steady_clock::now() + bound;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0)
      return -1;
    if (std::chrono::steady_clock::now() >= until)
      break;
    std::this_thread::sleep_for(5ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

void Stop(pid_t pid) {
  if (pid <= 0)
    return;
  ::kill(pid, SIGTERM);
  Reap(pid, 3s);
}

bool SocketAnswers(const fs::path& path) {
  sockaddr_un address{};
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path)
    return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool answers = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0)
    ::close(fd);
  return answers;
}

} // namespace

int CPipeWireServer::Run(const std::vector<std::string>& argv) {
  return Reap(Spawn(argv, "/dev/null", "/dev/null", true), 10s);
}

CPipeWireServer::CPipeWireServer() {
  char pattern[] = "/tmp/veltrano-pw-XXXXXX";
  if (!::mkdtemp(pattern)) {
    m_problem = "no temporary directory";
    return;
  }
  m_dir = pattern;
  ::chmod(m_dir.c_str(), 0700);
  for (const char* sub : {"home", "config", "state", "pulse"})
    fs::create_directories(m_dir / sub);
  const std::vector<std::pair<std::string, std::string>> environment{
      {"XDG_RUNTIME_DIR", m_dir.string()},
      {"PIPEWIRE_RUNTIME_DIR", m_dir.string()},
      {"HOME", (m_dir / "home").string()},
      {"XDG_CONFIG_HOME", (m_dir / "config").string()},
      {"XDG_STATE_HOME", (m_dir / "state").string()},
      {"PULSE_RUNTIME_PATH", (m_dir / "pulse").string()},
      {"PULSE_SERVER", "unix:" + (m_dir / "pulse" / "native").string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (m_dir / "bus").string()},
  };
  for (const auto& [name, value] : environment) {
    const char* before = std::getenv(name.c_str());
    m_saved.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  const char* remote = std::getenv("PIPEWIRE_REMOTE");
  m_saved.emplace_back("PIPEWIRE_REMOTE", remote ? std::optional<std::string>(remote) : std::nullopt);
  ::unsetenv("PIPEWIRE_REMOTE");
  m_sinks.push_back("rec");
  if (StartBus())
    Start();
}

CPipeWireServer::~CPipeWireServer() {
  Kill();
  Stop(m_bus);
  for (const auto& [name, value] : m_saved) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  std::error_code ignored;
  if (!m_dir.empty())
    fs::remove_all(m_dir, ignored);
}

bool CPipeWireServer::StartBus() {
  m_bus = Spawn(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + (m_dir / "bus").string()},
      "/dev/null", (m_dir / "bus.log").string(), true);
  for (int i = 0; i < 400 && !SocketAnswers(m_dir / "bus"); ++i)
    std::this_thread::sleep_for(10ms);
  if (SocketAnswers(m_dir / "bus"))
    return true;
  m_problem = "no session bus (dbus-daemon) could be started";
  return false;
}

bool CPipeWireServer::Start(bool show) {
  m_problem.clear();
  const std::string log = (m_dir / "server.log").string();
  m_server.push_back(Spawn({"pipewire"}, "/dev/null", log, true));
  for (int i = 0; i < 500 && !SocketAnswers(m_dir / kCoreName); ++i)
    std::this_thread::sleep_for(10ms);
  if (!SocketAnswers(m_dir / kCoreName)) {
    m_problem = "pipewire did not start";
    Kill();
    return false;
  }
  m_server.push_back(Spawn({"wireplumber"}, "/dev/null", log, true));
  m_server.push_back(Spawn({"pipewire-pulse"}, "/dev/null", log, true));
  if (!WaitUntil({"pactl", "info"}, 10)) {
    m_problem = "pipewire-pulse did not answer pactl";
    Kill();
    return false;
  }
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
  fs::create_symlink(kCoreName, m_dir / "pipewire-0", ignored);
}

void CPipeWireServer::Kill() {
  std::error_code ignored;
  fs::remove(m_dir / "pipewire-0", ignored);
  for (auto it = m_server.rbegin(); it != m_server.rend(); ++it)
    Stop(*it);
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
  const std::string out = (m_dir / "default-sink").string();
  for (int i = 0; i < 100; ++i) {
    Run({"pactl", "set-default-sink", name});
    Reap(Spawn({"pactl", "get-default-sink"}, out, "/dev/null", true), 10s);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    if (line == name)
      return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool CPipeWireServer::WaitUntil(const std::vector<std::string>& argv, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (Run(argv) == 0)
      return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Ready once the monitor has given its first bytes.
CMonitorRecording::CMonitorRecording(const fs::path& file, const std::string& sink) : m_file(file) {
  m_pid = Spawn(AheadOfLoad({"parec", "--device=" + sink + ".monitor", "--format=s16le", "--rate=48000", "--channels=2",
                             "--raw", "--latency-msec=20"}),
                m_file.string(), "/dev/null", true);
  std::error_code error;
  for (int i = 0; i < 500 && fs::file_size(m_file, error) == 0; ++i)
    std::this_thread::sleep_for(10ms);
}

CMonitorRecording::~CMonitorRecording() { Stop(); }

std::vector<char> CMonitorRecording::Stop() {
  if (m_pid > 0) {
    ::Stop(m_pid);
    m_pid = -1;
  }
  std::ifstream in(m_file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
