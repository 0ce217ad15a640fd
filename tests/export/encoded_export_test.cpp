/*
 * Exports short made-up pieces as FLAC, Ogg Vorbis and loopable files into a fresh temporary
 * directory and reads them back with outside decoders. FLAC is lossless, so its decoded bytes must
 * equal the WAV export of the same piece or the source itself; Vorbis is lossy, so its length and
 * the correlation of every channel with its source are checked instead. Loop marks are compared
 * with a smpl chunk and tags built here by hand. The last test makes exports fail and checks that
 * the message is right and an older file survives.
 */
#include "export/encoded_export.h"

#include "export/export_track.h"
#include "platform/error.h"
#include "tests/export/encoded_check.h"
#include "tests/export/wave_check.h"
#include "tests/support/pattern.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <map>
#include <numbers>

namespace {

struct Shape {
  std::uint16_t bits;
  std::uint16_t channels;
};

// Every width in mono, stereo and six channels; 32 bits where FLAC takes them.
constexpr Shape kShapes[] = {{8, 1},  {8, 2},  {8, 6},  {16, 1}, {16, 2}, {16, 6},
                             {24, 1}, {24, 2}, {24, 6}, {32, 1}, {32, 2}, {32, 6}};

const ExportTags kTags{"夜の街 Night", "Studio Demo", 3, std::nullopt};
constexpr const char* kTagLines = "TITLE=夜の街 Night\nALBUM=Studio Demo\nTRACKNUMBER=3\n";

std::string Text(const std::vector<char>& bytes) { return {bytes.begin(), bytes.end()}; }

PcmPiece Piece(const PcmFormat& format, const std::string& intro, const std::string& loop) {
  return {format, {intro.data(), intro.size()}, {loop.data(), loop.size()}};
}

// The same piece for the WAV export.
ExportPiece Twin(const PcmPiece& piece) { return {piece.format, piece.intro, piece.loop}; }

// The audio bytes of a WAV file we wrote: the data chunk after the 44-byte head.
std::string WaveData(const std::string& path) {
  const std::string wave = ReadBytes(path);
  if (wave.size() < 44)
    return "(no wave)";
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i)
    size |= static_cast<std::uint32_t>(static_cast<unsigned char>(wave[40 + static_cast<std::size_t>(i)])) << (8 * i);
  return wave.substr(44, size);
}

std::string Shaped(const Shape& s) {
  return std::to_string(s.bits) + " bits, " + std::to_string(s.channels) + " channels";
}

TEST(FlacExportTest, DecodesToTheWaveExportsDataInEveryWidthAndLayout) {
  for (const auto& shape : kShapes) {
    SCOPED_TRACE(Shaped(shape));
    TempDir dir;
    const PcmFormat format = WaveFormatOf(shape.channels, 8000, shape.bits);
    // Noise: the hardest input, every bit of every sample must come back.
    const std::string intro = Text(Pattern(1000 * format.nBlockAlign, shape.bits));
    const std::string loop = Text(Pattern(3000 * format.nBlockAlign, shape.channels));
    const PcmPiece piece = Piece(format, intro, loop);
    // The WAV export serves as the reference: given the same arguments, both must repeat the loop
    // and treat the end alike, so the test need not work out those bytes itself.
    ExportTrack(dir / "twin", false, 2, 1, Twin(piece));
    ExportEncoded(dir / "piece.wav", false, 2, 1, piece, {AudioFormat::kFlac, 5}, kTags);
    // The whole listing is compared: the .wav in the target name gave way to .flac, and a
    // left-over scratch file would show up here.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"piece.flac", "twin.wav"}));
    EXPECT_TRUE(SameBytes(FlacDecodedData(dir / "piece.flac"), WaveData(dir / "twin.wav")));
    EXPECT_EQ(FlacTags(dir / "piece.flac"), kTagLines);
  }
}

