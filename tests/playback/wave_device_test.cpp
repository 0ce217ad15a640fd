// The wave output device below CWaveOut: refusals, a failing output, a
// thread that sleeps between periods, and leaving a loop where it is heard.

#include "platform/audio/wave_device.h"

#include "tests/support/message_log.h"
#include "tests/support/paced_sink.h"
#include "tests/support/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

WAVEFORMATEX Mono8(std::uint32_t rate) {
  WAVEFORMATEX format;
  format.wFormatTag = WAVE_FORMAT_PCM;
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
  explicit OpenDevice(CMessageTarget* notify, std::uint32_t rate = 8000) {
    EXPECT_EQ(CWaveDevice::Open(&device, Mono8(rate), notify), WaveResult::Ok);
  }
  ~OpenDevice() { CWaveDevice::Close(device); }
  OpenDevice(const OpenDevice&) = delete;
  OpenDevice& operator=(const OpenDevice&) = delete;
};

WAVEHDR Header(std::vector<char>& bytes) {
  WAVEHDR header;
  header.lpData = bytes.data();
  header.dwBufferLength = static_cast<std::uint32_t>(bytes.size());
  return header;
}

TEST(WaveDevice, RefusesHeadersItCannotTake) {
  CPacedSinkScope sink;
  OpenDevice open(nullptr);
  std::vector<char> bytes(8000, 1);
  WAVEHDR header = Header(bytes);
  EXPECT_EQ(open.device->Write(&header), WaveResult::Unprepared);
  ASSERT_EQ(open.device->PrepareHeader(&header), WaveResult::Ok);
  ASSERT_EQ(open.device->Write(&header), WaveResult::Ok);
  EXPECT_TRUE(open.device->IsQueued(&header));
  EXPECT_EQ(open.device->Write(&header), WaveResult::StillPlaying);
  EXPECT_EQ(open.device->UnprepareHeader(&header), WaveResult::StillPlaying);
  open.device->Reset();
  EXPECT_FALSE(open.device->IsQueued(&header));
  EXPECT_EQ(header.dwFlags & (WHDR_DONE | WHDR_PREPARED), WHDR_DONE | WHDR_PREPARED);
  EXPECT_EQ(open.device->UnprepareHeader(&header), WaveResult::Ok);
  WAVEHDR noData;
  noData.dwBufferLength = 4;
  EXPECT_EQ(open.device->PrepareHeader(&noData), WaveResult::InvalidParam);
}

TEST(WaveDevice, FailingOutputReturnsTheQueueAndRefusesMore) {
  CPacedSinkScope sink(PacedSinkOptions{.speed = 8, .failAfterFrames = 1000});
  CMessageLog notices;
  OpenDevice open(&notices);
  std::vector<char> intro(600, 1);
  std::vector<char> loop(700, 2);
  WAVEHDR first = Header(intro);
  WAVEHDR second = Header(loop);
  second.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  second.dwLoops = LOOP_ENDLESS;
  open.device->PrepareHeader(&first);
  open.device->PrepareHeader(&second);
  open.device->Write(&first);
  open.device->Write(&second);
  ASSERT_TRUE(notices.WaitCount(2));
  const auto device = reinterpret_cast<WPARAM>(open.device);
  EXPECT_EQ(notices.Messages(), (std::vector<CMessageLog::Message>{
                                    {MM_WOM_DONE, device, reinterpret_cast<LPARAM>(&first)},
                                    {MM_WOM_DONE, device, reinterpret_cast<LPARAM>(&second)}}));
  EXPECT_EQ(open.device->Write(&first), WaveResult::DeviceFailed);
}

TEST(WaveDevice, ThreadWakesAtMostOncePerPeriod) {
  // 100 periods of 10 ms, played four times as fast as real time.
  CPacedSinkScope sink(PacedSinkOptions{.speed = 4});
  CMessageLog notices;
  OpenDevice open(&notices);
  std::vector<char> loop(800, 3);
  WAVEHDR header = Header(loop);
  header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  header.dwLoops = 10;
  open.device->PrepareHeader(&header);
  open.device->Write(&header);
  ASSERT_TRUE(notices.WaitCount(1));
  EXPECT_EQ(sink.Log().Heard().size(), 8000u);
  EXPECT_LE(sink.Log().Waits(), 100 + 4);
}

std::vector<char> Played(const std::vector<char>& intro, const std::vector<char>& loop, std::size_t passes,
                         const std::vector<char>& next) {
  std::vector<char> all(intro);
  for (std::size_t i = 0; i < passes; ++i)
    all.insert(all.end(), loop.begin(), loop.end());
  all.insert(all.end(), next.begin(), next.end());
  return all;
}

