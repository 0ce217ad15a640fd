#include "tests/support/ahead_of_load.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kPriority = "10";

// Whether a child may be made real-time: tried once, on a child of its own.
bool CanRunAhead() {
  static const bool can = [] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      sched_param param{};
      param.sched_priority = 10;
      ::_exit(::sched_setscheduler(0, SCHED_FIFO, &param) == 0 && ::access("/usr/bin/chrt", X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return can;
}

} // namespace

std::vector<std::string> AheadOfLoad(std::vector<std::string> argv) {
  if (CanRunAhead())
    argv.insert(argv.begin(), {"/usr/bin/chrt", "-f", kPriority});
  return argv;
}
