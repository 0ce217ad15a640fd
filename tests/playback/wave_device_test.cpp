// The wave output device below CWaveOut: refusals, a failing output, a
// thread that sleeps between periods, and leaving a loop where it is heard.

#include "platform/audio/wave_device.h"

#include "tests/support/notice_log.h"
#include "tests/support/paced_sink.h"
#include "tests/support/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

PcmFormat Mono8(std::uint32_t rate) {
  PcmFormat format;
  format.wFormatTag = kPcmFormatTag;
  format.nChannels = 1;
  format.nSamplesPerSec = rate;
  format.nAvgBytesPerSec = rate;
  format.nBlockAlign = 1;
  format.wBitsPerSample = 8;
  return format;
}

// Owns an open device and closes it at the end of the test.
struct OpenDevice {
  CWaveDevice* device = nullptr;
  explicit OpenDevice(CWaveListener* notify, std::uint32_t rate = 8000) {
    EXPECT_EQ(CWaveDevice::Open(&device, Mono8(rate), notify), WaveResult::Ok);
  }
  ~OpenDevice() { CWaveDevice::Close(device); }
  OpenDevice(const OpenDevice&) = delete;
  OpenDevice& operator=(const OpenDevice&) = delete;
};

WaveResult WriteOnce(CWaveDevice& device, std::uint32_t index, const std::vector<char>& bytes) {
  return device.Write(index, bytes.data(), static_cast<std::uint32_t>(bytes.size()), false, 0);
}

WaveResult WriteLooped(CWaveDevice& device, std::uint32_t index, const std::vector<char>& bytes, std::uint32_t passes) {
  return device.Write(index, bytes.data(), static_cast<std::uint32_t>(bytes.size()), true, passes);
}

std::vector<char> Prefix(const std::vector<char>& bytes, std::size_t size) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)};
}

std::vector<char> Played(const std::vector<char>& intro, const std::vector<char>& loop, std::size_t passes,
                         const std::vector<char>& next);

WaveNotice Done(std::uint64_t generation, std::uint32_t index) { return {WaveNotice::Kind::Done, generation, index}; }

WaveNotice Pass(std::uint64_t generation, std::uint32_t index) { return {WaveNotice::Kind::Pass, generation, index}; }

TEST(WaveDevice, RefusesBuffersItCannotTake) {
  CPacedSinkScope sink;
  CNoticeLog notices;
  OpenDevice open(&notices);
  std::vector<char> bytes(8000, 1);
  const std::uint64_t generation = open.device->Generation();
  ASSERT_EQ(WriteOnce(*open.device, 0, bytes), WaveResult::Ok);
  EXPECT_TRUE(open.device->IsQueued(0));
  EXPECT_EQ(WriteOnce(*open.device, 0, bytes), WaveResult::StillPlaying);
  open.device->Reset();
  EXPECT_FALSE(open.device->IsQueued(0));
  // The returned buffer is told before Reset returns, named by the stream
  // it was written to; the next stream is another.
  EXPECT_EQ(notices.Notices(), std::vector{Done(generation, 0)});
  EXPECT_NE(open.device->Generation(), generation);
  EXPECT_EQ(open.device->Write(1, nullptr, 4, false, 0), WaveResult::InvalidParam);
  EXPECT_FALSE(open.device->IsQueued(1));
}

TEST(WaveDevice, FailingOutputReturnsTheQueueAndRefusesMore) {
  CPacedSinkScope sink(PacedSinkOptions{.speed = 8, .failAfterFrames = 1000});
  CNoticeLog notices;
  OpenDevice open(&notices);
  std::vector<char> intro(600, 1);
  std::vector<char> loop(700, 2);
  const std::uint64_t generation = open.device->Generation();
  WriteOnce(*open.device, 0, intro);
  WriteLooped(*open.device, 1, loop, LOOP_ENDLESS);
  ASSERT_TRUE(notices.WaitCount(2));
  EXPECT_EQ(notices.Notices(), (std::vector{Done(generation, 0), Done(generation, 1)}));
  EXPECT_TRUE(open.device->Failed());
  EXPECT_EQ(WriteOnce(*open.device, 0, intro), WaveResult::DeviceFailed);
}

