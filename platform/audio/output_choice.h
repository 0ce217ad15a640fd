#pragma once

#include "platform/audio/wave_sink.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Where the sound goes: auto, pipewire, pulse, alsa or alsa:DEVICE, from
// VELTRANO_OUTPUT or a front end's option. Auto takes PipeWire when its
// daemon answers, else PulseAudio when it answers, else ALSA's default; an
// output named explicitly is that output or a failure, never another.
struct OutputChoice {
  enum class Kind : std::uint8_t { Auto, PipeWire, Pulse, Alsa };
  Kind kind = Kind::Auto;
  std::string device = "default"; // ALSA's PCM

  friend bool operator==(const OutputChoice&, const OutputChoice&) = default;
};

// Nothing for a text that names no output.
[[nodiscard]] std::optional<OutputChoice> ParseOutputChoice(std::string_view text);
// The text that names it: auto, pipewire, pulse, alsa or alsa:DEVICE.
[[nodiscard]] std::string OutputChoiceText(const OutputChoice& choice);
// VELTRANO_OUTPUT; auto when it is unset or empty, nothing when it names no
// output.
[[nodiscard]] std::optional<OutputChoice> OutputChoiceFromEnvironment();
// The output the choice stands for, not opened yet; auto asks the servers.
// PipeWire and PulseAudio come from a module loaded here the first time
// (server_module_loader.h): without it, a server named explicitly is an
// output that fails to open, its name saying why, and auto takes ALSA.
[[nodiscard]] std::unique_ptr<CWaveSink> MakeOutputSink(const OutputChoice& choice);
