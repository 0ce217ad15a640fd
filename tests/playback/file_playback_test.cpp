// Pieces from loop-tagged audio files played by the player service: what
// reaches the output is the reference decoder's bytes cut at the loop,
// intro || loop x N || ending, at every width and from mono to six channels.

#include "playback/player_service.h"

#include "playback/post_queue.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/paced_sink.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace audiofix;

class CTestQueue final : public CPlayerQueue {
public:
  void Post(const PlayerMessage& message) override { m_messages.Post(message); }
  PlayerMessage Take() { return m_messages.Take(); }

private:
  CPostQueue<PlayerMessage> m_messages;
};

template <class Predicate>
void Pump(CTestQueue& queue, CPlayerService& service, Predicate done) {
  while (!done())
    service.Handle(queue.Take());
}

struct CRecorder final : CPlayerObserver {
  std::vector<Position> selections;
  std::vector<Failure> failures;
  std::vector<std::uint32_t> passes;
  void OnSelectionChanged(Position at, bool) override { selections.push_back(at); }
  void OnFailure(const Failure& failure) override { failures.push_back(failure); }
  void OnLoopPass(std::uint32_t pass) override { passes.push_back(pass); }
};

// A file's decoded bytes cut at its loop.
struct Cut {
  std::vector<char> intro;
  std::vector<char> loop;
  std::vector<char> ending;

  [[nodiscard]] std::vector<char> Played(int passes, bool withEnding = true) const {
    std::vector<char> all = intro;
    for (int i = 0; i < passes; ++i)
      all.insert(all.end(), loop.begin(), loop.end());
    if (withEnding)
      all.insert(all.end(), ending.begin(), ending.end());
    return all;
  }
};

Cut CutAt(const std::vector<char>& decoded, std::size_t block, std::size_t start, std::size_t length) {
  const auto at = [&](std::size_t frame) { return decoded.begin() + static_cast<std::ptrdiff_t>(frame * block); };
  return {{decoded.begin(), at(start)}, {at(start), at(start + length)}, {at(start + length), decoded.end()}};
}

