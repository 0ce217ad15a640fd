// The window on audio files: opened with PATHs it lists their albums and
// plays a tagged file's intro, loop passes and ending byte for byte (also
// one too long to hold, through its window of slots); files
// dropped on it become an album at the end while a piece plays on; paths
// that cannot be read are told in one box and the rest plays.

#include "tests/playback/player_fixture.h"

#include "app/save_box.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/paced_sink.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace playtest;
using namespace audiofix;

// A file's decoded bytes cut at its loop.
struct Cut {
  std::vector<char> intro;
  std::vector<char> loop;
  std::vector<char> ending;

  [[nodiscard]] std::vector<char> Played(int passes) const {
    std::vector<char> all = intro;
    for (int i = 0; i < passes; ++i)
      all.insert(all.end(), loop.begin(), loop.end());
    all.insert(all.end(), ending.begin(), ending.end());
    return all;
  }
};

class PlayerFilesTest : public GuiTest {
protected:
  // A stereo 16-bit file of 0.2 s at 8000 Hz at `dir/name.wav` (or .flac),
  // its loop from a quarter to three quarters of it, with `tags` besides
  // the loop's (a WAV's loop in a smpl chunk); what it should play.
  static Cut MakeTagged(const fs::path& dir, const std::string& name, const std::string& container,
                        const std::vector<std::string>& tags = {}, fs::path* file = nullptr) {
    fs::create_directories(dir);
    const fs::path wav = dir / (name + ".wav");
    MakeWave(wav, 8000, 2, 16, 0.2);
    constexpr std::uint32_t kStart = 400;
    constexpr std::uint32_t kLength = 800;
    std::vector<std::string> all{"LOOPSTART=" + std::to_string(kStart), "LOOPLENGTH=" + std::to_string(kLength)};
    all.insert(all.end(), tags.begin(), tags.end());
    const Encoded encoded = Encode(container, wav, 8000, 2, 16, container == "wav" ? std::vector<std::string>{} : all);
    if (container == "wav")
      AddSampler(wav, {{kStart, kStart + kLength - 1, 0}});
    else
      fs::remove(wav);
    if (file)
      *file = encoded.file;
    const auto at = [&](std::size_t frame) { return encoded.decoded.begin() + static_cast<std::ptrdiff_t>(frame * 4); };
    return {{encoded.decoded.begin(), at(kStart)},
            {at(kStart), at(kStart + kLength)},
            {at(kStart + kLength), encoded.decoded.end()}};
  }

  static fs::path Here() { return fs::current_path(); }
};