TEST(FlacExportTest, RatesBeyondTheStreamableSubsetStayExact) {
  // A FLAC frame header cannot express 96001 or 700000 Hz, as it holds whole kHz up to 255, or Hz
  // or tens of Hz in 16 bits; 1048575 is 2^20 - 1, the most the stream's 20-bit rate field holds.
  for (const std::uint32_t rate : {1U, 96001U, 700000U, 1048575U}) {
    SCOPED_TRACE(rate);
    TempDir dir;
    const PcmFormat format = WaveFormatOf(2, rate, 16);
    const std::string loop = Text(Pattern(4 * 3000, rate));
    // One pass with nothing after it makes the decoded data the loop itself, so no WAV twin is
    // needed. Without an intro, the split form writes only the file numbered 1.
    ExportEncoded(dir / "piece", true, 1, 0, Piece(format, "", loop), {AudioFormat::kFlac, 5}, kTags);
    EXPECT_TRUE(SameBytes(FlacDecodedData(dir / "piece1.flac"), loop));
  }
}

TEST(FlacExportTest, EveryFormAndLevelDecodesToItsWaveTwin) {
  struct Case {
    const char* name;
    bool split;
    bool loopable;
    double level;
    std::string intro;
    std::vector<std::string> files; // the FLAC files and their WAV twins
  };
  const std::string someIntro = Text(Pattern(4 * 777, 5));
  const Case cases[] = {
      {"one file, fastest", false, false, 0, someIntro, {"x.flac"}},
      {"one file, smallest", false, false, 8, someIntro, {"x.flac"}},
      {"two files", true, false, 5, someIntro, {"x0.flac", "x1.flac"}},
      {"two files, no intro", true, false, 5, "", {"x1.flac"}},
      {"one file, no intro", false, false, 5, "", {"x.flac"}},
  };
  const PcmFormat format = WaveFormatOf(2, 44100, 16);
  const std::string loop = Text(Pattern(4 * 5001, 6));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir flac;
    TempDir wave;
    const PcmPiece piece = Piece(format, c.intro, loop);
    ExportEncoded(flac / "x.old", c.split, 3, 1, piece, {AudioFormat::kFlac, c.level}, kTags);
    ExportTrack(wave / "x", c.split, 3, 1, Twin(piece));
    EXPECT_EQ(flac.Entries(), c.files);
    for (const auto& name : c.files) {
      const std::string twin = name.substr(0, name.size() - 5) + ".wav";
      EXPECT_TRUE(SameBytes(FlacDecodedData(flac / name), WaveData(wave / twin))) << name;
    }
  }
}

// Sines of a different pitch in every channel, so that a channel in the
// wrong place does not correlate; the fourth of six is the LFE, which Vorbis
// keeps only low.
constexpr double kPitches[] = {300, 470, 640, 70, 980, 1150};

// Writes interleaved little-endian frames. The phase follows the absolute frame number, so a loop
// made with from set to the intro's length carries on where the intro stopped.
std::string Sines(const PcmFormat& format, std::size_t frames, std::size_t from) {
  const unsigned width = format.wBitsPerSample / 8U;
  const double full = std::ldexp(1.0, format.wBitsPerSample - 1) - 1;
  std::string bytes;
  for (std::size_t f = from; f < from + frames; ++f) {
    for (unsigned ch = 0; ch < format.nChannels; ++ch) {
      const double t = static_cast<double>(f) / format.nSamplesPerSec;
      auto value = static_cast<std::int64_t>(0.5 * full * std::sin(2 * std::numbers::pi * kPitches[ch] * t));
      // 8-bit WAV samples are unsigned around 128, so the sine stays within 65 to 191; wider
      // samples are signed.
      if (width == 1)
        value += 128;
      for (unsigned i = 0; i < width; ++i)
        bytes.push_back(static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i)));
    }
  }
  return bytes;
}

// Undoes Sines for one channel, but leaves the samples at integer scale, which Correlation does
// not mind. Bytes short of a whole sample at the end are ignored.
std::vector<float> Channel(const PcmFormat& format, const std::string& bytes, unsigned channel) {
  const unsigned width = format.wBitsPerSample / 8U;
  std::vector<float> samples;
  for (std::size_t at = channel * width; at + width <= bytes.size(); at += format.nBlockAlign) {
    std::int64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
      value |= static_cast<std::int64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    // Moves the sample's top bit to bit 63 and shifts back, which copies the sign downwards: at 16
    // bits, 0xFFFE becomes -2.
    value = width == 1 ? value - 128 : (value << (64 - 8 * width)) >> (64 - 8 * width);
    samples.push_back(static_cast<float>(value));
  }
  return samples;
}

