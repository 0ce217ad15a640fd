// The player window driven offscreen: start-up with good and bad
// catalogues, the lists, the initial controls, the About box, ending the
// dialog, and posted messages while a modal window is open.

#include "gui_fixture.h"

#include "app/about_dlg.h"
#include "app/player_dlg.h"
#include "app/player_host.h"
#include "app/player_message_event.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSpinBox>

#include <optional>
#include <thread>
#include <vector>

// Drives the player window through real Qt events and compares what its controls show with what
// the player service holds. A test puts its catalogue in place, constructs the dialog, then hands
// RunDialog a lambda that runs while the window is open; what must hold after closing is checked
// once RunDialog returns. Modal boxes block the code that opens them, so their answers are queued
// with QueueModalHandler before the step that opens them. The probe turns the service's play mode
// into a button id, so that it compares directly with the ids from resource.h.
struct CPlayerDlgProbe {
  static std::int32_t PlayMode(const CPlayerDlg& dialog) {
    switch (dialog.Service().Now().mode) {
    case PlayMode::Random: return IDC_RANDOM;
    case PlayMode::Sequential: return IDC_SEQUENTIAL;
    case PlayMode::Loop: return IDC_LOOP;
    // Once has no button among the three, so it yields 0, as CheckedMode does when none of them is
    // checked.
    case PlayMode::Once: break;
    }
    return 0;
  }
  static std::int32_t SaveMode(const CPlayerDlg& dialog) { return dialog.SaveMode(); }
};

