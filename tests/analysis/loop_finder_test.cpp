// The loop finder on rips made in the test: identical repeats found to the
// frame at every width, the whole of a loop that repeats a phrase inside,
// repeats with noise found by correlation, and nothing where nothing repeats.

#include "analysis/loop_finder.h"
#include "analysis/wave_layout.h"
#include "tests/analysis/rip_synth.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

using rip::Layout;
using rip::Samples;

std::optional<LoopMatch> Find(const Samples& s, const Layout& l) {
  const std::string pcm = rip::Pcm(s, l);
  return FindLoop(pcm, PcmFormatOf(static_cast<std::uint32_t>(l.rate), static_cast<std::uint16_t>(l.channels),
                                   static_cast<std::uint16_t>(l.bits)));
}

TEST(LoopFinder, IdenticalRepeatsAreFoundToTheFrame) {
  const struct {
    int bits;
    int channels;
    std::size_t intro;
    std::size_t loop;
  } cases[] = {
      {8, 1, 1001, 12000}, {8, 2, 3, 11999},     {16, 1, 4999, 10007}, {16, 2, 0, 12000},
      {24, 1, 0, 9001},    {24, 2, 2345, 13331}, {32, 1, 7777, 8000},  {32, 2, 1, 12345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << "-bit, " << c.channels << " channel(s), intro " << c.intro << ", loop "
                                    << c.loop);
    const Layout l{8000, c.channels, c.bits};
    const Samples s = rip::Rip(rip::Music(1, c.intro, l), rip::SeamlessLoop(2, c.loop, l), 2, 4000, l);
    const auto found = Find(s, l);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->start, c.intro);
    EXPECT_EQ(found->period, c.loop);
    EXPECT_EQ(found->confidence, 1.0);
  }
}

TEST(LoopFinder, TheWholeLoopNotItsRepeatedPhraseNorTwoPasses) {
  const Layout l{8000, 2, 16};
  const Samples a = rip::Music(3, 9000, l);
  Samples aab = a;
  rip::Append(aab, a);
  rip::Append(aab, rip::Music(4, 5001, l));
  const struct {
    const char* what;
    Samples loop;
    int passes;
  } cases[] = {
      {"A A B twice", aab, 2}, {"A A B three times", aab, 3}, {"a loop four times", rip::Music(5, 9000, l), 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = Find(rip::Rip(rip::Music(6, 777, l), c.loop, c.passes, 3000, l), l);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->start, 777U);
    EXPECT_EQ(found->period, c.loop.size() / 2);
  }
}

TEST(LoopFinder, NothingWhereNothingRepeats) {
  const Layout l{8000, 2, 16};
  const struct {
    const char* what;
    Samples samples;
  } cases[] = {
      {"music that never repeats", rip::Music(7, 80000, l)},
      {"silence", Samples(80000 * 2, 0.0)},
      {"silence around one loop pass",
       [&] {
         Samples s(20000 * 2, 0.0);
         rip::Append(s, rip::Music(8, 20000, l));
         rip::Append(s, Samples(30000 * 2, 0.0));
         return s;
       }()},
      {"a loop played once, then its fade", rip::Rip(rip::Music(9, 500, l), rip::Music(10, 20000, l), 1, 8000, l)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Find(c.samples, l));
  }
}

// Each pass with noise of its own, as dither or a lossy decode leaves it.
TEST(LoopFinder, RepeatsWithNoiseAreFoundByCorrelationWithinAFewFrames) {
  const Layout l{22050, 2, 16};
  const std::size_t intro = 10001;
  const std::size_t loop = 60000;
  Samples s = rip::Rip(rip::Music(11, intro, l), rip::SeamlessLoop(12, loop, l), 2, 20000, l);
  std::mt19937 noise(13);
  std::normal_distribution<double> gauss(0.0, 0.003);
  for (double& v : s)
    v += gauss(noise);
  const auto found = Find(s, l);
  ASSERT_TRUE(found);
  EXPECT_NEAR(static_cast<double>(found->start), static_cast<double>(intro), 4.0);
  EXPECT_NEAR(static_cast<double>(found->period), static_cast<double>(loop), 2.0);
  EXPECT_LT(found->confidence, 1.0);
  EXPECT_GE(found->confidence, kMinLoopConfidence);
}

// The right channel the left one inverted, each with noise of its own: a
// plain mix of the two is the noise alone.
TEST(LoopFinder, ChannelsInOppositePhaseAreFound) {
  const Layout mono{22050, 1, 16};
  const Layout l{22050, 2, 16};
  const std::size_t intro = 7001;
  const std::size_t loop = 50000;
  const Samples left = rip::Rip(rip::Music(14, intro, mono), rip::SeamlessLoop(15, loop, mono), 2, 10000, mono);
  Samples s;
  std::mt19937 noise(16);
  std::normal_distribution<double> gauss(0.0, 0.003);
  for (const double v : left) {
    s.push_back(v + gauss(noise));
    s.push_back(-v + gauss(noise));
  }
  const auto found = Find(s, l);
  ASSERT_TRUE(found);
  // As every start found by correlation: never early, a few frames late at most.
  EXPECT_GE(found->start, intro);
  EXPECT_LE(found->start, intro + 8);
  EXPECT_NEAR(static_cast<double>(found->period), static_cast<double>(loop), 2.0);
}

} // namespace
