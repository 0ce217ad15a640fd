// Faults met through the real player window, offscreen: data files that are
// not what the catalogue said when it was listed, a sound output that fails
// to open or fails while it plays, and a Save that cannot finish. Each shows
// the message naming what failed, reports nothing done that was not, and
// leaves the window playing on.

#include "tests/playback/player_fixture.h"

#include "export/save_box.h"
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
    std::ofstream("Veltrano.ini", std::ios::binary) << (Section("Bad", bad.Name()) + bad.Bgm("x", 8, 800, 2000, 1200, &badPiece) +
                            Section("Good", good.Name()) + good.Bgm("y", 8, 400, 1000, 800, &goodPiece));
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
    std::string message;                              // "" when the load succeeds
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
       "打开文件bad.dat失败", {}},
      // Opening a FIFO for reading would wait for a writer that never comes.
      {"a FIFO in its place",
       [](const TwoAlbums& t) {
         fs::remove(t.bad.Name());
         ASSERT_EQ(::mkfifo(t.bad.Name().c_str(), 0600), 0);
       },
       "打开文件bad.dat失败", {}},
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
        const auto shown = ui_test::TakeDismissed();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.message);
        EXPECT_EQ(CPlayerDlgProbe::BufferCount(player), 0u);
        EXPECT_TRUE(sink.Log().Heard().empty());
      }
      PlayGood(player, sink.Log(), files.goodPiece);
    });
    EXPECT_TRUE(ui_test::TakeDismissed().empty());
  }
}

} // namespace
