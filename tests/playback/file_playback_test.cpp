// Pieces from loop-tagged audio files played by the player service: what
// reaches the output is the reference decoder's bytes cut at the loop,
// intro || loop x N || ending, at every width and from mono to six channels.

#include "playback/player.h"
#include "playback/player_service.h"

#include "media/audio_file.h"
#include "platform/error.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/paced_sink.h"
#include "tests/support/player_queue.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace audiofix;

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

// How the test decoder of one file goes: where it holds until released,
// where it fails as a damaged file does, how many frames a read gives at
// most and how long each read takes.
struct DecodeControl {
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t holdAt = kNever;
  std::uint64_t failAt = kNever;
  std::uint64_t step = 0;
  std::chrono::microseconds pause{0};

  std::mutex lock;
  std::condition_variable changed;
  bool released = false;
  std::atomic<std::uint64_t> decoded{0};
  std::atomic<int> seeks{0};

  void Release() {
    {
      std::lock_guard guard(lock);
      released = true;
    }
    changed.notify_all();
  }
  void WaitReleased() {
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return released; });
  }
};

// Lets a held decoder go at the end of a test, before the player that
// waits for its thread.
struct ReleaseAtEnd {
  DecodeControl& control;
  ~ReleaseAtEnd() { control.Release(); }
};

// The file's own decoder, driven as its control says: the player decodes
// through it as through any other.
class CTestDecoder final : public CAudioDecoder {
public:
  CTestDecoder(const std::string& path, std::shared_ptr<DecodeControl> control)
      : CAudioDecoder(path), m_inner(OpenAudioFile(path)), m_control(std::move(control)) {
    m_info = m_inner->Info();
  }

  std::uint64_t Read(char* out, std::uint64_t frames) override {
    DecodeControl& control = *m_control;
    if (m_at == control.holdAt)
      control.WaitReleased();
    if (m_at == control.failAt)
      throw CError(FailureKind::DecodeAudio, Path(), "damaged");
    std::uint64_t want = frames;
    if (control.step != 0)
      want = std::min(want, control.step);
    for (const std::uint64_t stop : {control.holdAt, control.failAt}) {
      if (stop > m_at)
        want = std::min(want, stop - m_at);
    }
    const std::uint64_t got = m_inner->Read(out, want);
    m_at += got;
    control.decoded.store(m_at);
    std::this_thread::sleep_for(control.pause);
    return got;
  }

  void Seek(std::uint64_t frame) override {
    m_inner->Seek(frame);
    m_at = frame;
    ++m_control->seeks;
  }

private:
  std::unique_ptr<CAudioDecoder> m_inner;
  std::shared_ptr<DecodeControl> m_control;
  std::uint64_t m_at = 0;
};

// Opens `path` through a test decoder, every other file as usual.
AudioOpener OpenThrough(const fs::path& path, std::shared_ptr<DecodeControl> control) {
  return [path = path.string(), control](const std::string& file) -> std::unique_ptr<CAudioDecoder> {
    if (file == path)
      return std::make_unique<CTestDecoder>(file, control);
    return OpenAudioFile(file);
  };
}

std::vector<char> Prefix(const std::vector<char>& bytes, std::size_t size) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size()))};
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
    const Encoded encoded = Encode(container, wav, rate, channels, bits,
                                   container == "wav" ? std::vector<std::string>{} : tags, floating);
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
      {"flac", 8000, 1, 8}, {"flac", 8000, 2, 16}, {"flac", 8000, 6, 24},  {"flac", 8000, 2, 32},
      {"wav", 8000, 3, 8},  {"wav", 8000, 2, 16},  {"wav", 8000, 6, 24},   {"wav", 8000, 1, 32, true},
      {"ogg", 8000, 2, 16}, {"ogg", 8000, 6, 16},  {"opus", 48000, 1, 16}, {"opus", 48000, 6, 16},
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
      Pump(queue, service, [&] { return recorder.selections.size() == 4 && service.Now().settled; });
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
    Pump(queue, service, [&] { return recorder.selections.size() == 3 && service.Now().settled; });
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

