// ALSA's pulse plugin on a sound server of the test's own (PipeWire's
// PulseAudio server, which goes on reporting a delay after the last frame was
// written and holds back a last part of a quantum, and PulseAudio itself),
// ALSA pointed at the plugin by a configuration of the test's own: a piece
// played through it ends, and is heard to its last frame. Skipped where no
// server can start.

#include "platform/audio/alsa_sink.h"
#include "platform/audio/wave_device.h"

#include "tests/support/alsa_config_scope.h"
#include "tests/support/notice_log.h"
#include "tests/support/pattern.h"
#include "tests/support/pulse_server.h"
#include "tests/support/recording_judge.h"
#include "tests/support/stall_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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
// within a bound well short of "never", whatever delay the plugin reports;
// and they were heard: the monitor holds every frame up to the last, though
// the device was closed as soon as it told the end. Empty when so, else
// what differs.
std::string PlayedToTheEnd(CPulseServer& server) {
  if (!server.StartRecording())
    return "the monitor could not be recorded";
  CAlsaConfigScope alsa("pcm.pulse { type pulse }\nctl.pulse { type pulse }\n");
  const WaveSinkFactory previous = CWaveDevice::SetSinkFactory([] { return std::make_unique<CAlsaSink>("pulse"); });
  const std::vector<char> intro = recjudge::Audible(Pattern(kRate / 5 * 4, 7));
  const std::vector<char> last = recjudge::Audible(Pattern(kRate / 2 * 4, 8));
  CNoticeLog notices;
  CWaveDevice* device = nullptr;
  if (CWaveDevice::Open(&device, Stereo16(), &notices) != WaveResult::Ok) {
    CWaveDevice::SetSinkFactory(previous);
    return "the device did not open";
  }
  const std::uint64_t generation = device->Generation();
  device->Write(0, intro.data(), static_cast<std::uint32_t>(intro.size()), false, 0);
  device->Write(1, last.data(), static_cast<std::uint32_t>(last.size()), true, 1);
  // 0.7 s of sound; the bound leaves the server and a loaded machine ample time.
  const bool ended = notices.WaitFor({WaveNotice::Kind::Done, generation, 1}, 2500ms);
  const std::size_t told = notices.Notices().size();
  CWaveDevice::Close(device);
  CWaveDevice::SetSinkFactory(previous);
  std::this_thread::sleep_for(200ms);
  if (!ended || told != 2)
    return "the last buffer was not done, or not once";
  std::vector<char> played = intro;
  played.insert(played.end(), last.begin(), last.end());
  // The monitor may lose a new stream's first milliseconds.
  return recjudge::Compare(server.StopRecording(), played, kRate / 20);
}

class AlsaSinkOnServer : public testing::TestWithParam<CPulseServer::Kind> {};

TEST_P(AlsaSinkOnServer, APieceThroughThePulsePluginEndsAndIsHeardToItsLastFrame) {
  CPulseServer server(GetParam());
  if (!server.Running())
    GTEST_SKIP() << "no sound server could be started: " << server.Failure();
  std::string stalls;
  const std::optional<std::string> verdict = JudgedUnlessStalled([&] { return PlayedToTheEnd(server); }, stalls);
  if (!verdict)
    GTEST_SKIP() << "the machine stopped real-time threads in every try, for" << stalls;
  if (!stalls.empty())
    RecordProperty("tries_not_judged", stalls);
  EXPECT_EQ(*verdict, "");
}

// A server that stays connected but answers no more once the piece was
// heard: closing the device gives the PCM up rather than waiting on the
// server (its client library waits tens of seconds for each answer).
TEST_P(AlsaSinkOnServer, ClosingDoesNotWaitOnAServerThatHangs) {
  CPulseServer server(GetParam());
  if (!server.Running())
    GTEST_SKIP() << "no sound server could be started: " << server.Failure();
  CAlsaConfigScope alsa("pcm.pulse { type pulse }\nctl.pulse { type pulse }\n");
  const WaveSinkFactory previous = CWaveDevice::SetSinkFactory([] { return std::make_unique<CAlsaSink>("pulse"); });
  const std::vector<char> piece = recjudge::Audible(Pattern(kRate / 5 * 4, 9));
  CNoticeLog notices;
  CWaveDevice* device = nullptr;
  ASSERT_EQ(CWaveDevice::Open(&device, Stereo16(), &notices), WaveResult::Ok);
  device->Write(0, piece.data(), static_cast<std::uint32_t>(piece.size()), true, 1);
  const bool ended = notices.WaitFor({WaveNotice::Kind::Done, device->Generation(), 0}, 2500ms);
  server.Freeze(true);
  const auto before = std::chrono::steady_clock::now();
  CWaveDevice::Close(device);
  const auto took = std::chrono::steady_clock::now() - before;
  server.Freeze(false);
  CWaveDevice::SetSinkFactory(previous);
  EXPECT_TRUE(ended);
  // Normally a few milliseconds, at most the tail and a second's margin.
  EXPECT_LT(took, 10s);
}

INSTANTIATE_TEST_SUITE_P(Servers, AlsaSinkOnServer,
                         testing::Values(CPulseServer::Kind::PipeWire, CPulseServer::Kind::PulseAudio),
                         [](const testing::TestParamInfo<CPulseServer::Kind>& kind) {
                           return std::string(kind.param == CPulseServer::Kind::PipeWire ? "PipeWire" : "PulseAudio");
                         });

TEST(AlsaSink, NamesTheDeviceItPlaysTo) {
  EXPECT_EQ(CAlsaSink().Name(), "ALSA default");
  EXPECT_EQ(CAlsaSink("hw:0").Name(), "ALSA hw:0");
}

} // namespace
