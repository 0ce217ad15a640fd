// ALSA's pulse plugin on PipeWire's PulseAudio server, which goes on
// reporting a delay after the last frame was written: a piece played through
// it still ends. A PipeWire of the test's own, ALSA pointed at the plugin by
// a configuration of the test's own; skipped where no server can start.

#include "platform/audio/alsa_sink.h"
#include "platform/audio/wave_device.h"

#include "tests/support/alsa_config_scope.h"
#include "tests/support/notice_log.h"
#include "tests/support/pattern.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 48000;

PcmFormat Stereo16() {
  PcmFormat format;
  format.wFormatTag = kPcmFormatTag;
  format.nChannels = 2;
  format.nSamplesPerSec = kRate;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = kRate * 4;
  format.wBitsPerSample = 16;
  return format;
}

// The last buffer is done once its frames were heard by the output's clock,
// within a bound well short of "never", whatever delay the plugin reports.
TEST(AlsaSinkOnPipeWire, APieceThroughThePulsePluginEnds) {
  CPulseServer server(CPulseServer::Kind::PipeWire);
  if (!server.Running())
    GTEST_SKIP() << "no PipeWire server could be started: " << server.Failure();
  CAlsaConfigScope alsa("pcm.pulse { type pulse }\nctl.pulse { type pulse }\n");
  const WaveSinkFactory previous = CWaveDevice::SetSinkFactory([] { return std::make_unique<CAlsaSink>("pulse"); });
  const std::vector<char> intro = Pattern(kRate / 5 * 4, 7);
  const std::vector<char> last = Pattern(kRate / 2 * 4, 8);
  CNoticeLog notices;
  CWaveDevice* device = nullptr;
  ASSERT_EQ(CWaveDevice::Open(&device, Stereo16(), &notices), WaveResult::Ok);
  const std::uint64_t generation = device->Generation();
  ASSERT_EQ(device->Write(0, intro.data(), static_cast<std::uint32_t>(intro.size()), false, 0), WaveResult::Ok);
  ASSERT_EQ(device->Write(1, last.data(), static_cast<std::uint32_t>(last.size()), true, 1), WaveResult::Ok);
  // 0.7 s of sound; the bound leaves the server and a loaded machine ample time.
  const bool ended = notices.WaitFor({WaveNotice::Kind::Done, generation, 1}, 2500ms);
  EXPECT_TRUE(ended) << "the last buffer was not done";
  EXPECT_EQ(notices.Notices().size(), ended ? 2u : 1u);
  CWaveDevice::Close(device);
  CWaveDevice::SetSinkFactory(previous);
}

TEST(AlsaSink, NamesTheDeviceItPlaysTo) {
  EXPECT_EQ(CAlsaSink().Name(), "ALSA default");
  EXPECT_EQ(CAlsaSink("hw:0").Name(), "ALSA hw:0");
}

} // namespace
