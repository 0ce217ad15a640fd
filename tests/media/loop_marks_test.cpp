// The loop marks of files: the loop comments and smpl chunks name, every way
// they can be wrong, and how they are written back.

#include "media/loop_marks.h"

#include "platform/error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Tables of cases run through the functions that read and write loop marks. Comments go through
// ParseLoopTags and smpl bodies through SamplerLoop; both either return a loop or throw a CError,
// and the tests check its kind. What WithLoopTags and SamplerWithLoop write is compared with the
// expected list or bytes and then read back with the matching reader, so writer and reader must
// agree on ends and spellings. No audio file is opened: frame counts, rates and paths are plain
// arguments.
struct TagCase {
  const char* what;
  std::vector<std::string> comments;
  // Compared only when the parse returns. Empty with no failure set means the comments are
  // accepted and name no loop.
  std::optional<LoopSpan> loop;
  std::optional<FailureKind> failure;
  // Defaults to empty, so a row that leaves it out also asserts that no conflict was reported.
  std::string conflict = {};
};

TEST(LoopTags, ReadOrRefusedNamingTheFile) {
  // Small enough to check by hand: LOOPSTART=900 alone leaves 1000 - 900 = 100 frames, and 500 +
  // 501 = 1001 is one frame too many.
  constexpr std::uint64_t kFrames = 1000;
  // The two huge lengths fail differently. The row of nines does not fit 64 bits, so it is a bad
  // tag. 2^64 - 1 does fit and is a number past the end; added to a start of 1 it would wrap to 0,
  // so a plain 64-bit sum compared with the frame count would let it through.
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
      // At 1000 Hz a loop needs 1 frame for 1 ms: none is too short here;
      // see ShortLoopsRefused.
      {"two starts: the first wins, the other is named",
       {"LOOPSTART=10", "LOOPLENGTH=5", "LOOPSTART=20"},
       LoopSpan{10, 5},
       {},
       "LOOPSTART=20 (LOOPSTART=10 used)"},
      {"LOOPSTART over LOOP_START",
       {"loop_start=30", "LOOPSTART=10", "LOOPLENGTH=5"},
       LoopSpan{10, 5},
       {},
       "loop_start=30 (LOOPSTART=10 used)"},
      {"the same value twice is no conflict", {"LOOPSTART=10", "LOOP_START= 10", "LOOPLENGTH=5"}, LoopSpan{10, 5}, {}},
      {"two lengths",
       {"LOOPSTART=10", "LOOPLENGTH=5", "LOOPLENGTH=6"},
       LoopSpan{10, 5},
       {},
       "LOOPLENGTH=6 (LOOPLENGTH=5 used)"},
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const LoopReading reading = ParseLoopTags(c.comments, kFrames, 1000, "dir/a.ogg");
      // Reached only if nothing was thrown, so a row that expects a refusal fails here.
      EXPECT_FALSE(c.failure);
      EXPECT_EQ(reading.loop, c.loop);
      EXPECT_EQ(reading.conflict, c.conflict);
    } catch (const CError& e) {
      // An assertion, since the next line dereferences the optional. A throw the row did not
      // expect ends the whole test here and prints the message.
      ASSERT_TRUE(c.failure) << e.what();
      EXPECT_EQ(e.failure().kind, *c.failure);
      EXPECT_EQ(e.failure().subject, "dir/a.ogg");
    }
  }
}

// A loop under 1 ms is refused, from the comments and from a smpl chunk.
TEST(LoopTags, ShortLoopsRefused) {
  // One millisecond at 44100 Hz is 44.1 frames, so 44 is too short and 45 is enough. At 48000 Hz
  // it is exactly 48, which is accepted, so the limit itself is allowed.
  const struct {
    std::uint64_t length;
    std::uint32_t rate;
    bool refused;
  } cases[] = {{1, 44100, true}, {44, 44100, true}, {45, 44100, false}, {48, 48000, false}, {47, 48000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " at " + std::to_string(c.rate));
    const std::vector<std::string> comments{"LOOPSTART=100", "LOOPLENGTH=" + std::to_string(c.length)};
    // The same loop as the comments, as a sampler body, so both readers must draw the line at the
    // same length. With 100000 frames in the file the loop never runs past the end, which would be
    // another failure.
    std::vector<char> smpl = SamplerBody(c.rate, LoopSpan{100, c.length});
    for (const bool sampler : {false, true}) {
      try {
        if (sampler)
          SamplerLoop(smpl, 100000, c.rate, "a.wav");
        else
          ParseLoopTags(comments, 100000, c.rate, "a.wav");
        EXPECT_FALSE(c.refused);
      } catch (const CError& e) {
        EXPECT_TRUE(c.refused);
        EXPECT_EQ(e.failure().kind, FailureKind::LoopTooShort);
      }
    }
  }
}

