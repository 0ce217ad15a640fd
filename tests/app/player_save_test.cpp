// The Save button of the player window driven offscreen: what it proposes,
// what it remembers, and the files it writes from the loaded piece.

#include "tests/app/gui_fixture.h"

#include "app/player_dlg.h"
#include "app/save_box.h"
#include "res/resource.h"
#include "tests/export/wave_check.h"
#include "tests/support/paced_sink.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

// Loads a piece of these bytes as a user does (b.dat holds the intro, then
// the loop, of the second album's seventh track), and reads what Save keeps.
struct CPlayerDlgProbe {
  static void Load(CPlayerDlg& dialog, const std::string& intro, const std::string& loop) {
    std::ofstream("b.dat", std::ios::binary) << intro << loop;
    const auto click = [&dialog](int id) { dialog.control<QAbstractButton>(id)->click(); };
    click(IDC_LOOP); // nothing advances by itself
    for (const auto& [id, index] : {std::pair{IDC_ALBUM_LIST, 1}, std::pair{IDC_TRACK_LIST, 6}}) {
      auto* list = dialog.control<QComboBox>(id);
      list->setFocus();
      list->setCurrentIndex(index - 1);
      QTest::keyClick(list, Qt::Key_Down);
    }
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return dialog.Service().Now().settled; }, 20000));
    click(IDC_STOP);
  }
  static std::string SaveDir(const CPlayerDlg& dialog) { return dialog.SaveDir(); }
  static std::int32_t SaveMode(const CPlayerDlg& dialog) { return dialog.SaveMode(); }
};

namespace {

namespace fs = std::filesystem;

// Album 0: 8-bit mono; album 1: 16-bit stereo with seven tracks.
constexpr const char* kCatalogue =
    "[Mono]\nPATH=a.dat\nSAMPLE=8000\nCHANNEL=1\nBIT=8\nBGM=a,0,1,1,1\n"
    "[Stereo]\nPATH=b.dat\nSAMPLE=8000\nCHANNEL=2\nBIT=16\n"
    "BGM=1,0,1,1,1\nBGM=2,0,1,1,1\nBGM=3,0,1,1,1\nBGM=4,0,1,1,1\n"
    "BGM=5,0,1,1,1\nBGM=6,0,1,1,1\nBGM=7,0,8,8,16\n";

// A 16-bit stereo piece; the loop is silence after its first frame, so the
// fade-out made from it is its own copy.
const std::string kIntro = "\x01\x02\x03\x04\x05\x06\x07\x08";
const std::string kLoop = std::string("\x10\x27\xF0\xD8", 4) + std::string(12, '\0');

class PlayerExportTest : public GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    WriteCatalogue(kCatalogue);
    m_cwd = fs::current_path().string();
  }

  // Selects album and track as the lists hold them, without loading.
  static void Select(CPlayerDlg& player, int album, int track) {
    auto* albums = player.control<QComboBox>(IDC_ALBUM_LIST);
    albums->setFocus();
    albums->setCurrentIndex(album - 1);
    QTest::keyClick(albums, Qt::Key_Down); // a user's choice refills the tracks
    player.control<QComboBox>(IDC_TRACK_LIST)->setCurrentIndex(track);
  }

  // Presses Save; `answer` runs in the export dialog (and must end it).
  static void Save(CPlayerDlg& player, const std::function<void(CSaveBox&, QDialog&)>& answer) {
    ui_test::QueueModalHandler([answer](QDialog& window) {
      auto* box = qobject_cast<CSaveBox*>(&window);
      ASSERT_NE(box, nullptr);
      answer(*box, window);
    });
    player.control<QAbstractButton>(IDC_SAVE)->click();
  }

  static QLineEdit* Edit(CTemplateDialog& dialog, int id) { return dialog.control<QLineEdit>(id); }
  static void Click(CTemplateDialog& dialog, int id) { dialog.control<QAbstractButton>(id)->click(); }
  static int CheckedMode(CSaveBox& box) {
    for (const int id : {IDC_SPLIT, IDC_SINGLE}) {
      if (box.control<QAbstractButton>(id)->isChecked())
        return id;
    }
    return 0;
  }

  std::string m_cwd;
  // The device of a loaded piece plays here, outliving every dialog.
  CPacedSinkScope m_sink;
};

TEST_F(PlayerExportTest, WithoutBothSelectionsNothingOpens) {
  struct Case {
    const char* name;
    int album; // -1: none
  };
  for (const Case& c : {Case{"no album", -1}, Case{"an album but no track", 1}}) {
    SCOPED_TRACE(c.name);
    CPlayerDlg player;
    RunDialog(player, [&](QDialog&) {
      if (c.album >= 0)
        Select(player, c.album, -1);
      Click(player, IDC_SAVE);
      EXPECT_TRUE(ui_test::TakeDismissed().empty());
    });
    EXPECT_EQ(CPlayerDlgProbe::SaveDir(player), "");
  }
}

TEST_F(PlayerExportTest, ProposesTheLoopCountFromTheRepeatBox) {
  struct Case {
    const char* repeat;
    const char* proposed;
  };
  const Case cases[] = {{"0", "1"}, {"3", "3"}, {"9", "9"}, {"", "1"}};
  CPlayerDlg player;
  RunDialog(player, [&](QDialog&) {
    Select(player, 1, 6);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.repeat);
      Edit(player, IDC_REPEAT)->setText(c.repeat);
      Save(player, [&](CSaveBox& box, QDialog&) {
        EXPECT_EQ(Edit(box, IDC_LOOP_COUNT)->text(), c.proposed);
        box.reject();
      });
    }
  });
}

