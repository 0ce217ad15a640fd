#include "platform/audio/output_choice.h"

#include "platform/audio/alsa_sink.h"
#include "platform/audio/pipewire_sink.h"

#include <cstdlib>

namespace {

constexpr std::string_view kAlsaPrefix = "alsa:";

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
  if (text.starts_with(kAlsaPrefix) && text.size() > kAlsaPrefix.size())
    return OutputChoice{OutputChoice::Kind::Alsa, std::string(text.substr(kAlsaPrefix.size()))};
  return std::nullopt;
}

std::string OutputChoiceText(const OutputChoice& choice) {
  switch (choice.kind) {
  case OutputChoice::Kind::PipeWire: return "pipewire";
  case OutputChoice::Kind::Pulse: return "pulse";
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
  case OutputChoice::Kind::PipeWire: return std::make_unique<CPipeWireSink>();
  case OutputChoice::Kind::Pulse: return nullptr;
  case OutputChoice::Kind::Alsa: return choice.device == "default" ? std::make_unique<CAlsaSink>() : nullptr;
  case OutputChoice::Kind::Auto: break;
  }
  if (CPipeWireSink::ServerAnswers())
    return std::make_unique<CPipeWireSink>();
  return std::make_unique<CAlsaSink>();
}
