#pragma once

#include "platform/audio/server_module.h"
#include "platform/audio/wave_sink.h"

#include <memory>
#include <string>

// The module with the outputs on sound servers (server_module.h), loaded the
// first time one is asked for and never unloaded: the sinks it made run its
// code, and the servers' libraries keep threads and state of their own. It
// is looked for where the dynamic loader looks for the program's libraries:
// beside the programs in the build tree, in the package's own folder under
// the library folder when installed (the programs' RUNPATH).
class CServerModule final {
public:
  // The module, loaded (or tried) once per process; callable from any thread.
  static const CServerModule& Get();

  CServerModule(const CServerModule&) = delete;
  CServerModule& operator=(const CServerModule&) = delete;

  [[nodiscard]] bool Loaded() const { return m_outputs != nullptr; }
  // Why it is not loaded, naming the module's file; empty when it is.
  [[nodiscard]] const std::string& Problem() const { return m_problem; }
  // A sink on that server, not opened yet; null when the module is not loaded.
  [[nodiscard]] std::unique_ptr<CWaveSink> Make(SoundServer server) const;
  // False also when the module is not loaded.
  [[nodiscard]] bool Answers(SoundServer server) const;

private:
  CServerModule();

  const ServerOutputs* m_outputs = nullptr;
  std::string m_problem;
};