// A piece longer than the decoded bytes the player may hold plays through a
// window of a few slots, each pass of its loop decoded again from the
// loop's start: the output is the same intro || loop x N || ending across
// every seam of the passes, for each container, counted passes and all;
// and leaving loop mode ends it with the ending after the pass counted.
TEST_F(FilePlaybackTest, APieceLongerThanTheLimitPlaysThroughAWindowByteForByte) {
  const std::vector<WidthCase> cases{
      {"flac", 8000, 2, 16}, {"ogg", 8000, 2, 16}, {"opus", 48000, 2, 16}, {"wav", 8000, 2, 16}};
  for (const WidthCase& c : cases) {
    for (const bool leaveLoopMode : {false, true}) {
      const std::string name = std::string("long") + c.container + (leaveLoopMode ? "-loop" : "");
      SCOPED_TRACE(name);
      fs::path file;
      const Cut cut = MakeTagged(name, c.container, c.rate, c.channels, c.bits, false, 0.4, &file);
      // Slots of 2 KiB: a pass of the loop spans several, and none of the
      // piece is held whole.
      const std::uint64_t limit = 8192;
      ASSERT_GT(cut.intro.size() + cut.loop.size() + cut.ending.size(), limit);
      CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
      CTestQueue queue;
      CRecorder recorder;
      // A piece held whole is never sought; one played through the window
      // is, at the start of every pass after the first.
      const auto control = std::make_shared<DecodeControl>();
      std::uint32_t passes = 3;
      {
        CPlayerService service(queue);
        service.Subscribe(recorder);
        service.SetDecodedLimit(limit);
        service.SetAudioOpener(OpenThrough(file, control));
        ASSERT_TRUE(service.AddAlbums({file.string()}).empty());
        service.SetPassNotices(true);
        service.SetMode(leaveLoopMode ? PlayMode::Loop : PlayMode::Sequential);
        service.SetRepeat(passes);
        service.ChoosePiece(0, 0);
        if (leaveLoopMode) {
          Pump(queue, service, [&] { return recorder.passes.size() == 2 || !recorder.failures.empty(); });
          service.SetMode(PlayMode::Sequential);
        }
        Pump(queue, service, [&] { return recorder.selections.size() == 3 || !recorder.failures.empty(); });
        EXPECT_GT(control->seeks.load(), 0);
        passes = recorder.passes.empty() ? 0 : recorder.passes.back();
      }
      ASSERT_TRUE(recorder.failures.empty());
      ASSERT_GE(passes, leaveLoopMode ? 2u : 3u);
      std::vector<std::uint32_t> counted(passes);
      std::iota(counted.begin(), counted.end(), 1u);
      EXPECT_EQ(std::vector<std::uint32_t>(recorder.passes.begin(), recorder.passes.begin() + passes), counted);
      const std::vector<char> expected = cut.Played(static_cast<int>(passes));
      const std::vector<char> heard = sink.Log().Heard();
      ASSERT_GE(heard.size(), expected.size());
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
    }
  }
}

