/*
 * Renders notes into a stereo buffer, computing each sample afresh from the note and the frame
 * within it. No state passes from one sample to the next, so a note sounds the same wherever it is
 * placed, and a tail can be carried round to the segment's start. Pitched voices are shaped by an
 * envelope with a release; drums decay by themselves within a fixed time. The mixer asks how long
 * a note sounds and adds that many samples.
 */
#include "tools/demo_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

double ReleaseSeconds(Voice voice) {
  switch (voice) {
  case Voice::Pad: return 0.35;
  case Voice::Lead: return 0.18;
  case Voice::Bass: return 0.08;
  case Voice::Square: return 0.03;
  case Voice::Kick:
  case Voice::Snare:
  case Voice::Hat: return 0.0;
  }
  return 0.0;
}

// Deterministic noise from the frame index, so renders repeat exactly.
double Noise(std::int64_t n, std::uint32_t seed) {
  // Unsigned arithmetic wraps by definition, so frame -1 is a valid input too. The result lies
  // from -1 up to just below 1.
  auto x = static_cast<std::uint32_t>(n) * 747796405u + seed * 2891336453u;
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return static_cast<double>(x) / 2147483648.0 - 1.0;
}

// Attack-decay-sustain envelope with a release after the note's length.
double Envelope(double t, double length, double attack, double decay, double sustain, double release) {
  double level = 0;
  if (t < attack) {
    level = t / attack;
  } else if (t < attack + decay) {
    level = 1 - (1 - sustain) * (t - attack) / decay;
  } else {
    level = sustain;
  }
  if (t >= length) {
    // Finds the level just before the release; the longer length passed in keeps this call from
    // recursing again. A note let go during its attack thus fades from the level it had reached.
    // Held at 0.7 with a release of 0.18 s, it is at 0.35 after 0.09 s.
    const double held = Envelope(length - 1e-9, length + 1, attack, decay, sustain, release);
    level = release > 0 ? held * std::max(0.0, 1 - (t - length) / release) : 0;
  }
  return level;
}

double Sample(const Note& note, std::int64_t n, int rate) {
  const double t = static_cast<double>(n) / rate;
  const double length = static_cast<double>(note.length) / rate;
  const double phase = kTwoPi * note.frequency * t;
  switch (note.voice) {
  case Voice::Lead: {
    const double vibrato = 0.004 * std::sin(kTwoPi * 5.5 * t) * std::min(1.0, t / 0.3);
    const double p = phase * (1 + vibrato);
    const double tone = std::sin(p) + 0.45 * std::sin(2 * p) + 0.22 * std::sin(3 * p) + 0.1 * std::sin(4 * p);
    return 0.55 * tone * Envelope(t, length, 0.02, 0.15, 0.7, ReleaseSeconds(note.voice));
  }
  case Voice::Square: {
    const double square = std::sin(phase) >= 0 ? 1.0 : -1.0;
    return 0.35 * square * Envelope(t, length, 0.002, 0.08, 0.6, ReleaseSeconds(note.voice));
  }
  case Voice::Pad: {
    // Two sines 0.4 % above and below the pitch beat slowly: at 220 Hz about 1.8 times a second.
    const double detune = std::sin(phase * 1.004) + std::sin(phase * 0.996);
    const double tone = detune + 0.3 * std::sin(2 * phase) + 0.12 * std::sin(3 * phase);
    return 0.25 * tone * Envelope(t, length, 0.25, 0.3, 0.8, ReleaseSeconds(note.voice));
  }
  case Voice::Bass: {
    const double tone = std::sin(phase) + 0.35 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase);
    return 0.7 * tone * Envelope(t, length, 0.005, 0.2, 0.55, ReleaseSeconds(note.voice));
  }
  case Voice::Kick: {
    if (t > 0.25) {
      return 0;
    }
    // The integral of a frequency that falls from 135 Hz to 45 Hz. Multiplying the changing
    // frequency by t instead would bend the pitch wrongly.
    const double sweep = kTwoPi * (45 * t + 90 * (1 - std::exp(-t * 30)) / 30);
    return 0.9 * std::sin(sweep) * std::exp(-t * 14);
  }
  case Voice::Snare: {
    if (t > 0.2) {
      return 0;
    }
    const double body = 0.4 * std::sin(kTwoPi * 185 * t) * std::exp(-t * 30);
    return (0.5 * Noise(n, 7) * std::exp(-t * 22) + body) * 0.8;
  }
  case Voice::Hat:
    if (t > 0.06) {
      return 0;
    }
    // The difference of neighbouring noise values weakens the low frequencies, which leaves a
    // hiss.
    return 0.25 * (Noise(n, 3) - Noise(n - 1, 3)) * std::exp(-t * 80);
  }
  return 0;
}

// The drum times match the cut-offs in Sample; change both together.
std::int64_t SoundingFrames(const Note& note, int rate) {
  switch (note.voice) {
  case Voice::Kick: return static_cast<std::int64_t>(0.25 * rate);
  case Voice::Snare: return static_cast<std::int64_t>(0.2 * rate);
  case Voice::Hat: return static_cast<std::int64_t>(0.06 * rate);
  default: return note.length + ReleaseFrames(note.voice, rate);
  }
}

} // namespace

std::int64_t ReleaseFrames(Voice voice, int rate) {
  return static_cast<std::int64_t>(std::ceil(ReleaseSeconds(voice) * rate));
}

Frames Mix(const std::vector<Note>& notes, std::int64_t frames, int rate, bool wrap) {
  Frames out(static_cast<std::size_t>(frames) * 2, 0.0f);
  for (const Note& note : notes) {
    // Constant power: the squares of both sides add up to the gain squared, so a centred note gets
    // about 0.707 of it on each. The pan must stay within -1 to 1.
    const double left = note.gain * std::sqrt((1 - note.pan) / 2);
    const double right = note.gain * std::sqrt((1 + note.pan) / 2);
    const std::int64_t sounding = SoundingFrames(note, rate);
    for (std::int64_t n = 0; n < sounding; ++n) {
      std::int64_t frame = note.start + n;
      if (frame >= frames) {
        if (!wrap) {
          // Frames only grow within a note, so nothing after this one could fit.
          break;
        }
        // The remainder also handles a tail longer than the segment: frame 250 of 100 lands on 50.
        // A wrapped mix needs at least one frame.
        frame %= frames;
      }
      const double value = Sample(note, n, rate);
      out[static_cast<std::size_t>(frame) * 2] += static_cast<float>(value * left);
      out[static_cast<std::size_t>(frame) * 2 + 1] += static_cast<float>(value * right);
    }
  }
  return out;
}
