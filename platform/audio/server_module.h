#pragma once

#include <cstdint>

class CWaveSink;

// The outputs on sound servers (PipeWire, PulseAudio) are built into a shared
// module of their own, loaded when an output is made, so that a process that
// never plays never maps the servers' client libraries. The module exports
// one C function, veltrano_server_outputs, and hides everything else; the
// sinks it makes are CWaveSinks, deleted through their virtual destructor.

enum class SoundServer : std::uint32_t { PipeWire = 1, Pulse = 2 };

// Raised whenever this table or CWaveSink changes: a module built from other
// sources is refused, never called.
constexpr std::uint32_t kServerModuleVersion = 1;

extern "C" {

struct ServerOutputs {
  std::uint32_t version;
  // A sink not opened yet, the caller's to delete; null for an unknown server.
  CWaveSink* (*make)(SoundServer server);
  // Does that server answer? Bounded to a fraction of a second.
  bool (*answers)(SoundServer server);
};

[[gnu::visibility("default")]] const ServerOutputs* veltrano_server_outputs();
}

constexpr const char* kServerModuleEntry = "veltrano_server_outputs";
using ServerModuleEntry = decltype(&veltrano_server_outputs);
