// The player service without a window: its queue pumped by the test, a
// paced sink for the sound, and what its observers hear.

#include "playback/player_service.h"

#include "tests/support/paced_sink.h"
#include "tests/support/pattern.h"
#include "tests/support/player_queue.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CRecorder final : CPlayerObserver {
  std::vector<PlayerState> states;
  std::vector<std::pair<int, int>> selections;
  std::vector<Failure> failures;
  std::vector<std::uint32_t> passes;
  std::vector<PlayerSettings> settings;
  int catalogues = 0;
  void OnStateChanged(PlayerState state) override { states.push_back(state); }
  void OnSelectionChanged(Position at, bool) override { selections.emplace_back(at.album, at.track); }
  void OnFailure(const Failure& failure) override { failures.push_back(failure); }
  void OnLoopPass(std::uint32_t pass) override { passes.push_back(pass); }
  void OnSettingsChanged(const PlayerSettings& now) override { settings.push_back(now); }
  void OnCatalogueChanged() override { ++catalogues; }
};

struct Piece {
  std::vector<char> intro;
  std::vector<char> loop;
};

// The catalogue and its data file live in a directory of their own, never
// the working directory: the service is told where.
class PlayerTest : public testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("veltrano-player-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Albums of the given numbers of pieces in music.dat, 8000 Hz 16-bit
  // stereo; each intro 400 bytes and loop `loop` bytes (1200 by default,
  // no multiple of a period).
  std::vector<Piece> WriteAlbums(const std::vector<int>& counts, std::size_t loop = 1200) {
    const std::vector<char> bytes = Pattern(80000, 31);
    std::ofstream(m_dir / "music.dat", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::string ini;
    std::vector<Piece> pieces;
    std::size_t at = 4;
    for (std::size_t a = 0; a < counts.size(); ++a) {
      ini += "[A" + std::to_string(a) + "]\nPATH=music.dat\nSAMPLE=8000\nCHANNEL=2\nBIT=16\n";
      for (int t = 0; t < counts[a]; ++t, at += 2000) {
        ini += "BGM=t" + std::to_string(t) + "," + std::to_string(at) + ",400," + std::to_string(at + 400) + "," +
               std::to_string(loop) + "\n";
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        pieces.push_back({{from, from + 400}, {from + 400, from + 400 + static_cast<std::ptrdiff_t>(loop)}});
      }
    }
    std::ofstream(m_dir / "Veltrano.ini", std::ios::binary) << ini;
    return pieces;
  }

  void Open(CPlayerService& service) { ASSERT_FALSE(service.OpenCatalogue(m_dir.string())); }

  static std::vector<char> Heard(const Piece& piece, int passes) {
    std::vector<char> all = piece.intro;
    for (int i = 0; i < passes; ++i)
      all.insert(all.end(), piece.loop.begin(), piece.loop.end());
    return all;
  }

  static std::vector<char> Join(const std::vector<Piece>& pieces, const std::vector<int>& order, int passes) {
    std::vector<char> all;
    for (const int p : order) {
      const std::vector<char> piece = Heard(pieces[static_cast<std::size_t>(p)], passes);
      all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
  }

  fs::path m_dir;
};

TEST_F(PlayerTest, InOrderThroughTheAlbumWithEveryPassHeard) {
  const std::vector<Piece> pieces = WriteAlbums({3});
  CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
  CTestQueue queue;
  CRecorder recorder;
  {
    CPlayerService service(queue);
    Open(service);
    service.Subscribe(recorder);
    service.SetPassNotices(true);
    service.SetMode(PlayMode::Sequential);
    service.SetRepeat(3);
    service.ChoosePiece(0, 1);
    // The second piece, the third, then the first again: the album wraps.
    Pump(queue, service, [&] { return recorder.selections.size() == 5; });
    EXPECT_EQ(service.Selection(), (Position{0, 1}));
  }
  const std::vector<char> expected = Join(pieces, {1, 2, 0}, 3);
  const std::vector<char> heard = sink.Log().Heard();
  ASSERT_GE(heard.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
  // The album chosen, its track, then each advance.
  EXPECT_EQ(recorder.selections, (std::vector<std::pair<int, int>>{{0, -1}, {0, 1}, {0, 2}, {0, 0}, {0, 1}}));
  // Each piece's passes 1, 2, 3, as heard; the last of its passes is its end.
  const std::vector<std::uint32_t> perPiece{1, 2, 3};
  ASSERT_GE(recorder.passes.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i)
    EXPECT_EQ(recorder.passes[i], perPiece[i % 3]) << "pass notice " << i;
  EXPECT_TRUE(recorder.failures.empty());
  EXPECT_EQ(
      std::vector<PlayerState>(recorder.states.begin(), recorder.states.begin() + 4),
      (std::vector<PlayerState>{PlayerState::Loading, PlayerState::Intro, PlayerState::Loop, PlayerState::Loading}));
}

// {A: 1 track, an album without tracks, B: 1 track}: in order across all
// albums, A and B take turns; the empty album is never selected.
TEST_F(PlayerTest, InOrderAcrossAlbumsPassesOverAnAlbumWithoutTracks) {
  const std::vector<Piece> pieces = WriteAlbums({1, 0, 1});
  CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
  CTestQueue queue;
  CRecorder recorder;
  {
    CPlayerService service(queue);
    Open(service);
    service.SetMode(PlayMode::Sequential);
    service.SetAllAlbums(true);
    service.ChoosePiece(0, 0);
    service.Subscribe(recorder);
    Pump(queue, service, [&] { return recorder.selections.size() == 4; });
  }
  EXPECT_EQ(recorder.selections, (std::vector<std::pair<int, int>>{{2, 0}, {0, 0}, {2, 0}, {0, 0}}));
  const std::vector<char> expected = Join(pieces, {0, 1, 0, 1}, 1);
  const std::vector<char> heard = sink.Log().Heard();
  ASSERT_GE(heard.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
}

// Next and Previous across all albums step over the album without tracks,
// and the piece they reach plays from its intro.
TEST_F(PlayerTest, NextAndPreviousPassOverAnAlbumWithoutTracks) {
  const std::vector<Piece> pieces = WriteAlbums({1, 0, 1});
  CPacedSinkScope sink(PacedSinkOptions{.speed = 4});
  CTestQueue queue;
  CRecorder recorder;
  CPlayerService service(queue);
  Open(service);
  service.Subscribe(recorder);
  service.SetMode(PlayMode::Loop);
  service.SetAllAlbums(true);
  service.ChoosePiece(0, 0);
  Pump(queue, service, [&] { return service.Now().settled; });
  for (const auto& [step, album] : std::vector<std::pair<int, int>>{{+1, 2}, {+1, 0}, {-1, 2}}) {
    if (step > 0)
      service.Next();
    else
      service.Previous();
    Pump(queue, service, [&] { return service.Now().settled; });
    EXPECT_EQ(service.Now().piece.album, album);
    EXPECT_EQ(service.State(), PlayerState::Intro);
  }
  EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(PlayerTest, StopThenPlayRestartsFromTheIntroAndStaleNoticesNeverAdvance) {
  const std::vector<Piece> pieces = WriteAlbums({2});
  CPacedSinkScope sink(PacedSinkOptions{.speed = 4});
  CTestQueue queue;
  CRecorder recorder;
  CPlayerService service(queue);
  Open(service);
  service.SetMode(PlayMode::Sequential);
  service.ChoosePiece(0, 0);
  service.Subscribe(recorder);
  Pump(queue, service, [&] { return service.State() == PlayerState::Intro; });
  ASSERT_TRUE(sink.Log().WaitHeard(200));
  service.Stop();
  EXPECT_EQ(service.State(), PlayerState::Stopped);
  const std::size_t stoppedAt = sink.Log().Heard().size();
  service.Play();
  Pump(queue, service, [&] { return service.Now().settled; });
  ASSERT_TRUE(sink.Log().WaitHeard(stoppedAt + pieces[0].intro.size() + pieces[0].loop.size()));
  const std::vector<char> heard = sink.Log().Heard();
  EXPECT_TRUE(std::equal(pieces[0].intro.begin(), pieces[0].intro.end(),
                         heard.begin() + static_cast<std::ptrdiff_t>(stoppedAt)))
      << "the restart begins with the intro";
  EXPECT_TRUE(recorder.selections.empty()) << "the returned buffers' notices did not advance";
  EXPECT_EQ(service.Now().piece.track, 0);
}

// A Stop given after a request and before its start cancels it: whether it
// comes before the load or between the load and the start, nothing plays.
TEST_F(PlayerTest, StopCancelsRequestsNotYetStarted) {
  WriteAlbums({2});
  for (const int handledBeforeStop : {0, 1}) {
    SCOPED_TRACE(handledBeforeStop == 0 ? "stop before the load" : "stop between load and start");
    CPacedSinkScope sink(PacedSinkOptions{.speed = 4});
    CTestQueue queue;
    CRecorder recorder;
    CPlayerService service(queue);
    Open(service);
    service.SetMode(PlayMode::Sequential);
    service.Subscribe(recorder);
    service.ChoosePiece(0, 1);
    for (int i = 0; i < handledBeforeStop; ++i)
      service.Handle(queue.Take());
    service.Stop();
    // Whatever was queued before the Stop is handled now.
    while (const std::optional<PlayerMessage> message = queue.TryTake())
      service.Handle(*message);
    EXPECT_EQ(service.State(), PlayerState::Stopped);
    EXPECT_FALSE(service.Now().pending);
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_EQ(recorder.states.back(), PlayerState::Stopped);
    EXPECT_EQ(std::count(recorder.states.begin(), recorder.states.end(), PlayerState::Intro), 0);
  }
}

// A loop without a whole frame would end as soon as it began, without end
// in loop mode: the piece is refused at load with a failure naming it.
TEST_F(PlayerTest, ALoopWithoutAWholeFrameIsRefusedNamingTheTrack) {
  for (const std::size_t loop : {std::size_t{0}, std::size_t{3}}) {
    SCOPED_TRACE("loop of " + std::to_string(loop) + " bytes");
    WriteAlbums({1}, loop);
    CPacedSinkScope sink(PacedSinkOptions{.speed = 4});
    CTestQueue queue;
    CRecorder recorder;
    CPlayerService service(queue);
    Open(service);
    service.Subscribe(recorder);
    service.SetMode(PlayMode::Loop);
    service.ChoosePiece(0, 0);
    Pump(queue, service, [&] { return !recorder.failures.empty(); });
    EXPECT_EQ(recorder.failures.front(), (Failure{FailureKind::EmptyLoop, "t0", {}}));
    EXPECT_EQ(service.State(), PlayerState::Stopped);
    EXPECT_TRUE(recorder.passes.empty());
  }
}

TEST_F(PlayerTest, PauseAndPlayWithNothingLoaded) {
  WriteAlbums({1});
  CTestQueue queue;
  CRecorder recorder;
  CPlayerService service(queue);
  Open(service);
  service.SelectAlbum(0);
  service.Subscribe(recorder);
  service.Play(); // nothing loaded: nothing asked for
  service.Next();
  EXPECT_FALSE(service.Now().pending);
  service.TogglePause(); // only the toggle flips
  EXPECT_TRUE(service.Now().held);
  EXPECT_EQ(service.State(), PlayerState::Stopped);
  EXPECT_TRUE(recorder.states.empty());
}

// Every observer hears every change, whoever made it; one may leave while
// it is being told, and a change that changes nothing is not told.
TEST_F(PlayerTest, EveryObserverHearsEachChangeOnce) {
  WriteAlbums({2, 1});
  CTestQueue queue;
  CRecorder first;
  CRecorder second;
  CPlayerService service(queue);
  service.Subscribe(first);
  service.Subscribe(second);
  Open(service);
  service.SetMode(PlayMode::Loop);
  service.SetMode(PlayMode::Loop);
  service.SetAllAlbums(true);
  service.SetRepeat(4);
  service.SetSpeed(150);
  service.SelectAlbum(1);
  const PlayerSettings expected{PlayMode::Loop, true, 4, 150};
  for (const CRecorder* recorder : {&first, &second}) {
    EXPECT_EQ(recorder->catalogues, 1);
    ASSERT_EQ(recorder->settings.size(), 4u);
    EXPECT_EQ(recorder->settings.back(), expected);
    EXPECT_EQ(recorder->selections, (std::vector<std::pair<int, int>>{{1, -1}}));
  }
  EXPECT_EQ(service.Settings(), expected);

  struct CLeaver final : CPlayerObserver {
    CPlayerService* service = nullptr;
    int told = 0;
    void OnSettingsChanged(const PlayerSettings&) override {
      ++told;
      service->Unsubscribe(*this);
    }
  } leaver;
  leaver.service = &service;
  service.Subscribe(leaver);
  service.SetSpeed(100);
  service.SetSpeed(125);
  EXPECT_EQ(leaver.told, 1);
  EXPECT_EQ(second.settings.size(), 6u);
}

TEST_F(PlayerTest, ACatalogueThatCannotBeReadLeavesNothingToPlay) {
  CTestQueue queue;
  CRecorder recorder;
  CPlayerService service(queue);
  service.Subscribe(recorder);
  const std::optional<Failure> failed = service.OpenCatalogue(m_dir.string(), true);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, FailureKind::OpenCatalogue);
  EXPECT_EQ(recorder.failures, std::vector<Failure>{*failed});
  EXPECT_EQ(service.GetCatalogue().AlbumCount(), 0u);
  service.ChoosePiece(0, 0);
  EXPECT_FALSE(service.Now().pending);
}

} // namespace
