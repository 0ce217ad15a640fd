// Playing on a PipeWire of the test's own, through the output auto takes:
// what its null sink's monitor recorded, less the server's silence, must be
// the intro, the loop as many times as the player counted, and what
// follows, frame for frame; also over a pause, a change of the default sink
// and a restart of the server. Skipped where no server can start.

#include "playback/player_service.h"
#include "tests/support/timed_queue.h"

#include "tests/support/pattern.h"
#include "tests/support/pipewire_server.h"
#include "tests/support/recording_judge.h"
#include "tests/support/stall_watch.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using recjudge::Passes;
using recjudge::StartsWith;

constexpr std::size_t kFrame = 4; // 16-bit stereo at 48 kHz, the sink's own
constexpr std::size_t kRate = 48000;

// The passes of the first piece's loop as counted, and the waits told.
struct CWatch final : CPlayerObserver {
  std::uint32_t pass = 0;
  bool firstPiece = true;
  int waits = 0;
  int backs = 0;
  void OnLoopPass(std::uint32_t p) override {
    if (firstPiece)
      pass = p;
  }
  void OnSelectionChanged(Position selection, bool) override { firstPiece = selection.track == 0; }
  void OnOutputWaiting(bool waiting) override { ++(waiting ? waits : backs); }
  void Reset() {
    pass = 0;
    firstPiece = true;
    waits = backs = 0;
  }
};

// The longest run of silent frames in the recording after its first sound.
std::size_t LongestSilence(const std::vector<char>& recording) {
  std::size_t longest = 0, run = 0;
  bool sounded = false;
  for (std::size_t at = 0; at + kFrame <= recording.size(); at += kFrame) {
    const char* frame = recording.data() + at;
    if (frame[0] || frame[1] || frame[2] || frame[3]) {
      if (sounded)
        longest = std::max(longest, run);
      sounded = true;
      run = 0;
    } else {
      ++run;
    }
  }
  return longest;
}

std::vector<char> Join(std::initializer_list<const std::vector<char>*> parts) {
  std::vector<char> all;
  for (const auto* part : parts)
    all.insert(all.end(), part->begin(), part->end());
  return all;
}

std::vector<char> Frames(double seconds, std::uint32_t seed) {
  return Pattern(static_cast<std::size_t>(seconds * kRate) * kFrame, seed);
}

class PipeWireOutput : public testing::Test {
protected:
  void SetUp() override {
    ::unsetenv("VELTRANO_OUTPUT");
    if (const std::string skip = CPipeWireServer::StartForRecording(m_server); !skip.empty())
      GTEST_SKIP() << skip;
    m_segments = {Frames(0.3, 21), Frames(0.5, 22), Frames(0.2, 23), Frames(0.4, 24)};
    const fs::path dir = m_server->Directory() / "catalogue";
    fs::create_directories(dir);
    std::ofstream data(dir / "music.dat", std::ios::binary);
    data.write("HEAD", 4);
    for (const auto& segment : m_segments)
      data.write(segment.data(), static_cast<std::streamsize>(segment.size()));
    const auto bgm = [](const char* name, std::size_t at, std::size_t intro, std::size_t loop) {
      return "BGM=" + std::string(name) + "," + std::to_string(at) + "," + std::to_string(intro) + "," +
             std::to_string(at + intro) + "," + std::to_string(loop) + "\n";
    };
    const auto& s = m_segments;
    std::ofstream(dir / "Veltrano.ini") << "[A]\nPATH=music.dat\nSAMPLE=48000\nCHANNEL=2\nBIT=16\n"
                                        << bgm("first", 4, s[0].size(), s[1].size())
                                        << bgm("next", 4 + s[0].size() + s[1].size(), s[2].size(), s[3].size());
    ASSERT_FALSE(m_service.OpenCatalogue(dir.string()));
    m_service.Subscribe(m_watch);
    m_service.SetPassNotices(true);
    m_service.SetMode(PlayMode::Loop);
  }

  bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds bound = 30s) {
    const auto until = Clock::now() + bound;
    while (!done() && Clock::now() < until) {
      if (auto message = m_queue.TakeFor(2ms))
        m_service.Handle(*message);
    }
    return done();
  }
  void PumpFor(std::chrono::milliseconds span) {
    const auto until = Clock::now() + span;
    PumpUntil([&] { return Clock::now() >= until; });
  }
  std::uint64_t Heard() const { return m_service.Now().heard; }
  std::uint64_t IntroFrames() const { return m_segments[0].size() / kFrame; }
  std::uint64_t LoopFrames() const { return m_segments[1].size() / kFrame; }
  // "依次" while the loop plays; then the next piece is heard a while.
  [[nodiscard]] bool LeaveLoop() {
    m_service.SetMode(PlayMode::Sequential);
    const bool next = PumpUntil([&] {
      return m_service.Selection().track == 1 && m_service.State() == PlayerState::Loop &&
             Heard() >= (m_segments[2].size() + m_segments[3].size() / 2) / kFrame;
    });
    m_service.Stop();
    return next;
  }
  // Empty when `sound` goes on from a place in the loop, whole passes and
  // what follows; else what differs. `at` is where in the loop it began.
  std::string GoesOnInTheLoop(const std::vector<char>& sound, std::size_t& at) const {
    return recjudge::GoesOnInTheLoop(sound, m_segments[1], Follows(), m_segments[2].size(), at);
  }

  // Each try from a stopped player in loop mode; a try made while the
  // machine stopped its real-time threads for half a quantum (512 frames, as
  // the recorder asks) is made again, since the server then drops quanta of
  // every client. The first verdict judged, or nothing when every try stalled.
  std::optional<std::string> Judged(const std::function<std::string()>& attempt) {
    return JudgedUnlessStalled(
        [&] {
          m_service.Stop();
          m_service.SetMode(PlayMode::Loop);
          PumpFor(100ms);
          m_watch.Reset();
          return attempt();
        },
        m_stalls);
  }
  void TearDown() override {
    if (!m_stalls.empty())
      RecordProperty("tries_not_judged", m_stalls);
    m_service.Unsubscribe(m_watch);
  }

  // Paused for 600 ms in the second pass, the loop left in the fourth: the
  // pause is silent within 100 ms of the key, for all of the 600 ms less that.
  std::string PausedLoopHeard() {
    CMonitorRecording recording(m_server->Directory() / "rec.raw");
    m_service.ChoosePiece(0, 0);
    if (!PumpUntil([&] { return Heard() >= IntroFrames() + LoopFrames() / 2; }))
      return "the loop was not reached";
    if (m_service.Now().output != "PipeWire")
      return "auto took " + m_service.Now().output + ", not the server that answers";
    m_service.Pause();
    PumpFor(600ms);
    m_service.Resume();
    if (!PumpUntil([&] { return Heard() >= IntroFrames() + LoopFrames() * 2 + LoopFrames() / 3; }) || !LeaveLoop())
      return "the loop did not go on, or was not left, after the pause";
    PumpFor(200ms);
    const std::vector<char> recorded = recording.Stop();
    const std::optional<std::uint32_t> passes = Passes(recjudge::WithoutSilence(recorded), m_segments[0], m_segments[1],
                                                       Follows(), m_segments[2].size());
    if (!passes)
      return "the recording is not intro, whole passes and what follows";
    if (*passes != m_watch.pass || *passes < 3)
      return std::to_string(*passes) + " passes heard, " + std::to_string(m_watch.pass) + " counted";
    if (LongestSilence(recorded) < kRate / 2)
      return "the pause is not heard as silence";
    return {};
  }

  // Order mode, the loop played once: the next piece of the format follows
  // the first on the same stream, and every frame of both is heard once. The
  // silence between is the quantum in which the first ended (a new stream
  // would take several); a second quantum is allowed for a loaded machine.
  std::string NextPieceHeard() {
    constexpr std::size_t kQuantum = 1024; // PipeWire's default at 48 kHz
    m_service.SetMode(PlayMode::Sequential);
    m_service.SetRepeat(1);
    CMonitorRecording recording(m_server->Directory() / "rec.raw");
    m_service.ChoosePiece(0, 0);
    if (!PumpUntil([&] {
          return m_service.Selection().track == 1 && m_service.State() == PlayerState::Loop &&
                 Heard() >= (m_segments[2].size() + m_segments[3].size() / 2) / kFrame;
        }))
      return "the next piece was not reached";
    m_service.Stop();
    PumpFor(200ms);
    const std::vector<char> recorded = recording.Stop();

    const std::vector<char> first = Join({&m_segments[0], &m_segments[1]});
    const std::vector<char> sound = recjudge::WithoutSilence(recorded);
    if (!StartsWith(sound, 0, first))
      return "the first piece is not heard whole, once";
    if (!StartsWith(sound, first.size(), m_segments[2]))
      return "the next piece's intro does not follow it";
    // Where the first piece's last frame and the next piece's first were heard.
    const auto end = std::search(recorded.begin(), recorded.end(), first.end() - 64 * kFrame, first.end());
    const auto ended = end == recorded.end() ? end : end + 64 * kFrame;
    const auto next = std::search(ended, recorded.end(), m_segments[2].begin(), m_segments[2].begin() + 64 * kFrame);
    if (next == recorded.end())
      return "the pieces' ends are not found in the recording";
    if (static_cast<std::size_t>(next - ended) / kFrame > 2 * kQuantum)
      return std::to_string((next - ended) / kFrame) + " frames of silence between the pieces";
    return {};
  }

  // The loop moved to the sink "other" made the default while it plays.
  std::string MovedLoopHeard() {
    if (!m_server->SetDefaultSink("rec"))
      return "rec could not be made the default";
    CMonitorRecording first(m_server->Directory() / "rec.raw");
    CMonitorRecording second(m_server->Directory() / "other.raw", "other");
    m_service.ChoosePiece(0, 0);
    if (!PumpUntil([&] { return Heard() >= IntroFrames() + LoopFrames(); }))
      return "the first pass was not heard";
    if (!m_server->SetDefaultSink("other"))
      return "other could not be made the default";
    const std::uint64_t movedAt = Heard();
    if (!PumpUntil([&] { return Heard() >= movedAt + LoopFrames() * 3; }) || !LeaveLoop())
      return "the loop did not go on, or was not left, after the move";
    PumpFor(200ms);
    const std::vector<char> there = recjudge::WithoutSilence(second.Stop());
    const std::vector<char> here = recjudge::WithoutSilence(first.Stop());
    std::size_t at = 0;
    if (const std::string verdict = GoesOnInTheLoop(there, at); !verdict.empty())
      return "on the new default sink: " + verdict;
    if (here.empty())
      return "the first sink heard nothing";
    return {};
  }

  // The server killed and started again while the loop plays: the same pass
  // goes on, from about where the output's clock last was.
  std::string RestartedLoopHeard() {
    std::optional<CMonitorRecording> before(std::in_place, m_server->Directory() / "before.raw");
    m_service.ChoosePiece(0, 0);
    if (!PumpUntil([&] { return Heard() >= IntroFrames() + LoopFrames() + LoopFrames() / 4; }))
      return "the second pass was not reached";
    m_server->Kill();
    if (!PumpUntil([&] { return m_service.Now().outputWaiting; }, 10s))
      return "the output did not wait";
    const std::uint32_t passAtLoss = m_watch.pass;
    const std::uint64_t heardAtLoss = Heard();
    const std::vector<char> first = recjudge::WithoutSilence(before->Stop());
    before.reset();
    if (!m_server->Start(false))
      return "the server did not start again: " + m_server->Problem();
    CMonitorRecording after(m_server->Directory() / "after.raw");
    m_server->Show();
    if (!PumpUntil([&] { return !m_service.Now().outputWaiting; }, 20s))
      return "the output did not come back";
    if (m_service.State() != PlayerState::Loop || m_watch.pass != passAtLoss)
      return "the same pass did not go on";
    if (m_watch.waits != 1 || m_watch.backs != 1)
      return "waiting was told " + std::to_string(m_watch.waits) + " times, the return " +
             std::to_string(m_watch.backs);
    if (Heard() < heardAtLoss)
      return "the output's clock went back";
    if (!PumpUntil([&] { return Heard() >= heardAtLoss + LoopFrames() * 2; }) || !LeaveLoop())
      return "the loop did not go on, or was not left, on the new server";
    PumpFor(200ms);
    const std::vector<char> second = recjudge::WithoutSilence(after.Stop());

    if (!StartsWith(first, 0, m_segments[0]))
      return "the old server did not hear the intro";
    std::size_t at = 0;
    if (const std::string verdict = GoesOnInTheLoop(second, at); !verdict.empty())
      return "on the new server: " + verdict;
    const std::size_t lossAt = static_cast<std::size_t>(heardAtLoss - IntroFrames()) % LoopFrames() * kFrame;
    if ((at > lossAt ? at - lossAt : lossAt - at) > kRate / 5 * kFrame)
      return "the new server went on more than 200 ms away from where the output's clock last was";
    return {};
  }
  std::vector<char> Follows() const { return Join({&m_segments[2], &m_segments[3]}); }

  std::optional<CPipeWireServer> m_server;
  std::vector<std::vector<char>> m_segments;
  CTimedTestQueue m_queue;
  CPlayerService m_service{m_queue};
  CWatch m_watch;
  std::string m_stalls; // the tries not judged
};