// Drags the files onto `target` as a file manager does; true when the
// window took the drag and the drop.
bool DropFiles(QWidget& target, const std::vector<fs::path>& files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const fs::path& file : files)
    urls.append(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  data.setUrls(urls);
  // File managers offer the paths as text too, which a text box would take.
  QStringList text;
  for (const QUrl& url : urls)
    text.append(url.toLocalFile());
  data.setText(text.join('\n'));
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(QPoint(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &enter);
  if (!enter.isAccepted() || enter.dropAction() != Qt::CopyAction)
    return false;
  QDropEvent drop(QPointF(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &drop);
  return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

void SetRepeat(CPlayerDlg& player, int count) {
  player.control<QLineEdit>(IDC_REPEAT)->setText(QString::number(count));
}

TEST_F(PlayerFilesTest, OpenedOnFilesItListsTheirAlbumAndPlaysIntroLoopsAndEnding) {
  struct Case {
    const char* container;
    const char* file;
    std::vector<std::string> tags;
    QString album;
    QString track;
    // Of decoded bytes the player may hold (0: its own); past it, the piece
    // plays through a window of slots decoded ahead, each pass decoded again.
    std::uint64_t decodedLimit = 0;
  };
  const Case cases[] = {
      {"flac", "dawn", {"TITLE=Dawn", "ALBUM=Fields"}, "专辑01: Fields", "曲目01: Dawn"},
      {"wav", "dusk", {}, "专辑01: music", "曲目01: dusk"},
      {"flac", "dawn", {"TITLE=Dawn", "ALBUM=Fields"}, "专辑01: Fields", "曲目01: Dawn", 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.container) + " " + std::to_string(c.decodedLimit));
    fs::path file;
    const Cut cut = MakeTagged(Here() / "music", c.file, c.container, c.tags, &file);
    // Once through with two passes and the ending; the album's only track
    // then starts again.
    const std::vector<char> expected = Join({cut.Played(2), cut.intro});
    CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
    CPlayerDlg player({file.string()});
    if (c.decodedLimit != 0)
      player.Service().SetDecodedLimit(c.decodedLimit);
    RunDialog(player, [&](QDialog&) {
      EXPECT_EQ(Items(Combo(player, IDC_ALBUM_LIST)), QStringList{c.album});
      Click(player, IDC_SEQUENTIAL);
      SetRepeat(player, 2);
      ASSERT_TRUE(ChooseTrack(player, 0, 0));
      EXPECT_EQ(Items(Combo(player, IDC_TRACK_LIST)), QStringList{c.track});
      ASSERT_TRUE(PumpUntil([&] { return sink.Log().Heard().size() >= expected.size(); }));
    });
    EXPECT_TRUE(StartsWith(sink.Log().Heard(), expected));
    EXPECT_TRUE(ui_test::TakeDismissed().empty());
    fs::remove_all(Here() / "music");
  }
}

// A folder of a FLAC file at 44.1 kHz stereo and a loop-tagged Ogg file with
// an ending at 48 kHz mono: the window's Save of the second writes what the
// command line's export writes for the Save box's defaults, as one file and
// split: the file's own format, its ending after the last loop.
TEST_F(PlayerFilesTest, SaveOfAFileOfAMixedFolderWritesWhatTheCommandLineWrites) {
  const fs::path scratch = Here() / "scratch";
  const fs::path music = Here() / "music";
  fs::create_directories(scratch);
  fs::create_directories(music);
  MakeWave(scratch / "first.wav", 44100, 2, 16, 0.1);
  fs::rename(Encode("flac", scratch / "first.wav", 44100, 2, 16).file, music / "1 first.flac");
  MakeWave(scratch / "second.wav", 48000, 1, 16, 0.2);
  const Encoded second = Encode("ogg", scratch / "second.wav", 48000, 1, 16, {"LOOPSTART=2400", "LOOPLENGTH=4800"});
  fs::rename(second.file, music / "2 second.ogg");

  CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
  CPlayerDlg player({music.string()});
  RunDialog(player, [&](QDialog&) {
    Click(player, IDC_LOOP);
    ASSERT_TRUE(ChooseTrack(player, 0, 1));
    Click(player, IDC_STOP);
    for (const int mode : {IDC_SINGLE, IDC_SPLIT}) {
      ui_test::QueueModalHandler([mode](QDialog& window) {
        auto* box = qobject_cast<CSaveBox*>(&window);
        ASSERT_NE(box, nullptr);
        box->control<QAbstractButton>(mode)->click();
        box->control<QAbstractButton>(IDOK)->click();
      });
      player.control<QAbstractButton>(IDC_SAVE)->click();
    }
  });
  EXPECT_TRUE(ui_test::TakeDismissed().empty());
  for (const std::string& options : {std::string(), std::string(" --split")}) {
    const std::string command = std::string(VELTRANO_CLI) + " export '" + music.string() + "' 0 1 -o cli" + options;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const std::vector<char> single = ReadBytes("0102.wav");
  ASSERT_GE(single.size(), 44u);
  EXPECT_EQ(single[22], 1) << "one channel";
  EXPECT_EQ(static_cast<unsigned char>(single[24]) | static_cast<unsigned char>(single[25]) << 8 |
                static_cast<unsigned char>(single[26]) << 16,
            48000);
  // The intro, one loop and the ending: the whole decoded file.
  EXPECT_EQ(single.size(), 44 + second.decoded.size());
  EXPECT_EQ(single, ReadBytes("cli.wav"));
  for (const char* part : {"0", "1", "2"}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(ReadBytes(std::string("0102") + part + ".wav"), ReadBytes(std::string("cli") + part + ".wav"));
  }
}

TEST_F(PlayerFilesTest, FilesDroppedWhileAPiecePlaysBecomeAnAlbumAtTheEndAndThePiecePlaysOn) {
  fs::path looping;
  const Cut cut = MakeTagged(Here() / "first", "a", "flac", {}, &looping);
  MakeTagged(Here() / "second", "b", "wav");
  MakeTagged(Here() / "second", "c", "flac");
  CPacedSinkScope sink(PacedSinkOptions{.speed = 4});
  CPlayerDlg player({looping.string()});
  RunDialog(player, [&](QDialog&) {
    Click(player, IDC_LOOP);
    ASSERT_TRUE(ChooseTrack(player, 0, 0));
    ASSERT_TRUE(sink.Log().WaitHeard(cut.intro.size() + cut.loop.size()));
    // Onto the repeat box: the window takes the files, not the box.
    EXPECT_TRUE(DropFiles(*player.control<QLineEdit>(IDC_REPEAT), {Here() / "second/b.wav", Here() / "second/c.flac"}));
    ASSERT_TRUE(PumpUntil([&] { return Combo(player, IDC_ALBUM_LIST)->count() == 2; }));
    EXPECT_EQ(Items(Combo(player, IDC_ALBUM_LIST)), (QStringList{"专辑01: first", "专辑02: second"}));
    EXPECT_EQ(player.control<QLineEdit>(IDC_REPEAT)->text(), "0");
    // What the user looked at and what plays are as they were.
    EXPECT_EQ(Combo(player, IDC_ALBUM_LIST)->currentIndex(), 0);
    EXPECT_EQ(Combo(player, IDC_TRACK_LIST)->currentIndex(), 0);
    EXPECT_EQ(Items(Combo(player, IDC_TRACK_LIST)), QStringList{"曲目01: a"});
    EXPECT_EQ(player.Service().State(), PlayerState::Loop);
    const std::size_t heardAtDrop = sink.Log().Heard().size();
    ASSERT_TRUE(sink.Log().WaitHeard(heardAtDrop + 2 * cut.loop.size()));
    // Several files dropped at once are one album.
    Choose(player, IDC_ALBUM_LIST, 1);
    EXPECT_EQ(Items(Combo(player, IDC_TRACK_LIST)), (QStringList{"曲目01: b", "曲目02: c"}));
    EXPECT_EQ(CPlayerDlgProbe::CurAlbum(player), 0);
  });
  const std::vector<char> heard = sink.Log().Heard();
  ASSERT_TRUE(StartsWith(heard, cut.intro));
  EXPECT_TRUE(IsRepeatOf({heard.begin() + static_cast<std::ptrdiff_t>(cut.intro.size()), heard.end()}, cut.loop))
      << "the loop went on through the drop without a gap or a restart";
  EXPECT_TRUE(ui_test::TakeDismissed().empty());
}

TEST_F(PlayerFilesTest, PathsThatCannotBeReadAreToldInOneBoxAndTheRestPlays) {
  fs::path good;
  const Cut cut = MakeTagged(Here() / "ok", "good", "wav", {}, &good);
  std::ofstream(Here() / "notes.flac") << "not audio";
  const std::string missing = (Here() / "gone.ogg").string();
  const std::string notAudio = (Here() / "notes.flac").string();
  ui_test::QueueModalHandler([&](QDialog& window) {
    const QString text = static_cast<QMessageBox&>(window).text();
    EXPECT_TRUE(text.contains(QString::fromStdString(missing))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(notAudio))) << text.toStdString();
    EXPECT_EQ(text.count('\n'), 1) << "a line for each";
    window.done(QMessageBox::Ok);
  });
  CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
  CPlayerDlg player({missing, good.string(), notAudio});
  RunDialog(player, [&](QDialog&) {
    EXPECT_EQ(Items(Combo(player, IDC_ALBUM_LIST)), QStringList{"专辑01: ok"});
    ASSERT_TRUE(ChooseTrack(player, 0, 0));
    ASSERT_TRUE(sink.Log().WaitHeard(cut.intro.size()));
    // A bad file dropped on the open window: told the same way, nothing added.
    EXPECT_TRUE(DropFiles(player, {Here() / "notes.flac"}));
    std::vector<ui_test::DismissedWindow> told;
    ASSERT_TRUE(PumpUntil([&] {
      told = ui_test::TakeDismissed();
      return !told.empty();
    }));
    EXPECT_NE(told[0].text.find(notAudio), std::string::npos) << told[0].text;
    EXPECT_EQ(Combo(player, IDC_ALBUM_LIST)->count(), 1);
  });
  EXPECT_TRUE(StartsWith(sink.Log().Heard(), cut.intro));
}

// A hundred paths that cannot be read: the box keeps its text, a line
// each, but stays on the screen, the lines scrolling and OK in reach; an
// empty playlist and one naming only an empty folder are among them.
TEST_F(PlayerFilesTest, TheBoxOfAHundredBadPathsFitsTheScreen) {
  fs::create_directories(Here() / "quiet");
  std::ofstream(Here() / "empty.m3u") << "#EXTM3U\n";
  std::ofstream(Here() / "quiet.m3u") << "quiet\n";
  std::vector<std::string> paths{(Here() / "empty.m3u").string(), (Here() / "quiet.m3u").string()};
  QStringList lines{"播放列表" + QString::fromStdString(paths[0]) + "中没有音频文件",
                    "文件夹" + QString::fromStdString((Here() / "quiet").string()) + "中没有音频文件"};
  for (int i = 0; i < 98; ++i) {
    paths.push_back((Here() / ("gone-" + std::to_string(i) + ".ogg")).string());
    lines.append("打开文件" + QString::fromStdString(paths.back()) + "失败");
  }
  bool shown = false;
  ui_test::QueueModalHandler([&](QDialog& window) {
    shown = true;
    auto& box = static_cast<QMessageBox&>(window);
    EXPECT_EQ(box.text(), lines.join('\n'));
    const QRect screen = box.screen()->availableGeometry();
    EXPECT_LE(box.frameGeometry().height(), screen.height());
    const QAbstractButton* ok = box.button(QMessageBox::Ok);
    EXPECT_TRUE(ok && ok->isVisible());
    EXPECT_TRUE(ok && screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size()))) << "OK is out of reach";
    const auto* scroll = box.findChild<QScrollArea*>();
    EXPECT_TRUE(scroll && scroll->verticalScrollBar()->maximum() > 0) << "the lines scroll";
    box.done(QMessageBox::Ok);
  });
  CPlayerDlg player(paths);
  RunDialog(player, [&](QDialog&) { EXPECT_EQ(Combo(player, IDC_ALBUM_LIST)->count(), 0); });
  EXPECT_TRUE(shown);
}

