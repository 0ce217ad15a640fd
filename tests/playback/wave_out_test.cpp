// CWaveOut through the real device: what reached ALSA (a capture file) or a
// paced sink, byte for byte, and the notices and messages the player sees.

#include "playback/wave_out.h"

#include "platform/error.h"
#include "tests/support/alsa_capture.h"
#include "tests/support/alsa_config_scope.h"
#include "tests/support/message_log.h"
#include "tests/support/paced_sink.h"
#include "tests/support/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

WAVEFORMATEX Pcm(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
  WAVEFORMATEX format;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  format.wBitsPerSample = bits;
  return format;
}

std::vector<char> Concat(const std::vector<char>& intro, const std::vector<char>& loop, std::uint32_t passes) {
  std::vector<char> all(intro);
  for (std::uint32_t i = 0; i < passes; ++i)
    all.insert(all.end(), loop.begin(), loop.end());
  return all;
}

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const CError& error) {
    return error.what();
  }
  return "(no error)";
}

CMessageLog::Message Done(const CWaveOut& player, std::uint32_t index) {
  return {MM_WOM_DONE, reinterpret_cast<WPARAM>(player.GetDevice()),
          reinterpret_cast<LPARAM>(player.GetHeader(index))};
}

struct CaptureCase {
  const char* name;
  std::uint16_t bits;
  std::uint16_t channels;
  std::uint32_t loops;
};

class WaveOutCapture : public testing::TestWithParam<CaptureCase> {};

TEST_P(WaveOutCapture, AlsaReceivesIntroThenLoopTimesCount) {
  const CaptureCase& c = GetParam();
  CAlsaCapture capture;
  CMessageLog notices;
  const WAVEFORMATEX format = Pcm(22050, c.channels, c.bits);
  // Lengths that are no multiple of a period, so every seam falls mid-period.
  std::vector<char> intro = Pattern(1013u * format.nBlockAlign, 1);
  std::vector<char> loop = Pattern(777u * format.nBlockAlign, 2);
  {
    CWaveOut player;
    player.Open(format, &notices);
    player.Prepare(intro.data(), static_cast<std::uint32_t>(intro.size()));
    player.Prepare(loop.data(), static_cast<std::uint32_t>(loop.size()));
    player.Play(0, 0);
    player.Play(1, c.loops);
    ASSERT_TRUE(notices.WaitCount(2));
    EXPECT_EQ(notices.Messages(), (std::vector{Done(player, 0), Done(player, 1)}));
  }
  const CAlsaCapture::Capture got = capture.Read();
  ASSERT_TRUE(got.valid);
  EXPECT_EQ(got.rate, 22050u);
  EXPECT_EQ(got.channels, c.channels);
  EXPECT_EQ(got.bitsPerSample, c.bits);
  EXPECT_EQ(got.bytes, Concat(intro, loop, c.loops == 0 ? 1 : c.loops));
}

INSTANTIATE_TEST_SUITE_P(Formats, WaveOutCapture,
                         testing::Values(CaptureCase{"u8_mono_once", 8, 1, 1}, CaptureCase{"u8_stereo_thrice", 8, 2, 3},
                                         CaptureCase{"s16_stereo_once", 16, 2, 1},
                                         CaptureCase{"s16_six_thrice", 16, 6, 3},
                                         CaptureCase{"s16_mono_unflagged", 16, 1, 0},
                                         CaptureCase{"s24_mono_thrice", 24, 1, 3},
                                         CaptureCase{"s24_six_once", 24, 6, 1},
                                         CaptureCase{"s32_stereo_thrice", 32, 2, 3},
                                         CaptureCase{"s32_six_once", 32, 6, 1}),
                         [](const testing::TestParamInfo<CaptureCase>& row) { return std::string(row.param.name); });

TEST(WaveOut, EmptyIntroFinishesAtOnceAndTheLoopFollows) {
  CAlsaCapture capture;
  CMessageLog notices;
  std::vector<char> loop = Pattern(4000, 3);
  {
    CWaveOut player;
    player.Open(Pcm(11025, 2, 16), &notices);
    player.Prepare(nullptr, 0);
    player.Prepare(loop.data(), static_cast<std::uint32_t>(loop.size()));
    player.Play(0, 0);
    player.Play(1, 2);
    ASSERT_TRUE(notices.WaitCount(2));
    EXPECT_EQ(notices.Messages(), (std::vector{Done(player, 0), Done(player, 1)}));
  }
  EXPECT_EQ(capture.Read().bytes, Concat({}, loop, 2));
}