TEST(OggExportTest, KeepsTheLengthAndFollowsEveryChannelInVorbisOrder) {
  // Vorbis puts the centre between the fronts, then the rears, the LFE last.
  const std::map<int, std::vector<unsigned>> vorbisOrder{{1, {0}}, {2, {0, 1}}, {6, {0, 2, 1, 4, 5, 3}}};
  for (const auto& shape : kShapes) {
    SCOPED_TRACE(Shaped(shape));
    TempDir dir;
    const PcmFormat format = WaveFormatOf(shape.channels, 44100, shape.bits);
    const std::string intro = Sines(format, 11025, 0);
    // Half a second holds whole cycles of every pitch (150 at 300 Hz, 35 at 70 Hz), so the second
    // pass of the loop also joins without a jump.
    const std::string loop = Sines(format, 22050, 11025);
    ExportEncoded(dir / "piece", false, 2, 0, Piece(format, intro, loop), {AudioFormat::kOgg, 6}, kTags);
    ASSERT_EQ(dir.Entries(), std::vector<std::string>{"piece.ogg"});
    const VorbisSamples decoded = DecodeVorbis(dir / "piece.ogg");
    EXPECT_EQ(decoded.frames, 11025 + 2 * 22050);
    ASSERT_EQ(decoded.channels.size(), shape.channels);
    const std::string source = intro + loop + loop;
    for (unsigned ch = 0; ch < shape.channels; ++ch) {
      ASSERT_EQ(decoded.channels[ch].size(), 11025U + 2 * 22050U);
      // The map turns a Vorbis channel into the WAV channel it must hold: Vorbis channel 5 of six
      // is compared with WAV channel 3, the 70 Hz sine. A swapped pair would compare different
      // pitches and fall far below 0.99.
      EXPECT_GT(Correlation(decoded.channels[ch], Channel(format, source, vorbisOrder.at(shape.channels)[ch])), 0.99)
          << "Vorbis channel " << ch;
    }
    EXPECT_EQ(OggTags(dir / "piece.ogg"), kTagLines);
  }
}

TEST(OggExportTest, QualityTradesSizeAndTwoFilesAreNamedAsWaves) {
  TempDir dir;
  const PcmFormat format = WaveFormatOf(2, 22050, 16);
  const std::string intro = Sines(format, 5000, 0);
  const std::string loop = Sines(format, 20000, 5000);
  const PcmPiece piece = Piece(format, intro, loop);
  // -1 and 10 are the ends of the Vorbis quality scale, so equal sizes below would mean that the
  // setting never reached the encoder.
  ExportEncoded(dir / "low.wav", false, 1, 0, piece, {AudioFormat::kOgg, -1}, kTags);
  ExportEncoded(dir / "high", false, 1, 0, piece, {AudioFormat::kOgg, 10}, kTags);
  ExportEncoded(dir / "two", true, 1, 0, piece, {AudioFormat::kOgg, 6}, kTags);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"high.ogg", "low.ogg", "two0.ogg", "two1.ogg"}));
  EXPECT_LT(std::filesystem::file_size(dir / "low.ogg"), std::filesystem::file_size(dir / "high.ogg"));
  EXPECT_EQ(DecodeVorbis(dir / "two0.ogg").frames, 5000);
  EXPECT_EQ(DecodeVorbis(dir / "two1.ogg").frames, 20000);
}

