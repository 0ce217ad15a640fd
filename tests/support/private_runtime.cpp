/*
 * Makes a directory under /tmp, points this process's environment at it, and starts programs that
 * inherit that environment. Spawn forks and execs, and its pid goes to Reap or Terminate, which
 * poll for the end and kill on timeout; Run and RunUntil are built from these two. The destructor
 * ends the bus, then restores the environment and removes the directory.
 */
#include "tests/support/private_runtime.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kRunBound = 10s;
constexpr auto kExitBound = 5s;
constexpr auto kBusBound = 10s;

} // namespace

CPrivateRuntime::CPrivateRuntime() {
  // Short: the sockets inside must fit a Unix socket's path.
  char pattern[] = "/tmp/veltrano-run-XXXXXX";
  if (!::mkdtemp(pattern))
    return;
  m_dir = pattern;
  ::chmod(m_dir.c_str(), 0700);
  // The directories exist before the environment names them, so a program started later finds them
  // there.
  for (const char* sub : {"home", "config", "state", "pulse"})
    fs::create_directories(m_dir / sub);
  // A value of nullopt means the variable is removed, not set to an empty string.
  const std::vector<std::pair<std::string, std::optional<std::string>>> environment{
      {"XDG_RUNTIME_DIR", m_dir.string()},
      {"PIPEWIRE_RUNTIME_DIR", m_dir.string()},
      {"HOME", (m_dir / "home").string()},
      {"XDG_CONFIG_HOME", (m_dir / "config").string()},
      {"XDG_STATE_HOME", (m_dir / "state").string()},
      {"PULSE_RUNTIME_PATH", (m_dir / "pulse").string()},
      {"PULSE_SERVER", "unix:" + (m_dir / "pulse" / "native").string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (m_dir / "bus").string()},
      {"PIPEWIRE_REMOTE", std::nullopt},
  };
  for (const auto& [name, value] : environment) {
    const char* before = std::getenv(name.c_str());
    // An unset variable is saved as nullopt, so that the destructor unsets it again instead of
    // leaving it empty.
    m_saved.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

CPrivateRuntime::~CPrivateRuntime() {
  // The bus goes first, as its socket and log lie in the directory removed below.
  Terminate(m_bus);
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

pid_t CPrivateRuntime::Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& log,
                             const Environment& extra) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  // The parent returns here, also with -1 when fork fails; Reap and Terminate accept that pid and
  // do nothing with it.
  if (pid != 0)
    return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that died before prctl took effect would send no death signal; a changed parent pid
  // shows that, and the child ends itself.
  if (::getppid() != parent)
    ::_exit(127);
  for (const auto& [name, value] : extra)
    ::setenv(name.c_str(), value.c_str(), 1);
  const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int nullFd = ::open("/dev/null", O_RDONLY);
  ::dup2(nullFd, 0);
  ::dup2(outFd, 1);
  ::dup2(logFd, 2);
  std::vector<char*> args;
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  // execvp needs the null at the end. It returns only on failure, and the child then exits with
  // 127.
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

int CPrivateRuntime::Reap(pid_t pid, std::chrono::milliseconds bound) {
  if (pid <= 0)
    return -1;
  const auto until = Clock::now() + bound;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The pid is no child left to wait for, for instance because it was already reaped.
    if (done < 0)
      return -1;
    if (Clock::now() >= until)
      break;
    std::this_thread::sleep_for(5ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  // The blocking wait after SIGKILL leaves no zombie; the exit by signal counts as -1, like a
  // timeout.
  return -1;
}

void CPrivateRuntime::Terminate(pid_t pid) {
  if (pid <= 0)
    return;
  ::kill(pid, SIGTERM);
  Reap(pid, kExitBound);
}

int CPrivateRuntime::Run(const std::vector<std::string>& argv, const Environment& extra) {
  return Reap(Spawn(argv, "/dev/null", "/dev/null", extra), kRunBound);
}

bool CPrivateRuntime::RunUntil(const std::vector<std::string>& argv, std::chrono::seconds bound,
                               const Environment& extra) {
  const auto until = Clock::now() + bound;
  while (Clock::now() < until) {
    // The bound is checked only between tries, so a bound of zero runs nothing.
    if (Run(argv, extra) == 0)
      return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool CPrivateRuntime::Answers(const fs::path& socket) {
  sockaddr_un address{};
  const std::string text = socket.string();
  // The path needs room for its closing null: with Linux's 108 bytes, 107 characters fit and 108
  // are refused.
  if (text.size() >= sizeof address.sun_path)
    return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A socket file alone is not enough: connect is refused when nobody listens on it.
  const bool answers = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0)
    ::close(fd);
  return answers;
}

bool CPrivateRuntime::StartBus() {
  if (m_dir.empty())
    return false;
  const fs::path socket = m_dir / "bus";
  m_bus = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket.string()},
                "/dev/null", (m_dir / "bus.log").string());
  const auto until = Clock::now() + kBusBound;
  while (!Answers(socket) && Clock::now() < until)
    std::this_thread::sleep_for(10ms);
  if (Answers(socket))
    return true;
  Terminate(m_bus);
  // The pid is reaped and may be reused, so the destructor must not signal it.
  m_bus = -1;
  return false;
}
