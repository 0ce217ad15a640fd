#pragma once

// Game-like music made in the test: four chords a bar each, bass, a melody
// of seeded eighth notes, drums and a reverb, at 120 beats a minute. The
// loop is rendered so that its reverb tail runs on at its start; the intro
// plays the same chords and drums in step with the loop's end, so that its
// last bars resemble the loop's last bars (only the melody differs).

#include "tests/analysis/rip_synth.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace song {

using rip::Layout;
using rip::Samples;

inline double Noise(std::uint64_t n) {
  n = (n ^ (n >> 31)) * 0x7FB5D329728EA185ULL;
  n = (n ^ (n >> 27)) * 0x81DADEF4BC2DD44DULL;
  n ^= n >> 33;
  return static_cast<double>(n >> 11) / static_cast<double>(1ULL << 52) - 1.0;
}

constexpr double kBeat = 0.5;
constexpr double kBar = 4 * kBeat;
constexpr std::array<double, 4> kRoots = {220.0, 174.61, 261.63, 196.0}; // A F C G
constexpr std::array<int, 7> kScale = {0, 2, 3, 5, 7, 8, 10};

class CRenderer {
public:
  CRenderer(const Layout& l, std::size_t frames) : m_l(l), m_out(frames * l.channels, 0.0) {}

  // A note from `at` seconds, panned from -1 (left) to 1 (right).
  template <typename Wave>
  void Add(double at, double length, double pan, Wave wave) {
    const auto first = static_cast<std::int64_t>(std::ceil(at * m_l.rate));
    const auto last = static_cast<std::int64_t>((at + length) * m_l.rate);
    for (std::int64_t i = std::max<std::int64_t>(first, 0); i < last && i < Frames(); ++i) {
      const double t = static_cast<double>(i) / m_l.rate - at;
      const double v = wave(t, i);
      if (m_l.channels == 1) {
        m_out[static_cast<std::size_t>(i)] += v;
        continue;
      }
      m_out[static_cast<std::size_t>(i) * 2] += v * (1 - pan) / 2;
      m_out[static_cast<std::size_t>(i) * 2 + 1] += v * (1 + pan) / 2;
    }
  }

  [[nodiscard]] std::int64_t Frames() const { return static_cast<std::int64_t>(m_out.size() / m_l.channels); }
  Samples& Out() { return m_out; }

private:
  Layout m_l;
  Samples m_out;
};