// Builds the expected chunk: nine header fields and one loop of six, 15 * 4 = 60 bytes. The 60
// among the fields is the note, middle C, and the 1 is the number of loops. Loop type 0 plays
// forward, and a play count of 0 repeats without end.
std::string SmplChunk(std::uint32_t rate, std::uint32_t start, std::uint32_t end) {
  // Nanoseconds per sample, rounded: 44100 Hz gives 22675.7 and so 22676.
  const std::uint32_t period = static_cast<std::uint32_t>(std::llround(1e9 / rate));
  std::string body;
  for (const std::uint32_t field : {0U, 0U, period, 60U, 0U, 0U, 0U, 1U, 0U, 0U, 0U, start, end, 0U, 0U})
    body += Le32(field);
  return "smpl" + Le32(60) + body;
}

TEST(LoopableExportTest, MarksTheLoopForEveryReader) {
  struct Case {
    const char* name;
    std::uint16_t bits;
    std::uint16_t channels;
    std::uint32_t rate;
    std::size_t introFrames;
    std::size_t loopFrames;
  };
  // 8-bit mono takes one byte per frame, so its data is 4001 and 5 bytes long, both odd. In the
  // last case the loop starts and ends on the same frame, 4.
  const Case cases[] = {
      {"8-bit mono with an intro", 8, 1, 22050, 1001, 3000},
      {"16-bit stereo with an intro", 16, 2, 44100, 4410, 17640},
      {"24-bit six channels, no intro", 24, 6, 48000, 0, 4800},
      {"8-bit mono, one frame of loop, odd data", 8, 1, 11025, 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const PcmFormat format = WaveFormatOf(c.channels, c.rate, c.bits);
    const std::string intro = Text(Pattern(c.introFrames * format.nBlockAlign, 11));
    const std::string loop = Text(Pattern(c.loopFrames * format.nBlockAlign, 12));
    const PcmPiece piece = Piece(format, intro, loop);
    // All three share one target and stay apart only by the extension each format puts in place of
    // .any.
    for (const auto kind : {AudioFormat::kWav, AudioFormat::kFlac, AudioFormat::kOgg})
      ExportLoopable(dir / "loop.any", piece, {kind, kind == AudioFormat::kOgg ? 6.0 : 5.0}, kTags);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"loop.flac", "loop.ogg", "loop.wav"}));

    const auto start = static_cast<std::uint32_t>(c.introFrames);
    // The smpl chunk names the last frame played, not the one after it: 1001 + 3000 - 1 = 4000 in
    // the first case.
    const auto end = static_cast<std::uint32_t>(c.introFrames + c.loopFrames - 1);
    const std::string data = intro + loop;
    std::string expected = ExpectedWave(format, data) + SmplChunk(c.rate, start, end);
    // ExpectedWave is given only the audio, so the RIFF size at byte 4 is set anew to cover the 68
    // bytes of the smpl chunk; the field leaves out the first 8 bytes of the file.
    expected.replace(4, 4, Le32(static_cast<std::uint32_t>(expected.size() - 8)));
    EXPECT_EQ(ReadBytes(dir / "loop.wav"), expected);
    EXPECT_EQ(AudioToolComplaints(dir / "loop.wav"), "");
    const auto marked = ReadSndfileLoop(dir / "loop.wav");
    ASSERT_TRUE(marked.has_value());
    EXPECT_EQ(marked->loopCount, 1);
    EXPECT_EQ(marked->mode, SF_LOOP_FORWARD);
    EXPECT_EQ(marked->start, start);
    EXPECT_EQ(marked->end, end + 1) << "libsndfile reports the end exclusive";
    EXPECT_EQ(marked->count, 0U);
    EXPECT_EQ(marked->basenote, 60);

    // The loop tags count frames, not bytes, and follow the ordinary tags.
    const std::string loopTags = std::string(kTagLines) + "LOOPSTART=" + std::to_string(c.introFrames) +
                                 "\nLOOPLENGTH=" + std::to_string(c.loopFrames) + "\n";
    EXPECT_EQ(FlacTags(dir / "loop.flac"), loopTags);
    EXPECT_EQ(OggTags(dir / "loop.ogg"), loopTags);
    // A player honouring the tags loops exactly the loop's bytes.
    const std::string decoded = FlacDecodedData(dir / "loop.flac");
    EXPECT_TRUE(SameBytes(decoded, data));
    // Frames times nBlockAlign gives bytes: the stereo case cuts 70560 bytes from offset 17640.
    EXPECT_TRUE(SameBytes(decoded.substr(start * format.nBlockAlign, c.loopFrames * format.nBlockAlign), loop));
    EXPECT_EQ(DecodeVorbis(dir / "loop.ogg").frames, static_cast<std::int64_t>(c.introFrames + c.loopFrames));
  }
}

