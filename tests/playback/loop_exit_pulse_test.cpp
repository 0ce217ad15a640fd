// Leaving the endless loop on a real sound server: a PulseAudio of the
// test's own with a null sink, recorded from its monitor, played to through
// ALSA's pulse plugin and through `plug` over it. "依次" is chosen at 0.7 of
// a pass; the recording must hold exactly the passes heard then, none torn,
// and the player must count as many. Skipped where no server can start.
// bench/loop_exit_pulse.sh runs it and prints the figures.

#include "playback/player_service.h"
#include "tests/support/timed_queue.h"

#include "tests/support/alsa_config_scope.h"
#include "tests/support/pattern.h"
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kFrame = 4;  // 16-bit stereo
constexpr std::size_t kWindow = 8; // frames that name a place in the pieces

// What the status line shows: the loop pass of the first piece.
struct CPassCount final : CPlayerObserver {
  std::uint32_t pass = 0;
  bool firstPiece = true;
  void OnLoopPass(std::uint32_t p) override {
    if (firstPiece)
      pass = p;
  }
  void OnSelectionChanged(Position selection, bool) override { firstPiece = selection.track == 0; }
};

struct Segments {
  std::vector<char> intro, loop, nextIntro, nextLoop;
};

// What the recording holds of the loop, read back from its frames alone.
struct Heard {
  bool introFound = false;
  bool nextFound = false;
  std::uint32_t passes = 0; // whole passes of the loop before the next piece
  // A pass cut and another begun, a jump back, a last pass cut short.
  std::vector<std::string> torn;
  // Where the output was stopped and written again, the pass goes on a few
  // milliseconds away from where it stopped, either way: the null sink had
  // given its monitor frames that the stop then took back (rewound) and that
  // are written again (on a real sink they are never heard twice), and the
  // monitor loses the first milliseconds of the stream written anew. Frames
  // lost are positive, frames heard again negative.
  std::vector<double> restartsMs;
  double longestGapMs = 0; // silence inside a pass that goes on where it stopped
  std::string Describe() const {
    std::ostringstream out;
    out << passes << " passes, " << torn.size() << " torn, " << restartsMs.size() << " restart(s)";
    for (const double restart : restartsMs)
      out << " of " << restart << " ms";
    out << ", longest gap " << longestGapMs << " ms";
    for (const auto& t : torn)
      out << "; " << t;
    return out.str();
  }
};

std::uint64_t Hash(const char* bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < kWindow * kFrame; ++i)
    h = (h ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
  return h;
}

// Every frame of the recording is named by the piece and place its window of
// frames comes from; runs of consecutive places are then read as the intro,
// passes of the loop, and the next piece.
Heard Analyse(const std::vector<char>& recording, const Segments& s) {
  const std::vector<const std::vector<char>*> segments{&s.intro, &s.loop, &s.nextIntro, &s.nextLoop};
  std::unordered_map<std::uint64_t, std::pair<int, std::size_t>> places;
  for (int i = 0; i < static_cast<int>(segments.size()); ++i) {
    const auto& bytes = *segments[static_cast<std::size_t>(i)];
    for (std::size_t f = 0; f + kWindow <= bytes.size() / kFrame; ++f)
      places.emplace(Hash(bytes.data() + f * kFrame), std::pair{i, f});
  }
  struct Run {
    int segment;
    std::size_t start, length, silenceBefore;
  };
  std::vector<Run> runs;
  std::size_t silence = 0;
  const std::size_t frames = recording.size() / kFrame;
  for (std::size_t f = 0; f < frames; ++f) {
    const char* frame = recording.data() + f * kFrame;
    if (!runs.empty() && silence == 0) {
      Run& run = runs.back();
      const auto& bytes = *segments[static_cast<std::size_t>(run.segment)];
      const std::size_t at = run.start + run.length;
      if (at < bytes.size() / kFrame && std::equal(frame, frame + kFrame, bytes.data() + at * kFrame)) {
        ++run.length;
        continue;
      }
    }
    if (f + kWindow <= frames) {
      const auto found = places.find(Hash(frame));
      if (found != places.end()) {
        runs.push_back({found->second.first, found->second.second, 1, silence});
        silence = 0;
        continue;
      }
    }
    ++silence; // silence, or sound the pieces do not hold
  }
  Heard heard;
  const std::size_t loopFrames = s.loop.size() / kFrame;
  std::size_t at = 0; // where the pass goes on
  for (const Run& run : runs) {
    if (run.segment == 0) {
      heard.introFound = true;
      continue;
    }
    if (run.segment >= 2) {
      heard.nextFound = true;
      if (at != 0)
        heard.torn.push_back("the last pass ends at frame " + std::to_string(at));
      break;
    }
    if (run.start != at && at != 0)
      heard.restartsMs.push_back((static_cast<double>(run.start) - static_cast<double>(at)) * 1000.0 / kRate);
    else if (run.start != at)
      heard.torn.push_back("pass " + std::to_string(heard.passes + 1) + " goes from frame " + std::to_string(at) +
                           " to " + std::to_string(run.start));
    else if (at != 0 && run.silenceBefore > 0)
      heard.longestGapMs = std::max(heard.longestGapMs, static_cast<double>(run.silenceBefore) * 1000.0 / kRate);
    at = run.start + run.length;
    if (at == loopFrames) {
      ++heard.passes;
      at = 0;
    }
  }
  return heard;
}

