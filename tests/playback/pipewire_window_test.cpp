// The window on a PipeWire of the test's own, with no output named: what
// the null sink's monitor recorded, less the server's silence, is the
// intro, the loop as many times as the window counted when "依次" was
// chosen, and what follows, for a catalogue piece and a loop-tagged Ogg
// file; over a restart of the server the loop goes on in the same pass and
// no box is shown. Skipped where no server can start.

#include "tests/playback/player_fixture.h"

#include "tests/support/audio_fixtures.h"
#include "tests/support/pipewire_server.h"
#include "tests/support/recording_judge.h"
#include "tests/support/stall_watch.h"

#include <optional>

namespace {

using namespace playtest;
namespace fs = std::filesystem;
using recjudge::WithoutSilence;

constexpr std::size_t kFrame = 4; // 16-bit stereo at 48 kHz, the sink's own
constexpr std::size_t kRate = 48000;

// The last pass counted of each piece started, in order, and the waits for
// the server told.
struct CPassLog final : CPlayerObserver {
  std::vector<std::uint32_t> last;
  int waits = 0;
  int backs = 0;
  void OnLoopPass(std::uint32_t pass) override {
    if (pass == 1 || last.empty())
      last.push_back(pass);
    else
      last.back() = pass;
  }
  void OnOutputWaiting(bool waiting) override { ++(waiting ? waits : backs); }
};

// What a piece must sound like: its intro, whole passes, then what follows
// it (its ending, the next piece), of which at least `followMin` bytes.
struct Song {
  const char* name;
  std::vector<std::string> paths; // none: the catalogue
  std::uint64_t introFrames;
  std::uint64_t loopFrames;
  std::vector<char> intro, loop, follows;
  std::size_t followMin;
};

class PipeWireWindow : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    ::unsetenv("VELTRANO_OUTPUT");
    if (const std::string skip = CPipeWireServer::StartForRecording(m_server); !skip.empty())
      GTEST_SKIP() << skip;
  }
  void TearDown() override {
    if (!m_stalls.empty())
      RecordProperty("tries_not_judged", m_stalls);
    GuiTest::TearDown();
  }

  // Two pieces of pattern bytes in the catalogue of the working directory.
  static Song CatalogueSong() {
    constexpr std::size_t kSecond = kRate * kFrame;
    // An intro at the file's first byte is taken for none.
    constexpr std::size_t kAt = 4;
    const DataFile data("music.dat", kAt + kSecond * 14 / 10, 31);
    Piece first, next;
    const std::size_t intro = kSecond * 3 / 10, loop = kSecond / 2, nextIntro = kSecond / 5, nextLoop = kSecond * 2 / 5;
    WriteCatalogue("[A]\nPATH=music.dat\nSAMPLE=48000\nCHANNEL=2\nBIT=16\n" +
                   data.Bgm("first", kAt, intro, kAt + intro, loop, &first) +
                   data.Bgm("next", kAt + intro + loop, nextIntro, kAt + intro + loop + nextIntro, nextLoop, &next));
    return {"catalogue piece",
            {},
            intro / kFrame,
            loop / kFrame,
            WithoutSilence(first.intro),
            WithoutSilence(first.loop),
            WithoutSilence(Played(next, 1)),
            WithoutSilence(next.intro).size()};
  }

  // A loop-tagged Ogg Vorbis file at the sink's rate; followed by its ending
  // and then by itself from the start, as the reference decoder gives them.
  static Song OggSong() {
    audiofix::MakeWave("tagged.wav", 48000, 2, 16, 2.0);
    const audiofix::Encoded ogg = audiofix::Encode("ogg", "tagged.wav", 48000, 2, 16,
                                                   {"LOOPSTART=24000", "LOOPLENGTH=48000"});
    const auto part = [&](std::size_t from, std::size_t to) {
      const std::size_t end = std::min(to * kFrame, ogg.decoded.size());
      return WithoutSilence({ogg.decoded.begin() + static_cast<std::ptrdiff_t>(from * kFrame),
                             ogg.decoded.begin() + static_cast<std::ptrdiff_t>(end)});
    };
    const std::vector<char> ending = part(72000, ogg.decoded.size() / kFrame);
    return {"loop-tagged Ogg file",
            {fs::absolute(ogg.file).string()},
            24000,
            48000,
            part(0, 24000),
            part(24000, 72000),
            Join({ending, part(0, 24000)}),
            ending.size() + part(0, 12000).size()};
  }

  // The pass being heard at `heard` frames of the piece.
  static std::uint32_t PassAt(const Song& song, std::uint64_t heard) {
    return heard < song.introFrames ? 0 : static_cast<std::uint32_t>((heard - song.introFrames) / song.loopFrames + 1);
  }
  static std::uint64_t Heard(const CPlayerDlg& player) { return CPlayerDlgProbe::Now(player).heard; }

  // "依次" clicked once the second pass is reached (the pass it was clicked
  // in is told back); the window then plays on until the next piece is in
  // its loop, and is stopped.
  static std::string LeaveLoop(CPlayerDlg& player, const Song& song, const CPassLog& passes, std::uint32_t& chosenFrom,
                               std::uint32_t& chosenTo) {
    if (!PumpUntil([&] { return Heard(player) >= song.introFrames + song.loopFrames * 8 / 5; }))
      return "the second pass was not reached";
    chosenFrom = PassAt(song, Heard(player));
    Click(player, IDC_SEQUENTIAL);
    chosenTo = PassAt(song, Heard(player));
    const bool next = PumpUntil(
        [&] { return passes.last.size() >= 2 && Heard(player) >= song.introFrames + song.loopFrames / 4; });
    Click(player, IDC_STOP);
    QTest::qWait(200);
    return next ? std::string() : "the next piece's loop was not reached";
  }

  // The song played in a window of its own from a loop; "依次" in its second
  // pass.
  std::string LoopLeftAsCounted(const Song& song) {
    CMonitorRecording recording(m_server->Directory() / "rec.raw");
    CPlayerDlg player(song.paths);
    CPassLog passes;
    player.Service().Subscribe(passes);
    player.Service().SetPassNotices(true);
    std::string verdict;
    std::uint32_t chosenFrom = 0, chosenTo = 0;
    RunDialog(player, [&](QDialog&) {
      Click(player, IDC_LOOP);
      if (!ChooseTrack(player, 0, 0))
        verdict = "the piece did not start";
      else if (const std::string output = CPlayerDlgProbe::Now(player).output; output != "PipeWire")
        verdict = "auto took " + output + ", not the server that answers";
      else
        verdict = LeaveLoop(player, song, passes, chosenFrom, chosenTo);
    });
    player.Service().Unsubscribe(passes);
    if (!verdict.empty())
      return verdict;
    if (const auto shown = TakeShown(); !shown.empty())
      return "a box was shown: " + shown.front().text;
    const std::optional<std::uint32_t> heard = recjudge::Passes(WithoutSilence(recording.Stop()), song.intro, song.loop,
                                                                song.follows, song.followMin);
    if (!heard)
      return "the recording is not the intro, whole passes and what follows";
    if (*heard != passes.last.front())
      return std::to_string(*heard) + " passes heard, " + std::to_string(passes.last.front()) + " counted";
    if (*heard < chosenFrom || *heard > chosenTo)
      return std::to_string(*heard) + " passes heard, \"依次\" chosen in pass " + std::to_string(chosenFrom);
    return {};
  }

  // The server killed and started again while the loop plays in the window:
  // the same pass goes on from about where the output's clock last was.
  std::string RestartedLoop(CPlayerDlg& player, const Song& song, const CPassLog& passes) {
    std::optional<CMonitorRecording> before(std::in_place, m_server->Directory() / "before.raw");
    Click(player, IDC_LOOP);
    if (!ChooseTrack(player, 0, 0))
      return "the piece did not start";
    if (!PumpUntil([&] { return Heard(player) >= song.introFrames + song.loopFrames * 5 / 4; }))
      return "the second pass was not reached";
    m_server->Kill();
    if (!PumpUntil([&] { return CPlayerDlgProbe::Now(player).outputWaiting; }, 10000))
      return "the output did not wait";
    const std::uint32_t passAtLoss = passes.last.back();
    const std::uint64_t heardAtLoss = Heard(player);
    if (!recjudge::StartsWith(WithoutSilence(before->Stop()), 0, song.intro))
      return "the old server did not hear the intro";
    before.reset();
    if (!m_server->Start(false))
      return "the server did not start again: " + m_server->Problem();
    CMonitorRecording after(m_server->Directory() / "after.raw");
    m_server->Show();
    if (!PumpUntil([&] { return !CPlayerDlgProbe::Now(player).outputWaiting; }))
      return "the output did not come back";
    if (CPlayerDlgProbe::Now(player).state != PlayerState::Loop || passes.last.size() != 1 ||
        passes.last.back() != passAtLoss)
      return "the same pass did not go on";
    if (passes.waits != 1 || passes.backs != 1)
      return "waiting was told " + std::to_string(passes.waits) + " times, the return " + std::to_string(passes.backs);
    if (!PumpUntil([&] { return Heard(player) >= heardAtLoss + song.loopFrames * 2; }))
      return "the loop did not go on on the new server";
    std::uint32_t chosenFrom = 0, chosenTo = 0;
    if (std::string verdict = LeaveLoop(player, song, passes, chosenFrom, chosenTo); !verdict.empty())
      return verdict;
    std::size_t at = 0;
    if (std::string verdict = recjudge::GoesOnInTheLoop(WithoutSilence(after.Stop()), song.loop, song.follows,
                                                        song.followMin, at);
        !verdict.empty())
      return "on the new server: " + verdict;
    const std::size_t lossAt = (heardAtLoss - song.introFrames) % song.loopFrames * kFrame;
    if ((at > lossAt ? at - lossAt : lossAt - at) > kRate / 5 * kFrame)
      return "the new server went on more than 200 ms away from where the output's clock last was";
    return {};
  }

  std::optional<CPipeWireServer> m_server;
  std::string m_stalls; // the tries not judged
};

