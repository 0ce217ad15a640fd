// The loop a file's comments name, and every way the comments can be wrong.

#include "media/loop_tags.h"

#include "platform/error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One table of comment lists is run through ParseLoopTags, which here takes the comments, the
// frame count and a path, and returns the loop or nothing. A row with a failure set expects a
// CError of that kind with the path as its subject; any other row expects its loop, or none, to
// come back.
struct TagCase {
  const char* what;
  std::vector<std::string> comments;
  // Left empty both for comments that name no loop and for refused ones; only the first kind is
  // ever compared.
  std::optional<LoopSpan> loop;
  std::optional<FailureKind> failure;
};

TEST(LoopTags, ReadOrRefusedNamingTheFile) {
  constexpr std::uint64_t kFrames = 1000;
  // Ends are exclusive, so 100 to 600 is 500 frames, and an end equal to the start is refused as
  // empty. A loop may reach the last frame, 0 + 1000, but 500 + 501 is past it. LOOPLENGTH without
  // a start is ignored.
  const std::vector<TagCase> cases{
      {"start and length", {"LOOPSTART=100", "LOOPLENGTH=500"}, LoopSpan{100, 500}, {}},
      {"start and end, end exclusive", {"LOOPSTART=100", "LOOPEND=600"}, LoopSpan{100, 500}, {}},
      {"underscored, any case", {"loop_start=10", "Loop_End=20"}, LoopSpan{10, 10}, {}},
      {"length and end agree", {"LOOPSTART=1", "LOOPLENGTH=9", "LOOPEND=10"}, LoopSpan{1, 9}, {}},
      {"start alone loops to the end", {"LOOPSTART=900"}, LoopSpan{900, 100}, {}},
      {"loop up to the last frame", {"LOOPSTART=0", "LOOPLENGTH=1000"}, LoopSpan{0, 1000}, {}},
      {"spaces around the number", {"LOOPSTART= 5 ", "LOOPLENGTH=5"}, LoopSpan{5, 5}, {}},
      {"no start, no loop", {"LOOPLENGTH=5", "TITLE=x"}, std::nullopt, {}},
      {"no tags", {}, std::nullopt, {}},
      {"not a number", {"LOOPSTART=abc", "LOOPLENGTH=5"}, {}, FailureKind::LoopTag},
      {"trailing junk", {"LOOPSTART=5s", "LOOPLENGTH=5"}, {}, FailureKind::LoopTag},
      {"negative", {"LOOPSTART=-5", "LOOPLENGTH=5"}, {}, FailureKind::LoopTag},
      {"plus sign", {"LOOPSTART=+5", "LOOPLENGTH=5"}, {}, FailureKind::LoopTag},
      {"empty", {"LOOPSTART=", "LOOPLENGTH=5"}, {}, FailureKind::LoopTag},
      {"overflowing", {"LOOPSTART=1", "LOOPLENGTH=99999999999999999999999"}, {}, FailureKind::LoopTag},
      {"length of 2^64 - 1", {"LOOPSTART=1", "LOOPLENGTH=18446744073709551615"}, {}, FailureKind::LoopPastEnd},
      {"zero length", {"LOOPSTART=5", "LOOPLENGTH=0"}, {}, FailureKind::LoopTag},
      {"end before start", {"LOOPSTART=50", "LOOPEND=40"}, {}, FailureKind::LoopTag},
      {"end at start", {"LOOPSTART=50", "LOOPEND=50"}, {}, FailureKind::LoopTag},
      {"start past the end", {"LOOPSTART=1000", "LOOPLENGTH=1"}, {}, FailureKind::LoopPastEnd},
      {"length past the end", {"LOOPSTART=500", "LOOPLENGTH=501"}, {}, FailureKind::LoopPastEnd},
      {"end past the end", {"LOOPSTART=500", "LOOPEND=1001"}, {}, FailureKind::LoopPastEnd},
      {"length and end disagree", {"LOOPSTART=1", "LOOPLENGTH=9", "LOOPEND=11"}, {}, FailureKind::LoopTagsDisagree},
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const std::optional<LoopSpan> loop = ParseLoopTags(c.comments, kFrames, "dir/a.ogg");
      // Catches a row that should have been refused but was parsed.
      EXPECT_FALSE(c.failure);
      EXPECT_EQ(loop, c.loop);
    } catch (const CError& e) {
      // Stops the test before the optional is dereferenced if a row that should parse throws.
      ASSERT_TRUE(c.failure) << e.what();
      EXPECT_EQ(e.failure().kind, *c.failure);
      EXPECT_EQ(e.failure().subject, "dir/a.ogg");
    }
  }
}

} // namespace
