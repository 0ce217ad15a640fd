// Audio files decoded as the reference decoders decode them, at every width
// and from mono to six channels; their loops; and bad files refused naming
// the file.

#include "media/audio_file.h"

#include "platform/error.h"
#include "tests/support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace audiofix;

std::vector<char> DecodeAll(CAudioDecoder& decoder) {
  std::vector<char> bytes(decoder.Info().frames * decoder.Info().format.nBlockAlign);
  decoder.ReadExactly(bytes.data(), decoder.Info().frames);
  std::vector<char> more(64);
  EXPECT_EQ(decoder.Read(more.data(), 1), 0u) << "frames past the stated length";
  return bytes;
}

class AudioFileTest : public testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("veltrano-media-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string At(const std::string& name) const { return (m_dir / name).string(); }

  fs::path m_dir;
};

struct FormatCase {
  const char* container; // "flac", "wav", "ogg", "opus"
  std::uint32_t rate;
  int channels;
  int bits;
  const char* encoding = "";
};

// Byte for byte the reference decoders' output (see Encode).
TEST_F(AudioFileTest, DecodesAsTheReferenceDecodersDo) {
  const std::vector<FormatCase> cases{
      {"flac", 8000, 1, 8},
      {"flac", 22050, 2, 16},
      {"flac", 16000, 6, 24},
      {"flac", 8000, 3, 32},
      {"wav", 8000, 1, 8},
      {"wav", 11025, 2, 16},
      {"wav", 8000, 6, 24},
      {"wav", 8000, 2, 32},
      {"wav", 8000, 2, 32, "floating-point"},
      {"wav", 8000, 6, 64, "floating-point"},
      {"ogg", 44100, 1, 16},
      {"ogg", 22050, 2, 16},
      {"ogg", 22050, 6, 16},
      {"opus", 48000, 1, 16},
      {"opus", 24000, 2, 16},
      {"opus", 48000, 6, 16},
  };
  for (const FormatCase& c : cases) {
    const std::string name = std::string(c.container) + "-" + std::to_string(c.channels) + "-" +
                             std::to_string(c.bits) + c.encoding;
    SCOPED_TRACE(name);
    const std::string wav = At(name + ".wav");
    MakeWave(wav, c.rate, c.channels, c.bits, 0.25, c.encoding);
    const Encoded encoded = Encode(c.container, wav, c.rate, c.channels, c.bits, {}, *c.encoding != '\0');
    const std::vector<char>& expected = encoded.decoded;
    const int bits = encoded.bits;
    const std::uint32_t rate = encoded.rate;
    const std::unique_ptr<CAudioDecoder> decoder = OpenAudioFile(encoded.file);
    const PcmFormat& format = decoder->Info().format;
    EXPECT_EQ(format.wFormatTag, kPcmFormatTag);
    EXPECT_EQ(format.nChannels, c.channels);
    EXPECT_EQ(format.wBitsPerSample, bits);
    EXPECT_EQ(format.nSamplesPerSec, rate);
    EXPECT_FALSE(decoder->Info().loop);
    const std::vector<char> decoded = DecodeAll(*decoder);
    ASSERT_EQ(decoded.size(), expected.size());
    EXPECT_TRUE(decoded == expected);
  }
}