TEST(WaveDevice, ThreadWakesAtMostOncePerPeriod) {
  // 100 periods of 10 ms, played four times as fast as real time.
  CPacedSinkScope sink(PacedSinkOptions{.speed = 4});
  CNoticeLog notices;
  OpenDevice open(&notices);
  std::vector<char> loop(800, 3);
  WriteLooped(*open.device, 0, loop, 10);
  ASSERT_TRUE(notices.WaitCount(1));
  EXPECT_EQ(sink.Log().Heard().size(), 8000u);
  EXPECT_LE(sink.Log().Waits(), 100 + 4);
}

// Buffers filled while they play: the output goes exactly as far as the
// filler published, waits there (also when it runs dry), and goes on where
// it stopped when woken; a looped buffer's later passes are whole.
TEST(WaveDevice, PlaysNoFurtherThanWhatIsReady) {
  CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
  CNoticeLog notices;
  OpenDevice open(&notices);
  const std::vector<char> intro = Pattern(600, 1);
  const std::vector<char> loop = Pattern(500, 2);
  std::atomic<std::uint64_t> introReady{0};
  std::atomic<std::uint64_t> loopReady{0};
  const std::uint64_t generation = open.device->Generation();
  ASSERT_EQ(open.device->Write(0, intro.data(), 600, false, 0, &introReady), WaveResult::Ok);
  ASSERT_EQ(open.device->Write(1, loop.data(), 500, true, 3, &loopReady), WaveResult::Ok);
  std::vector<char> expected;
  // Steps end inside a frame of 1 byte, inside the ring and past it.
  for (const std::uint64_t step : {250u, 600u}) {
    introReady.store(step);
    open.device->MoreReady();
    ASSERT_TRUE(sink.Log().WaitHeard(step));
    EXPECT_EQ(sink.Log().Heard(), Prefix(intro, step));
  }
  loopReady.store(120);
  open.device->MoreReady();
  ASSERT_TRUE(notices.WaitFor(Done(generation, 0)));
  ASSERT_TRUE(sink.Log().WaitHeard(720));
  EXPECT_EQ(sink.Log().Heard().size(), 720u);
  loopReady.store(500);
  open.device->MoreReady();
  ASSERT_TRUE(notices.WaitFor(Done(generation, 1)));
  EXPECT_EQ(sink.Log().Heard(), Played(intro, loop, 3, {}));
}

std::vector<char> Played(const std::vector<char>& intro, const std::vector<char>& loop, std::size_t passes,
                         const std::vector<char>& next) {
  std::vector<char> all(intro);
  for (std::size_t i = 0; i < passes; ++i)
    all.insert(all.end(), loop.begin(), loop.end());
  all.insert(all.end(), next.begin(), next.end());
  return all;
}

// How an output takes back what was written past the pass being heard.
enum class Output {
  Rewinds,          // takes the frames back, and its delay falls
  CannotRewind,     // takes nothing back
  RewindKeepsDelay, // says it took them back, but plays them all the same
  NeitherRewindsNorPauses,
};

PacedSinkOptions OptionsFor(Output output) {
  PacedSinkOptions options{.speed = 4};
  options.canRewind = output == Output::Rewinds || output == Output::RewindKeepsDelay;
  options.rewindKeepsDelay = output == Output::RewindKeepsDelay;
  options.canPause = output != Output::NeitherRewindsNorPauses;
  return options;
}

