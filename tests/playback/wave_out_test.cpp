// CWaveOut through the real device: what reached ALSA (a capture file) or a
// paced sink, byte for byte, and the notices and messages the player sees.

#include "playback/wave_out.h"

#include "platform/audio/wave_device.h"
#include "platform/error.h"
#include "tests/support/alsa_capture.h"
#include "tests/support/alsa_config_scope.h"
#include "tests/support/notice_log.h"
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

// Drives CWaveOut from Open through Prepare and Play to Reset or Close, and compares what comes
// out with patterns built in memory. Some tests record into an ALSA capture, whose bytes are read
// once the player is closed or destroyed; others use a paced sink, whose log can be awaited and
// queried while sound is playing. Buffers are prepared first and then played by their index in
// order of preparation. Notices carry the generation of the stream they belong to, and a reset
// changes it, so expected notices must be built while that stream is current.
PcmFormat Pcm(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
  PcmFormat format;
  format.wFormatTag = kPcmFormatTag;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  // Bytes in one frame: six channels of 24 bits give 6 * 24 / 8 = 18.
  format.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  format.wBitsPerSample = bits;
  return format;
}

// With 0 passes the result is the intro alone, so callers that mean an unlooped write must ask for
// 1.
std::vector<char> Concat(const std::vector<char>& intro, const std::vector<char>& loop, std::uint32_t passes) {
  std::vector<char> all(intro);
  for (std::uint32_t i = 0; i < passes; ++i)
    all.insert(all.end(), loop.begin(), loop.end());
  return all;
}

// The failure the action throws; Other with "(no error)" when it throws none.
Failure FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const CError& error) {
    return error.failure();
  }
  return Failure{FailureKind::Other, {}, "(no error)"};
}

Failure Failed(FailureKind kind, std::string subject = {}) { return Failure{kind, std::move(subject), {}}; }

// Done for buffer index of the stream the player plays now.
WaveNotice Done(const CWaveOut& player, std::uint32_t index) {
  // The generation is read when this is called; after a Reset it would name the next stream and no
  // longer match notices of the one that ended.
  return {WaveNotice::Kind::Done, player.Generation(), index};
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. A loops value of 0 stands for a write without looping.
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
  CNoticeLog notices;
  const PcmFormat format = Pcm(22050, c.channels, c.bits);
  // Lengths that are no multiple of a period, so every seam falls mid-period.
  std::vector<char> intro = Pattern(1013u * format.nBlockAlign, 1);
  std::vector<char> loop = Pattern(777u * format.nBlockAlign, 2);
  {
    // The inner scope destroys the player before the capture is read. The notices are checked
    // inside it, because Done needs the living player for the generation.
    CWaveOut player;
    player.Open(format, &notices);
    player.Prepare(intro.data(), static_cast<std::uint32_t>(intro.size()));
    player.Prepare(loop.data(), static_cast<std::uint32_t>(loop.size()));
    player.Play(0, 0);
    player.Play(1, c.loops);
    ASSERT_TRUE(notices.WaitCount(2));
    EXPECT_EQ(notices.Notices(), (std::vector{Done(player, 0), Done(player, 1)}));
  }
  const CAlsaCapture::Capture got = capture.Read();
  ASSERT_TRUE(got.valid);
  EXPECT_EQ(got.rate, 22050u);
  EXPECT_EQ(got.channels, c.channels);
  EXPECT_EQ(got.bitsPerSample, c.bits);
  // A count of 0 still plays the buffer once, so it is expected to sound the same as a count of 1.
  EXPECT_EQ(got.bytes, Concat(intro, loop, c.loops == 0 ? 1 : c.loops));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WaveOutCapture,
    testing::Values(CaptureCase{"u8_mono_once", 8, 1, 1}, CaptureCase{"u8_stereo_thrice", 8, 2, 3},
                    CaptureCase{"s16_stereo_once", 16, 2, 1}, CaptureCase{"s16_six_thrice", 16, 6, 3},
                    CaptureCase{"s16_mono_unflagged", 16, 1, 0}, CaptureCase{"s24_mono_thrice", 24, 1, 3},
                    CaptureCase{"s24_six_once", 24, 6, 1}, CaptureCase{"s32_stereo_thrice", 32, 2, 3},
                    CaptureCase{"s32_six_once", 32, 6, 1}),
    [](const testing::TestParamInfo<CaptureCase>& row) { return std::string(row.param.name); });

