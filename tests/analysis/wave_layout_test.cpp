// WAV files as find-loop reads them: where the samples are, or why not.

#include "analysis/wave_layout.h"
#include "tests/analysis/rip_synth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds one RIFF chunk: the id, the body's size, the body. The id must be four characters, since
// it is written as given.
std::string Chunk(const char* id, const std::string& body) {
  std::string out = id;
  rip::Put32(out, static_cast<std::uint32_t>(body.size()));
  out += body;
  // The pad byte keeps the next chunk on an even offset and is not counted in the size: "abc" says
  // 3 but takes 8 + 3 + 1 = 12 bytes.
  if (body.size() % 2)
    out += '\0';
  return out;
}

// Makes a fmt chunk with a 16-byte body, or 40 bytes for tag 0xFFFE, where `subformat` carries the
// actual sample format; other tags ignore it.
std::string Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                std::uint16_t subformat = 0) {
  std::string body;
  rip::Put16(body, tag);
  rip::Put16(body, channels);
  rip::Put32(body, rate);
  rip::Put32(body, rate * channels * bits / 8);
  rip::Put16(body, static_cast<std::uint16_t>(channels * bits / 8));
  rip::Put16(body, bits);
  if (tag == 0xFFFE) {
    // The bytes that follow this field: 2 + 4 + 2 + 14 = 22.
    rip::Put16(body, 22);
    rip::Put16(body, bits);
    rip::Put32(body, 3);
    rip::Put16(body, subformat);
    // The explicit length is needed because the literal holds zero bytes, at which the string
    // would otherwise end.
    body += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  return Chunk("fmt ", body);
}

std::string Riff(const std::string& chunks) {
  std::string out = "RIFF";
  // The size counts "WAVE" and the chunks, but not "RIFF" or the size field itself.
  rip::Put32(out, static_cast<std::uint32_t>(4 + chunks.size()));
  return out + "WAVE" + chunks;
}

TEST(WaveLayout, FindsTheSamplesOrSaysWhyNot) {
  const std::string data = Chunk("data", std::string(600, 'x'));
  // 24-bit stereo in frames of 8 bytes, each sample in 4: not what it says.
  std::string padded = Fmt(1, 2, 44100, 24);
  // Past the 8-byte chunk header, body offset 12 is the low byte of the frame size, which Fmt set
  // to 6.
  padded[8 + 12] = 8;
  std::string cut = Riff(Fmt(1, 2, 44100, 16) + data);
  // The header still says 600 bytes, but only 500 are left after offset 44.
  cut.resize(cut.size() - 100);
  const struct {
    const char* what;
    std::string file;
    bool ok;
    std::uint64_t offset;
    std::uint64_t length;
    std::uint16_t bits;
    const char* why;
  } cases[] = {
      {"canonical 16-bit", Riff(Fmt(1, 2, 44100, 16) + data), true, 44, 600, 16, ""},
      {"extensible 24-bit PCM", Riff(Fmt(0xFFFE, 2, 48000, 24, 1) + data), true, 68, 600, 24, ""},
      {"an odd chunk before the data", Riff(Fmt(1, 1, 8000, 8) + Chunk("LIST", "abc") + data), true, 56, 600, 8, ""},
      {"a data chunk longer than the file", cut, true, 44, 500, 16, ""},
      {"float samples", Riff(Fmt(3, 2, 44100, 32) + data), false, 0, 0, 0, "no integer PCM"},
      {"extensible float", Riff(Fmt(0xFFFE, 2, 44100, 32, 3) + data), false, 0, 0, 0, "no integer PCM"},
      {"12-bit samples", Riff(Fmt(1, 1, 8000, 12) + data), false, 0, 0, 0, "12-bit"},
      {"24-bit samples in 8-byte frames", Riff(padded + data), false, 0, 0, 0,
       "its frames are 8 bytes (2 channels of 24 bits take 6)"},
      {"no data chunk", Riff(Fmt(1, 1, 8000, 16)), false, 0, 0, 0, "no data chunk"},
      {"data before fmt", Riff(data + Fmt(1, 1, 8000, 16)), false, 0, 0, 0, "no fmt chunk"},
      {"not RIFF", "OggS" + std::string(100, '\0'), false, 0, 0, 0, "not a RIFF/WAVE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    const auto layout = ParseWaveLayout(c.file, why);
    // Fatal on a mismatch, so `layout` is never dereferenced empty below.
    ASSERT_EQ(layout.has_value(), c.ok) << why;
    if (!c.ok) {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
      continue;
    }
    EXPECT_EQ(layout->dataOffset, c.offset);
    EXPECT_EQ(layout->dataLength, c.length);
    EXPECT_EQ(layout->format.wBitsPerSample, c.bits);
    // Extensible files must come out with the plain PCM tag too.
    EXPECT_EQ(layout->format.wFormatTag, kPcmFormatTag);
  }
}

} // namespace
