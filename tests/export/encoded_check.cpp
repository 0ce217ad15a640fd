/*
 * Turns exported audio files back into bytes, tag text or float samples that a test can compare.
 * FLAC data and tags come from command-line tools, whose output passes through a scratch file
 * beside the input, while Vorbis samples and WAV loop points come from library calls. A tool that
 * fails yields a short text in parentheses instead of audio, so the caller's comparison fails and
 * names the cause.
 */
#include "tests/export/encoded_check.h"

#include "platform/error.h"
#include "tests/export/wave_check.h"

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& path) { return "'" + path + "'"; }

// Runs a shell command with stdout to a file beside path; its output, or
// nullopt when it failed.
std::optional<std::string> Output(const std::string& command, const std::string& path) {
  const std::string out = path + ".out";
  const int status = std::system((command + " >" + Quote(out) + " 2>/dev/null </dev/null").c_str());
  std::string text = ReadBytes(out);
  fs::remove(out);
  if (status != 0)
    return std::nullopt;
  return text;
}

// Needs at + 4 <= bytes.size(). Going through unsigned char keeps a byte such as 0x80 from
// extending its sign over the higher ones; 2C 01 00 00 gives 44 + 256 = 300.
std::uint32_t Le32At(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

// The body of the chunk id in a RIFF file's bytes.
std::optional<std::string> ChunkBody(const std::string& wave, const std::string& id) {
  std::size_t at = 12;
  while (at + 8 <= wave.size()) {
    const std::uint32_t size = Le32At(wave, at + 4);
    if (wave.compare(at, 4, id) == 0)
      return wave.substr(at + 8, size);
    // Chunks start on even offsets, so an odd size is followed by a pad byte it does not count:
    // size 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

} // namespace

std::string FlacDecodedData(const std::string& path) {
  if (!Output("flac -s -t " + Quote(path), path))
    return "(flac -t fails)";
  const std::string wave = path + ".decoded.wav";
  const auto decoded = Output("flac -s -d -f -o " + Quote(wave) + " " + Quote(path), path);
  // Read and removed before the status is checked, so that a failed decode leaves no file either.
  const std::string bytes = ReadBytes(wave);
  fs::remove(wave);
  if (!decoded)
    return "(flac -d fails)";
  return ChunkBody(bytes, "data").value_or("(no data chunk)");
}

std::string FlacTags(const std::string& path) {
  return Output("metaflac --no-utf8-convert --export-tags-to=- " + Quote(path), path).value_or("(metaflac fails)");
}

std::string OggTags(const std::string& path) {
  return Output("vorbiscomment -l -R " + Quote(path), path).value_or("(vorbiscomment fails)");
}

VorbisSamples DecodeVorbis(const std::string& path) {
  OggVorbis_File file;
  if (ov_fopen(path.c_str(), &file) != 0)
    return {};
  VorbisSamples samples;
  samples.frames = ov_pcm_total(&file, -1);
  samples.channels.resize(static_cast<std::size_t>(ov_info(&file, -1)->channels));
  int section = 0;
  float** planes = nullptr;
  long got = 0;
  // An error is negative and ends the loop as the end of the file does, leaving shorter channels.
  // The planes belong to the library, so they are copied before the next call.
  while ((got = ov_read_float(&file, &planes, 4096, &section)) > 0) {
    for (std::size_t ch = 0; ch < samples.channels.size(); ++ch)
      samples.channels[ch].insert(samples.channels[ch].end(), planes[ch], planes[ch] + got);
  }
  ov_clear(&file);
  return samples;
}

std::optional<SndfileLoop> ReadSndfileLoop(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr)
    return std::nullopt;
  SF_INSTRUMENT instrument{};
  const bool has = sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE;
  sf_close(file);
  if (!has)
    return std::nullopt;
  return SndfileLoop{instrument.loop_count,   instrument.loops[0].mode,  instrument.loops[0].start,
                     instrument.loops[0].end, instrument.loops[0].count, instrument.basenote};
}

// Taking out the means and dividing by the spread lets decoded floats be compared with raw integer
// samples: {1, 2, 3} and {10, 20, 30} give 20 / sqrt(2 * 200) = 1.
double Correlation(const std::vector<float>& a, const std::vector<float>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n == 0)
    return 0;
  double ma = 0;
  double mb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= static_cast<double>(n);
  mb /= static_cast<double>(n);
  double ab = 0;
  double aa = 0;
  double bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  // A constant series, such as a silent channel, has no spread; 0 avoids the division by zero and
  // fails a test that asks for a high value.
  return aa == 0 || bb == 0 ? 0 : ab / std::sqrt(aa * bb);
}

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected)
    return ::testing::AssertionSuccess();
  // With both ends given, the search stops at the shorter string: "abc" against "abcd" differs at
  // byte 3.
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  const auto at = static_cast<std::size_t>(a - actual.begin());
  const std::string shown = actual.size() < 200 ? " (\"" + actual + "\")" : "";
  return ::testing::AssertionFailure() << actual.size() << " bytes" << shown << " against " << expected.size()
                                       << " expected, first difference at byte " << at;
}