TEST_F(PipeWireOutput, LeavingTheLoopHearsEveryFrameOnceOverAPause) {
  const std::optional<std::string> verdict = Judged([&] { return PausedLoopHeard(); });
  if (!verdict)
    GTEST_SKIP() << "the machine stopped real-time threads in every try, for" << m_stalls;
  EXPECT_EQ(*verdict, "");
}

TEST_F(PipeWireOutput, TheLoopFollowsTheDefaultSink) {
  ASSERT_TRUE(m_server->AddSink("other"));
  const std::optional<std::string> verdict = Judged([&] { return MovedLoopHeard(); });
  if (!verdict)
    GTEST_SKIP() << "the machine stopped real-time threads in every try, for" << m_stalls;
  EXPECT_EQ(*verdict, "");
}

TEST_F(PipeWireOutput, TheLoopGoesOnInTheSamePassAfterTheServerRestarts) {
  const std::optional<std::string> verdict = Judged([&] { return RestartedLoopHeard(); });
  if (!verdict)
    GTEST_SKIP() << "the machine stopped real-time threads in every try, for" << m_stalls;
  EXPECT_EQ(*verdict, "");
}

// Order mode, the loop played once: the next piece of the format follows the
// first on the same stream, and every frame of both is heard once. The
// silence between is the quantum in which the first ended (a new stream
// would take several); a second quantum is allowed for a loaded machine.
TEST_F(PipeWireOutput, TheNextPieceFollowsWithinAQuantum) {
  const std::optional<std::string> verdict = Judged([&] { return NextPieceHeard(); });
  if (!verdict)
    GTEST_SKIP() << "the machine stopped real-time threads in every try, for" << m_stalls;
  EXPECT_EQ(*verdict, "");
}

