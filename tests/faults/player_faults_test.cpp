// Faults met through the real player window, offscreen: data files that are
// not what the catalogue said when it was listed, a sound output that fails
// to open or fails while it plays, and a Save that cannot finish. Each shows
// the message naming what failed, reports nothing done that was not, and
// leaves the window playing on.

#include "tests/playback/player_fixture.h"

#include "app/save_box.h"
#include "tests/support/paced_sink.h"

#include <QLineEdit>
#include <QMessageBox>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace playtest;

class PlayerFaultsTest : public GuiTest {};

// Album 0 holds the track that meets the fault, album 1 a good one; the
// good one plays after the fault to show the window still works.
struct TwoAlbums {
  DataFile bad{"bad.dat", 8000, 31};
  DataFile good{"good.dat", 8000, 32};
  Piece badPiece;
  Piece goodPiece;
  TwoAlbums() {
    std::ofstream("Veltrano.ini", std::ios::binary)
        << (Section("Bad", bad.Name()) + bad.Bgm("x", 8, 800, 2000, 1200, &badPiece) + Section("Good", good.Name()) +
            good.Bgm("y", 8, 400, 1000, 800, &goodPiece));
  }
};

// Stops whatever plays, chooses album 1's track and checks that it is
// heard whole from its intro on.
void PlayGood(CPlayerDlg& player, CPacedSinkLog& log, const Piece& good) {
  Click(player, IDC_STOP);
  const std::size_t mark = log.Heard().size();
  Choose(player, IDC_ALBUM_LIST, 1);
  Choose(player, IDC_TRACK_LIST, 0);
  const std::vector<char> once = Played(good, 1);
  // The piece is queued by a posted message: handle it before waiting.
  ASSERT_TRUE(PumpUntil([&] { return CPlayerDlgProbe::CurAlbum(player) == 1 && CPlayerDlgProbe::Settled(player); }));
  ASSERT_TRUE(log.WaitHeard(mark + once.size()));
  const std::vector<char> heard = log.Heard();
  EXPECT_TRUE(StartsWith({heard.begin() + static_cast<std::ptrdiff_t>(mark), heard.end()}, once));
}

