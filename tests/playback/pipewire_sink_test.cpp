// The PipeWire output under the device, on a PipeWire of the test's own:
// a long loop of frames that all differ, recorded from the null sink's
// monitor, must be heard whole, every pass, frame for frame. A quantum the
// server drops (a late client's) shows as frames missing or torn.
// Skipped where no server can start.

#include "platform/audio/wave_device.h"

#include "tests/support/notice_log.h"
#include "tests/support/pattern.h"
#include "tests/support/pipewire_server.h"
#include "tests/support/recording_judge.h"
#include "tests/support/stall_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kFrame = recjudge::kFrame; // 16-bit stereo at 48 kHz, the sink's own
constexpr std::size_t kRate = 48000;
constexpr PcmFormat kFormat{kPcmFormatTag, 2, kRate, kRate* kFrame, kFrame, 16};

std::vector<char> Frames(double seconds, std::uint32_t seed) {
  return recjudge::Audible(Pattern(static_cast<std::size_t>(seconds * kRate) * kFrame, seed));
}

std::vector<char> ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The recorder is stopped once its file holds as much sound as was played,
// or after the bound (then the comparison says what is missing).
std::vector<char> RecordedWhole(CMonitorRecording& recording, const fs::path& file, std::size_t bytes) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (recjudge::WithoutSilence(ReadAll(file)).size() < bytes && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  return recording.Stop();
}

// Plays intro, loop x passes, ending through a device opened on PipeWire;
// empty when the sink's monitor heard exactly that, else what differs.
std::string PlayedAndHeard(const CPipeWireServer& server, const std::vector<char>& intro, const std::vector<char>& loop,
                           std::uint32_t passes, const std::vector<char>& ending) {
  std::vector<char> expected = intro;
  for (std::uint32_t pass = 0; pass < passes; ++pass)
    expected.insert(expected.end(), loop.begin(), loop.end());
  expected.insert(expected.end(), ending.begin(), ending.end());

  const fs::path file = server.Directory() / "rec.raw";
  CMonitorRecording recording(file);
  CNoticeLog log;
  CWaveDevice* device = nullptr;
  CWaveDevice::SetOutputChoice(OutputChoice{OutputChoice::Kind::PipeWire});
  const WaveResult opened = CWaveDevice::Open(&device, kFormat, &log);
  CWaveDevice::SetOutputChoice(std::nullopt);
  if (opened != WaveResult::Ok)
    return "the PipeWire output did not open";
  const auto size = [](const std::vector<char>& bytes) { return static_cast<std::uint32_t>(bytes.size()); };
  device->Write(1, intro.data(), size(intro), false, 1);
  device->Write(2, loop.data(), size(loop), true, passes);
  device->Write(3, ending.data(), size(ending), false, 1);
  const bool done = log.WaitCount(3, 60s);
  CWaveDevice::Close(device);
  if (!done)
    return "the buffers were not all done";
  return recjudge::Compare(RecordedWhole(recording, file, expected.size()), expected, 0);
}

// A try in which frames were lost while the whole machine had stopped its
// real-time threads for half a quantum (512 frames here, as the recorder
// asks) is not judged: the server then drops quanta of every client. Another
// is made; a loss in a try that ran on time is the output's.
TEST(PipeWireSink, ALongLoopIsHeardWholeEveryPass) {
  CPipeWireServer server;
  if (!server.Problem().empty())
    GTEST_SKIP() << "no PipeWire could be started here: " << server.Problem();
  constexpr std::uint32_t kPasses = 12;
  constexpr int kTries = 4;
  constexpr auto kHalfAQuantum = 5ms;
  const std::vector<char> intro = Frames(0.25, 31), loop = Frames(1.0, 32), ending = Frames(0.25, 33);
  std::string stalls;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    CStallWatch watch;
    const std::string verdict = PlayedAndHeard(server, intro, loop, kPasses, ending);
    if (verdict.empty() || !watch.Stalled(kHalfAQuantum)) {
      EXPECT_EQ(verdict, "") << "the machine's real-time threads ran on time";
      return;
    }
    stalls += " " + std::to_string(watch.Longest().count() / 1000) + " ms (" + verdict + ")";
  }
  GTEST_SKIP() << "the machine stopped real-time threads in every try, for" << stalls;
}

} // namespace
