#pragma once

// What a sound server's monitor recorded, judged against what was played.
// The material has no silent frame, so silence in a recording is the
// server's own (before, between and after streams, or a dropout) and is
// left out; a stream's first frames may be lost by the monitor itself, so
// the recording may begin a little way into what was played.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace recjudge {

constexpr std::size_t kFrame = 4; // 16-bit stereo

// No frame of the material is silent, so none is taken for the server's.
inline std::vector<char> Audible(std::vector<char> bytes) {
  for (std::size_t at = 0; at + kFrame <= bytes.size(); at += kFrame) {
    if (std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + kFrame), [](char b) { return b == 0; }))
      bytes[at] = 1;
  }
  return bytes;
}

inline std::vector<char> WithoutSilence(const std::vector<char>& recording) {
  std::vector<char> out;
  out.reserve(recording.size());
  for (std::size_t at = 0; at + kFrame <= recording.size(); at += kFrame) {
    const char* frame = recording.data() + at;
    if (std::any_of(frame, frame + kFrame, [](char b) { return b != 0; }))
      out.insert(out.end(), frame, frame + kFrame);
  }
  return out;
}

// Empty when the recording, less its silence, is `expected` from one of its
// first `lostFrames` frames on, to its end; else what differs.
inline std::string Compare(const std::vector<char>& recording, const std::vector<char>& expected,
                           std::size_t lostFrames) {
  const std::vector<char> heard = WithoutSilence(recording);
  constexpr std::size_t kWindow = 16 * kFrame;
  if (heard.size() < kWindow)
    return "the recording holds no sound";
  std::size_t start = expected.size();
  for (std::size_t at = 0; at <= lostFrames * kFrame && at + kWindow <= expected.size(); at += kFrame) {
    if (std::memcmp(expected.data() + at, heard.data(), kWindow) == 0) {
      start = at;
      break;
    }
  }
  if (start == expected.size())
    return "the recording does not begin within the first " + std::to_string(lostFrames) + " frames played";
  const std::size_t want = expected.size() - start;
  const std::size_t same = std::min(heard.size(), want);
  const auto diff = std::mismatch(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(same),
                                  expected.begin() + static_cast<std::ptrdiff_t>(start));
  if (diff.first != heard.begin() + static_cast<std::ptrdiff_t>(same))
    return "the recording differs at frame " +
           std::to_string((start + static_cast<std::size_t>(diff.first - heard.begin())) / kFrame) + " of " +
           std::to_string(expected.size() / kFrame);
  if (heard.size() != want)
    return "the recording holds " + std::to_string(heard.size() / kFrame) + " frames from frame " +
           std::to_string(start / kFrame) + " on, where " + std::to_string(want / kFrame) + " were played";
  return {};
}