TEST(WaveOut, OpensAtRateTimesSpeedOverHundred) {
  for (const std::uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u, 48000u}) {
    for (std::int32_t speed = 25; speed <= 200; speed += 25) {
      CAlsaCapture capture;
      CMessageLog notices;
      std::vector<char> bytes = Pattern(64, 4);
      {
        CWaveOut player;
        player.SetSpeed(speed);
        player.Open(Pcm(rate, 1, 16), &notices);
        player.Prepare(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        player.Play(0, 0);
        ASSERT_TRUE(notices.WaitCount(1));
      }
      const std::uint32_t expected = rate * static_cast<std::uint32_t>(speed) / 100;
      EXPECT_EQ(capture.Read().rate, expected) << rate << " Hz at " << speed << " %";
    }
  }
}

TEST(WaveOut, SpeedTakesEffectAtTheNextOpen) {
  CPacedSinkScope sink;
  CWaveOut player;
  player.Open(Pcm(22050, 2, 16), nullptr);
  player.SetSpeed(150);
  EXPECT_EQ(sink.Log().Format().nSamplesPerSec, 22050u);
  player.Close();
  player.Open(Pcm(22050, 2, 16), nullptr);
  const WAVEFORMATEX opened = sink.Log().Format();
  EXPECT_EQ(opened.nSamplesPerSec, 33075u);
  // Only the rate is scaled; the album's other fields go to the device as held.
  EXPECT_EQ(opened.nAvgBytesPerSec, 22050u * 4);
}

TEST(WaveOut, UnplayableFormatsAndScaledRateZeroFailTheOpen) {
  struct Case {
    const char* name;
    WAVEFORMATEX format;
    std::int32_t speed;
  };
  auto with = [](auto change) {
    WAVEFORMATEX format = Pcm(22050, 2, 16);
    change(format);
    return format;
  };
  const Case cases[] = {
      {"format tag 2", with([](WAVEFORMATEX& f) { f.wFormatTag = 2; }), 100},
      {"no channels", with([](WAVEFORMATEX& f) { f.nChannels = 0; }), 100},
      {"rate 0", with([](WAVEFORMATEX& f) { f.nSamplesPerSec = 0; }), 100},
      {"12-bit samples", with([](WAVEFORMATEX& f) { f.wBitsPerSample = 12; f.nBlockAlign = 3; }), 100},
      {"0-bit samples", with([](WAVEFORMATEX& f) { f.wBitsPerSample = 0; f.nBlockAlign = 0; }), 100},
      {"block align 0", with([](WAVEFORMATEX& f) { f.nBlockAlign = 0; }), 100},
      {"block align of another width", with([](WAVEFORMATEX& f) { f.nBlockAlign = 6; }), 100},
      {"speed 0", Pcm(22050, 2, 16), 0},
      {"rate 99 at 1 percent", Pcm(99, 2, 16), 1},
  };
  CAlsaCapture capture;
  for (const Case& c : cases) {
    CWaveOut player;
    player.SetSpeed(c.speed);
    EXPECT_EQ(MessageOf([&] { player.Open(c.format, nullptr); }), "打开设备失败") << c.name;
    EXPECT_EQ(player.GetDevice(), nullptr) << c.name;
    char byte = 0;
    player.Prepare(&byte, 1);
    EXPECT_EQ(player.GetBufferCount(), 0u) << c.name;
  }
}

TEST(WaveOut, NoSoundDeviceFailsTheOpen) {
  CAlsaConfigScope noCard("pcm.!default { type hw card 31 device 0 }\n");
  CWaveOut player;
  EXPECT_EQ(MessageOf([&] { player.Open(Pcm(44100, 2, 16), nullptr); }), "打开设备失败");
  EXPECT_EQ(player.GetDevice(), nullptr);
}