// After a piece fails while it is decoded, the next button goes on to the
// next track, which plays.
TEST_F(PlayerFilesTest, NextGoesOnAfterAPieceFailsToDecode) {
  fs::path damaged;
  MakeTagged(Here() / "album", "1", "flac", {}, &damaged);
  const Cut second = MakeTagged(Here() / "album", "2", "wav");
  CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
  CPlayerDlg player({(Here() / "album").string()});
  RunDialog(player, [&](QDialog&) {
    const std::vector<char> bytes = ReadBytes(damaged);
    WriteBytes(damaged, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 2 / 3)});
    Choose(player, IDC_ALBUM_LIST, 0);
    Choose(player, IDC_TRACK_LIST, 0);
    std::vector<ui_test::DismissedWindow> told;
    ASSERT_TRUE(PumpUntil([&] {
      told = ui_test::TakeDismissed();
      return !told.empty();
    }));
    EXPECT_NE(told[0].text.find(damaged.string()), std::string::npos) << told[0].text;
    ASSERT_EQ(player.Service().State(), PlayerState::Stopped);
    const std::size_t heardBefore = sink.Log().Heard().size();
    Click(player, IDC_NEXT);
    ASSERT_TRUE(PumpUntil([&] { return CPlayerDlgProbe::CurTrack(player) == 1 && CPlayerDlgProbe::Settled(player); }));
    EXPECT_EQ(Combo(player, IDC_TRACK_LIST)->currentIndex(), 1);
    ASSERT_TRUE(sink.Log().WaitHeard(heardBefore + second.intro.size()));
    const std::vector<char> heard = sink.Log().Heard();
    EXPECT_TRUE(std::search(heard.begin(), heard.end(), second.intro.begin(), second.intro.end()) != heard.end());
  });
}

} // namespace