TEST_F(PipeWireWindow, LeavingTheLoopIsHeardAsCounted) {
  int judged = 0;
  for (const Song& song : {CatalogueSong(), OggSong()}) {
    SCOPED_TRACE(song.name);
    const std::optional<std::string> verdict = JudgedUnlessStalled([&] { return LoopLeftAsCounted(song); }, m_stalls);
    if (!verdict)
      continue;
    ++judged;
    EXPECT_EQ(*verdict, "");
  }
  if (judged == 0)
    GTEST_SKIP() << "the machine stopped real-time threads in every try, for" << m_stalls;
}

TEST_F(PipeWireWindow, ARestartedServerShowsNoBoxAndTheLoopGoesOnInTheSamePass) {
  const Song song = CatalogueSong();
  const std::optional<std::string> verdict = JudgedUnlessStalled(
      [&] {
        CPlayerDlg player;
        CPassLog passes;
        player.Service().Subscribe(passes);
        player.Service().SetPassNotices(true);
        std::string told;
        RunDialog(player, [&](QDialog&) { told = RestartedLoop(player, song, passes); });
        player.Service().Unsubscribe(passes);
        if (const auto shown = TakeShown(); told.empty() && !shown.empty())
          return "a box was shown: " + shown.front().text;
        return told;
      },
      m_stalls);
  if (!verdict)
    GTEST_SKIP() << "the machine stopped real-time threads in every try, for" << m_stalls;
  EXPECT_EQ(*verdict, "");
}

} // namespace