TEST_F(PlayerExportTest, ProposesTheWorkingDirectoryOfAnyLengthOrNothing) {
  const std::string deep = m_cwd + "/" + std::string(200, 'd') + "/" + std::string(200, 'e');
  fs::create_directories(deep);
  fs::create_directory("gone");
  struct Case {
    const char* name;
    std::string cwd;
    bool remove;
    std::string proposed;
  };
  const Case cases[] = {
      {"longer than 260 bytes", deep, false, deep},
      {"removed while we stand in it", m_cwd + "/gone", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPlayerDlg player;
    RunDialog(player, [&](QDialog&) {
      Select(player, 0, 0);
      fs::current_path(c.cwd);
      if (c.remove)
        fs::remove(c.cwd);
      Save(player, [&](CSaveBox& box, QDialog&) {
        EXPECT_EQ(Edit(box, IDC_SAVE_DIR)->text().toStdString(), c.proposed);
        box.reject();
      });
      fs::current_path(m_cwd);
    });
  }
}

TEST_F(PlayerExportTest, ProposesRemembersAndWritesTheLoadedPiece) {
  fs::create_directory("out");
  const std::string out = m_cwd + "/out";
  const PcmFormat stereo = WaveFormatOf(2, 8000, 16);
  CPlayerDlg player;
  RunDialog(player, [&](QDialog&) {
    CPlayerDlgProbe::Load(player, kIntro, kLoop);
    Select(player, 1, 6);

    // The first Save proposes the working directory, even when cancelled.
    Save(player, [&](CSaveBox& box, QDialog&) {
      EXPECT_EQ(Edit(box, IDC_SAVE_DIR)->text().toStdString(), m_cwd);
      EXPECT_EQ(Edit(box, IDC_FILE_NAME)->text(), "0207");
      EXPECT_EQ(Edit(box, IDC_LOOP_COUNT)->text(), "1");
      EXPECT_EQ(Edit(box, IDC_FADE)->text(), "3");
      EXPECT_EQ(CheckedMode(box), IDC_SINGLE);
      Click(box, IDCANCEL);
    });
    EXPECT_EQ(CPlayerDlgProbe::SaveDir(player), m_cwd);
    EXPECT_EQ(CPlayerDlgProbe::SaveMode(player), IDC_SINGLE);
    EXPECT_EQ(fs::exists("0207.wav"), false);

    // Two files into another directory, typed without its '/'.
    Save(player, [&](CSaveBox& box, QDialog&) {
      Edit(box, IDC_SAVE_DIR)->setText(QString::fromStdString(out));
      Click(box, IDC_SPLIT);
      Click(box, IDOK);
    });
    EXPECT_EQ(CPlayerDlgProbe::SaveDir(player), out + "/");
    EXPECT_EQ(CPlayerDlgProbe::SaveMode(player), IDC_SPLIT);

    // The next Save proposes both; an emptied name falls back to 0207.
    Edit(player, IDC_REPEAT)->setText("2");
    Save(player, [&](CSaveBox& box, QDialog&) {
      EXPECT_EQ(Edit(box, IDC_SAVE_DIR)->text().toStdString(), out + "/");
      EXPECT_EQ(CheckedMode(box), IDC_SPLIT);
      Edit(box, IDC_FILE_NAME)->clear();
      Click(box, IDC_SINGLE);
      Click(box, IDOK);
    });
    EXPECT_EQ(CPlayerDlgProbe::SaveMode(player), IDC_SINGLE);
  });
  const std::pair<const char*, std::string> files[] = {
      {"out/02070.wav", kIntro}, {"out/02071.wav", kLoop}, {"out/0207.wav", kIntro + kLoop + kLoop + kLoop}};
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadBytes(name), ExpectedWave(stereo, data));
    EXPECT_EQ(AudioToolComplaints(m_cwd + "/" + name), "");
  }
  EXPECT_EQ(ui_test::TakeDismissed().size(), 0u);
}

TEST_F(PlayerExportTest, WriterFailureIsShownAndTheChoiceStillRemembered) {
  CPlayerDlg player;
  std::string shown;
  QMessageBox::Icon icon = QMessageBox::Warning;
  RunDialog(player, [&](QDialog&) {
    CPlayerDlgProbe::Load(player, kIntro, kLoop);
    Select(player, 0, 0);
    Save(player, [&](CSaveBox& box, QDialog&) {
      ui_test::QueueModalHandler([&](QDialog& window) {
        auto& message = static_cast<QMessageBox&>(window);
        shown = message.text().toStdString();
        icon = message.icon();
        EXPECT_EQ(message.windowTitle(), "Veltrano");
        message.done(QMessageBox::Ok);
      });
      Edit(box, IDC_SAVE_DIR)->setText(QString::fromStdString(m_cwd + "/missing"));
      Click(box, IDC_SPLIT);
      Click(box, IDOK);
    });
  });
  EXPECT_EQ(shown, "mmioOpen(create)失败): No such file or directory");
  EXPECT_EQ(icon, QMessageBox::NoIcon);
  EXPECT_EQ(CPlayerDlgProbe::SaveDir(player), m_cwd + "/missing/");
  EXPECT_EQ(CPlayerDlgProbe::SaveMode(player), IDC_SPLIT);
  EXPECT_FALSE(fs::exists("missing"));
}

} // namespace
