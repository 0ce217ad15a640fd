// The PulseAudio output on a server of the test's own, recorded from its
// null sink's monitor: leaving a loop, pausing, the server going away and
// coming back, and formats it refuses. Skipped where no server can start.

#include "platform/audio/pulse_sink.h"
#include "platform/audio/wave_device.h"

#include "tests/support/notice_log.h"
#include "tests/support/pattern.h"
#include "tests/support/pulse_server.h"
#include "tests/support/recording_judge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrame = recjudge::kFrame;
// The monitor may lose a stream's first frames; they are not judged.
constexpr std::size_t kLostFrames = kRate / 20;
// A null sink mixes ahead of its clock by as much as the lowest latency asked
// of it, the recorder's 20 ms; a cork takes that back from the stream after
// the monitor has passed it on, so it may be heard again on resuming.
constexpr std::size_t kMixedAheadFrames = kRate / 50;

PcmFormat Format(std::uint32_t rate = kRate, std::uint16_t channels = 2, std::uint16_t bits = 16) {
  PcmFormat format;
  format.wFormatTag = kPcmFormatTag;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  format.wBitsPerSample = bits;
  return format;
}

std::vector<char> Frames(double seconds, std::uint32_t seed) {
  return recjudge::Audible(Pattern(static_cast<std::size_t>(seconds * kRate) * kFrame, seed));
}

// Polls until done() within the bound (a safety bound, not a measurement).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s) {
  const auto until = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() >= until)
      return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The devices opened in the test play to the server.
struct PulseDevices {
  WaveSinkFactory previous = CWaveDevice::SetSinkFactory([] { return std::make_unique<CPulseSink>(); });
  ~PulseDevices() { CWaveDevice::SetSinkFactory(previous); }
  PulseDevices(const PulseDevices&) = delete;
  PulseDevices& operator=(const PulseDevices&) = delete;
  PulseDevices() = default;
};

struct Device {
  CWaveDevice* device = nullptr;
  explicit Device(CWaveListener* notify) { EXPECT_EQ(CWaveDevice::Open(&device, Format(), notify), WaveResult::Ok); }
  ~Device() { CWaveDevice::Close(device); }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
};

// What the monitor recorded until it has gone on for a while after the
// last frame was heard, so that the recorder's own latency holds nothing back.
std::vector<char> Recorded(CPulseServer& server) {
  const std::string file = server.Directory() + "/recording.raw";
  const auto size = [&file] {
    std::error_code ignored;
    return std::filesystem::file_size(file, ignored);
  };
  const std::uintmax_t atEnd = size();
  WaitUntil([&] { return size() >= atEnd + kRate / 4 * kFrame; }, 10s);
  return server.StopRecording();
}

std::vector<char> Join(const std::vector<char>& intro, const std::vector<char>& loop, std::size_t passes,
                       const std::vector<char>& next) {
  std::vector<char> all(intro);
  for (std::size_t i = 0; i < passes; ++i)
    all.insert(all.end(), loop.begin(), loop.end());
  all.insert(all.end(), next.begin(), next.end());
  return all;
}

#define START_SERVER(server)                                                                                           \
  CPulseServer server;                                                                                                 \
  if (!server.Running())                                                                                               \
  GTEST_SKIP() << "no PulseAudio server could be started: " << server.Failure()

struct LoopRow {
  const char* name;
  double loopSeconds;
  // The loop is left when this many frames are still to be heard of the
  // pass in progress (so that what was written past it must be taken back),
  // in the pass given.
  std::uint32_t pass;
  double beforeEndSeconds;
};

class LeavingTheLoop : public testing::TestWithParam<LoopRow> {};