TEST(WaveOut, PlayNamesTheBufferItCannotQueue) {
  CPacedSinkScope sink;
  std::vector<char> bytes = Pattern(8000, 5);
  CWaveOut player;
  EXPECT_EQ(MessageOf([&] { player.Play(0, 0); }), "没有准备编号[0]的音频数据");
  player.Open(Pcm(8000, 1, 8), nullptr);
  player.Prepare(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  EXPECT_EQ(MessageOf([&] { player.Play(1, 0); }), "没有准备编号[1]的音频数据");
  EXPECT_EQ(MessageOf([&] { player.Play(4294967295u, 0); }), "没有准备编号[4294967295]的音频数据");

  player.Play(0, LOOP_ENDLESS);
  const WAVEHDR before = *player.GetHeader(0);
  // The queued header is refused and keeps the loop it is playing.
  EXPECT_EQ(MessageOf([&] { player.Play(0, 0); }), "播放[0]号音频失败");
  EXPECT_EQ(player.GetHeader(0)->dwFlags, before.dwFlags);
  EXPECT_EQ(player.GetHeader(0)->dwLoops, LOOP_ENDLESS);
  EXPECT_EQ(player.GetHeader(0)->dwFlags & (WHDR_BEGINLOOP | WHDR_ENDLOOP), WHDR_BEGINLOOP | WHDR_ENDLOOP);
}

TEST(WaveOut, LoopBitsFollowTheCountOfEachWrite) {
  CAlsaCapture capture;
  CMessageLog notices;
  std::vector<char> loop = Pattern(300, 6);
  CWaveOut player;
  player.Open(Pcm(8000, 1, 8), &notices);
  player.Prepare(loop.data(), static_cast<std::uint32_t>(loop.size()));
  player.Play(0, 3);
  ASSERT_TRUE(notices.WaitCount(1));
  EXPECT_EQ(player.GetHeader(0)->dwFlags & (WHDR_BEGINLOOP | WHDR_ENDLOOP), WHDR_BEGINLOOP | WHDR_ENDLOOP);
  EXPECT_EQ(player.GetHeader(0)->dwLoops, 3u);
  player.Play(0, 0);
  ASSERT_TRUE(notices.WaitCount(2));
  EXPECT_EQ(player.GetHeader(0)->dwFlags & (WHDR_BEGINLOOP | WHDR_ENDLOOP), 0u);
  EXPECT_EQ(player.GetHeader(0)->dwLoops, 0u);
  player.Close();
  EXPECT_EQ(capture.Read().bytes, Concat({}, loop, 4));
}

TEST(WaveOut, EndlessLoopBrokenEndsOnAWholePass) {
  const std::vector<char> loop = Pattern(2 * 441, 7); // 10 ms of 16-bit mono at 44.1 kHz
  struct Case {
    const char* name;
    std::size_t heardBeforeBreak; // 0: break at once on the unpaced capture
  };
  for (const Case c : {Case{"paced, after three passes", 3 * loop.size()}, Case{"unpaced, at once", 0}}) {
    std::unique_ptr<CPacedSinkScope> sink;
    std::unique_ptr<CAlsaCapture> capture;
    if (c.heardBeforeBreak != 0)
      sink = std::make_unique<CPacedSinkScope>(PacedSinkOptions{.speed = 4});
    else
      capture = std::make_unique<CAlsaCapture>();
    CMessageLog notices;
    std::vector<char> bytes = loop;
    CWaveOut player;
    player.Open(Pcm(44100, 1, 16), &notices);
    player.Prepare(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    player.Play(0, LOOP_ENDLESS);
    if (sink) {
      ASSERT_TRUE(sink->Log().WaitHeard(c.heardBeforeBreak)) << c.name;
    }
    player.BreakLoop();
    ASSERT_TRUE(notices.WaitCount(1)) << c.name;
    player.Close();
    const std::vector<char> got = sink ? sink->Log().Heard() : capture->Read().bytes;
    ASSERT_GE(got.size(), std::max(c.heardBeforeBreak, loop.size())) << c.name;
    ASSERT_EQ(got.size() % loop.size(), 0u) << c.name;
    EXPECT_EQ(got, Concat({}, loop, static_cast<std::uint32_t>(got.size() / loop.size()))) << c.name;
  }
}

TEST(WaveOut, ResetReturnsBothBuffersBeforeItReturns) {
  CPacedSinkScope sink;
  CMessageLog notices;
  std::vector<char> intro = Pattern(8000, 8);
  std::vector<char> loop = Pattern(4000, 9);
  CWaveOut player;
  player.Open(Pcm(8000, 1, 8), &notices);
  player.Prepare(intro.data(), static_cast<std::uint32_t>(intro.size()));
  player.Prepare(loop.data(), static_cast<std::uint32_t>(loop.size()));
  player.Play(0, 0);
  player.Play(1, LOOP_ENDLESS);
  ASSERT_TRUE(sink.Log().WaitHeard(400));
  player.Reset();
  // What the caller posts next comes after the returned buffers' notices.
  const CMessageLog::Message start{WM_USER + 2, 0, 0};
  notices.PostMessage(start.message, start.wParam, start.lParam);
  EXPECT_EQ(notices.Messages(), (std::vector{Done(player, 0), Done(player, 1), start}));
  EXPECT_EQ(player.GetBufferCount(), 2u);
  EXPECT_EQ(player.GetHeader(1)->dwFlags & WHDR_INQUEUE, 0u);
  EXPECT_LT(sink.Log().Heard().size(), intro.size());
}

TEST(WaveOut, PauseKeepsThePositionAndStopEndsThePause) {
  struct Case {
    const char* name;
    bool canPause;
  };
  for (const Case c : {Case{"output pauses", true}, Case{"output only drops", false}}) {
    CPacedSinkScope sink(PacedSinkOptions{.speed = 2, .canPause = c.canPause});
    CMessageLog notices;
    std::vector<char> bytes = Pattern(8000, 10); // half a second at double speed
    CWaveOut player;
    player.Open(Pcm(8000, 1, 8), &notices);
    player.Prepare(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    player.Play(0, 0);
    ASSERT_TRUE(sink.Log().WaitHeard(800)) << c.name;
    player.Pause(true);
    EXPECT_LT(sink.Log().Heard().size(), bytes.size()) << c.name;
    EXPECT_EQ(c.canPause ? sink.Log().Pauses() : sink.Log().Drops(), 1) << c.name;
    player.Pause(false);
    ASSERT_TRUE(notices.WaitCount(1)) << c.name;
    EXPECT_EQ(sink.Log().Heard(), bytes) << c.name;

    // Pause, Stop, Play: the new start is heard.
    player.Play(0, 0);
    ASSERT_TRUE(sink.Log().WaitHeard(bytes.size() + 800)) << c.name;
    player.Pause(true);
    player.Reset();
    ASSERT_TRUE(notices.WaitCount(2)) << c.name;
    const std::size_t heard = sink.Log().Heard().size();
    player.Play(0, 0);
    ASSERT_TRUE(notices.WaitCount(3)) << c.name;
    const std::vector<char> all = sink.Log().Heard();
    EXPECT_EQ(std::vector<char>(all.begin() + static_cast<std::ptrdiff_t>(heard), all.end()), bytes) << c.name;
  }
}

TEST(WaveOut, HeadersStayInPlaceAndCloseEmptiesTheList) {
  CPacedSinkScope sink;
  char bytes[2] = {};
  CWaveOut player;
  player.Close();
  player.Pause(true);
  player.Reset();
  player.BreakLoop();
  player.UnprepareAll();
  player.Open(Pcm(8000, 1, 8), nullptr);
  player.Prepare(bytes, 1);
  player.Prepare(bytes + 1, 1);
  const WAVEHDR* intro = player.GetHeader(0);
  const WAVEHDR* loop = player.GetHeader(1);
  for (int i = 0; i < 200; ++i)
    player.Prepare(bytes, 1);
  EXPECT_EQ(player.GetHeader(0), intro);
  EXPECT_EQ(player.GetHeader(1), loop);
  EXPECT_EQ(loop->lpData, bytes + 1);
  player.Close();
  EXPECT_EQ(player.GetBufferCount(), 0u);
  EXPECT_EQ(player.GetDevice(), nullptr);
}

} // namespace
