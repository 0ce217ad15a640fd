#pragma once

#include "tests/support/private_runtime.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A sound server of the test's own that speaks PulseAudio's protocol: a
// PulseAudio daemon, or PipeWire with WirePlumber and pipewire-pulse on a
// bus of its own. It runs in a private runtime directory with one null sink,
// "rec", the default, in 16-bit stereo at the given rate, and this process's
// environment points at it for as long as the object lives. Everything it
// started is stopped, within bounds, when it goes.
class CPulseServer final {
public:
  enum class Kind { PulseAudio, PipeWire };

  explicit CPulseServer(Kind kind = Kind::PulseAudio, std::uint32_t rate = 48000);
  ~CPulseServer();
  CPulseServer(const CPulseServer&) = delete;
  CPulseServer& operator=(const CPulseServer&) = delete;

  [[nodiscard]] bool Running() const { return !m_pids.empty(); }
  // Why it is not running: for the line that skips a test.
  [[nodiscard]] const std::string& Failure() const { return m_failure; }
  [[nodiscard]] const std::string& Directory() const { return m_dir; }

  // Kills the server (the bus stays), as a desktop's restart does.
  void Stop();
  // Stops the server's processes where they are (SIGSTOP), connections
  // left open, as a server that hangs; or lets them go on.
  void Freeze(bool frozen);
  // Starts it again (or for the first time), with the sink; false with
  // Failure() set when it does not answer within a bound.
  bool Start();

  // Records the sink's monitor, frame for frame, until StopRecording, which
  // returns the raw frames.
  bool StartRecording();
  std::vector<char> StopRecording();

private:
  bool WarmUp();
  bool Run(const std::vector<std::string>& argv);
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& log);

  Kind m_kind;
  std::uint32_t m_rate;
  CPrivateRuntime m_runtime;
  std::string m_dir; // the runtime's
  std::string m_failure;
  std::vector<pid_t> m_pids; // the server's processes, in order of start
  pid_t m_recorder = -1;
};