// Whatever the device had written past the pass being heard is taken back
// on the server: the recording holds the intro, the loop as many times as
// it was heard, and what follows, every frame once.
TEST_P(LeavingTheLoop, EveryFrameOfThePassIsHeardOnce) {
  const LoopRow& row = GetParam();
  START_SERVER(server);
  PulseDevices devices;
  CNoticeLog notices;
  const std::vector<char> intro = Frames(0.2, 1);
  const std::vector<char> loop = Frames(row.loopSeconds, 2);
  const std::vector<char> next = Frames(0.3, 3);
  ASSERT_TRUE(server.StartRecording());
  Device open(&notices);
  CWaveDevice& device = *open.device;
  device.SetPassNotices(true);
  const std::uint64_t generation = device.Generation();
  const auto write = [&device](std::uint32_t index, const std::vector<char>& bytes, bool looped) {
    return device.Write(index, bytes.data(), static_cast<std::uint32_t>(bytes.size()), looped, LOOP_ENDLESS);
  };
  ASSERT_EQ(write(0, intro, false), WaveResult::Ok);
  ASSERT_EQ(write(1, loop, true), WaveResult::Ok);
  const std::uint64_t introFrames = intro.size() / kFrame;
  const std::uint64_t loopFrames = loop.size() / kFrame;
  const auto breakAt = introFrames + row.pass * loopFrames - static_cast<std::uint64_t>(row.beforeEndSeconds * kRate);
  ASSERT_TRUE(WaitUntil([&] { return device.HeardFrames() >= breakAt; }));
  const auto passNow = [&] { return (device.HeardFrames() - introFrames) / loopFrames + 1; };
  const std::uint64_t passBefore = passNow();
  ASSERT_EQ(device.BreakLoop(), WaveResult::Ok);
  const std::uint64_t passAfter = passNow();
  ASSERT_EQ(write(2, next, false), WaveResult::Ok);
  ASSERT_TRUE(notices.WaitFor({WaveNotice::Kind::Done, generation, 2}));
  const std::vector<char> recording = Recorded(server);

  std::size_t passes = 1; // the last is told by the loop's Done
  for (const WaveNotice& notice : notices.Notices())
    passes += notice.kind == WaveNotice::Kind::Pass && notice.index == 1 ? 1 : 0;
  EXPECT_GE(passes, passBefore);
  EXPECT_LE(passes, passAfter);
  EXPECT_EQ(recjudge::Compare(recording, Join(intro, loop, passes, next), kLostFrames), "")
      << "passes counted: " << passes;
}

INSTANTIATE_TEST_SUITE_P(PulseAudio, LeavingTheLoop,
                         testing::Values(LoopRow{"short_loop_left_near_its_end", 0.1, 5, 0.04},
                                         LoopRow{"long_loop_left_near_its_end", 0.5, 2, 0.04},
                                         LoopRow{"long_loop_left_early", 0.5, 1, 0.3},
                                         // Long enough for the server's requests to drain what the
                                         // device wrote ahead, and for the device to refill it, a few times.
                                         LoopRow{"loop_left_after_many_requests", 1.3, 8, 0.3}),
                         [](const testing::TestParamInfo<LoopRow>& row) { return std::string(row.param.name); });

// Paused, nothing is heard and the position stands; resumed, the piece goes
// on from where it stopped, nothing heard twice.
TEST(PulseSink, PauseIsSilentAndGoesOnWhereItStopped) {
  START_SERVER(server);
  PulseDevices devices;
  CNoticeLog notices;
  const std::vector<char> piece = Frames(1.5, 4);
  ASSERT_TRUE(server.StartRecording());
  Device open(&notices);
  CWaveDevice& device = *open.device;
  const std::uint64_t generation = device.Generation();
  ASSERT_EQ(device.Write(0, piece.data(), static_cast<std::uint32_t>(piece.size()), false, 0), WaveResult::Ok);
  ASSERT_TRUE(WaitUntil([&] { return device.HeardFrames() >= kRate / 2; }));
  ASSERT_EQ(device.Pause(), WaveResult::Ok);
  // The pause itself, as long as a listener's; what the server had mixed
  // ahead is heard within its first 100 ms, and nothing after.
  std::this_thread::sleep_for(100ms);
  const std::uint64_t paused = device.HeardFrames();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(device.HeardFrames(), paused);
  ASSERT_EQ(device.Restart(), WaveResult::Ok);
  ASSERT_TRUE(notices.WaitFor({WaveNotice::Kind::Done, generation, 0}));
  const std::vector<char> recording = Recorded(server);

  // The server's monitor may keep or lose what its sink had mixed ahead.
  EXPECT_EQ(recjudge::CompareAroundPause(recording, piece, kLostFrames, kMixedAheadFrames), "");
  EXPECT_GE(recjudge::LongestSilence(recording), kRate / 2);
}