TEST(WaveOut, EmptyIntroFinishesAtOnceAndTheLoopFollows) {
  CAlsaCapture capture;
  CNoticeLog notices;
  std::vector<char> loop = Pattern(4000, 3);
  {
    CWaveOut player;
    player.Open(Pcm(11025, 2, 16), &notices);
    // An empty buffer still takes index 0, which is why the loop is played as 1, and it still gets
    // its own Done notice, ahead of the loop's.
    player.Prepare(nullptr, 0);
    player.Prepare(loop.data(), static_cast<std::uint32_t>(loop.size()));
    player.Play(0, 0);
    player.Play(1, 2);
    ASSERT_TRUE(notices.WaitCount(2));
    EXPECT_EQ(notices.Notices(), (std::vector{Done(player, 0), Done(player, 1)}));
  }
  EXPECT_EQ(capture.Read().bytes, Concat({}, loop, 2));
}

TEST(WaveOut, OpensAtRateTimesSpeedOverHundred) {
  for (const std::uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u, 48000u}) {
    for (std::int32_t speed = 25; speed <= 200; speed += 25) {
      CAlsaCapture capture;
      CNoticeLog notices;
      std::vector<char> bytes = Pattern(64, 4);
      {
        CWaveOut player;
        player.SetSpeed(speed);
        player.Open(Pcm(rate, 1, 16), &notices);
        player.Prepare(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        player.Play(0, 0);
        ASSERT_TRUE(notices.WaitCount(1));
      }
      // The division drops the fraction: 11025 Hz at 25 % is expected to open at 2756, not
      // 2756.25. The largest product, 48000 * 200, fits easily in 32 bits.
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
  // The device that is already open keeps its rate; 22050 * 150 / 100 = 33075 is seen only after
  // Close and a second Open.
  EXPECT_EQ(sink.Log().Format().nSamplesPerSec, 22050u);
  player.Close();
  player.Open(Pcm(22050, 2, 16), nullptr);
  const PcmFormat opened = sink.Log().Format();
  EXPECT_EQ(opened.nSamplesPerSec, 33075u);
  // Only the rate is scaled; the album's other fields go to the device as held.
  EXPECT_EQ(opened.nAvgBytesPerSec, 22050u * 4);
}

TEST(WaveOut, UnplayableFormatsAndScaledRateZeroFailTheOpen) {
  struct Case {
    const char* name;
    PcmFormat format;
    std::int32_t speed;
  };
  // Every format row starts from the same playable format and changes only what its name says, so
  // the refusal can be put down to that change.
  auto with = [](auto change) {
    PcmFormat format = Pcm(22050, 2, 16);
    change(format);
    return format;
  };
  // The last two rows hold playable formats that scale to nothing: 22050 * 0 / 100 is 0, and 99 *
  // 1 / 100 is rounded down to 0.
  const Case cases[] = {
      {"format tag 2", with([](PcmFormat& f) { f.wFormatTag = 2; }), 100},
      {"no channels", with([](PcmFormat& f) { f.nChannels = 0; }), 100},
      {"rate 0", with([](PcmFormat& f) { f.nSamplesPerSec = 0; }), 100},
      {"12-bit samples", with([](PcmFormat& f) {
         f.wBitsPerSample = 12;
         // Two channels of 12 bits are 2 * 12 / 8 = 3 bytes, so the block align agrees with the
         // width and the width itself is what must be refused.
         f.nBlockAlign = 3;
       }),
       100},
      {"0-bit samples", with([](PcmFormat& f) {
         f.wBitsPerSample = 0;
         f.nBlockAlign = 0;
       }),
       100},
      {"block align 0", with([](PcmFormat& f) { f.nBlockAlign = 0; }), 100},
      {"block align of another width", with([](PcmFormat& f) { f.nBlockAlign = 6; }), 100},
      {"speed 0", Pcm(22050, 2, 16), 0},
      {"rate 99 at 1 percent", Pcm(99, 2, 16), 1},
  };
  CAlsaCapture capture;
  for (const Case& c : cases) {
    CWaveOut player;
    player.SetSpeed(c.speed);
    EXPECT_EQ(FailureOf([&] { player.Open(c.format, nullptr); }), Failed(FailureKind::OpenDevice)) << c.name;
    EXPECT_EQ(player.GetDevice(), nullptr) << c.name;
    // A failed Open leaves no device, and Prepare without one must add nothing to the list.
    char byte = 0;
    player.Prepare(&byte, 1);
    EXPECT_EQ(player.GetBufferCount(), 0u) << c.name;
  }
}

TEST(WaveOut, NoSoundDeviceFailsTheOpen) {
  // Makes card 31 the default output; the test relies on the machine having no such card.
  CAlsaConfigScope noCard("pcm.!default { type hw card 31 device 0 }\n");
  CWaveOut player;
  EXPECT_EQ(FailureOf([&] { player.Open(Pcm(44100, 2, 16), nullptr); }), Failed(FailureKind::OpenDevice));
  EXPECT_EQ(player.GetDevice(), nullptr);
}

TEST(WaveOut, PlayNamesTheBufferItCannotQueue) {
  CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
  std::vector<char> bytes = Pattern(800, 5);
  CWaveOut player;
  // Before Open there are no buffers at all, so even index 0 is reported as missing rather than as
  // a playback failure.
  EXPECT_EQ(FailureOf([&] { player.Play(0, 0); }), Failed(FailureKind::NoBuffer, "0"));
  player.Open(Pcm(8000, 1, 8), nullptr);
  player.Prepare(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  EXPECT_EQ(FailureOf([&] { player.Play(1, 0); }), Failed(FailureKind::NoBuffer, "1"));
  // The largest 32-bit index: a bounds check that added 1 to it would wrap to 0, and a message
  // that printed it as signed would show -1.
  EXPECT_EQ(FailureOf([&] { player.Play(4294967295u, 0); }), Failed(FailureKind::NoBuffer, "4294967295"));
  EXPECT_EQ(std::string(CError(FailureKind::PlayBuffer, "0").what()), "播放[0]号音频失败");

  player.Play(0, LOOP_ENDLESS);
  // The queued buffer is refused and keeps the loop it is playing: more
  // passes are heard than one write of it once would give.
  EXPECT_EQ(FailureOf([&] { player.Play(0, 0); }), Failed(FailureKind::PlayBuffer, "0"));
  // Three passes are 2400 bytes, while a single write of the buffer would end at 800.
  ASSERT_TRUE(sink.Log().WaitHeard(3 * bytes.size()));
  EXPECT_TRUE(player.GetDevice()->IsQueued(0));
  player.Reset();
  const std::vector<char> heard = sink.Log().Heard();
  // The endless loop may have run on before the Reset, so only the first three passes are
  // compared.
  EXPECT_EQ(std::vector<char>(heard.begin(), heard.begin() + 3 * 800), Concat({}, bytes, 3));
}

TEST(WaveOut, LoopBitsFollowTheCountOfEachWrite) {
  CAlsaCapture capture;
  CNoticeLog notices;
  std::vector<char> loop = Pattern(300, 6);
  CWaveOut player;
  player.Open(Pcm(8000, 1, 8), &notices);
  player.Prepare(loop.data(), static_cast<std::uint32_t>(loop.size()));
  player.Play(0, 3);
  // The first write has to be finished before the buffer is played again, as a buffer still queued
  // is refused with PlayBuffer.
  ASSERT_TRUE(notices.WaitCount(1));
  player.Play(0, 0);
  ASSERT_TRUE(notices.WaitCount(2));
  EXPECT_EQ(notices.Notices(), (std::vector{Done(player, 0), Done(player, 0)}));
  player.Close();
  // Three passes from the first write and one from the second. If the looping of the first stuck
  // to the buffer, the second would not end after a single pass.
  EXPECT_EQ(capture.Read().bytes, Concat({}, loop, 4));
}

TEST(WaveOut, EndlessLoopBrokenEndsOnAWholePass) {
  const std::vector<char> loop = Pattern(2 * 441, 7); // 10 ms of 16-bit mono at 44.1 kHz
  struct Case {
    const char* name;
    std::size_t heardBeforeBreak; // 0: break at once on the unpaced capture
  };
  for (const Case c : {Case{"paced, after three passes", 3 * loop.size()}, Case{"unpaced, at once", 0}}) {
    // Only one of the two is created. Both are declared before the player, so they are destroyed
    // after it, even when an assertion leaves the test early.
    std::unique_ptr<CPacedSinkScope> sink;
    std::unique_ptr<CAlsaCapture> capture;
    if (c.heardBeforeBreak != 0)
      sink = std::make_unique<CPacedSinkScope>(PacedSinkOptions{.speed = 4});
    else
      capture = std::make_unique<CAlsaCapture>();
    CNoticeLog notices;
    std::vector<char> bytes = loop;
    CWaveOut player;
    player.Open(Pcm(44100, 1, 16), &notices);
    player.Prepare(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    player.Play(0, LOOP_ENDLESS);
    if (sink) {
      ASSERT_TRUE(sink->Log().WaitHeard(c.heardBeforeBreak)) << c.name;
    }
    // The break can land in any pass, and on the unpaced capture many may already have gone out,
    // so the checks below take the number of passes from the size received.
    player.BreakLoop();
    ASSERT_TRUE(notices.WaitCount(1)) << c.name;
    player.Close();
    const std::vector<char> got = sink ? sink->Log().Heard() : capture->Read().bytes;
    // At least the passes awaited before the break, or one whole pass when it came at once; this
    // also keeps an empty result from passing the remainder check.
    ASSERT_GE(got.size(), std::max(c.heardBeforeBreak, loop.size())) << c.name;
    ASSERT_EQ(got.size() % loop.size(), 0u) << c.name;
    EXPECT_EQ(got, Concat({}, loop, static_cast<std::uint32_t>(got.size() / loop.size()))) << c.name;
  }
}

TEST(WaveOut, ResetReturnsBothBuffersBeforeItReturns) {
  CPacedSinkScope sink;
  CNoticeLog notices;
  std::vector<char> intro = Pattern(8000, 8);
  std::vector<char> loop = Pattern(4000, 9);
  CWaveOut player;
  player.Open(Pcm(8000, 1, 8), &notices);
  player.Prepare(intro.data(), static_cast<std::uint32_t>(intro.size()));
  player.Prepare(loop.data(), static_cast<std::uint32_t>(loop.size()));
  player.Play(0, 0);
  player.Play(1, LOOP_ENDLESS);
  // With 400 of the intro's 8000 frames heard, the intro is still playing and the loop is waiting
  // behind it, so the reset has both to return.
  ASSERT_TRUE(sink.Log().WaitHeard(400));
  // Built before the Reset, since the generation it reads changes there.
  const std::vector returned{Done(player, 0), Done(player, 1)};
  player.Reset();
  // Told before Reset returns, so what the caller queues next comes after
  // them; the stream after the reset is another.
  EXPECT_EQ(notices.Notices(), returned);
  EXPECT_NE(player.Generation(), returned[0].generation);
  // Reset takes the buffers out of the queue but leaves them prepared, so they can be played again
  // by the same index.
  EXPECT_EQ(player.GetBufferCount(), 2u);
  EXPECT_FALSE(player.GetDevice()->IsQueued(1));
  EXPECT_LT(sink.Log().Heard().size(), intro.size());
}

TEST(WaveOut, PauseKeepsThePositionAndStopEndsThePause) {
  struct Case {
    const char* name;
    bool canPause;
  };
  for (const Case c : {Case{"output pauses", true}, Case{"output only drops", false}}) {
    // The two rows cover an output that can stand still and one that must drop what it holds and
    // be given it again on resuming.
    CPacedSinkScope sink(PacedSinkOptions{.speed = 2, .canPause = c.canPause});
    CNoticeLog notices;
    std::vector<char> bytes = Pattern(8000, 10); // half a second at double speed
    CWaveOut player;
    player.Open(Pcm(8000, 1, 8), &notices);
    player.Prepare(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    player.Play(0, 0);
    ASSERT_TRUE(sink.Log().WaitHeard(800)) << c.name;
    // At double speed the 7200 frames left after the wait last 0.45 s, which is the time the pause
    // has to arrive before the buffer ends.
    player.Pause(true);
    EXPECT_LT(sink.Log().Heard().size(), bytes.size()) << c.name;
    EXPECT_EQ(c.canPause ? sink.Log().Pauses() : sink.Log().Drops(), 1) << c.name;
    player.Pause(false);
    ASSERT_TRUE(notices.WaitCount(1)) << c.name;
    // Equality of the whole buffer shows that nothing was lost or heard twice around the pause,
    // whichever way the output stopped.
    EXPECT_EQ(sink.Log().Heard(), bytes) << c.name;

    // Pause, Stop, Play: the new start is heard.
    player.Play(0, 0);
    // The sink's log runs on across plays, so the second start is awaited at 8000 + 800 bytes.
    ASSERT_TRUE(sink.Log().WaitHeard(bytes.size() + 800)) << c.name;
    player.Pause(true);
    player.Reset();
    ASSERT_TRUE(notices.WaitCount(2)) << c.name;
    // Marks where the log stands after the reset; whatever is heard beyond it must be the new
    // start, from the buffer's first byte.
    const std::size_t heard = sink.Log().Heard().size();
    player.Play(0, 0);
    ASSERT_TRUE(notices.WaitCount(3)) << c.name;
    const std::vector<char> all = sink.Log().Heard();
    EXPECT_EQ(std::vector<char>(all.begin() + static_cast<std::ptrdiff_t>(heard), all.end()), bytes) << c.name;
  }
}

TEST(WaveOut, BuffersKeepTheirIndexAndCloseEmptiesTheList) {
  CAlsaCapture capture;
  CNoticeLog notices;
  char bytes[2] = {'a', 'b'};
  CWaveOut player;
  // Without a device these calls must return without throwing and leave the player fit to be
  // opened afterwards.
  player.Close();
  player.Pause(true);
  player.Reset();
  player.BreakLoop();
  player.UnprepareAll();
  EXPECT_EQ(player.HeardFrames(), 0u);
  player.Prepare(bytes, 1);
  EXPECT_EQ(player.GetBufferCount(), 0u) << "nothing is prepared without a device";
  player.Open(Pcm(8000, 1, 8), &notices);
  player.Prepare(bytes, 1);
  player.Prepare(bytes + 1, 1);
  // Grows the list to 202 entries after buffer 1 was added. Only that buffer holds 'b', so the
  // captured byte shows that its index still leads to it.
  for (int i = 0; i < 200; ++i)
    player.Prepare(bytes, 1);
  player.Play(1, 0);
  ASSERT_TRUE(notices.WaitCount(1));
  player.Close();
  EXPECT_EQ(player.GetBufferCount(), 0u);
  EXPECT_EQ(player.GetDevice(), nullptr);
  EXPECT_EQ(capture.Read().bytes, std::vector<char>{'b'});
}

// Opened again in its format, the output is reset once: after the caller's
// own reset (a load lets the old buffers go) it asks the device for nothing
// more, and after a pause it ends the pause, so the next piece is heard.
TEST(WaveOut, OpenInTheSameFormatResetsWhatNoResetLeftAsItIs) {
  // The drops are counted after the second Open, so they cover both the action before it and the
  // Open itself.
  struct Case {
    const char* name;
    std::function<void(CWaveOut&)> before;
    int drops;
  };
  const Case cases[] = {
      {"unprepared", [](CWaveOut& player) { player.UnprepareAll(); }, 1},
      {"paused", [](CWaveOut& player) { player.Pause(true); }, 1},
      {"paused, then reset", [](CWaveOut& player) { player.Pause(true), player.Reset(); }, 1},
  };
  for (const Case& c : cases) {
    CPacedSinkScope sink(PacedSinkOptions{.speed = 4});
    CNoticeLog notices;
    std::vector<char> first = Pattern(8000, 11);
    std::vector<char> second = Pattern(800, 12);
    CWaveOut player;
    player.Open(Pcm(8000, 1, 8), &notices);
    player.Prepare(first.data(), static_cast<std::uint32_t>(first.size()));
    player.Play(0, 0);
    ASSERT_TRUE(sink.Log().WaitHeard(800)) << c.name;
    c.before(player);
    player.Open(Pcm(8000, 1, 8), &notices);
    EXPECT_EQ(sink.Log().Drops(), c.drops) << c.name;
    // The second Open has emptied the list, so the next Prepare takes index 0 again.
    EXPECT_EQ(player.GetBufferCount(), 0u) << c.name;
    // The one notice so far is for the first buffer, handed back by a reset before it played out;
    // the new piece brings the second.
    ASSERT_TRUE(notices.WaitCount(1)) << c.name;
    // The log also holds the part of the first piece that was heard, so the new piece is compared
    // from this point on.
    const std::size_t heard = sink.Log().Heard().size();
    player.Prepare(second.data(), static_cast<std::uint32_t>(second.size()));
    player.Play(0, 0);
    ASSERT_TRUE(notices.WaitCount(2)) << c.name;
    const std::vector<char> all = sink.Log().Heard();
    EXPECT_EQ(std::vector<char>(all.begin() + static_cast<std::ptrdiff_t>(heard), all.end()), second) << c.name;
  }
}

} // namespace