namespace {

QComboBox* Combo(CTemplateDialog& dialog, int id) { return dialog.control<QComboBox>(id); }

QString SpeedText(CPlayerDlg& player) { return player.control<QSpinBox>(IDC_SPEED)->text(); }

// The checked play-mode button, or 0.
int CheckedMode(CPlayerDlg& player) {
  for (const int id : {IDC_RANDOM, IDC_SEQUENTIAL, IDC_LOOP}) {
    if (player.control<QAbstractButton>(id)->isChecked())
      return id;
  }
  return 0;
}

// Chooses album `index` as a user does: Down on the focused list.
void ChooseAlbum(CTemplateDialog& dialog, int index) {
  QComboBox* albums = Combo(dialog, IDC_ALBUM_LIST);
  albums->setFocus();
  // The selection is placed one above the target and the key moves it down: for index 0 it starts
  // at -1, no selection. The last step must be a key press because QComboBox emits activated() for
  // user input only, not for setCurrentIndex.
  albums->setCurrentIndex(index - 1);
  QTest::keyClick(albums, Qt::Key_Down);
}

class PlayerDlgTest : public GuiTest {};

TEST_F(PlayerDlgTest, AlbumAndTrackLinesShowDecodedNames) {
  struct Case {
    const char* name;
    std::string ini;
    QStringList albums;
    QStringList tracksOfFirst;
  };
  // Labels count from 1 with at least two digits. A track's name runs up to the first comma and
  // keeps its trailing space, as "Night Walk " shows, while spaces before the numbers are
  // accepted. The second case also covers CRLF line ends.
  const std::vector<Case> cases = {
      {"ASCII",
       "[Forest]\nPATH=a.dat\nBGM=Morning, 1, 2, 3, 4\nBGM=Night Walk , 5, 6, 7, 8\n[Town]\n[Harbour]\n",
       {"专辑01: Forest", "专辑02: Town", "专辑03: Harbour"},
       {"曲目01: Morning", "曲目02: Night Walk "}},
      {"GBK",
       "[\xC9\xAD\xC1\xD6]\r\nBGM=\xD4\xE7\xB3\xBF,1,2,3,4\r\n[B]\r\n",
       {"专辑01: 森林", "专辑02: B"},
       {"曲目01: 早晨"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteCatalogue(c.ini);
    // A new dialog for each case, so that no list or selection carries over from the catalogue
    // before.
    CPlayerDlg player;
    RunDialog(player, [&](QDialog&) {
      QComboBox* albums = Combo(player, IDC_ALBUM_LIST);
      QComboBox* tracks = Combo(player, IDC_TRACK_LIST);
      EXPECT_EQ(Items(albums), c.albums);
      EXPECT_EQ(albums->currentIndex(), -1);
      EXPECT_EQ(tracks->count(), 0);

      ChooseAlbum(player, 0);
      EXPECT_EQ(Items(tracks), c.tracksOfFirst);
      // Filling the track list selects nothing; a track is current only after a choice of its own.
      EXPECT_EQ(tracks->currentIndex(), -1);

      ChooseAlbum(player, 1); // an album without tracks
      EXPECT_EQ(albums->currentIndex(), 1);
      // The tracks of the album chosen before must be gone, not merely left unselected.
      EXPECT_EQ(tracks->count(), 0);
    });
  }
}

TEST_F(PlayerDlgTest, LargeCataloguesFillTheLists) {
  std::string ini;
  for (int i = 0; i < 120; ++i) {
    ini += "[A" + std::to_string(i) + "]\n";
  }
  ini += "[Many]\nPATH=m.dat\n";
  for (int j = 0; j < 10000; ++j) {
    ini += "BGM=t" + std::to_string(j) + ",1,2,3,4\n";
  }
  WriteCatalogue(ini);
  CPlayerDlg player;
  RunDialog(player, [&](QDialog&) {
    QComboBox* albums = Combo(player, IDC_ALBUM_LIST);
    // 120 numbered albums and [Many], which therefore sits at index 120.
    ASSERT_EQ(albums->count(), 121);
    EXPECT_EQ(albums->itemText(99), "专辑100: A99"); // the width of %02d is a minimum
    ChooseAlbum(player, 120);
    QComboBox* tracks = Combo(player, IDC_TRACK_LIST);
    ASSERT_EQ(tracks->count(), 10000);
    EXPECT_EQ(tracks->itemText(9999), "曲目10000: t9999");
  });
}

TEST_F(PlayerDlgTest, AbsurdNamesDisplay) {
  const std::string longName(10 * 1024, 'N');
  // The explicit length keeps the NULs: without it the string would end after "[A". It counts 6
  // bytes for the first section line, 16 for the BGM line, 6 for the second section line and 1 for
  // the last bracket, 29 in all, and must change with the literal.
  WriteCatalogue(std::string("[A\0B]\nBGM=x\0y,1,2,3,4\n[\x81\x20\xFF]\n[", 29) + longName + "]\n");
  CPlayerDlg player;
  RunDialog(player, [&](QDialog&) {
    const QStringList albums = Items(Combo(player, IDC_ALBUM_LIST));
    ASSERT_EQ(albums.size(), 3);
    EXPECT_EQ(albums[0], "专辑01: A"); // a name is text up to its first NUL
    // Bytes that do not decode show as U+FFFD. The check asks for at least one, since how many
    // appear depends on the decoder.
    EXPECT_TRUE(albums[1].startsWith("专辑02: ") && albums[1].contains(QChar(0xFFFD))) << albums[1].toStdString();
    EXPECT_EQ(albums[2], "专辑03: " + QString::fromStdString(longName));
    ChooseAlbum(player, 0);
    // The NUL ends the name shown but not the line: the four numbers behind it are still read, or
    // the catalogue would be refused.
    EXPECT_EQ(Items(Combo(player, IDC_TRACK_LIST)), QStringList{"曲目01: x"});
  });
}

TEST_F(PlayerDlgTest, CatalogueFailureIsShownBeforeTheWindowWhichOpensEmpty) {
  struct Case {
    const char* name;
    std::optional<std::string> ini;
    const char* message;
  };
  // The last case shows that loading is all or nothing: [Good] parses, yet the lists below must
  // stay empty.
  const Case cases[] = {
      {"no file", std::nullopt, "打开Veltrano.ini失败"},
      {"no section", ";only a comment [x]\nSAMPLE=1\n", "Veltrano.ini格式错"},
      {"bad BGM after a good album", "[Good]\nBGM=a,1,2,3,4\n[Bad]\nBGM=x,1,2\n", "Bgm字段格式不正确"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case wrote, on which the "no file" case depends. Removing a file
    // that does not exist only returns false.
    std::filesystem::remove("Veltrano.ini");
    if (c.ini) {
      WriteCatalogue(*c.ini);
    }
    CPlayerDlg player;
    // Queued after construction and before RunDialog: the constructor opens no box, the failure is
    // told once the dialog is run.
    ui_test::QueueModalHandler([&](QDialog& window) {
      auto& box = static_cast<QMessageBox&>(window);
      EXPECT_EQ(box.windowTitle(), "Veltrano");
      EXPECT_EQ(box.text().toStdString(), c.message);
      EXPECT_EQ(box.icon(), QMessageBox::NoIcon);
      EXPECT_FALSE(player.isVisible()) << "the box comes before the main window";
      box.done(QMessageBox::Ok);
    });
    RunDialog(player, [&](QDialog&) {
      EXPECT_EQ(Combo(player, IDC_ALBUM_LIST)->count(), 0);
      EXPECT_EQ(Combo(player, IDC_TRACK_LIST)->count(), 0);
      // The rest of the start-up took place as usual.
      EXPECT_EQ(SpeedText(player), "100");
      EXPECT_EQ(CheckedMode(player), IDC_RANDOM);
    });
  }
}

TEST_F(PlayerDlgTest, StartsAtSpeed100RepeatZeroRandomMode) {
  WriteCatalogue("[A]\n");
  CPlayerDlg player;
  RunDialog(player, [&](QDialog& window) {
    EXPECT_EQ(SpeedText(player), "100");
    EXPECT_EQ(player.control<QLineEdit>(IDC_REPEAT)->text(), "0");
    EXPECT_EQ(CheckedMode(player), IDC_RANDOM);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(ui_test::ControlOf(player, IDC_ALL_ALBUMS))->isChecked(), false);
    // The checked button and the service's mode are separate states; start-up has to leave them in
    // agreement.
    EXPECT_EQ(CPlayerDlgProbe::PlayMode(player), IDC_RANDOM);
    EXPECT_EQ(CPlayerDlgProbe::SaveMode(player), IDC_SINGLE);
    EXPECT_EQ(window.focusWidget(), ui_test::ControlOf(player, IDC_ALBUM_LIST));
    EXPECT_FALSE(window.windowIcon().isNull());
  });
}

TEST_F(PlayerDlgTest, SpeedMovesInStepsOf25Between25And200AndTakesNoTyping) {
  struct Case {
    const char* name;
    std::vector<Qt::Key> keys;
    int speed;
  };
  // Each case starts from 100. Four steps up reach 200 and the fifth changes nothing; three down
  // reach 25 and the fourth changes nothing.
  const Case cases[] = {
      {"one up", {Qt::Key_Up}, 125},
      {"stops at 200", {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, 200},
      {"two down", {Qt::Key_Down, Qt::Key_Down}, 50},
      {"stops at 25", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, 25},
      {"digits are not taken", {Qt::Key_5, Qt::Key_Backspace, Qt::Key_Delete}, 100},
  };
  WriteCatalogue("[A]\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPlayerDlg player;
    RunDialog(player, [&](QDialog&) {
      auto* speed = qobject_cast<QSpinBox*>(ui_test::ControlOf(player, IDC_SPEED));
      speed->setFocus();
      for (Qt::Key key : c.keys) {
        QTest::keyClick(speed, key);
      }
      EXPECT_EQ(SpeedText(player).toStdString(), std::to_string(c.speed));
      // Checked besides the text because a spin box can show edited text that its value has not
      // taken over yet.
      EXPECT_EQ(speed->value(), c.speed);
    });
  }
}

TEST_F(PlayerDlgTest, AboutOpensFromTheContextMenu) {
  WriteCatalogue("[A]\n");
  CPlayerDlg player;
  const auto expectAbout = [](QDialog& about) {
    auto* dialog = qobject_cast<CAboutDlg*>(&about);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Template().id, IDD_ABOUTBOX);
    EXPECT_EQ(about.windowTitle(), "关于 Veltrano");
    EXPECT_NE(about.parentWidget(), nullptr) << "owned by the player window";
    // The focus is on "确定": Enter ends the box.
    QTest::keyClick(about.focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());
  };
  RunDialog(player, [&](QDialog& window) {
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), window.mapToGlobal(QPoint(5, 5)));
    // sendEvent delivers synchronously and the menu does not block, so it can be looked up on the
    // next line.
    QApplication::sendEvent(&window, &click);
    auto* menu = window.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    QAction* about = nullptr;
    for (QAction* action : menu->actions()) {
      texts << (action->isSeparator() ? QString("-") : action->text());
      // Keeps the latest entry that is not a separator, here the About action.
      about = action->isSeparator() ? about : action;
    }
    EXPECT_EQ(texts, (QStringList{"-", "关于 Veltrano(&A)..."}));
    menu->close();
    // Must come before trigger(), which returns only when the About box has ended. No handler
    // pending afterwards proves that the box did open.
    ui_test::QueueModalHandler(expectAbout);
    about->trigger();
    EXPECT_EQ(ui_test::PendingModalHandlers(), 0u);
    EXPECT_TRUE(window.isVisible());
  });
}

TEST_F(PlayerDlgTest, EscAndCloseCancelEnterPressesTheFocusedPushButtonElseEndsAsOk) {
  enum class Action { Enter, Esc, Close };
  struct Case {
    const char* name;
    int focus;
    Action action;
    int result; // -1: the dialog stays open
  };
  // Enter presses only a focused push button; on the toggle, as in the edit box and the list, it
  // ends the dialog as OK. No track is selected here, so pressing Save opens no box that would
  // need an answer.
  const Case cases[] = {
      {"Enter in the repeat box", IDC_REPEAT, Action::Enter, QDialog::Accepted},
      {"Enter on the all-albums toggle", IDC_ALL_ALBUMS, Action::Enter, QDialog::Accepted},
      {"Enter in the album list", IDC_ALBUM_LIST, Action::Enter, QDialog::Accepted},
      {"Enter on Save presses it", IDC_SAVE, Action::Enter, -1},
      {"Enter on Stop presses it", IDC_STOP, Action::Enter, -1},
      {"Esc in the album list", IDC_ALBUM_LIST, Action::Esc, QDialog::Rejected},
      {"Esc on a push button", IDC_PLAY, Action::Esc, QDialog::Rejected},
      {"the close box", IDC_REPEAT, Action::Close, QDialog::Rejected},
  };
  WriteCatalogue("[A]\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPlayerDlg player;
    int clicks = 0;
    bool openAfter = false;
    const int result = RunDialog(player, [&](QDialog& window) {
      QWidget* focus = ui_test::ControlOf(player, c.focus);
      if (auto* button = qobject_cast<QAbstractButton*>(focus)) {
        QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
      }
      focus->setFocus();
      switch (c.action) {
      case Action::Enter: QTest::keyClick(focus, Qt::Key_Return); break;
      case Action::Esc: QTest::keyClick(focus, Qt::Key_Escape); break;
      case Action::Close: window.close(); break;
      }
      // Read inside the lambda, because the dialog has ended in every case by the time RunDialog
      // returns.
      openAfter = window.isVisible();
    });
    EXPECT_EQ(openAfter, c.result == -1);
    // A dialog still open when the lambda returns is ended from outside and reports Rejected, so
    // -1 maps to that.
    EXPECT_EQ(result, c.result == -1 ? int{QDialog::Rejected} : c.result);
    if (c.result == -1) {
      EXPECT_EQ(clicks, 1);
    }
  }
}

// Sees the host's queued player messages as they are handled.
class QueueWatch final : public QObject {
public:
  // A filter on the application object sees events before their receivers do, whichever object of
  // the GUI thread they are for.
  QueueWatch() { QCoreApplication::instance()->installEventFilter(this); }
  ~QueueWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
  QueueWatch(const QueueWatch&) = delete;
  QueueWatch& operator=(const QueueWatch&) = delete;

