#pragma once

// A small additive synthesizer for the demo's own music: notes in, stereo
// float frames out.

#include <cstdint>
#include <vector>

enum class Voice : std::uint8_t { Lead, Square, Pad, Bass, Kick, Snare, Hat };

struct Note {
  std::int64_t start;  // first frame
  std::int64_t length; // frames until release
  double frequency;    // Hz; unused by the drums
  Voice voice;
  double gain;
  double pan; // -1 left .. 1 right
};

// Interleaved stereo frames.
using Frames = std::vector<float>;

// Mixes the notes into `frames` frames at `rate`. With `wrap` the sound
// past the end is added at the start again, so the result repeated is
// seamless: it equals a continuous performance of the notes repeated every
// `frames` frames. Without it the sound past the end is cut.
Frames Mix(const std::vector<Note>& notes, std::int64_t frames, int rate, bool wrap);

// Frames a note sounds after its release ends (the tail that wraps).
std::int64_t ReleaseFrames(Voice voice, int rate);
