/*
 * Forks a child that applies the requested limits and then becomes the command-line program, while
 * the parent keeps its pid to watch, wait for or kill it. In the child the steps run in a fixed
 * order, and exit codes 120 to 123 tell which one failed. WaitForPartialFile reads /proc by pid,
 * so it has to come before Wait, which reaps the child and clears the pid.
 */
#include "tests/export/cli_child.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this machine"
#endif

// Makes openat with O_TMPFILE fail with EOPNOTSUPP; everything else passes.
bool RefuseUnnamedFiles() {
  // O_TMPFILE contains the O_DIRECTORY bits, and BPF_JSET matches on any shared bit. Without the
  // mask, opening an ordinary directory would be refused too.
  constexpr std::uint32_t kTmpFileBit = O_TMPFILE & ~O_DIRECTORY;
  // Jump operands count the instructions to skip: a call other than openat skips 3 and lands on
  // the last ALLOW. args[2] holds openat's flags.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kTmpFileBit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // An unprivileged process may install a filter only after setting no_new_privs. The filter stays
  // in force across execv.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

bool Redirect(const std::string& path, int target) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  return fd >= 0 && ::dup2(fd, target) >= 0 && ::close(fd) == 0;
}

[[noreturn]] void RunChild(const std::vector<std::string>& args, const CliLimits& limits) {
  // Ignored signals and the blocked mask survive execv, so whatever the test runner set would
  // otherwise reach the program.
  for (int signal = 1; signal < NSIG; ++signal)
    std::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (limits.fileSize) {
    // The hard limit is lowered as well, so an unprivileged program cannot raise the soft one
    // again.
    const rlimit limit{*limits.fileSize, *limits.fileSize};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
      ::_exit(120);
  }
  if (!Redirect(limits.stdoutPath, STDOUT_FILENO) || !Redirect(limits.stderrPath, STDERR_FILENO))
    ::_exit(121);
  if (limits.noUnnamedFiles && !RefuseUnnamedFiles())
    ::_exit(122);
  std::vector<char*> argv{const_cast<char*>(VELTRANO_CLI)};
  for (const auto& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(VELTRANO_CLI, argv.data());
  ::_exit(123);
}

// The state letter of /proc/PID/stat: 'Z' once the child has ended.
bool HasEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The name in parentheses may itself hold spaces or ')', so the state is looked for after the
  // last one. A missing or short line counts as ended.
  const auto paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] == 'Z';
}

} // namespace

CCliChild::CCliChild(const std::vector<std::string>& args, const CliLimits& limits) {
  m_pid = ::fork();
  if (m_pid == 0)
    RunChild(args, limits);
}

CCliChild::~CCliChild() {
  if (m_pid <= 0)
    return;
  ::kill(m_pid, SIGKILL);
  ::waitpid(m_pid, nullptr, 0);
}

int CCliChild::Wait(long* maxRssKib) {
  int status = -1;
  rusage usage{};
  while (::wait4(m_pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // Once reaped, the pid may be reused; -1 keeps the destructor from killing a stranger.
  m_pid = -1;
  if (maxRssKib != nullptr)
    *maxRssKib = usage.ru_maxrss;
  return status;
}

bool CCliChild::WaitForPartialFile(const std::string& dir) {
  namespace fs = std::filesystem;
  // The links in /proc show resolved paths. The final slash keeps /tmp/a from matching /tmp/ab.
  const std::string inside = fs::weakly_canonical(dir).string() + "/";
  const std::string fds = "/proc/" + std::to_string(m_pid) + "/fd";
  // HasEnded does not reap, so Wait can still fetch the status afterwards.
  while (!HasEnded(m_pid)) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fds, error)) {
      std::error_code linkError;
      const std::string target = fs::read_symlink(entry.path(), linkError).string();
      struct stat st {};
      // An unnamed file shows as "DIR/#INODE (deleted)", the fallback as
      // DIR/.veltrano-*.tmp.
      const bool beingWritten = target.find(" (deleted)") != std::string::npos ||
                                target.find("/.veltrano-") != std::string::npos;
      // stat goes through the /proc link itself, which reaches the open file even when it has no
      // name.
      if (!linkError && beingWritten && target.rfind(inside, 0) == 0 && ::stat(entry.path().c_str(), &st) == 0 &&
          st.st_size > 0)
        return true;
    }
    ::sched_yield();
  }
  return false;
}