TEST_F(PlayerFaultsTest, DataFileChangedAfterTheListWasRead) {
  struct Case {
    const char* name;
    std::function<void(const TwoAlbums&)> change;
    std::string message;                                       // "" when the load succeeds
    std::function<std::vector<char>(const TwoAlbums&)> played; // what the bad track plays then
  };
  const auto replace = [](const std::string& name, const std::vector<char>& bytes) {
    fs::remove(name);
    std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  const Case cases[] = {
      {"removed", [](const TwoAlbums& t) { fs::remove(t.bad.Name()); }, "打开文件bad.dat失败", {}},
      {"a directory in its place",
       [](const TwoAlbums& t) {
         fs::remove(t.bad.Name());
         fs::create_directory(t.bad.Name());
       },
       "打开文件bad.dat失败",
       {}},
      // Opening a FIFO for reading would wait for a writer that never comes.
      {"a FIFO in its place",
       [](const TwoAlbums& t) {
         fs::remove(t.bad.Name());
         ASSERT_EQ(::mkfifo(t.bad.Name().c_str(), 0600), 0);
       },
       "打开文件bad.dat失败",
       {}},
      {"cut short inside the intro: the rest is silence",
       [&](const TwoAlbums& t) { replace(t.bad.Name(), t.bad.Slice(0, 408)); }, "",
       [](const TwoAlbums& t) {
         std::vector<char> intro = t.bad.Slice(8, 400);
         intro.resize(800, 0);
         return Join({intro, std::vector<char>(1200, 0)});
       }},
      {"rewritten with other bytes: those play, nothing older",
       [&](const TwoAlbums&) { replace("bad.dat", Pattern(8000, 99)); }, "",
       [](const TwoAlbums&) {
         const std::vector<char> now = Pattern(8000, 99);
         return Join({{now.begin() + 8, now.begin() + 808}, {now.begin() + 2000, now.begin() + 3200}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("bad.dat"); // what the case before left in its place
    const TwoAlbums files;
    CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
    CPlayerDlg player;
    RunDialog(player, [&](QDialog&) {
      c.change(files);
      Choose(player, IDC_ALBUM_LIST, 0);
      Choose(player, IDC_TRACK_LIST, 0);
      ASSERT_TRUE(PumpUntil([&] { return CPlayerDlgProbe::PreparesPending(player) == 0; }));
      if (c.message.empty()) {
        ASSERT_TRUE(PumpUntil([&] { return CPlayerDlgProbe::Settled(player); }));
        const std::vector<char> bad = c.played(files);
        ASSERT_TRUE(sink.Log().WaitHeard(bad.size()));
        EXPECT_TRUE(StartsWith(sink.Log().Heard(), bad));
        EXPECT_TRUE(ui_test::TakeDismissed().empty());
      } else {
        const auto shown = TakeShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.message);
        EXPECT_FALSE(CPlayerDlgProbe::Loaded(player));
        EXPECT_TRUE(sink.Log().Heard().empty());
      }
      PlayGood(player, sink.Log(), files.goodPiece);
    });
    EXPECT_TRUE(ui_test::TakeDismissed().empty());
  }
}

// What the window's peers were last told of what plays.
class NowPlayingLog final : public CPlayerObserver {
public:
  explicit NowPlayingLog(CPlayerService& service) : m_service(service) { m_service.Subscribe(*this); }
  ~NowPlayingLog() { m_service.Unsubscribe(*this); }
  NowPlayingLog(const NowPlayingLog&) = delete;
  NowPlayingLog& operator=(const NowPlayingLog&) = delete;

  void OnNowPlayingChanged(const NowPlaying& now) override { told = now; }
  void OnFailure(const Failure& /*failure*/) override { ++failures; }

  NowPlaying told;
  int failures = 0;

private:
  CPlayerService& m_service;
};

// The box of a failure opens once the player has handled what failed and
// told everyone so; a Stop taken while it is open is the last word.
TEST_F(PlayerFaultsTest, StopWhileAFailureIsShownStays) {
  fs::remove_all("bad.dat");
  const TwoAlbums files;
  fs::remove(files.bad.Name());
  CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
  PostedCounter posted;
  CPlayerDlg player;
  NowPlayingLog log(player.Service());
  RunDialog(player, [&](QDialog&) {
    Click(player, IDC_LOOP);
    ASSERT_TRUE(ChooseTrack(player, 1, 0));
    bool shown = false;
    int prepares = 0;
    ui_test::QueueModalHandler([&](QDialog& box) {
      shown = true;
      auto* message = qobject_cast<QMessageBox*>(&box);
      ASSERT_NE(message, nullptr);
      EXPECT_EQ(message->text(), QString::fromUtf8("打开文件bad.dat失败"));
      // Told after the window, which subscribed first.
      EXPECT_EQ(log.failures, 1) << "the player had told everyone of the failure before the box opened";
      NowPlaying now = player.Service().Now();
      now.heard = log.told.heard; // a clock, told to nobody
      EXPECT_EQ(log.told, now) << "and what plays since";
      Click(player, IDC_STOP);
      prepares = posted.Count(Posted::Prepare);
      box.accept();
    });
    Choose(player, IDC_ALBUM_LIST, 0);
    Choose(player, IDC_TRACK_LIST, 0);
    ASSERT_TRUE(PumpUntil([&] { return shown; }));
    const std::size_t heard = sink.Log().Heard().size();
    QTest::qWait(50); // room for a Stop undone to show; no measurement
    EXPECT_EQ(player.Service().State(), PlayerState::Stopped);
    EXPECT_EQ(log.told.state, PlayerState::Stopped);
    EXPECT_FALSE(log.told.pending);
    EXPECT_EQ(posted.Count(Posted::Prepare), prepares) << "nothing was asked for after the Stop";
    EXPECT_EQ(sink.Log().Heard().size(), heard) << "nothing was heard after the Stop";
    EXPECT_TRUE(TakeShown().empty());
    PlayGood(player, sink.Log(), files.goodPiece);
  });
}

// A data file named in GBK, as such catalogues are, that is not there: the
// message names it as the lists show names, not as mojibake.
TEST_F(PlayerFaultsTest, MissingDataFileIsNamedAsTheListsShowIt) {
  WriteCatalogue("[A]\nPATH=\xD3\xCE\xCF\xB7\\bgm.dat\nSAMPLE=8000\nCHANNEL=1\nBIT=8\nBGM=T,0,0,0,4\n");
  CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
  CPlayerDlg player;
  RunDialog(player, [&](QDialog&) {
    Choose(player, IDC_ALBUM_LIST, 0);
    Choose(player, IDC_TRACK_LIST, 0);
    ASSERT_TRUE(PumpUntil([&] { return CPlayerDlgProbe::PreparesPending(player) == 0; }));
    const auto shown = TakeShown();
    ASSERT_FALSE(shown.empty());
    for (const auto& box : shown)
      EXPECT_EQ(box.text, "打开文件游戏\\bgm.dat失败");
  });
}

// Three tracks in one album, played in list order: an output that fails
// mid-stream must not be taken for the end of each piece in turn.
std::string ThreeTracks(const DataFile& data, std::vector<Piece>& pieces) {
  std::string ini = Section("A", data.Name());
  pieces.resize(3);
  for (std::size_t i = 0; i < 3; ++i)
    ini += data.Bgm("t" + std::to_string(i), 8 + 2000 * i, 400, 408 + 2000 * i, 1200, &pieces[i]);
  return ini;
}

TEST_F(PlayerFaultsTest, SoundOutputThatFailsToOpen) {
  const DataFile data("music.dat", 8000, 33);
  std::vector<Piece> pieces;
  WriteCatalogue(ThreeTracks(data, pieces));
  // No such card: ALSA's default cannot be opened.
  std::optional<CAlsaConfigScope> alsa;
  alsa.emplace("pcm.!default { type hw card 31 device 0 }\n");
  std::string stream;
  {
    PostedCounter posted;
    CPlayerDlg player;
    RunDialog(player, [&](QDialog&) {
      Click(player, IDC_LOOP);
      Choose(player, IDC_ALBUM_LIST, 0);
      Choose(player, IDC_TRACK_LIST, 0);
      ASSERT_TRUE(PumpUntil([&] { return CPlayerDlgProbe::PreparesPending(player) == 0; }));
      const auto shown = TakeShown();
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].caption, "Veltrano");
      EXPECT_EQ(shown[0].text, "打开设备失败");
      EXPECT_FALSE(CPlayerDlgProbe::Loaded(player));

      // The output comes back (a new configuration file, which ALSA reads at
      // the next open): the same choice now plays.
      alsa.emplace("");
      stream = alsa->Directory() + "/stream.raw";
      alsa->Rewrite("pcm.!default { type file slave.pcm { type null } file \"" + stream + "\" format \"raw\" }\n");
      Choose(player, IDC_TRACK_LIST, 0);
      ASSERT_TRUE(PumpUntil([&] { return posted.Count(Posted::Done) >= 1; })) << "the intro was heard";
    });
  } // the device is closed with the window, and the file complete
  std::ifstream in(stream, std::ios::binary);
  const std::vector<char> heard{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_TRUE(StartsWith(heard, pieces[0].intro));
  EXPECT_TRUE(
      IsRepeatOf({heard.begin() + static_cast<std::ptrdiff_t>(pieces[0].intro.size()), heard.end()}, pieces[0].loop));
  EXPECT_TRUE(ui_test::TakeDismissed().empty());
}

// ALSA's own file plugin on a full disk only prints its error and goes on
// taking frames, so the failure while playing comes from the test sink.
TEST_F(PlayerFaultsTest, SoundOutputThatFailsWhilePlaying) {
  const DataFile data("music.dat", 8000, 34);
  std::vector<Piece> pieces;
  WriteCatalogue(ThreeTracks(data, pieces));
  CPacedSinkScope sink(PacedSinkOptions{.speed = 8, .failAfterFrames = 150});
  PostedCounter posted;
  CPlayerDlg player;
  RunDialog(player, [&](QDialog&) {
    Click(player, IDC_SEQUENTIAL);
    Choose(player, IDC_ALBUM_LIST, 0);
    Choose(player, IDC_TRACK_LIST, 0);
    // Reported once, naming the buffer that could not be played; nothing
    // moves on by itself afterwards, and the failed output is closed.
    std::vector<ui_test::DismissedWindow> shown;
    ASSERT_TRUE(PumpUntil([&] {
      for (auto& window : ui_test::TakeDismissed())
        shown.push_back(window);
      return !shown.empty();
    }));
    EXPECT_EQ(shown[0].text, "播放[1]号音频失败");
    const int prepares = posted.Count(Posted::Prepare);
    QTest::qWait(50); // room for a wrong advance to show; no measurement
    EXPECT_EQ(posted.Count(Posted::Prepare), prepares) << "no advance after the failure";
    EXPECT_EQ(CPlayerDlgProbe::CurTrack(player), 0);
    EXPECT_FALSE(CPlayerDlgProbe::Loaded(player));
    EXPECT_TRUE(ui_test::TakeDismissed().empty());
    const std::vector<char> heard = sink.Log().Heard();
    EXPECT_LE(heard.size(), 150u * 4);
    EXPECT_TRUE(StartsWith(Played(pieces[0], 1), heard)) << "what was heard is the piece's start";

    // Play has nothing loaded to restart; choosing a track opens anew.
    Click(player, IDC_PLAY);
    EXPECT_EQ(CPlayerDlgProbe::PreparesPending(player), 0);
    Choose(player, IDC_TRACK_LIST, 1);
    ASSERT_TRUE(PumpUntil([&] { return CPlayerDlgProbe::CurTrack(player) == 1 && !ui_test::TakeDismissed().empty(); }));
  });
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Presses Save and confirms the export dialog for the directory "out" and
// one file; runs `during` just before the export and `after` once Save
// has returned.
void SaveOneFile(CPlayerDlg& player, const std::function<void()>& during, const std::function<void()>& after) {
  ui_test::QueueModalHandler([&](QDialog& window) {
    auto* box = qobject_cast<CSaveBox*>(&window);
    ASSERT_NE(box, nullptr);
    box->control<QLineEdit>(IDC_SAVE_DIR)->setText("out");
    Click(*box, IDC_SINGLE);
    during();
    Click(*box, IDOK);
  });
  Click(player, IDC_SAVE);
  after();
}

// A limit on the size of the files the process writes, for as long as it
// lives; going over it fails the write instead of ending the process.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_previous);
    // At its default: the Save itself must keep the limit from ending the program.
    m_handler = std::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{bytes, m_previous.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_handler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit m_previous{};
  void (*m_handler)(int) = nullptr;
};

TEST_F(PlayerFaultsTest, SaveThatCannotFinishKeepsWhatWasThere) {
  struct Case {
    const char* name;
    std::function<void()> prepare; // in "out", where 0101.wav holds "old"
    rlim_t limit;                  // 0: none
    std::string message;
  };
  const Case cases[] = {
      {"the disk fills part-way through the audio bytes", [] {}, 300, "写入data块失败"},
      {"the file name is taken by a directory",
       [] {
         fs::remove("out/0101.wav");
         fs::create_directory("out/0101.wav");
       },
       0, "mmioOpen(create)失败): Is a directory"},
      {"the directory is gone", [] { fs::remove_all("out"); }, 0, "mmioOpen(create)失败): No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("out");
    fs::create_directory("out");
    std::ofstream("out/0101.wav") << "old";
    const DataFile data("music.dat", 8000, 35);
    std::vector<Piece> pieces;
    WriteCatalogue(ThreeTracks(data, pieces));
    CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
    CPlayerDlg player;
    RunDialog(player, [&](QDialog&) {
      Click(player, IDC_LOOP);
      ASSERT_TRUE(ChooseTrack(player, 0, 0));
      c.prepare();
      const fs::file_type before = fs::symlink_status("out/0101.wav").type();
      {
        std::optional<FileSizeLimit> limit;
        SaveOneFile(
            player,
            [&] {
              if (c.limit != 0)
                limit.emplace(c.limit);
            },
            [&] { limit.reset(); });
      }
      const auto shown = ui_test::TakeDismissed();
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, c.message);
      // What stood there before stands unchanged, and nothing else appeared.
      EXPECT_EQ(fs::symlink_status("out/0101.wav").type(), before);
      if (before == fs::file_type::regular) {
        EXPECT_EQ(FileBytes("out/0101.wav"), "old");
      }
      if (fs::exists("out")) {
        EXPECT_EQ(std::distance(fs::directory_iterator("out"), fs::directory_iterator()), 1);
      }

      // The window goes on: the piece still plays, and the next Save works.
      const std::size_t heard = sink.Log().Heard().size();
      ASSERT_TRUE(sink.Log().WaitHeard(heard + 1200));
      fs::remove_all("out");
      fs::create_directory("out");
      SaveOneFile(
          player, [] {}, [] {});
      EXPECT_TRUE(ui_test::TakeDismissed().empty());
      const std::string written = FileBytes("out/0101.wav");
      EXPECT_EQ(written.size(), 44u + 400 + 1200 + 1200) << "intro, one pass, the fade from the loop";
      EXPECT_EQ(written.substr(44, 400), std::string(pieces[0].intro.begin(), pieces[0].intro.end()));
    });
  }
}

} // namespace