// Splits the recording at its longest silence (a pause): the sound before
// it must be what was played from the start, the sound after it what was
// played from where the first part ended, to the end, give or take
// `slack` frames there: a server's monitor may keep or lose a few
// milliseconds that its sink took back as it stopped.
inline std::string CompareAroundPause(const std::vector<char>& recording, const std::vector<char>& expected,
                                      std::size_t lostFrames, std::size_t slack) {
  std::size_t longest = 0;
  std::size_t longestEnd = 0;
  std::size_t run = 0;
  bool sound = false;
  for (std::size_t at = 0; at + kFrame <= recording.size(); at += kFrame) {
    const char* frame = recording.data() + at;
    const bool silent = std::all_of(frame, frame + kFrame, [](char b) { return b == 0; });
    run = silent ? run + 1 : 0;
    sound = sound || !silent;
    if (sound && silent && run > longest) {
      longest = run;
      longestEnd = at + kFrame;
    }
  }
  const std::vector<char> before = WithoutSilence(
      {recording.begin(), recording.begin() + static_cast<std::ptrdiff_t>(longestEnd)});
  const std::vector<char> after = WithoutSilence(
      {recording.begin() + static_cast<std::ptrdiff_t>(longestEnd), recording.end()});
  constexpr std::size_t kWindow = 16 * kFrame;
  if (before.size() < kWindow || after.size() < kWindow)
    return "the recording holds no pause between two stretches of sound";
  const auto find = [&expected](const std::vector<char>& part, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at <= to && at + kWindow <= expected.size(); at += kFrame)
      if (std::memcmp(expected.data() + at, part.data(), kWindow) == 0)
        return at;
    return expected.size();
  };
  const std::size_t start = find(before, 0, lostFrames * kFrame);
  if (start == expected.size() || start + before.size() > expected.size() ||
      !std::equal(before.begin(), before.end(), expected.begin() + static_cast<std::ptrdiff_t>(start)))
    return "before the pause, the recording is not what was played from its start";
  const std::size_t stopped = start + before.size();
  const std::size_t resumed = find(after, stopped - std::min(stopped, slack * kFrame), stopped + slack * kFrame);
  if (resumed == expected.size())
    return "after the pause, the recording goes on at frame " +
           std::to_string(find(after, 0, expected.size()) / kFrame) + ", not within " + std::to_string(slack) +
           " frames of frame " + std::to_string(stopped / kFrame);
  if (expected.size() - resumed != after.size() ||
      !std::equal(after.begin(), after.end(), expected.begin() + static_cast<std::ptrdiff_t>(resumed)))
    return "after the pause, the recording is not what was played to its end";
  return {};
}

// The longest run of silent frames, in frames.
inline std::size_t LongestSilence(const std::vector<char>& recording, std::size_t from = 0) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (std::size_t at = from * kFrame; at + kFrame <= recording.size(); at += kFrame) {
    const char* frame = recording.data() + at;
    run = std::all_of(frame, frame + kFrame, [](char b) { return b == 0; }) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

inline bool StartsWith(const std::vector<char>& bytes, std::size_t at, const std::vector<char>& part) {
  return bytes.size() >= at + part.size() && std::equal(part.begin(), part.end(), bytes.begin() + at);
}

// Reads `sound` (a recording less its silence) as the intro, whole passes
// of the loop and then a part of what follows (at least `followMin` bytes
// of it); the passes, or nothing when it is not so.
inline std::optional<std::uint32_t> Passes(const std::vector<char>& sound, const std::vector<char>& intro,
                                           const std::vector<char>& loop, const std::vector<char>& follows,
                                           std::size_t followMin) {
  if (!StartsWith(sound, 0, intro))
    return std::nullopt;
  std::size_t at = intro.size();
  std::uint32_t passes = 0;
  while (StartsWith(sound, at, loop)) {
    at += loop.size();
    ++passes;
  }
  const std::size_t rest = std::min(sound.size() - at, follows.size());
  if (rest < followMin || !std::equal(sound.begin() + static_cast<std::ptrdiff_t>(at),
                                      sound.begin() + static_cast<std::ptrdiff_t>(at + rest), follows.begin()))
    return std::nullopt;
  return passes;
}

// Empty when `sound` goes on from a place in the loop, then whole passes and
// what follows (at least `followMin` bytes of it), frame for frame; else what
// differs. `at` is the byte of the loop it began at.
inline std::string GoesOnInTheLoop(const std::vector<char>& sound, const std::vector<char>& loop,
                                   const std::vector<char>& follows, std::size_t followMin, std::size_t& at) {
  constexpr std::size_t kWindow = 64 * kFrame;
  if (sound.size() < loop.size() || loop.size() < kWindow)
    return "less than a pass was heard";
  std::vector<char> looped = loop;
  looped.insert(looped.end(), loop.begin(), loop.end());
  const auto start = std::search(looped.begin(), looped.end(), sound.begin(), sound.begin() + kWindow);
  if (start == looped.end())
    return "the first frames are not of the loop";
  at = static_cast<std::size_t>(start - looped.begin()) % loop.size();
  const std::vector<char> tail(loop.begin() + static_cast<std::ptrdiff_t>(at), loop.end());
  if (!Passes(sound, tail, loop, follows, followMin))
    return "from there, not whole passes and what follows";
  return {};
}

} // namespace recjudge