// The server goes away under a playing stream: every call says so, a
// reconnection fails at once while none answers, and succeeds once one does.
TEST(PulseSink, FollowsTheServerAwayAndBack) {
  START_SERVER(server);
  EXPECT_TRUE(CPulseSink::ServerAnswers());
  CPulseSink sink;
  ASSERT_TRUE(sink.Open(Format()));
  EXPECT_EQ(sink.Name(), "PulseAudio");
  const std::vector<char> piece = Frames(1.0, 5);
  const long room = std::min(sink.Avail(), static_cast<long>(piece.size() / kFrame));
  ASSERT_GT(room, 0);
  ASSERT_EQ(sink.Write(piece.data(), static_cast<unsigned long>(room)), room);
  EXPECT_EQ(sink.Start(), 0);

  server.Stop();
  EXPECT_FALSE(CPulseSink::ServerAnswers());
  EXPECT_TRUE(WaitUntil([&] { return sink.Avail() == -ENOTCONN; }, 10s));
  EXPECT_EQ(sink.Write(piece.data(), 16), -ENOTCONN);
  EXPECT_EQ(sink.Delay(), -ENOTCONN);
  EXPECT_EQ(sink.Rewind(16), -ENOTCONN);
  EXPECT_EQ(sink.Start(), -ENOTCONN);
  EXPECT_EQ(sink.Pause(true), -ENOTCONN);
  EXPECT_EQ(sink.Drop(), -ENOTCONN);
  EXPECT_EQ(sink.Reconnect(), -ENOTCONN);
  EXPECT_EQ(sink.Avail(), -ENOTCONN);

  ASSERT_TRUE(server.Start()) << server.Failure();
  EXPECT_TRUE(CPulseSink::ServerAnswers());
  EXPECT_TRUE(WaitUntil(
      [&] {
        if (sink.Reconnect() == 0)
          return true;
        sink.WaitFor(50);
        return false;
      },
      10s));
  // Empty and not started, ready for the frames not heard.
  EXPECT_EQ(sink.Delay(), 0);
  ASSERT_GT(sink.Avail(), 0);
  EXPECT_EQ(sink.Write(piece.data(), 480), 480);
  EXPECT_EQ(sink.Start(), 0);
  EXPECT_GT(sink.Delay(), 0);
}

// No server, or a format no stream can have: Open fails, saying so, and
// never waits for long.
TEST(PulseSink, OpenFailsWithoutServerOrFormat) {
  {
    START_SERVER(server);
    CPulseSink tooMany;
    EXPECT_FALSE(tooMany.Open(Format(kRate, 64)));
    CPulseSink tooFast;
    EXPECT_FALSE(tooFast.Open(Format(1536000)));
    CPulseSink eightBit;
    EXPECT_TRUE(eightBit.Open(Format(22050, 1, 8)));
  }
  ::setenv("PULSE_SERVER", "unix:/nonexistent/veltrano/native", 1);
  EXPECT_FALSE(CPulseSink::ServerAnswers());
  CPulseSink none;
  EXPECT_FALSE(none.Open(Format()));
  ::unsetenv("PULSE_SERVER");
}

} // namespace