std::vector<char> Join(const std::vector<std::vector<char>>& parts) {
  std::vector<char> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

class FilePlaybackTest : public testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("veltrano-fileplay-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // A file of `seconds` whose loop runs from a quarter to three quarters of
  // it, tagged as its container tags loops; the bytes it should play. Made
  // beside its source and the reference decoder's output, then moved to
  // `into` when given.
  Cut MakeTagged(const std::string& name, const std::string& container, std::uint32_t rate, int channels, int bits,
                 bool floating = false, double seconds = 0.2, fs::path* file = nullptr, const fs::path& into = {}) {
    const fs::path wav = m_dir / (name + ".wav");
    MakeWave(wav, rate, channels, bits, seconds, floating ? "floating-point" : "");
    const std::size_t frames = static_cast<std::size_t>(seconds * (container == "opus" ? 48000 : rate) + 0.5);
    const std::size_t start = frames / 4;
    const std::size_t length = frames / 2;
    const std::vector<std::string> tags{"LOOPSTART=" + std::to_string(start), "LOOPLENGTH=" + std::to_string(length)};
    const Encoded encoded = Encode(container, wav, rate, channels, bits, container == "wav" ? std::vector<std::string>{} : tags,
                                   floating);
    if (container == "wav")
      AddSampler(wav, {{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(start + length - 1), 0}});
    fs::path made = encoded.file;
    if (!into.empty()) {
      made = into / made.filename();
      fs::rename(encoded.file, made);
    }
    if (file)
      *file = made;
    const std::size_t block = static_cast<std::size_t>(channels * encoded.bits / 8);
    EXPECT_EQ(encoded.decoded.size(), frames * block) << name;
    return CutAt(encoded.decoded, block, start, length);
  }

  fs::path m_dir;
};

struct WidthCase {
  const char* container;
  std::uint32_t rate;
  int channels;
  int bits;
  bool floating = false;
};

TEST_F(FilePlaybackTest, IntroLoopsAndEndingReachTheOutputByteForByte) {
  const std::vector<WidthCase> cases{
      {"flac", 8000, 1, 8},  {"flac", 8000, 2, 16}, {"flac", 8000, 6, 24},       {"flac", 8000, 2, 32},
      {"wav", 8000, 3, 8},   {"wav", 8000, 2, 16},  {"wav", 8000, 6, 24},        {"wav", 8000, 1, 32, true},
      {"ogg", 8000, 2, 16},  {"ogg", 8000, 6, 16},  {"opus", 48000, 1, 16},      {"opus", 48000, 6, 16},
  };
  for (const WidthCase& c : cases) {
    const std::string name = std::string(c.container) + std::to_string(c.channels) + "x" + std::to_string(c.bits);
    SCOPED_TRACE(name);
    fs::path file;
    const Cut cut = MakeTagged(name, c.container, c.rate, c.channels, c.bits, c.floating, 0.2, &file);
    CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
    CTestQueue queue;
    CRecorder recorder;
    {
      CPlayerService service(queue);
      service.Subscribe(recorder);
      ASSERT_TRUE(service.AddAlbums({file.string()}).empty());
      service.SetPassNotices(true);
      service.SetMode(PlayMode::Sequential);
      service.SetRepeat(3);
      service.ChoosePiece(0, 0);
      // The album chosen, its track, then the advance after the ending.
      Pump(queue, service, [&] { return recorder.selections.size() == 3 || !recorder.failures.empty(); });
    }
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_EQ(sink.Log().Format().nChannels, c.channels);
    const std::vector<char> expected = cut.Played(3);
    const std::vector<char> heard = sink.Log().Heard();
    ASSERT_GE(heard.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
    EXPECT_EQ(std::vector<std::uint32_t>(recorder.passes.begin(), recorder.passes.begin() + 3),
              (std::vector<std::uint32_t>{1, 2, 3}));
  }
}

// An album of a tagged file and one without a loop, in order: the ending
// follows the last pass (or is skipped when asked), and the file without a
// loop plays once, whole, before the album wraps.
TEST_F(FilePlaybackTest, TheEndingFollowsTheLastPassOrIsSkipped) {
  fs::create_directories(m_dir / "album");
  const Cut tagged = MakeTagged("1", "flac", 8000, 2, 16, false, 0.2, nullptr, m_dir / "album");
  MakeWave(m_dir / "album/2.wav", 8000, 2, 16, 0.1);
  const std::vector<char> whole = WaveData(m_dir / "album/2.wav");
  for (const bool ending : {true, false}) {
    SCOPED_TRACE(ending ? "ending played" : "ending skipped");
    CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
    CTestQueue queue;
    CRecorder recorder;
    {
      CPlayerService service(queue);
      service.Subscribe(recorder);
      ASSERT_TRUE(service.AddAlbums({(m_dir / "album").string()}).empty());
      ASSERT_EQ(service.GetCatalogue().TrackCount(0), 2u);
      service.SetPlayEnding(ending);
      service.SetMode(PlayMode::Sequential);
      service.SetRepeat(2);
      service.ChoosePiece(0, 0);
      Pump(queue, service, [&] { return recorder.selections.size() == 4 && service.Core().IsSettled(); });
      ASSERT_TRUE(sink.Log().WaitHeard(Join({tagged.Played(2, ending), whole, tagged.intro}).size()));
    }
    const std::vector<char> expected = Join({tagged.Played(2, ending), whole, tagged.intro});
    const std::vector<char> heard = sink.Log().Heard();
    ASSERT_GE(heard.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
    EXPECT_TRUE(recorder.failures.empty());
  }
}

// Leaving loop mode while the loop plays: the ending follows the pass being
// heard without a gap, then the next piece.
TEST_F(FilePlaybackTest, LeavingLoopModePlaysTheEndingAfterThePassHeard) {
  const Cut cut = MakeTagged("a", "wav", 8000, 2, 16);
  CPacedSinkScope sink(PacedSinkOptions{.speed = 4});
  CTestQueue queue;
  CRecorder recorder;
  {
    CPlayerService service(queue);
    service.Subscribe(recorder);
    ASSERT_TRUE(service.AddAlbums({(m_dir / "a.wav").string()}).empty());
    service.SetPassNotices(true);
    service.SetMode(PlayMode::Loop);
    service.ChoosePiece(0, 0);
    Pump(queue, service, [&] { return recorder.passes.size() == 2; });
    service.SetMode(PlayMode::Sequential);
    Pump(queue, service, [&] { return recorder.selections.size() == 3 && service.Core().IsSettled(); });
    const auto passes = static_cast<int>(recorder.passes.back());
    ASSERT_TRUE(sink.Log().WaitHeard(Join({cut.Played(passes), cut.intro}).size()));
  }
  const std::uint32_t passes = recorder.passes.back();
  ASSERT_GE(passes, 2u);
  const std::vector<char> expected = Join({cut.Played(static_cast<int>(passes)), cut.intro});
  const std::vector<char> heard = sink.Log().Heard();
  ASSERT_GE(heard.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
}

// A file damaged after it was added fails naming it when chosen; nothing
// plays from it, and the album's other piece still does.
TEST_F(FilePlaybackTest, AFileDamagedAfterItWasAddedFailsNamingIt) {
  fs::create_directories(m_dir / "album");
  fs::path file;
  MakeTagged("1", "flac", 8000, 2, 16, false, 0.2, &file, m_dir / "album");
  const Cut second = MakeTagged("2", "ogg", 8000, 2, 16, false, 0.2, nullptr, m_dir / "album");
  CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
  CTestQueue queue;
  CRecorder recorder;
  CPlayerService service(queue);
  service.Subscribe(recorder);
  ASSERT_TRUE(service.AddAlbums({(m_dir / "album").string()}).empty());
  const std::vector<char> bytes = ReadBytes(file);
  WriteBytes(file, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 2 / 3)});
  service.ChoosePiece(0, 0);
  Pump(queue, service, [&] { return !recorder.failures.empty(); });
  EXPECT_EQ(recorder.failures[0].kind, FailureKind::DecodeAudio);
  EXPECT_EQ(recorder.failures[0].subject, file.string());
  EXPECT_EQ(service.State(), PlayerState::Stopped);
  service.SetMode(PlayMode::Sequential);
  service.ChooseTrack(1);
  Pump(queue, service, [&] { return service.State() == PlayerState::Loop; });
  ASSERT_TRUE(sink.Log().WaitHeard(second.intro.size()));
  const std::vector<char> heard = sink.Log().Heard();
  EXPECT_TRUE(std::equal(second.intro.begin(), second.intro.end(), heard.begin()));
}

} // namespace
