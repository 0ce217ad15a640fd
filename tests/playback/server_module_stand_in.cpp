// Stands in for the sound servers' module and cannot serve: with
// VELTRANO_STALE_ENTRY a module of another version, without it a library
// that lacks the entry point.

#include "platform/audio/server_module.h"

#ifdef VELTRANO_STALE_ENTRY

namespace {

constexpr ServerOutputs kStale{kServerModuleVersion + 1, nullptr, nullptr};

} // namespace

const ServerOutputs* veltrano_server_outputs() { return &kStale; }

#else

extern "C" [[gnu::visibility("default")]] int veltrano_something_else() { return 0; }

#endif