TEST(EncodedExportTest, RefusalsAndFailuresLeaveNoFile) {
  struct Case {
    const char* name;
    AudioFormat kind;
    PcmFormat format;
    bool loopable;
    std::size_t loopBytes;
    // Unset means no limit, while 0 is a real limit that lets no byte through.
    std::optional<rlim_t> limit;
    const char* message;
  };
  // Some numbers are exact to the byte. Three bytes are less than a 4-byte frame of 16-bit stereo,
  // so that loop counts as empty. 400444 is 44 bytes of header, 400 of intro and 400000 of loop,
  // so the audio just fits and the smpl chunk is the first thing that does not.
  const Case cases[] = {
      {"FLAC of nine channels",
       AudioFormat::kFlac,
       WaveFormatOf(9, 8000, 16),
       false,
       1800,
       {},
       "FLAC编码器不接受此格式: 8000 Hz, 9声道, 16位"},
      {"FLAC of 12-bit samples",
       AudioFormat::kFlac,
       WaveFormatOf(1, 8000, 12),
       false,
       1800,
       {},
       "FLAC编码器不接受此格式: 8000 Hz, 1声道, 12位"},
      {"Vorbis of 12-bit samples",
       AudioFormat::kOgg,
       WaveFormatOf(1, 8000, 12),
       false,
       1800,
       {},
       "Vorbis编码器不接受此格式: 8000 Hz, 1声道, 12位"},
      {"a loopable piece without a loop",
       AudioFormat::kFlac,
       WaveFormatOf(2, 8000, 16),
       true,
       3,
       {},
       "循环段为空, 无法标记循环"},
      {"a loopable WAV without a loop",
       AudioFormat::kWav,
       WaveFormatOf(2, 8000, 16),
       true,
       0,
       {},
       "循环段为空, 无法标记循环"},
      {"FLAC: no byte can be written", AudioFormat::kFlac, WaveFormatOf(2, 44100, 16), false, 400000, 0,
       "写入FLAC数据失败"},
      {"FLAC: the disk fills part-way", AudioFormat::kFlac, WaveFormatOf(2, 44100, 16), false, 400000, 100000,
       "写入FLAC数据失败"},
      {"Ogg: no byte can be written", AudioFormat::kOgg, WaveFormatOf(2, 44100, 16), false, 400000, 0,
       "写入Ogg数据失败"},
      {"Ogg: the disk fills part-way", AudioFormat::kOgg, WaveFormatOf(2, 44100, 16), false, 400000, 20000,
       "写入Ogg数据失败"},
      {"loopable WAV: the disk fills at the smpl chunk", AudioFormat::kWav, WaveFormatOf(2, 44100, 16), true, 400000,
       400444, "创建smpl块失败"},
  };
  const std::string intro = Text(Pattern(400, 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string loop = Text(Pattern(c.loopBytes, 2));
    const PcmPiece piece = Piece(c.format, intro, loop);
    // The old file carries the very name the export would write, so the checks below show that a
    // failed run neither empties nor replaces it.
    const std::string target = std::string("keep") + std::string(FileExtension(c.kind));
    WriteBytes(dir / target, "old");
    const EncodeSettings settings{c.kind, c.kind == AudioFormat::kFlac ? 5.0 : 6.0};
    EXPECT_EQ(FailureInChild(c.limit,
                             [&] {
                               if (c.loopable)
                                 ExportLoopable(dir / "keep", piece, settings, kTags);
                               else
                                 ExportEncoded(dir / "keep", false, 1, 3, piece, settings, kTags);
                             }),
              c.message);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{target});
    EXPECT_EQ(ReadBytes(dir / target), "old");
  }
}

} // namespace