// The loop written in: loop keys keep their place and spelling, every other
// comment stays where and as it was.
TEST(LoopTags, WrittenInKeepingTheOtherComments) {
  // The end is exclusive, so this loop is written as LOOPEND=150 beside LOOPLENGTH=50. In the last
  // row LOOP_START and LOOPSTART both stay as separate keys, the second LOOPSTART goes, and a
  // LOOPLENGTH is added although end tags are there.
  const LoopSpan loop{100, 50};
  const struct {
    const char* what;
    std::vector<std::string> before;
    std::vector<std::string> after;
  } cases[] = {
      {"added at the end",
       {"title=x", "Artist=y", "COVERART=zzz"},
       {"title=x", "Artist=y", "COVERART=zzz", "LOOPSTART=100", "LOOPLENGTH=50"}},
      {"replaced in place, case kept",
       {"loopstart=1", "title=x", "LoopLength=2"},
       {"loopstart=100", "title=x", "LoopLength=50"}},
      {"the other spellings agree, duplicates go",
       {"LOOP_START=1", "LOOPEND=3", "LOOPSTART=5", "LOOPSTART=6", "loop_end=7", "odd"},
       {"LOOP_START=100", "LOOPEND=150", "LOOPSTART=100", "loop_end=150", "odd", "LOOPLENGTH=50"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> after = WithLoopTags(c.before, loop);
    EXPECT_EQ(after, c.after);
    // The written comments must parse without a refusal, so a start, length and end that disagreed
    // would fail here by throwing.
    EXPECT_EQ(ParseLoopTags(after, 1000, 1000, "a.ogg").loop, loop);
  }
}

// Low byte first whatever the host's byte order, as WAV files store numbers: 22676 is 0x5894 and
// becomes 94 58 00 00.
std::vector<char> Le32s(std::initializer_list<std::uint32_t> words) {
  std::vector<char> bytes;
  for (const std::uint32_t word : words)
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<char>(word >> (8 * i)));
  return bytes;
}

// A sampler's other fields, loops and data stay; only the first endless
// forward loop is written, or one is added after the others.
TEST(SamplerChunk, WritesOnlyTheFirstEndlessForwardLoop) {
  // Manufacturer 7, product 9, period 22676, unity note 72; loops follow.
  const auto header = [](std::uint32_t loops, std::uint32_t dataSize) {
    // Nine words, 36 bytes. The last two must match what follows: the number of six-word loops,
    // and the size of the data after them, 3 for "abc".
    return Le32s({7, 9, 22676, 72, 0, 0, 0, loops, dataSize});
  };
  // Words two to four are the type, first frame and last frame, and the sixth is the play count.
  // Type 1 is ping-pong; a forward loop is type 0 and is endless only when its count is 0, so the
  // next one, played 3 times, must be left alone.
  const std::vector<char> pingPong = Le32s({5, 1, 10, 20, 0, 0});
  const std::vector<char> counted = Le32s({6, 0, 30, 40, 0, 3});
  const std::vector<char> endless = Le32s({8, 0, 50, 60, 0, 0});
  const std::vector<char> data{'a', 'b', 'c'};
  const auto join = [](std::initializer_list<std::vector<char>> parts) {
    std::vector<char> all;
    for (const auto& part : parts)
      all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // A sampler's last frame is inside the loop, so this is written as 1000 to 1000 + 500 - 1 =
  // 1499. The added loop takes id 7, which neither 5 nor 6 uses, and the header's count goes from
  // 2 to 3.
  const LoopSpan loop{1000, 500};
  const struct {
    const char* what;
    std::vector<char> before;
    std::vector<char> after;
  } cases[] = {
      {"replaces the endless one", join({header(3, 3), pingPong, counted, endless, data}),
       join({header(3, 3), pingPong, counted, Le32s({8, 0, 1000, 1499, 0, 0}), data})},
      {"adds one after a ping-pong and a counted loop", join({header(2, 3), pingPong, counted, data}),
       join({header(3, 3), pingPong, counted, Le32s({7, 0, 1000, 1499, 0, 0}), data})},
      {"too short a body becomes a new one", Le32s({1, 2}), SamplerBody(44100, loop)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::vector<char>> after = SamplerWithLoop(c.before, 44100, loop);
    // The result is empty when the loop cannot be written, so it is checked before it is
    // dereferenced.
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, c.after);
    EXPECT_EQ(SamplerLoop(*after, 2000, 44100, "a.wav"), loop);
  }
  // Read as written: the counted loop is taken only when there is no
  // endless one.
  EXPECT_EQ(SamplerLoop(join({header(2, 3), pingPong, counted, data}), 2000, 8000, "a.wav"), (LoopSpan{30, 11}));
  // The last frame would be 0xFFFFFFFF + 2 - 1 = 0x100000000, one more than a 32-bit field holds.
  // The writer gives nothing back instead of a wrapped number.
  EXPECT_FALSE(SamplerWithLoop({}, 44100, LoopSpan{0xFFFFFFFFull, 2}));
}

// The period is 10^9 / rate, in nanoseconds. Some rates round up and others down, so neither
// cutting off the fraction nor always rounding up passes. A rate of 0 gives 0 and is not divided
// by.
TEST(SamplerChunk, PeriodRoundedToNearest) {
  EXPECT_EQ(SamplePeriod(44100), 22676u); // 22675.7
  EXPECT_EQ(SamplePeriod(48000), 20833u); // 20833.3
  EXPECT_EQ(SamplePeriod(22050), 45351u); // 45351.47
  EXPECT_EQ(SamplePeriod(11025), 90703u); // 90702.9
  EXPECT_EQ(SamplePeriod(0), 0u);
}

} // namespace