  std::vector<std::uint32_t> seen; // the indices of the notices

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    ui_test::TakeOverPostedEvent(event);
    // The type check is what makes the cast below valid. Messages that hold something other than a
    // WaveNotice are passed over.
    if (event->type() == CPlayerMessageEvent::EventType()) {
      if (const auto* notice = std::get_if<WaveNotice>(&static_cast<CPlayerMessageEvent*>(event)->Message()))
        seen.push_back(notice->index);
    }
    // False lets the event travel on, so the player still handles what is recorded here.
    return false;
  }
};

TEST_F(PlayerDlgTest, PostedMessagesAreHandledInOrderWhileAModalBoxIsOpen) {
  WriteCatalogue("[A]\n");
  constexpr std::uint32_t kCount = 200;
  // Notices of a stream that never played: the player passes over them.
  const auto probe = [](std::uint32_t i) { return WaveNotice{WaveNotice::Kind::Pass, ~std::uint64_t{0}, i}; };
  // Declaration order matters: the dialog uses the host's service and is destroyed before it, and
  // the watch outlasts both.
  QueueWatch watch;
  CPlayerHost host;
  CPlayerDlg player(host.Service());
  RunDialog(player, [&](QDialog&) {
    ui_test::QueueModalHandler([&](QDialog& about) {
      // Half from another thread, as the device posts its notices.
      std::thread device([&] {
        for (std::uint32_t i = 0; i < kCount / 2; ++i)
          host.Post(probe(i));
      });
      // Joining before this thread posts fixes the order: 0 to 99 from the device thread, then 100
      // to 199 from here. Without it the halves could interleave.
      device.join();
      for (std::uint32_t i = kCount / 2; i < kCount; ++i)
        host.Post(probe(i));
      // Queued behind the messages: runs once the box's loop has handled them.
      QMetaObject::invokeMethod(
          &about, [&about] { about.accept(); }, Qt::QueuedConnection);
    });
    // Blocks in the box's own event loop until the queued accept() runs. Nothing pumps events
    // between its return and the check, so a notice held back until the box closed would be
    // missing from the list.
    player.actions().back()->trigger();
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < kCount; ++i)
      expected.push_back(i);
    // Comparing whole sequences catches a lost, repeated or reordered notice alike.
    EXPECT_EQ(watch.seen, expected);
  });
}

} // namespace
