#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/resource.h>

// Readers of exported FLAC, Ogg Vorbis and loopable WAV files that are not
// ours: Debian's flac, metaflac and vorbiscomment, libvorbisfile and
// libsndfile.

// The data chunk of the WAV that `flac -d` decodes the file to, or a text
// saying why there is none. The file's MD5 is checked on the way.
std::string FlacDecodedData(const std::string& path);

// The comments "NAME=value" of a file, one per line, as metaflac (FLAC) or
// vorbiscomment (Ogg) list them.
std::string FlacTags(const std::string& path);
std::string OggTags(const std::string& path);

// The samples of an Ogg Vorbis file as libvorbisfile decodes them, one
// vector per channel in the file's order; empty when it cannot be read.
struct VorbisSamples {
  std::int64_t frames = -1;
  std::vector<std::vector<float>> channels;
};
VorbisSamples DecodeVorbis(const std::string& path);

// The first loop of a WAV as libsndfile reports it.
struct SndfileLoop {
  int loopCount = -1;
  int mode = -1;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t count = 0;
  int basenote = -1;
};
std::optional<SndfileLoop> ReadSndfileLoop(const std::string& path);

// Pearson's correlation of two equally long series.
double Correlation(const std::vector<float>& a, const std::vector<float>& b);

// Equal bytes, or where the first difference lies (long audio is not printed).
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);
