// The loop finder on game-like music (chords, drums, melody, reverb; an
// intro whose end plays the loop's chords and drums) round-tripped through
// the lossy codecs a rip goes through, and with dither: the start within a
// few frames of the truth and never before it, the period exact.

#include "analysis/loop_finder.h"
#include "analysis/wave_layout.h"
#include "tests/analysis/rip_synth.h"
#include "tests/analysis/song_synth.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using rip::Layout;
using rip::Samples;

struct Codec {
  const char* name;
  // Shell commands from in.wav to coded and from it to out.wav; the tools
  // they need.
  const char* encode;
  const char* decode;
  const char* tools;
};

const Codec kOgg3{"Ogg q3", "oggenc -Q -q 3 -o coded in.wav", "oggdec -Q -o out.wav coded", "oggenc oggdec"};
const Codec kOgg5{"Ogg q5", "oggenc -Q -q 5 -o coded in.wav", "oggdec -Q -o out.wav coded", "oggenc oggdec"};
const Codec kMp3V5{"MP3 V5", "lame --quiet -V 5 in.wav coded", "mpg123 -q -w out.wav coded", "lame mpg123"};
const Codec kMp3192{"MP3 192k", "lame --quiet -b 192 in.wav coded", "mpg123 -q -w out.wav coded", "lame mpg123"};
const Codec kMp3Cbr{"MP3 64k", "lame --quiet -b 64 in.wav coded", "mpg123 -q -w out.wav coded", "lame mpg123"};
const Codec kOpus64{"Opus 64k", "opusenc --quiet --bitrate 64 in.wav coded",
                    "opusdec --quiet --rate RATE coded out.wav", "opusenc opusdec"};
const Codec kOpus96{"Opus 96k", "opusenc --quiet --bitrate 96 in.wav coded",
                    "opusdec --quiet --rate RATE coded out.wav", "opusenc opusdec"};
// ±1 LSB of dither, no codec.
const Codec kDither{"dither", nullptr, nullptr, ""};

bool HasTools(const std::string& tools) {
  std::istringstream words(tools);
  std::string tool;
  while (words >> tool) {
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0)
      return false;
  }
  return true;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CScratch final {
public:
  CScratch() {
    std::string pattern = (fs::temp_directory_path() / "veltrano-lossy-XXXXXX").string();
    m_dir = ::mkdtemp(pattern.data()) ? pattern : "";
  }
  ~CScratch() {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }
  CScratch(const CScratch&) = delete;
  CScratch& operator=(const CScratch&) = delete;
  [[nodiscard]] const fs::path& Dir() const { return m_dir; }

private:
  fs::path m_dir;
};

// 16-bit PCM of the samples after the codec, as long as before; the decoder
// must not move the music (its delay compensated).
std::string RoundTrip(const Samples& s, const Layout& l, const Codec& codec) {
  const std::string pcm = rip::Pcm(s, l);
  if (!codec.encode) {
    std::string dithered = pcm;
    std::mt19937 random(5);
    for (std::size_t i = 0; i + 1 < dithered.size(); i += 2) {
      auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(dithered[i]) | dithered[i + 1] << 8);
      v = static_cast<std::int16_t>(std::clamp(v + static_cast<int>(random() % 3) - 1, -32767, 32767));
      dithered[i] = static_cast<char>(v & 0xFF);
      dithered[i + 1] = static_cast<char>(v >> 8 & 0xFF);
    }
    return dithered;
  }
  const CScratch scratch;
  {
    std::ofstream out(scratch.Dir() / "in.wav", std::ios::binary);
    out << rip::Wave(pcm, l);
  }
  std::string decode = codec.decode;
  if (const auto at = decode.find("RATE"); at != std::string::npos)
    decode.replace(at, 4, std::to_string(l.rate));
  const std::string command = "cd '" + scratch.Dir().string() + "' && " + codec.encode + " && " + decode;
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "failed: " << command;
    return {};
  }
  const std::string file = Slurp(scratch.Dir() / "out.wav");
  std::string why;
  const auto layout = ParseWaveLayout(file, why);
  if (!layout || layout->format.nChannels != l.channels || layout->format.wBitsPerSample != 16 ||
      static_cast<int>(layout->format.nSamplesPerSec) != l.rate) {
    ADD_FAILURE() << codec.name << " decoded to something else: " << why;
    return {};
  }
  std::string decoded = file.substr(layout->dataOffset, layout->dataLength);
  decoded.resize(pcm.size(), '\0');
  return decoded;
}

