/*
 * Routes each request for a sink or a server probe to the PipeWire or PulseAudio class, through
 * one constant table handed to the loader.
 */
#include "platform/audio/pipewire_sink.h"
#include "platform/audio/pulse_sink.h"
#include "platform/audio/server_module.h"

namespace {

CWaveSink* Make(SoundServer server) {
  switch (server) {
  case SoundServer::PipeWire: return new CPipeWireSink();
  case SoundServer::Pulse: return new CPulseSink();
  }
  // Reached only by a value that is no enumerator, such as 3.
  return nullptr;
}

bool Answers(SoundServer server) {
  switch (server) {
  case SoundServer::PipeWire: return CPipeWireSink::ServerAnswers();
  case SoundServer::Pulse: return CPulseSink::ServerAnswers();
  }
  return false;
}

// Lives in the module's own image, so a pointer to it is valid only while the module stays loaded.
constexpr ServerOutputs kOutputs{kServerModuleVersion, &Make, &Answers};

} // namespace

const ServerOutputs* veltrano_server_outputs() { return &kOutputs; }
