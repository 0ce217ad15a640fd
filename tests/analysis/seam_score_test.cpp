// The seam score: loops that continue across their seam stay low, loop
// points a few frames off score above the click mark.

#include "analysis/seam_score.h"
#include "analysis/wave_layout.h"
#include "tests/analysis/rip_synth.h"
#include "tests/analysis/song_synth.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using rip::Layout;

PcmFormat FormatOf(const Layout& l) {
  return PcmFormatOf(static_cast<std::uint32_t>(l.rate), static_cast<std::uint16_t>(l.channels),
                     static_cast<std::uint16_t>(l.bits));
}

// The seam of loop frames [first, first + count) of `pcm`, `frames` frames a
// side: its tail then its head.
std::pair<std::string, std::string> Seam(const std::string& pcm, const Layout& l, std::size_t first, std::size_t count,
                                         std::size_t frames = 256) {
  const std::size_t frame = l.FrameBytes();
  const std::size_t side = frames * frame;
  return {pcm.substr((first + count) * frame - side, side), pcm.substr(first * frame, side)};
}

double Score(const std::string& pcm, const Layout& l, std::size_t first, std::size_t count) {
  const auto [tail, head] = Seam(pcm, l, first, count);
  return SeamScore(tail, head, FormatOf(l));
}

TEST(SeamScore, SeamlessLoopsStayLowMovedLoopPointsClick) {
  for (const Layout l : {Layout{22050, 1, 8}, Layout{44100, 2, 16}, Layout{48000, 2, 24}, Layout{44100, 1, 32}}) {
    SCOPED_TRACE(testing::Message() << l.bits << "-bit, " << l.channels << " channel(s)");
    const std::size_t loop = static_cast<std::size_t>(l.rate) * 2;
    // Two passes, so that a loop point moved forward finds the music it
    // would have played.
    rip::Samples twice = rip::SeamlessLoop(21, loop, l);
    rip::Append(twice, twice);
    const std::string pcm = rip::Pcm(twice, l);
    for (const std::size_t at : {0U, 1000U, 5000U, 9000U, 17000U})
      EXPECT_LT(Score(pcm, l, at, loop), kSeamClickScore / 2) << "seam at " << at;
    // 8-bit samples are too coarse for a few frames to stand out everywhere.
    if (l.bits == 8)
      continue;
    for (const std::size_t moved : {2U, 3U, 5U}) {
      EXPECT_GT(Score(pcm, l, 9000 + moved, loop - moved), kSeamClickScore) << "start moved by " << moved;
      EXPECT_GT(Score(pcm, l, 9000, loop - moved), kSeamClickScore) << "end moved by " << moved;
    }
  }
}

// Loops of the game-like song cut at 36 places across it, seamless and made
// 1, 2, 3 and 10 frames short: how many of the 36 seams score a click
// (docs/guide.md gives the figures; a seam inside the noise of a snare or hi-hat is
// as unpredictable as a jump, and goes unflagged).
struct ShortLoops {
  Layout layout;
  // At least this many of the 36 click, for 1, 2, 3 and 10 frames short.
  std::array<int, 4> least;
};

class SeamOfShortLoops : public testing::TestWithParam<ShortLoops> {};

TEST_P(SeamOfShortLoops, ClickWhenShortNeverWhenSeamless) {
  const Layout l = GetParam().layout;
  const std::size_t loop = static_cast<std::size_t>(l.rate) * 4;
  rip::Samples twice = song::Loop(loop, l);
  rip::Append(twice, twice);
  const std::string pcm = rip::Pcm(twice, l);
  constexpr int kSeams = 36;
  constexpr std::array<std::size_t, 5> kShort = {0, 1, 2, 3, 10};
  std::array<int, kShort.size()> clicks{};
  std::array<double, kShort.size()> lowest{};
  lowest.fill(1e9);
  double seamlessHighest = 0;
  for (int k = 0; k < kSeams; ++k) {
    // Every 111 ms or so, the first on the downbeat the loop starts with.
    const std::size_t at = k * (loop / kSeams) + (k == 0 ? 0 : 257);
    for (std::size_t i = 0; i < kShort.size(); ++i) {
      const double score = Score(pcm, l, at, loop - kShort[i]);
      clicks[i] += score > kSeamClickScore ? 1 : 0;
      lowest[i] = std::min(lowest[i], score);
      if (i == 0)
        seamlessHighest = std::max(seamlessHighest, score);
    }
  }
  // Seamless seams at ten times as many places: no false alarm anywhere.
  for (std::size_t at = 0; at < loop; at += loop / (10 * kSeams) + 1) {
    const double score = Score(pcm, l, at, loop);
    clicks[0] += score > kSeamClickScore ? 1 : 0;
    seamlessHighest = std::max(seamlessHighest, score);
  }
  std::printf(
      "[  SEAMS   ] %d-bit x %d: seamless highest %.2f, clicks of %d at 1/2/3/10 frames short: %d %d %d %d "
      "(lowest %.1f %.1f %.1f %.1f)\n",
      l.bits, l.channels, seamlessHighest, kSeams, clicks[1], clicks[2], clicks[3], clicks[4], lowest[1], lowest[2],
      lowest[3], lowest[4]);
  EXPECT_EQ(clicks[0], 0) << "a seamless loop taken for a click";
  for (std::size_t i = 1; i < kShort.size(); ++i)
    EXPECT_GE(clicks[i], GetParam().least[i - 1]) << kShort[i] << " frames short";
}