struct Case {
  double intro;
  double loop;
  int passes;
  double fade;
  const Codec* codec;
  Layout layout;
  // The start may be this many frames late, never early.
  std::uint64_t late;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << "intro " << c.intro << " s, loop " << c.loop << " s x " << c.passes << ", fade " << c.fade << " s, "
             << c.codec->name << ", " << c.layout.rate << " Hz x " << c.layout.channels;
}

class LossyRip : public testing::TestWithParam<Case> {};

TEST_P(LossyRip, StartsWithinAFewFramesNeverEarlyWithTheExactPeriod) {
  const Case& c = GetParam();
  if (!HasTools(c.codec->tools))
    GTEST_SKIP() << "no " << c.codec->tools;
  const Layout& l = c.layout;
  const auto introFrames = static_cast<std::size_t>(c.intro * l.rate);
  const auto loopFrames = static_cast<std::size_t>(c.loop * l.rate);
  const Samples loop = song::Loop(loopFrames, l);
  const Samples s = rip::Rip(song::Intro(introFrames, loopFrames, l), loop, c.passes,
                             static_cast<std::size_t>(c.fade * l.rate), l);
  const std::string pcm = RoundTrip(s, l, *c.codec);
  ASSERT_FALSE(pcm.empty());
  const auto found = FindLoop(
      pcm, PcmFormatOf(static_cast<std::uint32_t>(l.rate), static_cast<std::uint16_t>(l.channels), 16));
  ASSERT_TRUE(found) << "not even a candidate";
  std::printf(
      "[   CASE   ] %s: %s, %+lld frames, period %+lld, confidence %.4f, contrast %.1f dB, early fall %.1f dB\n",
      testing::PrintToString(c).c_str(), found->doubt == LoopDoubt::None ? "sure" : "unsure",
      static_cast<long long>(found->start) - static_cast<long long>(introFrames),
      static_cast<long long>(found->period) - static_cast<long long>(loopFrames), found->confidence, found->contrastDb,
      found->earlyFallDb);
  // Never a sure line that is wrong: an unsure one says so and is not
  // printed as a catalogue line.
  if (found->doubt != LoopDoubt::None)
    return;
  EXPECT_EQ(found->period, loopFrames);
  EXPECT_GE(found->start, introFrames);
  EXPECT_LE(found->start, introFrames + c.late);
}

const Layout kMono16k{16000, 1, 16};
const Layout kStereo22k{22050, 2, 16};
const Layout kStereo24k{24000, 2, 16};

INSTANTIATE_TEST_SUITE_P(
    Codecs, LossyRip,
    testing::Values(Case{3.3, 6.1, 2, 2, &kOgg3, kStereo22k, 8}, Case{5.5, 7.9, 3, 2, &kOpus64, kStereo24k, 8},
                    Case{11.1, 3.7, 3, 2, &kDither, kStereo22k, 8}, Case{2.5, 1.0, 3, 0.5, &kOgg5, kStereo22k, 8},
                    // An intro longer than two passes and no fade: the
                    // repetition covers exactly one period.
                    Case{14.2, 5.7, 2, 0, &kOgg5, kMono16k, 8},
                    // Bursts of codec noise at the loop's transients.
                    Case{9.1, 4.3, 2, 3, &kMp3V5, kStereo22k, 8},
                    // Four short passes, not taken two at a time.
                    Case{0.7, 1.3, 4, 1, &kMp3Cbr, kMono16k, 8},
                    // Periods of whole codec frames: the passes decode
                    // identically but for the frame across the start.
                    Case{12.4, 5.0, 2, 4, &kOpus96, kMono16k, 8}, Case{0.3, 9.0, 2, 3, &kMp3V5, kMono16k, 8},
                    // An intro of more than two loops, two passes, no fade.
                    Case{20.3, 8.1, 2, 0, &kMp3192, kMono16k, 8},
                    // A codec that settles on identical passes slowly: the walk
                    // stops late, the start is searched for further back.
                    Case{4.94, 7.4, 2, 0, &kOpus64, kStereo24k, 8},
                    // A low bit rate whose noise passes -6 dB at times: the
                    // repetition still reaches the end of the file.
                    Case{8.74, 5.65, 2, 0, &kMp3Cbr, kStereo22k, 8}));

} // namespace
