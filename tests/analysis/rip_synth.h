#pragma once

// Rips made in the test: music of seeded notes, put together as a rip is
// (intro, the loop over and over, a fade made from the loop's start) and
// written as PCM of any width, raw or as WAV.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace rip {

// Interleaved frames, full scale 1.
using Samples = std::vector<double>;

struct Layout {
  int rate = 8000;
  int channels = 1;
  int bits = 16;
  [[nodiscard]] std::size_t FrameBytes() const { return static_cast<std::size_t>(channels * bits / 8); }
};

// Notes of three partials at pitches and lengths drawn from the seed, each
// decaying; channel c hears the partials in its own balance. Nothing in it
// repeats.
inline Samples Music(std::uint32_t seed, std::size_t frames, const Layout& l) {
  Samples out(frames * l.channels, 0.0);
  std::uint32_t x = seed * 2654435761u + 12345;
  auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) / 16777216.0;
  };
  std::size_t at = 0;
  while (at < frames) {
    const double f = 110.0 * std::pow(2.0, next() * 3.0);
    const auto length = static_cast<std::size_t>(l.rate * (0.08 + next() * 0.25));
    const double tilt = next();
    for (std::size_t i = 0; i < length * 2 && at + i < frames; ++i) {
      const double t = static_cast<double>(i) / l.rate;
      const double envelope = std::min(1.0, t * 200.0) * std::exp(-t * 6.0) * 0.3;
      for (int c = 0; c < l.channels; ++c) {
        const double balance = c == 0 ? tilt : 1.0 - tilt;
        const double v = std::sin(2 * M_PI * f * t) + balance * 0.5 * std::sin(4 * M_PI * f * t) +
                         0.25 * std::sin(6 * M_PI * f * t + c);
        out[(at + i) * l.channels + c] += envelope * v;
      }
    }
    at += length;
  }
  return out;
}

// A loop whose sound running past its end goes on at its start, so that
// played over and over it is one performance with no seam.
inline Samples SeamlessLoop(std::uint32_t seed, std::size_t frames, const Layout& l) {
  const std::size_t overhang = static_cast<std::size_t>(l.rate);
  Samples long_ = Music(seed, frames + overhang, l);
  Samples loop(long_.begin(), long_.begin() + static_cast<std::ptrdiff_t>(frames * l.channels));
  for (std::size_t i = 0; i < overhang * l.channels && i < loop.size(); ++i)
    loop[i] += long_[frames * l.channels + i];
  return loop;
}

inline void Append(Samples& to, const Samples& part) { to.insert(to.end(), part.begin(), part.end()); }

// intro, the loop `passes` times, then the loop's first `fade` frames
// falling linearly to nothing.
inline Samples Rip(const Samples& intro, const Samples& loop, int passes, std::size_t fade, const Layout& l) {
  Samples out = intro;
  for (int p = 0; p < passes; ++p)
    Append(out, loop);
  const std::size_t frames = std::min(fade, loop.size() / l.channels);
  for (std::size_t k = 0; k < frames; ++k) {
    for (int c = 0; c < l.channels; ++c)
      out.push_back(loop[k * l.channels + c] * static_cast<double>(frames - k) / static_cast<double>(frames));
  }
  return out;
}

// Little-endian PCM; 8-bit samples unsigned.
inline std::string Pcm(const Samples& s, const Layout& l) {
  std::string out;
  out.reserve(s.size() * l.bits / 8);
  const double full = std::ldexp(1.0, l.bits - 1) - 1;
  for (const double v : s) {
    const auto q = static_cast<std::int64_t>(std::lround(std::clamp(v, -1.0, 1.0) * full));
    if (l.bits == 8) {
      out += static_cast<char>(q + 128);
      continue;
    }
    for (int b = 0; b < l.bits / 8; ++b)
      out += static_cast<char>((static_cast<std::uint64_t>(q) >> (8 * b)) & 0xFF);
  }
  return out;
}

inline void Put32(std::string& out, std::uint32_t v) {
  for (int b = 0; b < 4; ++b)
    out += static_cast<char>(v >> (8 * b) & 0xFF);
}
inline void Put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

// A canonical 44-byte header before the PCM.
inline std::string Wave(const std::string& pcm, const Layout& l) {
  std::string out = "RIFF";
  Put32(out, static_cast<std::uint32_t>(36 + pcm.size()));
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, static_cast<std::uint16_t>(l.channels));
  Put32(out, static_cast<std::uint32_t>(l.rate));
  Put32(out, static_cast<std::uint32_t>(l.rate * l.FrameBytes()));
  Put16(out, static_cast<std::uint16_t>(l.FrameBytes()));
  Put16(out, static_cast<std::uint16_t>(l.bits));
  out += "data";
  Put32(out, static_cast<std::uint32_t>(pcm.size()));
  return out + pcm;
}

} // namespace rip
