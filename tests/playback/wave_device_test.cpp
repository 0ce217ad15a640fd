// The wave output device below CWaveOut: refusals, a failing output, and a
// thread that sleeps between periods.

#include "platform/audio/wave_device.h"

#include "tests/support/message_log.h"
#include "tests/support/paced_sink.h"

#include <gtest/gtest.h>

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

} // namespace
