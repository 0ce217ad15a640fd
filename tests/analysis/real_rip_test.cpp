// The loop finder on rips of real game music (a soundtrack Debian packages):
// a track cut into intro ‖ loop × 2 (or 3) ‖ the music's own continuation, through
// a lossy codec and back. A sure answer is right (start within 100 frames,
// period within 4); the cases found today stay found. The cut is made with
// sox's repeatable dither, so that every run meets the same rip.

#include "analysis/loop_finder.h"
#include "analysis/wave_layout.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const char* kMusic = "/usr/share/games/asc/music/";
constexpr long kRate = 44100;

struct Case {
  const char* track;
  double intro;
  double loop;
  // Shell commands from in.wav to coded and from coded to out.wav.
  const char* codec;
  bool found;
  int passes = 2;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << c.track << ": intro " << c.intro << " s, loop " << c.loop << " s × " << c.passes << ", " << c.codec;
}

class CScratch final {
public:
  CScratch() {
    std::string pattern = (fs::temp_directory_path() / "veltrano-real-XXXXXX").string();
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

class RealRip : public testing::TestWithParam<Case> {};

TEST_P(RealRip, IsFoundOrUnsureNeverWrong) {
  const Case& c = GetParam();
  const std::string source = std::string(kMusic) + c.track;
  if (!fs::exists(source))
    GTEST_SKIP() << "no " << source << " (asc-music)";
  const CScratch scratch;
  const long intro = static_cast<long>(c.intro * kRate);
  const long loop = static_cast<long>(c.loop * kRate);
  std::string passes;
  for (int i = 1; i < c.passes; ++i)
    passes += " loop.wav";
  const std::string cut = "mpg123 -q -w src.wav '" + source + "' && sox -R src.wav -r 44100 -c 2 -b 16 s.wav" +
                          " && sox s.wav head.wav trim 0s " + std::to_string(intro + loop) + "s" +
                          " && sox s.wav loop.wav trim " + std::to_string(intro) + "s " + std::to_string(loop) + "s" +
                          " && sox s.wav end.wav trim " + std::to_string(intro + loop) + "s 3" + " && sox head.wav" +
                          passes + " end.wav in.wav";
  const std::string command = "cd '" + scratch.Dir().string() + "' && " + cut + " && " + c.codec;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(scratch.Dir() / "out.wav", std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string why;
  const auto layout = ParseWaveLayout(file, why);
  ASSERT_TRUE(layout) << why;
  const auto found = FindLoop(std::string_view(file).substr(layout->dataOffset, layout->dataLength), layout->format);
  ASSERT_TRUE(found) << "not even a candidate";
  const bool sure = found->doubt == LoopDoubt::None;
  const long startOff = static_cast<long>(found->start) - intro;
  const long periodOff = static_cast<long>(found->period) - loop;
  std::printf("[   CASE   ] %s: %s, %+ld frames, period %+ld\n", testing::PrintToString(c).c_str(),
              sure ? "sure" : "unsure", startOff, periodOff);
  if (c.found) {
    EXPECT_TRUE(sure);
  }
  if (sure) {
    EXPECT_LE(std::labs(startOff), 100);
    EXPECT_LE(std::labs(periodOff), 4);
  }
}

constexpr const char* kVorbis = "oggenc -Q -q 5 -o coded in.wav && oggdec -Q -o out.wav coded";
constexpr const char* kMp3 = "lame --quiet -b 192 in.wav coded && lame --quiet --decode coded out.wav";
constexpr const char* kOpus = "opusenc --quiet --bitrate 96 in.wav coded && opusdec --quiet --rate 44100 coded out.wav";

INSTANTIATE_TEST_SUITE_P(Asc, RealRip,
                         testing::Values(Case{"frontiers.mp3", 7.3, 17.9, kVorbis, true},
                                         Case{"machine_wars.mp3", 12.1, 21.4, kMp3, true},
                                         // A codec's smear of the cut at the
                                         // second pass kept the emphasized
                                         // difference up after the start (once
                                         // unsure); the plain samples fall at it.
                                         Case{"time_to_strike.mp3", 3.6, 15.2, kOpus, true},
                                         Case{"frontiers.mp3", 41.7, 26.3, kMp3, true},
                                         // The loop begins 15 dB quieter than the
                                         // music before: the smear of the cut
                                         // outlasts the fall a start is judged by
                                         // (146 frames late, once sure; then
                                         // unsure), where the plain samples fall
                                         // at the cut.
                                         Case{"machine_wars.mp3", 3.1, 19.7, kVorbis, true},
                                         // A start the smear moved 106 frames
                                         // late, moved back to where the fall
                                         // of the difference begins.
                                         Case{"time_to_strike.mp3", 10.2, 22.6, kMp3, true},
                                         // Opus codes the noisy highs by their
                                         // energy: the walk back goes on through
                                         // them (once no candidate at all).
                                         Case{"frontiers.mp3", 20.5, 24.3, kOpus, true},
                                         // A loop of 128 × 4 410 frames: Vorbis
                                         // decodes its passes identical from
                                         // 5 859 frames past the start on, and
                                         // that identical repetition was taken
                                         // for the loop (sure, and that late).
                                         Case{"time_to_strike.mp3", 10.2, 12.8, kVorbis, true, 3}));

} // namespace