// A loop-tagged Ogg Vorbis file at the sink's rate: what is heard is its
// decoded intro, its loop as many times as counted, then its ending, frame
// for frame as the reference decoder gives them.
TEST_F(PipeWireOutput, ALoopTaggedOggFileIsHeardFrameForFrame) {
  const fs::path dir = m_server->Directory();
  const std::string wav = (dir / "source.wav").string(), ogg = (dir / "tagged.ogg").string();
  const std::string raw = (dir / "decoded.raw").string();
  if (CPipeWireServer::Run({"sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "2.5", "sine",
                            "300-900", "sine", "500", "vol", "0.5"}) != 0 ||
      CPipeWireServer::Run(
          {"oggenc", "-Q", "-q", "4", "-c", "LOOPSTART=24000", "-c", "LOOPLENGTH=48000", "-o", ogg, wav}) != 0 ||
      CPipeWireServer::Run({"oggdec", "-Q", "-R", "-o", raw, ogg}) != 0)
    GTEST_SKIP() << "no sox, oggenc or oggdec to make the file with";
  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> decoded{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(decoded.size(), 120000 * kFrame);
  const auto part = [&](std::size_t from, std::size_t to) {
    return recjudge::WithoutSilence({decoded.begin() + static_cast<std::ptrdiff_t>(from * kFrame),
                                     decoded.begin() + static_cast<std::ptrdiff_t>(to * kFrame)});
  };
  const std::vector<char> intro = part(0, 24000), loop = part(24000, 72000), ending = part(72000, 120000);
  ASSERT_TRUE(m_service.AddAlbums({ogg}).empty());
  const auto album = static_cast<std::int32_t>(m_service.GetCatalogue().AlbumCount() - 1);

  const std::optional<std::string> verdict = Judged([&]() -> std::string {
    CMonitorRecording recording(dir / "rec.raw");
    m_service.ChoosePiece(album, 0);
    if (!PumpUntil([&] { return m_watch.pass >= 2; }))
      return "the second pass was not reached";
    m_service.SetMode(PlayMode::Once);
    if (!PumpUntil([&] { return m_service.State() == PlayerState::Stopped; }))
      return "the piece did not end";
    PumpFor(200ms);
    const std::optional<std::uint32_t> passes = Passes(recjudge::WithoutSilence(recording.Stop()), intro, loop, ending,
                                                       ending.size());
    if (!passes)
      return "the recording is not the intro, whole passes and the ending";
    if (*passes != m_watch.pass)
      return std::to_string(*passes) + " passes heard, " + std::to_string(m_watch.pass) + " counted";
    return {};
  });
  if (!verdict)
    GTEST_SKIP() << "the machine stopped real-time threads in every try, for" << m_stalls;
  EXPECT_EQ(*verdict, "");
}

// The command line on the same server: auto says which output it took, the
// piece ends and the command with it; an output that names nothing is bad
// usage.
TEST_F(PipeWireOutput, TheCommandLineSaysWhichOutputAutoTookAndEnds) {
  const fs::path dir = m_server->Directory() / "catalogue";
  const std::string errors = (m_server->Directory() / "cli.err").string();
  const auto run = [&](const std::string& arguments) {
    const std::string command = std::string(VELTRANO_CLI) + " play -C '" + dir.string() + "' " + arguments +
                                " </dev/null >/dev/null 2>'" + errors + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(errors);
    return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(std::istreambuf_iterator<char>(in), {})};
  };
  const auto [status, text] = run("0 0 --loops 1");
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("intro, on PipeWire"), std::string::npos) << text;
  EXPECT_NE(text.find("loop 1 of 1"), std::string::npos) << text;
  const auto [badStatus, badText] = run("0 0 --output nowhere");
  EXPECT_EQ(badStatus, 2) << badText;
  EXPECT_NE(badText.find("bad output"), std::string::npos) << badText;
}

} // namespace