// Each container's loop, from its tags (Opus in 48 kHz frames) or a WAV's
// smpl chunk, whose last frame is inside the loop; TITLE and ALBUM kept.
TEST_F(AudioFileTest, ReadsTheLoopEachContainerNames) {
  MakeWave(At("src.wav"), 8000, 2, 16);
  Shell("flac -s -f -T LOOPSTART=100 -T LOOPLENGTH=900 -T TITLE=Flac -T ALBUM=Rips -o '" + At("a.flac") + "' '" +
        At("src.wav") + "'");
  Shell("oggenc -Q -c LOOP_START=50 -c loop_end=1050 -c TITLE=Vorbis -o '" + At("a.ogg") + "' '" + At("src.wav") + "'");
  Shell("opusenc --quiet --comment LOOPSTART=4800 --comment LOOPLENGTH=2400 '" + At("src.wav") + "' '" + At("a.opus") +
        "'");
  fs::copy_file(At("src.wav"), At("a.wav"));
  // A backward loop is passed over.
  AddSampler(At("a.wav"), {{10, 19, 1}, {200, 1199, 0}, {300, 399, 0}});
  const std::vector<std::pair<std::string, LoopSpan>> cases{
      {"a.flac", {100, 900}}, {"a.ogg", {50, 1000}}, {"a.opus", {4800, 2400}}, {"a.wav", {200, 1000}}};
  for (const auto& [name, loop] : cases) {
    SCOPED_TRACE(name);
    const std::unique_ptr<CAudioDecoder> decoder = OpenAudioFile(At(name));
    EXPECT_EQ(decoder->Info().loop, loop);
    const PieceFrames piece = SplitPiece(decoder->Info());
    EXPECT_EQ(piece.intro, loop.start);
    EXPECT_EQ(piece.loop, loop.length);
    EXPECT_EQ(piece.intro + piece.loop + piece.ending, decoder->Info().frames);
  }
  EXPECT_EQ(OpenAudioFile(At("a.flac"))->Info().title, "Flac");
  EXPECT_EQ(OpenAudioFile(At("a.flac"))->Info().album, "Rips");
  EXPECT_EQ(OpenAudioFile(At("a.ogg"))->Info().title, "Vorbis");
}

// A decoder sought to a frame reads from there what a read from the start
// reads: the frames of each container from a frame inside a block or page,
// and again after reading on past it (as a loop decoded at each pass).
TEST_F(AudioFileTest, SeekingReadsWhatAWholeDecodeReads) {
  MakeWave(At("src.wav"), 44100, 2, 16, 3.0);
  Shell("flac -s -f -o '" + At("a.flac") + "' '" + At("src.wav") + "'");
  Shell("oggenc -Q -o '" + At("a.ogg") + "' '" + At("src.wav") + "'");
  Shell("opusenc --quiet '" + At("src.wav") + "' '" + At("a.opus") + "'");
  for (const char* name : {"src.wav", "a.flac", "a.ogg", "a.opus"}) {
    SCOPED_TRACE(name);
    const std::vector<char> whole = DecodeAll(*OpenAudioFile(At(name)));
    const std::unique_ptr<CAudioDecoder> decoder = OpenAudioFile(At(name));
    const std::uint64_t block = decoder->Info().format.nBlockAlign;
    const std::uint64_t frames = decoder->Info().frames;
    for (const std::uint64_t from : {frames / 2 + 333, frames / 3 + 17, std::uint64_t{0}, frames - 1000}) {
      SCOPED_TRACE(from);
      decoder->Seek(from);
      std::vector<char> rest((frames - from) * block);
      decoder->ReadExactly(rest.data(), frames - from);
      EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + static_cast<std::ptrdiff_t>(from * block)));
    }
  }
}