// Waits until message is among the notices; false when the safety bound
// passes first.
bool WaitForMessage(CMessageLog& notices, const CMessageLog::Message& message) {
  for (std::size_t count = 1;; ++count) {
    if (!notices.WaitCount(count))
      return false;
    if (notices.Messages()[count - 1] == message)
      return true;
  }
}

// An endless loop between an intro and the next piece, left while the
// output stands still at an exact point of what was heard. The paced sink's
// ring holds 320 frames: 0.8 of the long loop, 3.2 of the short one.
TEST(WaveDevice, LeavingTheLoopEndsThePassBeingHeard) {
  struct Case {
    const char* name;
    std::size_t loopFrames;
    double heardPasses; // of the loop when it is left; negative: in the intro
    bool canRewind;
    std::size_t passes; // what is heard; 0: whole passes, at most a ring ahead
  };
  const Case cases[] = {
      {"a loop longer than the ring", 400, 2.75, true, 3},
      {"a loop shorter than the ring", 100, 2.75, true, 3},
      {"at the start of a pass", 100, 2.0, true, 3},
      {"in the intro", 100, -0.5, true, 1},
      {"an output that cannot take frames back", 100, 2.75, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<char> intro = Pattern(200, 1);
    const std::vector<char> loop = Pattern(c.loopFrames, 2);
    const std::vector<char> next = Pattern(150, 3);
    const auto holdAt = static_cast<std::size_t>(c.heardPasses < 0 ? intro.size() * -c.heardPasses
                                                                   : intro.size() + loop.size() * c.heardPasses);
    CPacedSinkScope sink(PacedSinkOptions{.speed = 4, .canRewind = c.canRewind});
    sink.Log().HoldAt(holdAt);
    CMessageLog notices;
    OpenDevice open(&notices);
    open.device->SetPassNotices(true);
    std::vector<char> bytes[] = {intro, loop, next};
    WAVEHDR headers[] = {Header(bytes[0]), Header(bytes[1]), Header(bytes[2])};
    headers[1].dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    headers[1].dwLoops = LOOP_ENDLESS;
    for (WAVEHDR& header : headers) {
      ASSERT_EQ(open.device->PrepareHeader(&header), WaveResult::Ok);
      ASSERT_EQ(open.device->Write(&header), WaveResult::Ok);
    }
    ASSERT_TRUE(sink.Log().WaitHeard(holdAt));
    EXPECT_EQ(open.device->HeardFrames(), holdAt);
    EXPECT_EQ(open.device->BreakLoop(), WaveResult::Ok);
    sink.Log().Release();
    const auto device = reinterpret_cast<WPARAM>(open.device);
    const auto notice = [&](UINT message, const WAVEHDR& header) {
      return CMessageLog::Message{message, device, reinterpret_cast<LPARAM>(&header)};
    };
    ASSERT_TRUE(WaitForMessage(notices, notice(MM_WOM_DONE, headers[2])));

    const std::vector<char> heard = sink.Log().Heard();
    std::size_t passes = c.passes;
    if (passes == 0) {
      ASSERT_GE(heard.size(), intro.size() + next.size());
      passes = (heard.size() - intro.size() - next.size()) / loop.size();
      EXPECT_GE(passes, 3u);
      EXPECT_LE(passes * loop.size(), holdAt - intro.size() + 320 + loop.size());
      EXPECT_EQ(sink.Log().Rewound(), 0u);
    } else if (c.loopFrames * c.heardPasses + 320 > c.loopFrames * passes) {
      EXPECT_GT(sink.Log().Rewound(), 0u) << "what was written past the pass was taken back";
    }
    EXPECT_EQ(heard, Played(intro, loop, passes, next));
    std::vector<CMessageLog::Message> expected{notice(MM_WOM_DONE, headers[0])};
    expected.insert(expected.end(), passes - 1, notice(MM_WOM_PASS, headers[1]));
    expected.push_back(notice(MM_WOM_DONE, headers[1]));
    expected.push_back(notice(MM_WOM_DONE, headers[2]));
    EXPECT_EQ(notices.Messages(), expected);
    EXPECT_EQ(open.device->HeardFrames(), heard.size());
    open.device->Reset();
    EXPECT_EQ(open.device->HeardFrames(), 0u) << "a new piece starts at 0";
  }
}

} // namespace
