// The seam score: loops that continue across their seam stay low, loop
// points a few frames off score above the click mark.

#include "analysis/seam_score.h"
#include "analysis/wave_layout.h"
#include "tests/analysis/rip_synth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rip::Layout;

// The seam of loop frames [first, first + count) of `pcm`, 256 frames a side.
double Score(const std::string& pcm, const Layout& l, std::size_t first, std::size_t count) {
  const std::size_t frame = l.FrameBytes();
  const std::size_t side = 256 * frame;
  const std::string tail = pcm.substr((first + count) * frame - side, side);
  const std::string head = pcm.substr(first * frame, side);
  return SeamScore(tail, head,
                   PcmFormat(static_cast<std::uint32_t>(l.rate), static_cast<std::uint16_t>(l.channels),
                             static_cast<std::uint16_t>(l.bits)));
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

TEST(SeamScore, SilenceDoesNotClick) {
  const Layout l{44100, 2, 16};
  const std::string pcm(4 * 2048, '\0');
  EXPECT_EQ(Score(pcm, l, 0, 2048), 0.0);
}

} // namespace
