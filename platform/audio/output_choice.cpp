/*
 * Turns a text, from a caller or from the environment, into an OutputChoice, and a choice into a
 * sink the caller still has to open. Parsing creates no sink, so a text that names no output is
 * known before any library or server is touched. ALSA sinks are built here directly, while
 * PipeWire and PulseAudio sinks are made through CServerModule. Each path in MakeOutputSink that
 * needs a server asks Loaded() before it calls Answers or Make.
 */
#include "platform/audio/output_choice.h"

#include "platform/audio/alsa_sink.h"
#include "platform/audio/server_module_loader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

constexpr std::string_view kAlsaPrefix = "alsa:";

// An output on a sound server whose module could not be loaded: it never
// opens, and its name, which the failure to open carries, says why.
class CUnloadedSink final : public CWaveSink {
public:
  explicit CUnloadedSink(std::string name) : m_name(std::move(name)) {}

  bool Open(const PcmFormat& /*format*/) override { return false; }
  long Avail() override { return -ENODEV; }
  long Write(const char* /*frames*/, unsigned long /*count*/) override { return -ENODEV; }
  long Delay() override { return -ENODEV; }
  // Zero rather than an error: no frame was ever accepted, so there is none to take back.
  long Rewind(unsigned long /*count*/) override { return 0; }
  int Start() override { return -ENODEV; }
  int Pause(bool /*pause*/) override { return -ENODEV; }
  int Drop() override { return -ENODEV; }
  // The error comes back unchanged, so a negative code stays a failure and is not taken for a
  // recovery.
  int Recover(int error) override { return error; }
  void Wait(SinkWait /*what*/) override {}
  void Wake() override {}
  void Close() override {}
  int Reconnect() override { return -ENODEV; }
  void WaitFor(int /*milliseconds*/) override {}
  [[nodiscard]] std::string Name() const override { return m_name; }

private:
  std::string m_name;
};

std::unique_ptr<CWaveSink> ServerSink(SoundServer server, const char* name) {
  const CServerModule& module = CServerModule::Get();
  // The reason travels in the name, as "PipeWire: " followed by the module's problem, because Open
  // can only return false.
  if (!module.Loaded())
    return std::make_unique<CUnloadedSink>(std::string(name) + ": " + module.Problem());
  return module.Make(server);
}

// Without the module auto cannot ask the servers. ALSA's default still
// plays (on a desktop it reaches a running server through the server's ALSA
// plug-in), and why the servers were not asked is told once.
std::unique_ptr<CWaveSink> AlsaWithoutModule(const CServerModule& module) {
  // Static, so the message appears once per process however many sinks are made, also when several
  // threads get here together.
  static std::once_flag told;
  std::call_once(
      told, [&module] { std::fprintf(stderr, "veltrano: %s; auto plays through ALSA\n", module.Problem().c_str()); });
  return std::make_unique<CAlsaSink>();
}

} // namespace

std::optional<OutputChoice> ParseOutputChoice(std::string_view text) {
  if (text == "auto")
    return OutputChoice{};
  if (text == "pipewire")
    return OutputChoice{OutputChoice::Kind::PipeWire};
  if (text == "pulse")
    return OutputChoice{OutputChoice::Kind::Pulse};
  if (text == "alsa")
    return OutputChoice{OutputChoice::Kind::Alsa};
  // Only the first prefix is cut: "alsa:hw:0" gives the device "hw:0". A bare "alsa:" has the
  // prefix's own length and falls through to nothing.
  if (text.starts_with(kAlsaPrefix) && text.size() > kAlsaPrefix.size())
    return OutputChoice{OutputChoice::Kind::Alsa, std::string(text.substr(kAlsaPrefix.size()))};
  return std::nullopt;
}

std::string OutputChoiceText(const OutputChoice& choice) {
  switch (choice.kind) {
  case OutputChoice::Kind::PipeWire: return "pipewire";
  case OutputChoice::Kind::Pulse: return "pulse";
  // "alsa:default" parses to the same choice as "alsa", so both are written in the short form and
  // parse back to an equal value.
  case OutputChoice::Kind::Alsa: return choice.device == "default" ? "alsa" : "alsa:" + choice.device;
  case OutputChoice::Kind::Auto: break;
  }
  return "auto";
}

std::optional<OutputChoice> OutputChoiceFromEnvironment() {
  const char* text = std::getenv("VELTRANO_OUTPUT");
  if (!text || !*text)
    return OutputChoice{};
  return ParseOutputChoice(text);
}

std::unique_ptr<CWaveSink> MakeOutputSink(const OutputChoice& choice) {
  switch (choice.kind) {
  case OutputChoice::Kind::PipeWire: return ServerSink(SoundServer::PipeWire, "PipeWire");
  case OutputChoice::Kind::Pulse: return ServerSink(SoundServer::Pulse, "PulseAudio");
  case OutputChoice::Kind::Alsa: return std::make_unique<CAlsaSink>(choice.device);
  case OutputChoice::Kind::Auto: break;
  }
  // Reached by auto alone; an ALSA choice has returned above without asking for the module.
  const CServerModule& module = CServerModule::Get();
  if (!module.Loaded())
    return AlsaWithoutModule(module);
  // The order of this list is the preference: the first server that answers ends the search.
  for (const SoundServer server : {SoundServer::PipeWire, SoundServer::Pulse}) {
    if (module.Answers(server))
      return module.Make(server);
  }
  return std::make_unique<CAlsaSink>();
}
