#pragma once

// Short audio files made in a test from synthesized sound with the command
// line tools (sox, flac, oggenc, opusenc), tagged with metaflac and
// vorbiscomment, and the bytes their reference decoders give.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace audiofix {

namespace fs = std::filesystem;

// Runs a shell command; a tool that fails fails the test.
inline void Shell(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

inline std::vector<char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteBytes(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t U32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}

// The body of a WAV file's data chunk.
inline std::vector<char> WaveData(const fs::path& path) {
  const std::vector<char> file = ReadBytes(path);
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::uint32_t size = U32(file.data() + at + 4);
    if (std::memcmp(file.data() + at, "data", 4) == 0)
      return {file.begin() + static_cast<std::ptrdiff_t>(at + 8),
              file.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + 8 + size, file.size()))};
    at += 8 + size + (size & 1);
  }
  ADD_FAILURE() << "no data chunk in " << path;
  return {};
}

// A WAV of `seconds` of a different tone on each channel, a little noise
// over them so no two frames repeat; encoding "signed-integer",
// "unsigned-integer" or "floating-point".
inline void MakeWave(const fs::path& path, std::uint32_t rate, int channels, int bits, double seconds = 0.25,
                     const std::string& encoding = "") {
  std::string tones;
  for (int c = 0; c < channels; ++c)
    tones += " sine " + std::to_string(220 + 110 * c);
  const std::string as = encoding.empty() ? (bits == 8 ? "unsigned-integer" : "signed-integer") : encoding;
  Shell("sox -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b " + std::to_string(bits) +
        " -e " + as + " '" + path.string() + "' synth " + std::to_string(seconds) + tones + " vol 0.5");
}

struct SamplerLoop {
  std::uint32_t start;
  std::uint32_t end;  // the loop's last frame
  std::uint32_t type; // 0 forward
};

// Appends a smpl chunk with the given loops to a WAV file.
inline void AddSampler(const fs::path& path, const std::vector<SamplerLoop>& loops) {
  std::vector<char> file = ReadBytes(path);
  std::vector<std::uint32_t> words(9 + 6 * loops.size(), 0);
  words[7] = static_cast<std::uint32_t>(loops.size());
  for (std::size_t i = 0; i < loops.size(); ++i) {
    words[9 + 6 * i + 1] = loops[i].type;
    words[9 + 6 * i + 2] = loops[i].start;
    words[9 + 6 * i + 3] = loops[i].end;
  }
  std::vector<char> chunk{'s', 'm', 'p', 'l'};
  auto put = [&chunk](std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      chunk.push_back(static_cast<char>(v >> (8 * i)));
  };
  put(static_cast<std::uint32_t>(words.size() * 4));
  for (const std::uint32_t w : words)
    put(w);
  file.insert(file.end(), chunk.begin(), chunk.end());
  const auto riff = static_cast<std::uint32_t>(file.size() - 8);
  for (int i = 0; i < 4; ++i)
    file[4 + static_cast<std::size_t>(i)] = static_cast<char>(riff >> (8 * i));
  WriteBytes(path, file);
}

// Vorbis (and Opus family 1) channel order into WAV order, for checking a
// reference decoder's raw output: for each WAV position, the source channel.
inline std::vector<char> ToWaveOrder(const std::vector<char>& raw, int channels, int bytes) {
  static const std::vector<std::vector<int>> orders{
      {}, {0}, {0, 1}, {0, 2, 1}, {0, 1, 2, 3}, {0, 2, 1, 3, 4}, {0, 2, 1, 5, 3, 4}};
  const std::vector<int>& order = orders.at(static_cast<std::size_t>(channels));
  std::vector<char> out(raw.size());
  const std::size_t block = static_cast<std::size_t>(channels * bytes);
  for (std::size_t f = 0; f + block <= raw.size(); f += block)
    for (std::size_t c = 0; c < order.size(); ++c)
      std::memcpy(out.data() + f + c * static_cast<std::size_t>(bytes),
                  raw.data() + f + static_cast<std::size_t>(order[c] * bytes), static_cast<std::size_t>(bytes));
  return out;
}

// An audio file made from a WAV and what the reference decoder gives for
// it, in the format the player plays: flac -d's data; the WAV's own (a float
// WAV through sox into 32-bit); oggdec's raw output in WAV channel order;
// opusdec at 48 kHz without dither.
struct Encoded {
  fs::path file;
  std::vector<char> decoded;
  int bits = 16;
  std::uint32_t rate = 0;
};

// container: "flac", "wav", "ogg" or "opus"; `tags` are Vorbis comments
// "NAME=value" given to the encoder (none for a WAV).
inline Encoded Encode(const std::string& container, const fs::path& wav, std::uint32_t rate, int channels, int bits,
                      const std::vector<std::string>& tags = {}, bool floating = false) {
  Encoded out;
  out.bits = bits;
  out.rate = rate;
  const std::string stem = (wav.parent_path() / wav.stem()).string();
  std::string flacTags;
  std::string oggTags;
  std::string opusTags;
  for (const std::string& tag : tags) {
    flacTags += " -T '" + tag + "'";
    oggTags += " -c '" + tag + "'";
    opusTags += " --comment '" + tag + "'";
  }
  if (container == "flac") {
    out.file = stem + ".flac";
    Shell("flac -s -f --channel-map=none" + flacTags + " -o '" + out.file.string() + "' '" + wav.string() + "'");
    Shell("flac -s -f -d -o '" + stem + ".ref.wav' '" + out.file.string() + "'");
    out.decoded = WaveData(stem + ".ref.wav");
  } else if (container == "wav" && floating) {
    out.file = wav;
    out.bits = 32;
    Shell("sox -D '" + wav.string() + "' -e signed-integer -b 32 '" + stem + ".ref.wav'");
    out.decoded = WaveData(stem + ".ref.wav");
  } else if (container == "wav") {
    out.file = wav;
    out.decoded = WaveData(wav);
  } else if (container == "ogg") {
    out.file = stem + ".ogg";
    Shell("oggenc -Q -q 2" + oggTags + " -o '" + out.file.string() + "' '" + wav.string() + "'");
    Shell("oggdec -Q -R -o '" + stem + ".raw' '" + out.file.string() + "'");
    out.decoded = ToWaveOrder(ReadBytes(stem + ".raw"), channels, 2);
  } else {
    out.file = stem + ".opus";
    out.rate = 48000;
    Shell("opusenc --quiet" + opusTags + " '" + wav.string() + "' '" + out.file.string() + "'");
    Shell("opusdec --quiet --rate 48000 --no-dither '" + out.file.string() + "' '" + stem + ".ref.wav'");
    out.decoded = WaveData(stem + ".ref.wav");
  }
  return out;
}

} // namespace audiofix
