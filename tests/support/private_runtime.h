#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A runtime directory of the test's own for sound servers and their tools:
// private (mode 700), with a home, configuration and state inside, and this
// process's environment pointed there (XDG_RUNTIME_DIR, HOME, PipeWire's and
// PulseAudio's paths, a session bus) for as long as it lives; then the
// environment is as before and the directory gone. Every program it starts
// dies with the test process; every wait is bounded.
class CPrivateRuntime final {
public:
  using Environment = std::vector<std::pair<std::string, std::string>>;

  CPrivateRuntime();
  ~CPrivateRuntime();
  CPrivateRuntime(const CPrivateRuntime&) = delete;
  CPrivateRuntime& operator=(const CPrivateRuntime&) = delete;

  // Empty when no directory could be made.
  [[nodiscard]] const std::filesystem::path& Directory() const { return m_dir; }

  // Starts a program, stdout to `out`, stderr appended to `log`, with
  // `extra` added to its environment; its pid.
  static pid_t Spawn(const std::vector<std::string>& argv, const std::string& out = "/dev/null",
                     const std::string& log = "/dev/null", const Environment& extra = {});
  // The exit status, or -1; a program still running after the bound is killed.
  static int Reap(pid_t pid, std::chrono::milliseconds bound);
  // Asks a program to end, then kills it after a bound.
  static void Terminate(pid_t pid);
  // Runs a short command to its end; its exit status, or -1.
  static int Run(const std::vector<std::string>& argv, const Environment& extra = {});
  // Runs the command until it succeeds, within the bound.
  static bool RunUntil(const std::vector<std::string>& argv, std::chrono::seconds bound, const Environment& extra = {});

  // Whether a program listens on the Unix socket.
  static bool Answers(const std::filesystem::path& socket);

  // A session bus at the address the environment names (WirePlumber needs
  // one); false when it does not answer within a bound. It ends with this.
  bool StartBus();

private:
  std::filesystem::path m_dir;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved; // environment before
  pid_t m_bus = -1;
};