INSTANTIATE_TEST_SUITE_P(Song, SeamOfShortLoops,
                         testing::Values(ShortLoops{Layout{44100, 2, 16}, {6, 13, 19, 26}},
                                         ShortLoops{Layout{22050, 1, 8}, {0, 2, 8, 18}}));

// The scores of a song's seams, seamless and a few frames short, as check
// prints them (one decimal), at every width and with the few frames a side
// of short loops: the score's arithmetic may be made faster, never different.
// A click's score is the full score, and only seams above the mark click.
TEST(SeamScore, ScoresOfASongsSeamsAsPrinted) {
  const std::pair<Layout, const char*> kScores[] = {
      {Layout{44100, 2, 16},
       "0.1 671.9 1946.9 0.6 42.4 110.0 0.8 347.6 1006.3 0.9 11.8 34.9 0.3 82.6 224.1 0.8 8.0 20.7 0.5 84.7 401.4 0.6 6.1 24.9 0.1 1.2 2.1 0.3 0.8 2.1 0.6 0.0 0.3 0.4 0.5 0.4 0.2 2.7 2.7 1.1 1.8 3.3 0.3 0.2 0.9 0.7 0.4 0.3"},
      {Layout{22050, 1, 8},
       "0.1 5.2 16.1 0.0 4.1 12.4 0.5 1.9 5.6 0.2 0.2 3.5 0.4 1.7 3.8 0.8 1.5 2.5 0.5 0.9 0.2 1.1 0.3 0.3 0.4 0.4 0.1 0.3 0.3 1.0 0.3 0.1 1.5 0.2 0.4 0.9 0.0 1.4 0.4 0.2 1.4 0.8 0.1 0.4 0.1 0.2 0.3 0.3"},
      {Layout{48000, 2, 24},
       "0.1 364.4 577.3 0.7 7.6 11.5 0.1 233.0 589.6 0.2 8.1 20.8 0.0 150.8 380.9 0.7 8.4 28.3 0.2 161.5 349.4 0.7 8.7 11.3 0.5 1.1 0.9 0.5 0.7 0.5 0.7 0.4 0.5 1.3 0.4 1.1 1.2 0.6 0.7 0.9 0.7 0.8 0.3 0.6 0.4 0.1 0.5 0.3"},
      {Layout{44100, 1, 32},
       "0.1 991.4 2381.9 0.4 41.3 97.4 0.2 348.0 1005.7 0.9 11.7 34.7 0.0 82.6 224.1 1.0 9.1 21.8 0.0 84.9 334.9 0.7 6.4 24.7 0.0 0.7 0.8 0.3 0.6 1.2 0.3 0.0 0.2 0.4 0.4 0.4 0.2 1.3 0.7 1.2 0.7 1.6 0.0 0.0 0.7 0.6 0.5 0.1"},
  };
  for (const auto& [l, expected] : kScores) {
    const std::size_t loop = static_cast<std::size_t>(l.rate) * 2;
    std::string scores;
    std::vector<std::pair<std::string, std::string>> seams;
    std::vector<std::optional<double>> clicks;
    // A tonal loop, then a song with drums.
    for (rip::Samples twice : {rip::SeamlessLoop(21, loop, l), song::Loop(loop, l)}) {
      rip::Append(twice, twice);
      const std::string pcm = rip::Pcm(twice, l);
      for (std::size_t k = 0; k < 4; ++k) {
        for (const std::size_t frames : {256U, 21U}) {
          for (const std::size_t shorter : {0U, 2U, 5U}) {
            const auto [tail, head] = Seam(pcm, l, 300 + k * loop / 4, loop - shorter, frames);
            const double score = SeamScore(tail, head, FormatOf(l));
            const std::optional<double> click = SeamClick(tail, head, FormatOf(l));
            EXPECT_EQ(click.has_value(), score > kSeamClickScore) << score;
            EXPECT_EQ(click.value_or(score), score);
            seams.emplace_back(tail, head);
            clicks.push_back(click);
            char text[32];
            std::snprintf(text, sizeof text, "%s%.1f", scores.empty() ? "" : " ", score);
            scores += text;
          }
        }
      }
    }
    EXPECT_EQ(scores, expected) << l.bits << "-bit, " << l.channels << " channel(s)";
    // Two at once, of one length or not, to the bit as one at a time.
    for (std::size_t i = 0; i + 1 < seams.size(); ++i) {
      const auto two = SeamClicks({seams[i].first, seams[i + 1].first}, {seams[i].second, seams[i + 1].second},
                                  FormatOf(l));
      EXPECT_EQ(two[0], clicks[i]) << "seam " << i;
      EXPECT_EQ(two[1], clicks[i + 1]) << "seam " << i + 1;
    }
  }
}

TEST(SeamScore, SilenceDoesNotClick) {
  const Layout l{44100, 2, 16};
  const std::string pcm(4 * 2048, '\0');
  EXPECT_EQ(Score(pcm, l, 0, 2048), 0.0);
}

} // namespace