// The music at song time [from, to) seconds into the renderer from `offset`
// seconds on: chords and drums follow song time, the melody its own seed.
inline void Play(CRenderer& r, double from, double to, std::uint32_t melodySeed, double offset = 0) {
  const double shift = from - offset;
  auto floorDiv = [](double t, double step) { return static_cast<std::int64_t>(std::floor(t / step)); };
  for (std::int64_t bar = floorDiv(from, kBar); bar * kBar < to; ++bar) {
    const double root = kRoots[static_cast<std::size_t>(((bar % 4) + 4) % 4)];
    const double at = bar * kBar - shift;
    for (const double ratio : {1.0, 1.2, 1.5}) {
      r.Add(at, kBar, ratio - 1.25, [=](double t, std::int64_t) {
        const double env = std::min(1.0, t * 20) * std::min(1.0, (kBar - t) * 20) * 0.05;
        const double f = root * ratio;
        return env * (std::sin(2 * M_PI * f * t) + 0.4 * std::sin(4 * M_PI * f * t) + 0.2 * std::sin(6 * M_PI * f * t));
      });
    }
  }
  for (std::int64_t beat = floorDiv(from, kBeat); beat * kBeat < to; ++beat) {
    const double at = beat * kBeat - shift;
    const double root = kRoots[static_cast<std::size_t>(((floorDiv(beat * kBeat, kBar) % 4) + 4) % 4)] / 2;
    r.Add(at, kBeat, 0.1, [=](double t, std::int64_t) {
      return 0.18 * std::exp(-t * 6) * std::sin(2 * M_PI * root * t + 0.5 * std::sin(2 * M_PI * root * t));
    });
    if (beat % 2 == 0) {
      r.Add(at, 0.3, 0.0, [](double t, std::int64_t) {
        return 0.35 * std::exp(-t * 14) * std::sin(2 * M_PI * (50 * t + 70 * (1 - std::exp(-t * 30)) / 30));
      });
    } else {
      r.Add(at, 0.2, -0.2, [beat](double t, std::int64_t i) {
        return 0.15 * std::exp(-t * 25) * Noise(static_cast<std::uint64_t>(beat) * 977 + static_cast<std::uint64_t>(i));
      });
    }
    for (int half = 0; half < 2; ++half) {
      r.Add(at + half * kBeat / 2, 0.06, 0.5, [beat, half](double t, std::int64_t i) {
        const double n = Noise(static_cast<std::uint64_t>(beat * 2 + half) * 131 + static_cast<std::uint64_t>(i) * 7);
        return 0.05 * std::exp(-t * 60) * n;
      });
    }
  }
  for (std::int64_t eighth = floorDiv(from, kBeat / 2); eighth * kBeat / 2 < to; ++eighth) {
    const double draw = (Noise(melodySeed * 7919ULL + static_cast<std::uint64_t>(eighth)) + 1) / 2;
    if (draw < 0.2)
      continue; // a rest
    const int step = kScale[static_cast<std::size_t>(draw * 7 * 0.999)] + (draw > 0.6 ? 12 : 0);
    const double f = 440.0 * std::pow(2.0, step / 12.0);
    r.Add(eighth * kBeat / 2 - shift, 0.4, -0.4, [=](double t, std::int64_t) {
      const double vibrato = 0.003 * std::sin(2 * M_PI * 5 * t);
      return 0.12 * std::min(1.0, t * 100) * std::exp(-t * 5) *
             (std::sin(2 * M_PI * f * t * (1 + vibrato)) + 0.3 * std::sin(4 * M_PI * f * t));
    });
  }
}

// A feedback comb per channel and a touch of the other channel: a tail of
// about a second.
inline void Reverb(Samples& s, const Layout& l) {
  const std::array<double, 3> delays = {0.0297, 0.0371, 0.0411};
  std::vector<std::vector<double>> lines;
  for (const double d : delays)
    lines.emplace_back(static_cast<std::size_t>(d * l.rate) * l.channels, 0.0);
  std::vector<std::size_t> pos(delays.size(), 0);
  for (std::size_t i = 0; i + l.channels <= s.size(); i += l.channels) {
    for (int c = 0; c < l.channels; ++c) {
      double wet = 0;
      for (std::size_t k = 0; k < lines.size(); ++k) {
        const double out = lines[k][pos[k] + c];
        const int other = l.channels == 2 ? 1 - c : c;
        lines[k][pos[k] + c] = s[i + c] * 0.3 + out * 0.78 + 0.02 * lines[k][pos[k] + other];
        wet += out;
      }
      s[i + c] += 0.25 * wet;
    }
    for (std::size_t k = 0; k < lines.size(); ++k)
      pos[k] = (pos[k] + l.channels) % lines[k].size();
  }
}

// The loop of `frames` frames: played twice into the reverb, the second
// pass kept, so its start holds the tail of its own end.
inline Samples Loop(std::size_t frames, const Layout& l) {
  const double seconds = static_cast<double>(frames) / l.rate;
  CRenderer r(l, 2 * frames);
  Play(r, 0, seconds, 1);
  Play(r, 0, seconds, 1, seconds);
  Samples& twice = r.Out();
  Reverb(twice, l);
  return Samples(twice.begin() + static_cast<std::ptrdiff_t>(frames * l.channels), twice.end());
}

// An intro of `frames` frames ending where the loop ends, in step with its
// chords and drums, its melody other.
inline Samples Intro(std::size_t frames, std::size_t loopFrames, const Layout& l) {
  const double seconds = static_cast<double>(frames) / l.rate;
  const double loopSeconds = static_cast<double>(loopFrames) / l.rate;
  CRenderer r(l, frames);
  // Song time runs so that the intro's end falls on the loop's end.
  Play(r, loopSeconds - seconds, loopSeconds, 2);
  Reverb(r.Out(), l);
  return r.Out();
}

} // namespace song