// A loop after a long intro, decoded again at each pass by seeking to its
// start, reads what a whole decode reads in every pass: right after the
// seek (where an Opus decoder's pre-roll alone differs for half a second),
// when the first seek comes before any read went past the loop's start, and
// from a frame just after the start. Ten seconds of a sweep under noise, the
// loop from the seventh second for two.
TEST_F(AudioFileTest, EachPassOfALoopAfterALongIntroReadsWhatAWholeDecodeReads) {
  Shell("sox -R -n -r 48000 -c 2 -b 16 '" + At("src.wav") + "' synth 10 sine 110-1760 brownnoise vol 0.5");
  Shell("flac -s -f -T LOOPSTART=336000 -T LOOPLENGTH=96000 -o '" + At("a.flac") + "' '" + At("src.wav") + "'");
  Shell("oggenc -Q -c LOOPSTART=336000 -c LOOPLENGTH=96000 -o '" + At("a.ogg") + "' '" + At("src.wav") + "'");
  Shell("opusenc --quiet --comment LOOPSTART=336000 --comment LOOPLENGTH=96000 '" + At("src.wav") + "' '" +
        At("a.opus") + "'");
  for (const char* name : {"a.flac", "a.ogg", "a.opus"}) {
    SCOPED_TRACE(name);
    const std::vector<char> whole = DecodeAll(*OpenAudioFile(At(name)));
    for (const bool seekFirst : {false, true}) {
      SCOPED_TRACE(seekFirst ? "sought before any read" : "read through the intro first");
      const std::unique_ptr<CAudioDecoder> decoder = OpenAudioFile(At(name));
      const LoopSpan loop = decoder->Info().loop.value();
      const std::uint64_t block = decoder->Info().format.nBlockAlign;
      if (!seekFirst) {
        std::vector<char> first((loop.start + loop.length) * block);
        decoder->ReadExactly(first.data(), loop.start + loop.length);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), whole.begin()));
      }
      for (const std::uint64_t from : {loop.start, loop.start, loop.start + 1, loop.start}) {
        SCOPED_TRACE(from);
        decoder->Seek(from);
        const std::uint64_t frames = loop.start + loop.length - from;
        std::vector<char> pass(frames * block);
        decoder->ReadExactly(pass.data(), frames);
        EXPECT_TRUE(std::equal(pass.begin(), pass.end(), whole.begin() + static_cast<std::ptrdiff_t>(from * block)));
      }
    }
  }
}

// A bad file is refused with the kind of its fault and its path, when it is
// opened or, for damage further in, when it is decoded.
TEST_F(AudioFileTest, BadFilesRefusedNamingTheFile) {
  MakeWave(At("src.wav"), 8000, 2, 16, 1.0);
  Shell("flac -s -f -o '" + At("good.flac") + "' '" + At("src.wav") + "'");
  Shell("oggenc -Q -o '" + At("good.ogg") + "' '" + At("src.wav") + "'");
  const std::vector<char> flac = ReadBytes(At("good.flac"));
  const std::vector<char> ogg = ReadBytes(At("good.ogg"));
  const std::vector<char> wav = ReadBytes(At("src.wav"));
  WriteBytes(At("truncated.flac"), {flac.begin(), flac.begin() + static_cast<std::ptrdiff_t>(flac.size() / 2)});
  WriteBytes(At("truncated.wav"), {wav.begin(), wav.begin() + static_cast<std::ptrdiff_t>(wav.size() / 2)});
  WriteBytes(At("header-only.ogg"), {ogg.begin(), ogg.begin() + 200});
  WriteBytes(At("cut.ogg"), {ogg.begin(), ogg.begin() + static_cast<std::ptrdiff_t>(ogg.size() * 3 / 4)});
  // A tag some tools append after the last page is no damage.
  std::vector<char> tail = ogg;
  tail.insert(tail.end(), 128, 'T');
  WriteBytes(At("tail.ogg"), tail);
  std::vector<char> damaged = flac;
  // Past the metadata and its padding, inside the frames.
  for (std::size_t i = flac.size() - flac.size() / 4; i < flac.size() - flac.size() / 4 + 200; ++i)
    damaged[i] = static_cast<char>(i * 7);
  WriteBytes(At("damaged.flac"), damaged);
  WriteBytes(At("text.ogg"), {'h', 'e', 'l', 'l', 'o'});
  WriteBytes(At("empty.wav"), {});
  Shell("sox -n -r 8000 -c 1 -b 16 -e a-law '" + At("alaw.wav") + "' synth 0.1 sine 440");
  Shell("metaflac --set-tag=LOOPSTART=-1 --set-tag=LOOPLENGTH=10 '" + At("good.flac") + "'");
  fs::copy_file(At("src.wav"), At("past.wav"));
  AddSampler(At("past.wav"), {{100, 8000, 0}});
  const std::vector<std::pair<std::string, FailureKind>> cases{
      {"missing.flac", FailureKind::OpenFile},     {"text.ogg", FailureKind::NotAudio},
      {"empty.wav", FailureKind::NotAudio},        {"truncated.flac", FailureKind::DecodeAudio},
      {"truncated.wav", FailureKind::DecodeAudio}, {"header-only.ogg", FailureKind::DecodeAudio},
      {"damaged.flac", FailureKind::DecodeAudio},  {"alaw.wav", FailureKind::AudioFormat},
      {"good.flac", FailureKind::LoopTag},         {"past.wav", FailureKind::LoopPastEnd},
      {"cut.ogg", FailureKind::DecodeAudio},
  };
  for (const auto& [name, kind] : cases) {
    SCOPED_TRACE(name);
    try {
      const std::unique_ptr<CAudioDecoder> decoder = OpenAudioFile(At(name));
      DecodeAll(*decoder);
      ADD_FAILURE() << "accepted";
    } catch (const CError& e) {
      EXPECT_EQ(e.failure().kind, kind) << e.what();
      EXPECT_EQ(e.failure().subject, At(name));
    }
  }
  EXPECT_EQ(DecodeAll(*OpenAudioFile(At("tail.ogg"))).size(), 8000u * 4);
}

