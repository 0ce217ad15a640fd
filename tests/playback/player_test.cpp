// The player core without a window: its own queue pumped by the test, a
// paced sink for the sound, and what its observers hear.

#include "playback/player.h"

#include "catalogue/catalogue_reader.h"
#include "playback/message_queue.h"
#include "tests/support/paced_sink.h"
#include "tests/support/pattern.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Hands the queue's messages to the player until `done` holds, as a front
// end without a window does.
template <class Predicate>
void Pump(CMessageQueue& queue, CPlayer& player, Predicate done) {
  while (!done()) {
    const CMessageQueue::Message posted = queue.Take();
    LRESULT result = 0;
    player.HandleMessage(posted.message, posted.wParam, posted.lParam, result);
  }
}

struct CRecorder final : CPlayerObserver {
  std::vector<PlayerState> states;
  std::vector<std::pair<int, int>> selections;
  std::vector<std::string> errors;
  std::vector<std::uint32_t> passes;
  void OnStateChanged(PlayerState state) override { states.push_back(state); }
  void OnSelectionChanged(std::int32_t album, std::int32_t track, bool) override {
    selections.emplace_back(album, track);
  }
  void OnError(const std::string& message) override { errors.push_back(message); }
  void OnLoopPass(std::uint32_t pass) override { passes.push_back(pass); }
};

struct Piece {
  std::vector<char> intro;
  std::vector<char> loop;
};

class PlayerTest : public testing::Test {
protected:
  void SetUp() override {
    m_previous = fs::current_path();
    m_dir = fs::temp_directory_path() / ("veltrano-player-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    fs::current_path(m_dir);
  }
  void TearDown() override {
    fs::current_path(m_previous);
    fs::remove_all(m_dir);
  }

  // One album of `count` pieces in music.dat, 8000 Hz 16-bit stereo; each
  // intro 400 bytes and loop 1200, no multiple of a period.
  std::vector<Piece> WriteAlbum(int count) {
    const std::vector<char> bytes = Pattern(40000, 31);
    std::ofstream("music.dat", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::string ini = "[A]\nPATH=music.dat\nSAMPLE=8000\nCHANNEL=2\nBIT=16\n";
    std::vector<Piece> pieces;
    for (int t = 0; t < count; ++t) {
      const std::size_t at = 4 + 2000 * static_cast<std::size_t>(t);
      ini += "BGM=t" + std::to_string(t) + "," + std::to_string(at) + ",400," + std::to_string(at + 400) + ",1200\n";
      pieces.push_back({{bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 400)},
                        {bytes.begin() + static_cast<std::ptrdiff_t>(at + 400),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 1600)}});
    }
    std::ofstream("Veltrano.ini", std::ios::binary) << ini;
    ReadCatalogue(m_catalogue);
    return pieces;
  }

  static std::vector<char> Heard(const Piece& piece, int passes) {
    std::vector<char> all = piece.intro;
    for (int i = 0; i < passes; ++i)
      all.insert(all.end(), piece.loop.begin(), piece.loop.end());
    return all;
  }

  Catalogue m_catalogue;

private:
  fs::path m_previous;
  fs::path m_dir;
};

TEST_F(PlayerTest, InOrderThroughTheAlbumWithEveryPassHeard) {
  const std::vector<Piece> pieces = WriteAlbum(3);
  CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
  CMessageQueue queue;
  CRecorder recorder;
  {
    CPlayer player(m_catalogue, queue, recorder);
    player.SetPassNotices(true);
    player.SetMode(PlayMode::Sequential);
    player.SetRepeat(3);
    player.SetSelection(0, 1);
    player.ChooseTrack();
    // The second piece, the third, then the first again: the album wraps.
    Pump(queue, player, [&] { return recorder.selections.size() == 3; });
    EXPECT_EQ(player.Selection(), (Position{0, 1}));
  }
  std::vector<char> expected;
  for (const int t : {1, 2, 0}) {
    const std::vector<char> piece = Heard(pieces[static_cast<std::size_t>(t)], 3);
    expected.insert(expected.end(), piece.begin(), piece.end());
  }
  const std::vector<char> heard = sink.Log().Heard();
  ASSERT_GE(heard.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
  EXPECT_EQ(recorder.selections, (std::vector<std::pair<int, int>>{{0, 2}, {0, 0}, {0, 1}}));
  // Each piece's passes 1, 2, 3, as heard; the last of its passes is its end.
  const std::vector<std::uint32_t> perPiece{1, 2, 3};
  ASSERT_GE(recorder.passes.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i)
    EXPECT_EQ(recorder.passes[i], perPiece[i % 3]) << "pass notice " << i;
  EXPECT_TRUE(recorder.errors.empty());
  EXPECT_EQ(std::vector<PlayerState>(recorder.states.begin(), recorder.states.begin() + 4),
            (std::vector<PlayerState>{PlayerState::Loading, PlayerState::Intro, PlayerState::Loop,
                                      PlayerState::Loading}));
}

TEST_F(PlayerTest, StopThenPlayRestartsFromTheIntroAndStaleNoticesNeverAdvance) {
  const std::vector<Piece> pieces = WriteAlbum(2);
  CPacedSinkScope sink(PacedSinkOptions{.speed = 4});
  CMessageQueue queue;
  CRecorder recorder;
  CPlayer player(m_catalogue, queue, recorder);
  player.SetMode(PlayMode::Sequential);
  player.SetSelection(0, 0);
  player.ChooseTrack();
  Pump(queue, player, [&] { return player.State() == PlayerState::Intro; });
  ASSERT_TRUE(sink.Log().WaitHeard(200));
  player.Stop();
  EXPECT_EQ(player.State(), PlayerState::Stopped);
  const std::size_t stoppedAt = sink.Log().Heard().size();
  player.Play();
  Pump(queue, player, [&] { return player.IsSettled(); });
  ASSERT_TRUE(sink.Log().WaitHeard(stoppedAt + pieces[0].intro.size() + pieces[0].loop.size()));
  const std::vector<char> heard = sink.Log().Heard();
  EXPECT_TRUE(std::equal(pieces[0].intro.begin(), pieces[0].intro.end(), heard.begin() + static_cast<std::ptrdiff_t>(stoppedAt)))
      << "the restart begins with the intro";
  EXPECT_TRUE(recorder.selections.empty()) << "the returned buffers' notices did not advance";
  EXPECT_EQ(player.CurrentTrack(), 0);
}

TEST_F(PlayerTest, PauseAndPlayWithNothingLoaded) {
  WriteAlbum(1);
  CMessageQueue queue;
  CRecorder recorder;
  CPlayer player(m_catalogue, queue, recorder);
  player.SetSelection(0, 0);
  player.Play(); // nothing loaded: nothing asked for
  player.Next();
  EXPECT_EQ(player.PreparesPending(), 0);
  player.Pause(); // only the toggle flips
  EXPECT_TRUE(player.IsPaused());
  EXPECT_EQ(player.State(), PlayerState::Stopped);
  EXPECT_TRUE(recorder.states.empty());
}

} // namespace