std::vector<char> Frames(double seconds, std::uint32_t seed) {
  return Pattern(static_cast<std::size_t>(seconds * kRate) * kFrame, seed);
}

struct Row {
  const char* name;
  const char* alsa; // the configuration of ALSA's default PCM
  double loopSeconds;
  std::uint32_t breakInPass; // "依次" at 0.7 of this pass
};

class LoopExitOnPulse : public testing::TestWithParam<Row> {};

TEST_P(LoopExitOnPulse, TheRecordingHoldsExactlyThePassesHeard) {
  const Row& row = GetParam();
  CPulseServer server(CPulseServer::Kind::PulseAudio, kRate);
  if (!server.Running())
    GTEST_SKIP() << "no PulseAudio server could be started: " << server.Failure();
  CAlsaConfigScope alsa(row.alsa);

  Segments s{Frames(0.2, 11), Frames(row.loopSeconds, 12), Frames(0.2, 13), Frames(0.3, 14)};
  const fs::path dir = fs::path(server.Directory()) / "catalogue";
  fs::create_directories(dir);
  {
    std::ofstream data(dir / "music.dat", std::ios::binary);
    data.write("HEAD", 4);
    for (const auto* segment : {&s.intro, &s.loop, &s.nextIntro, &s.nextLoop})
      data.write(segment->data(), static_cast<std::streamsize>(segment->size()));
  }
  const auto bgm = [](const char* name, std::size_t at, std::size_t intro, std::size_t loop) {
    return "BGM=" + std::string(name) + "," + std::to_string(at) + "," + std::to_string(intro) + "," +
           std::to_string(at + intro) + "," + std::to_string(loop) + "\n";
  };
  std::ofstream(dir / "Veltrano.ini") << "[A]\nPATH=music.dat\nSAMPLE=44100\nCHANNEL=2\nBIT=16\n"
                                      << bgm("first", 4, s.intro.size(), s.loop.size())
                                      << bgm("next", 4 + s.intro.size() + s.loop.size(), s.nextIntro.size(),
                                             s.nextLoop.size());

  CTimedTestQueue queue;
  CPassCount count;
  CPlayerService service(queue);
  ASSERT_FALSE(service.OpenCatalogue(dir.string()));
  service.Subscribe(count);
  service.SetPassNotices(true);
  service.SetMode(PlayMode::Loop);
  const auto pumpUntil = [&](const auto& done) {
    const auto bound = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < bound) {
      if (auto message = queue.TakeFor(2ms))
        service.Handle(*message);
    }
    return done();
  };
  const auto heardFrames = [&] { return service.Now().heard; };

  ASSERT_TRUE(server.StartRecording());
  service.ChoosePiece(0, 0);
  const std::uint64_t breakAt = s.intro.size() / kFrame +
                                static_cast<std::uint64_t>((row.breakInPass - 1 + 0.7) * (s.loop.size() / kFrame));
  ASSERT_TRUE(pumpUntil([&] { return service.State() == PlayerState::Loop && heardFrames() >= breakAt; }));
  // The pass being heard when "依次" is chosen, as the output tells; a busy
  // machine may take the test past the pass it meant.
  const auto passAt = [&](std::uint64_t frames) {
    return static_cast<std::uint32_t>((frames - s.intro.size() / kFrame) / (s.loop.size() / kFrame) + 1);
  };
  const std::uint32_t passBefore = passAt(heardFrames());
  service.SetMode(PlayMode::Sequential); // "依次"
  const std::uint32_t passAfter = passAt(heardFrames());
  ASSERT_TRUE(pumpUntil([&] {
    return service.Selection().track == 1 && service.State() == PlayerState::Loop &&
           heardFrames() >= (s.nextIntro.size() + s.nextLoop.size() / 2) / kFrame;
  }));
  service.Stop();
  std::this_thread::sleep_for(200ms);
  const Heard heard = Analyse(server.StopRecording(), s);

  std::printf("[ figures  ] %s: %s; the player counted %u; chosen in pass %u (meant %u)\n", row.name,
              heard.Describe().c_str(), count.pass, passBefore, row.breakInPass);
  EXPECT_TRUE(heard.introFound);
  EXPECT_TRUE(heard.nextFound);
  EXPECT_GE(heard.passes, passBefore);
  EXPECT_LE(heard.passes, passAfter);
  EXPECT_TRUE(heard.torn.empty()) << heard.Describe();
  // A stop and rewrite shows as a few milliseconds of the pass, either way.
  ASSERT_LE(heard.restartsMs.size(), 1u) << heard.Describe();
  for (const double restart : heard.restartsMs)
    EXPECT_LE(std::abs(restart), 30.0) << heard.Describe();
  EXPECT_LE(heard.longestGapMs, 30.0) << heard.Describe();
  EXPECT_EQ(count.pass, heard.passes);
}

constexpr const char* kPulse = "pcm.!default { type pulse }\n";
constexpr const char* kPlug = "pcm.!default { type plug slave.pcm { type pulse } }\n";

INSTANTIATE_TEST_SUITE_P(Outputs, LoopExitOnPulse,
                         testing::Values(Row{"pulse_short_loop", kPulse, 0.3, 3}, Row{"plug_short_loop", kPlug, 0.3, 3},
                                         Row{"pulse_long_loop", kPulse, 10, 1}, Row{"plug_long_loop", kPlug, 10, 1}),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

} // namespace