// A 4 KB WAV whose chunk sizes claim gigabytes, or run past a cut: refused
// as damaged, naming the file, within a memory limit no such size fits.
TEST_F(AudioFileTest, ChunkSizesPastTheFileAreRefusedAsDamaged) {
  MakeWave(At("src.wav"), 8000, 1, 16, 0.25);
  const std::vector<char> good = ReadBytes(At("src.wav"));
  auto chunk = [](const char* id, std::uint32_t size, std::size_t body) {
    std::vector<char> bytes(id, id + 4);
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<char>(size >> (8 * i)));
    bytes.resize(8 + body, 'x');
    return bytes;
  };
  auto withChunk = [&good](const std::vector<char>& extra) {
    std::vector<char> file = good;
    file.insert(file.end(), extra.begin(), extra.end());
    return file;
  };
  // The fmt chunk's size field follows "RIFF....WAVEfmt ".
  std::vector<char> hugeFormat = good;
  std::memset(hugeFormat.data() + 16, 0xFF, 4);
  WriteBytes(At("fmt_huge.wav"), hugeFormat);
  WriteBytes(At("list_huge.wav"), withChunk(chunk("LIST", 0xFFFFFFF0u, 64)));
  WriteBytes(At("smpl_cut.wav"), withChunk(chunk("smpl", 0x7FFFFFF0u, 60)));
  for (const char* name : {"fmt_huge.wav", "list_huge.wav", "smpl_cut.wav"}) {
    SCOPED_TRACE(name);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      // Under a sanitizer the shadow memory needs more room than any limit
      // that shows the fault.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
      const rlimit cap{200u << 20, 200u << 20};
      ::setrlimit(RLIMIT_AS, &cap);
#endif
      int status = 3;
      try {
        OpenAudioFile(At(name));
      } catch (const CError& e) {
        status = e.failure().kind == FailureKind::DecodeAudio && e.failure().subject == At(name) &&
                         e.failure().detail.find("damaged") != std::string::npos
                     ? 0
                     : 1;
      } catch (...) {
        status = 2;
      }
      ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another failure, 2: no CError, 3: accepted";
  }
}

// NaN in a float WAV has no level: it plays as silence; infinities clip.
TEST_F(AudioFileTest, FloatNanIsSilence) {
  MakeWave(At("float.wav"), 8000, 1, 32, 0.01, "floating-point");
  std::vector<char> file = ReadBytes(At("float.wav"));
  const std::vector<char> data = WaveData(At("float.wav"));
  const auto at = static_cast<std::size_t>(std::search(file.begin(), file.end(), data.begin(), data.end()) -
                                           file.begin());
  const std::vector<float> samples{std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  std::memcpy(file.data() + at, samples.data(), samples.size() * 4);
  WriteBytes(At("nan.wav"), file);
  const std::unique_ptr<CAudioDecoder> decoder = OpenAudioFile(At("nan.wav"));
  std::vector<std::int32_t> out(samples.size());
  decoder->ReadExactly(reinterpret_cast<char*>(out.data()), out.size());
  EXPECT_EQ(out, (std::vector<std::int32_t>{0, 0, std::numeric_limits<std::int32_t>::max(),
                                            std::numeric_limits<std::int32_t>::min()}));
}

} // namespace
