#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// How a child veltrano-cli is hobbled. Every signal, SIGXFSZ included, is at
// its default in the child: what the program ignores, it ignores itself.
struct CliLimits {
  // RLIMIT_FSIZE in bytes.
  std::optional<rlim_t> fileSize;
  // open(O_TMPFILE) refused, as on a file system without unnamed files.
  bool noUnnamedFiles = false;
  std::string stdoutPath = "/dev/null";
  std::string stderrPath = "/dev/null";
};

// veltrano-cli run in a child process with arguments args; killed and
// reaped when the object goes while it still runs.
class CCliChild final {
public:
  CCliChild(const std::vector<std::string>& args, const CliLimits& limits);
  ~CCliChild();
  CCliChild(const CCliChild&) = delete;
  CCliChild& operator=(const CCliChild&) = delete;

  [[nodiscard]] pid_t Pid() const { return m_pid; }
  // Waits for the child's end: its wait status, and its peak memory in KiB.
  int Wait(long* maxRssKib = nullptr);
  // Waits until the child holds a file in dir (named or not) with bytes in
  // it: the export is under way. False when the child ended first.
  bool WaitForPartialFile(const std::string& dir);

private:
  pid_t m_pid = -1;
};