// An endless loop between an intro and the next piece, left while the
// output stands still at an exact point of what was heard: exactly the pass
// being heard ends it, whole, and the next piece follows, on every output.
// The paced sink's ring holds 320 frames: 0.8 of the long loop, 3.2 of the
// short one.
TEST(WaveDevice, LeavingTheLoopEndsThePassBeingHeard) {
  struct Case {
    const char* name;
    std::size_t loopFrames;
    double heardPasses; // of the loop when it is left; negative: in the intro
    Output output;
    std::size_t passes; // what is heard
  };
  const Case cases[] = {
      {"a loop longer than the ring", 400, 2.75, Output::Rewinds, 3},
      {"a loop shorter than the ring", 100, 2.75, Output::Rewinds, 3},
      {"at the start of a pass", 100, 2.0, Output::Rewinds, 3},
      {"in the intro", 100, -0.5, Output::Rewinds, 1},
      {"a long loop, no rewind", 400, 2.75, Output::CannotRewind, 3},
      {"a short loop, no rewind", 100, 2.75, Output::CannotRewind, 3},
      {"a long loop, a rewind that keeps the delay", 400, 2.75, Output::RewindKeepsDelay, 3},
      {"a short loop, a rewind that keeps the delay", 100, 2.75, Output::RewindKeepsDelay, 3},
      {"a short loop, neither rewind nor pause", 100, 2.75, Output::NeitherRewindsNorPauses, 3},
      {"in the intro, no rewind", 100, -0.5, Output::CannotRewind, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<char> intro = Pattern(200, 1);
    const std::vector<char> loop = Pattern(c.loopFrames, 2);
    const std::vector<char> next = Pattern(150, 3);
    const auto holdAt = static_cast<std::size_t>(c.heardPasses < 0 ? intro.size() * -c.heardPasses
                                                                   : intro.size() + loop.size() * c.heardPasses);
    CPacedSinkScope sink(OptionsFor(c.output));
    sink.Log().HoldAt(holdAt);
    CNoticeLog notices;
    OpenDevice open(&notices);
    open.device->SetPassNotices(true);
    const std::uint64_t generation = open.device->Generation();
    ASSERT_EQ(WriteOnce(*open.device, 0, intro), WaveResult::Ok);
    ASSERT_EQ(WriteLooped(*open.device, 1, loop, LOOP_ENDLESS), WaveResult::Ok);
    ASSERT_EQ(WriteOnce(*open.device, 2, next), WaveResult::Ok);
    ASSERT_TRUE(sink.Log().WaitHeard(holdAt));
    EXPECT_EQ(open.device->HeardFrames(), holdAt);
    EXPECT_EQ(open.device->BreakLoop(), WaveResult::Ok);
    EXPECT_EQ(open.device->HeardFrames(), holdAt) << "the break keeps the position";
    sink.Log().Release();
    ASSERT_TRUE(notices.WaitFor(Done(generation, 2)));

    const std::vector<char> heard = sink.Log().Heard();
    EXPECT_EQ(heard, Played(intro, loop, c.passes, next));
    // The ring was full when the output stood still.
    const bool overshoot = holdAt + 320 > intro.size() + loop.size() * c.passes;
    if (c.output == Output::Rewinds) {
      EXPECT_EQ(sink.Log().Rewound() > 0, overshoot) << "what was written past the pass was taken back";
      EXPECT_EQ(sink.Log().Drops(), 0);
    } else {
      EXPECT_EQ(sink.Log().Rewound(), 0u);
      EXPECT_EQ(sink.Log().Drops(), overshoot ? 1 : 0) << "stopped and written again";
    }
    std::vector<WaveNotice> expected{Done(generation, 0)};
    expected.insert(expected.end(), c.passes - 1, Pass(generation, 1));
    expected.push_back(Done(generation, 1));
    expected.push_back(Done(generation, 2));
    EXPECT_EQ(notices.Notices(), expected);
    EXPECT_EQ(open.device->HeardFrames(), heard.size());
    open.device->Reset();
    EXPECT_EQ(open.device->HeardFrames(), 0u) << "a new piece starts at 0";
  }
}

} // namespace