// Loop mode left and taken again before the pass heard is over, in the
// intro or in a pass: the loop plays on, the ending never sounds between two
// passes and nothing advances.
TEST_F(FilePlaybackTest, LoopModeTakenAgainWithinThePassNeverPlaysTheEnding) {
  const Cut cut = MakeTagged("a", "wav", 8000, 2, 16);
  const std::vector<char> expected = cut.Played(4, false);
  for (const bool inIntro : {true, false}) {
    SCOPED_TRACE(inIntro ? "in the intro" : "in a pass");
    CPacedSinkScope sink(PacedSinkOptions{.speed = 2});
    CTestQueue queue;
    CRecorder recorder;
    {
      CPlayerService service(queue);
      service.Subscribe(recorder);
      ASSERT_TRUE(service.AddAlbums({(m_dir / "a.wav").string()}).empty());
      service.SetPassNotices(true);
      service.SetMode(PlayMode::Loop);
      service.ChoosePiece(0, 0);
      Pump(queue, service,
           [&] { return inIntro ? service.State() == PlayerState::Intro : recorder.passes.size() == 2; });
      service.SetMode(PlayMode::Sequential);
      service.SetMode(PlayMode::Loop);
      Pump(queue, service, [&] { return recorder.passes.size() == 5; });
      ASSERT_TRUE(sink.Log().WaitHeard(expected.size()));
    }
    EXPECT_EQ(recorder.selections.size(), 2u);
    const std::vector<char> heard = sink.Log().Heard();
    ASSERT_GE(heard.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
    EXPECT_TRUE(recorder.failures.empty());
  }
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

// A piece plays while it is decoded: its first frames are heard while its
// decoder is held in the intro, the output goes no further than what is
// decoded, a Stop and a Play restart it from what is there, and once the
// decoder goes on the whole piece is heard byte for byte.
TEST_F(FilePlaybackTest, TheFirstFramesPlayWhileTheRestIsDecoded) {
  fs::path file;
  const Cut cut = MakeTagged("held", "flac", 8000, 2, 16, false, 0.2, &file);
  constexpr std::size_t kBlock = 4;
  auto control = std::make_shared<DecodeControl>();
  control->holdAt = 200; // half the intro
  const std::size_t ready = 200 * kBlock;
  CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
  CTestQueue queue;
  CRecorder recorder;
  {
    CPlayerService service(queue);
    ReleaseAtEnd release{*control};
    service.Subscribe(recorder);
    service.SetAudioOpener(OpenThrough(file, control));
    ASSERT_TRUE(service.AddAlbums({file.string()}).empty());
    service.SetMode(PlayMode::Sequential);
    service.SetRepeat(2);
    service.ChoosePiece(0, 0);
    Pump(queue, service, [&] { return service.Now().settled || !recorder.failures.empty(); });
    ASSERT_TRUE(sink.Log().WaitHeard(ready));
    EXPECT_EQ(control->decoded.load(), 200u);
    EXPECT_EQ(service.State(), PlayerState::Intro);

    service.Stop();
    EXPECT_EQ(sink.Log().Heard().size(), ready);
    service.Play();
    Pump(queue, service, [&] { return service.Now().settled; });
    ASSERT_TRUE(sink.Log().WaitHeard(2 * ready));
    EXPECT_EQ(control->decoded.load(), 200u);

    control->Release();
    Pump(queue, service, [&] { return recorder.selections.size() == 3 || !recorder.failures.empty(); });
  }
  EXPECT_TRUE(recorder.failures.empty());
  const std::vector<char> expected = Join({Prefix(cut.intro, ready), cut.Played(2)});
  const std::vector<char> heard = sink.Log().Heard();
  ASSERT_GE(heard.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
}

// Next while the piece is still being decoded: its decoding is stopped, and
// the next piece follows what was heard of it.
TEST_F(FilePlaybackTest, NextInTheMiddleOfADecodePlaysTheNextPiece) {
  fs::create_directories(m_dir / "album");
  fs::path file;
  const Cut first = MakeTagged("1", "ogg", 8000, 2, 16, false, 0.2, &file, m_dir / "album");
  const Cut second = MakeTagged("2", "wav", 8000, 2, 16, false, 0.2, nullptr, m_dir / "album");
  auto control = std::make_shared<DecodeControl>();
  control->step = 16;
  control->pause = std::chrono::milliseconds(1);
  const std::size_t heardFirst = 100 * 4;
  CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
  sink.Log().HoldAt(heardFirst);
  CTestQueue queue;
  CRecorder recorder;
  {
    CPlayerService service(queue);
    service.Subscribe(recorder);
    service.SetAudioOpener(OpenThrough(file, control));
    ASSERT_TRUE(service.AddAlbums({(m_dir / "album").string()}).empty());
    service.SetMode(PlayMode::Sequential);
    service.SetRepeat(1);
    service.ChoosePiece(0, 0);
    Pump(queue, service, [&] { return service.Now().settled; });
    ASSERT_TRUE(sink.Log().WaitHeard(heardFirst));
    service.Next();
    Pump(queue, service, [&] { return service.Now().settled; });
    EXPECT_EQ(service.Now().piece.track, 1);
    sink.Log().Release();
    Pump(queue, service, [&] { return recorder.selections.size() == 4 || !recorder.failures.empty(); });
  }
  EXPECT_TRUE(recorder.failures.empty());
  const std::vector<char> expected = Join({Prefix(first.intro, heardFirst), second.Played(1)});
  const std::vector<char> heard = sink.Log().Heard();
  ASSERT_GE(heard.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
}

// A file that turns out damaged in its loop while it plays: the piece stops
// where the decoding failed, with nothing undecoded heard, the failure
// names the file, and nothing of it plays again until it is chosen anew.
TEST_F(FilePlaybackTest, ADecodeFailingPartWayStopsThePieceNamingTheFile) {
  // Held whole, and played through a window of a few slots.
  for (const auto& [container, limit] :
       {std::pair{"flac", CPlayer::kDefaultDecodedLimit}, std::pair{"opus", CPlayer::kDefaultDecodedLimit},
        std::pair{"flac", std::uint64_t{2048}}, std::pair{"opus", std::uint64_t{2048}}}) {
    SCOPED_TRACE(std::string(container) + " " + std::to_string(limit));
    fs::path file;
    const std::uint32_t rate = std::string(container) == "opus" ? 48000 : 8000;
    const Cut cut = MakeTagged(std::string("bad-") + container, container, rate, 2, 16, false, 0.2, &file);
    const std::size_t block = 4;
    auto control = std::make_shared<DecodeControl>();
    control->failAt = (cut.intro.size() + cut.loop.size() / 2) / block;
    // Held where it fails, until all that was decoded has been heard.
    control->holdAt = control->failAt;
    CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
    CTestQueue queue;
    CRecorder recorder;
    CPlayerService service(queue);
    ReleaseAtEnd release{*control};
    service.Subscribe(recorder);
    service.SetAudioOpener(OpenThrough(file, control));
    service.SetDecodedLimit(limit);
    ASSERT_TRUE(service.AddAlbums({file.string()}).empty());
    service.SetMode(PlayMode::Sequential);
    service.ChoosePiece(0, 0);
    Pump(queue, service, [&] { return service.Now().settled; });
    // A window's slots are queued as the device is done with the ones before:
    // the notices are handled until the decoding reaches the damage.
    if (limit != CPlayer::kDefaultDecodedLimit)
      PumpPolling(queue, service, [&] { return control->decoded.load() >= control->failAt; });
    ASSERT_TRUE(sink.Log().WaitHeard(control->failAt * block));
    control->Release();
    Pump(queue, service, [&] { return !recorder.failures.empty(); });
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(recorder.failures[0].kind, FailureKind::DecodeAudio);
    EXPECT_EQ(recorder.failures[0].subject, file.string());
    EXPECT_EQ(service.State(), PlayerState::Stopped);
    EXPECT_FALSE(service.Now().loaded);
    const std::vector<char> heard = sink.Log().Heard();
    const std::vector<char> decoded = Prefix(cut.Played(1), control->failAt * block);
    ASSERT_EQ(heard.size(), decoded.size());
    EXPECT_EQ(heard, decoded);
    service.Play();
    EXPECT_EQ(service.State(), PlayerState::Stopped);
  }
}

} // namespace
