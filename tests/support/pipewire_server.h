#pragma once

#include "tests/support/private_runtime.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A PipeWire of the test's own: a session bus, pipewire, wireplumber and
// pipewire-pulse in a runtime directory of its own, with a 48 kHz null sink
// "rec" as the default. While it lives the process's environment points
// there (XDG_RUNTIME_DIR, PULSE_SERVER, the bus), so outputs opened in it
// play to it. Every program it starts dies with it, or with the test
// process; every wait is bounded.
class CPipeWireServer final {
public:
  CPipeWireServer();
  ~CPipeWireServer();
  CPipeWireServer(const CPipeWireServer&) = delete;
  CPipeWireServer& operator=(const CPipeWireServer&) = delete;

  // Empty when it runs, else why it could not start (for the skip line).
  [[nodiscard]] const std::string& Problem() const { return m_problem; }
  [[nodiscard]] const std::filesystem::path& Directory() const { return m_runtime.Directory(); }

  // The sound server goes away (the bus stays), and comes back with its
  // sinks; Start reports why it could not. Started unshown, it answers its
  // own programs (the recorder, pactl) but no output of this process until
  // Show: a test records before the output comes back.
  void Kill();
  bool Start(bool show = true);
  void Show();
  // Another 48 kHz null sink.
  bool AddSink(const std::string& name);
  bool SetDefaultSink(const std::string& name);
  // Runs a program with the server's environment; its exit status.
  static int Run(const std::vector<std::string>& argv);
  // Starts one in `server` for a test that records its monitor; empty when
  // it runs, else why the test is skipped.
  static std::string StartForRecording(std::optional<CPipeWireServer>& server);

private:
  CPrivateRuntime m_runtime;
  std::vector<pid_t> m_server; // pipewire, wireplumber, pipewire-pulse
  std::vector<std::string> m_sinks;
  std::string m_problem;
};

// A sink's monitor recorded from start to Stop, as raw 48 kHz 16-bit stereo.
class CMonitorRecording final {
public:
  CMonitorRecording(const std::filesystem::path& file, const std::string& sink = "rec");
  ~CMonitorRecording();
  CMonitorRecording(const CMonitorRecording&) = delete;
  CMonitorRecording& operator=(const CMonitorRecording&) = delete;

  // What was recorded; the recorder ends.
  std::vector<char> Stop();

private:
  std::filesystem::path m_file;
  pid_t m_pid = -1;
};
