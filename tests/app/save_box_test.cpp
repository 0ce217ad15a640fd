// The export dialog driven offscreen: what it shows, the saving exchange in
// its order, the trailing '/', the mode buttons and the folder picker.

#include "tests/app/gui_fixture.h"

#include "app/save_box.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <string>

namespace {

// Drives CSaveBox through its real controls and compares the widgets and Choice() with expected
// values. A test builds the box from Proposed(), hands RunDialog a lambda that types and clicks
// while the window is up, and reads Choice() to see what reached the members. A handler for a
// nested window, be it a message box or the folder picker, has to be queued before the click that
// opens it, because click() runs the slot at once and returns only when that window has gone.
class SaveBoxTest : public GuiTest {};

QLineEdit* Edit(CTemplateDialog& dialog, int id) { return dialog.control<QLineEdit>(id); }
QAbstractButton* Button(CTemplateDialog& dialog, int id) { return dialog.control<QAbstractButton>(id); }

// The choice as the caller proposes it when the dialog opens.
SaveChoice Proposed(const std::string& dir, std::uint32_t loops, int mode) { return {dir, "oldname", loops, 1, mode}; }

TEST_F(SaveBoxTest, OpensShowingTheMembers) {
  struct Case {
    int mode;
    bool split;
    bool single;
  };
  const Case cases[] = {{IDC_SINGLE, false, true}, {IDC_SPLIT, true, false}, {0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CSaveBox box(Proposed("/music", 9, c.mode)); // a count outside the range is shown as it is
    RunDialog(box, [&](QDialog& window) {
      EXPECT_EQ(window.windowTitle(), "保存");
      EXPECT_EQ(Edit(box, IDC_SAVE_DIR)->text(), "/music");
      EXPECT_EQ(Edit(box, IDC_FILE_NAME)->text(), "oldname");
      EXPECT_EQ(Edit(box, IDC_LOOP_COUNT)->text(), "9");
      EXPECT_EQ(Edit(box, IDC_FADE)->text(), "1");
      EXPECT_EQ(Button(box, IDC_SPLIT)->isChecked(), c.split);
      EXPECT_EQ(Button(box, IDC_SINGLE)->isChecked(), c.single);
      EXPECT_EQ(window.focusWidget(), Edit(box, IDC_SAVE_DIR));
    });
    // Showing the count 9, above the accepted 5, must not raise a message box; the range is
    // checked on saving.
    EXPECT_TRUE(ui_test::TakeDismissed().empty());
  }
}

// The expected members reveal the order: directory text, count with its range, the check for an
// empty directory and the added '/', mode, file name, fade. Steps before the failure keep what
// they stored and later ones leave the proposal alone. With count 0 the directory is already ""
// while the mode is still IDC_SINGLE despite the click on IDC_SPLIT; with fade 6 all five members
// have changed.
TEST_F(SaveBoxTest, SavingExchangeRunsInItsOrderAndStopsAtTheFailedStep) {
  struct Case {
    const char* name;
    const char* dir;
    const char* loops;
    const char* fileName;
    const char* fade;
    int click;           // mode button clicked, 0: none
    const char* message; // null: the dialog ends with IDOK
    int focus;           // box given the focus after the failure, 0: unmoved
    // Members afterwards.
    const char* dirAfter;
    // Text that yields no number leaves the proposed 2 here, whereas a number outside the range is
    // stored before it is refused, as 6 is.
    std::uint32_t loopsAfter;
    int modeAfter;
    const char* fileNameAfter;
    std::uint32_t fadeAfter;
  };
  const char* const kRange15 = "Please enter an integer between 1 and 5.";
  // The '4' is the 64th character, so the part that is read holds only blanks and counts as no
  // number at all.
  const std::string past63 = std::string(63, ' ') + "4";
  // The count is read more loosely than by ReadDialogNumber(): "3abc" gives 3. "-1" becomes
  // 0xFFFFFFFF, which is a number, hence the range message instead of the one for a missing
  // number.
  const Case cases[] = {
      {"all good", "/music", "3", "", "5", IDC_SPLIT, nullptr, 0, "/music/", 3, IDC_SPLIT, "", 5},
      {"a trailing '/' stays single", "/music/", "1", "a.wav", "0", 0, nullptr, 0, "/music/", 1, IDC_SINGLE, "a.wav",
       0},
      {"the root", "/", "5", "x", "2", 0, nullptr, 0, "/", 5, IDC_SINGLE, "x", 2},
      {"count pasted with text after it", "d", "3abc", "x", "2", 0, nullptr, 0, "d/", 3, IDC_SINGLE, "x", 2},
      {"count with blanks and a plus sign", "d", "  +2", "x", "2", 0, nullptr, 0, "d/", 2, IDC_SINGLE, "x", 2},
      {"a minus count wraps around", "d", "-1", "x", "2", 0, kRange15, IDC_LOOP_COUNT, "d", 0xFFFFFFFF, IDC_SINGLE,
       "oldname", 1},
      {"only the first 63 characters are read", "d", past63.c_str(), "x", "2", 0, "Please enter a positive integer.",
       IDC_LOOP_COUNT, "d", 2, IDC_SINGLE, "oldname", 1},
      {"count 0 fails before the directory is looked at", "", "0", "x", "2", IDC_SPLIT, kRange15, IDC_LOOP_COUNT, "", 0,
       IDC_SINGLE, "oldname", 1},
      {"count 6", "d", "6", "x", "2", 0, kRange15, IDC_LOOP_COUNT, "d", 6, IDC_SINGLE, "oldname", 1},
      {"empty count", "d", "", "x", "2", 0, "Please enter a positive integer.", IDC_LOOP_COUNT, "d", 2, IDC_SINGLE,
       "oldname", 1},
      {"empty directory", "", "3", "x", "2", IDC_SPLIT, "Invalid argument", 0, "", 3, IDC_SINGLE, "oldname", 1},
      {"fade 6 after every other step", "d", "4", "n", "6", IDC_SPLIT, "Please enter an integer between 0 and 5.",
       IDC_FADE, "d/", 4, IDC_SPLIT, "n", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The proposed "old", "oldname" and fade 1 occur in no case's input, so a member that was not
    // reached can be told from one that was stored.
    CSaveBox box(Proposed("old", 2, IDC_SINGLE));
    std::string shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    const int result = RunDialog(box, [&](QDialog& window) {
      if (c.message) {
        ui_test::QueueModalHandler([&](QDialog& dialog) {
          auto& message = static_cast<QMessageBox&>(dialog);
          shown = message.text().toStdString();
          icon = message.icon();
          EXPECT_EQ(message.windowTitle(), "Veltrano");
          message.done(QMessageBox::Ok);
        });
      }
      // setText() gets past the filter on typed keys, which is how letters and signs reach the
      // count box.
      Edit(box, IDC_SAVE_DIR)->setText(c.dir);
      Edit(box, IDC_LOOP_COUNT)->setText(c.loops);
      Edit(box, IDC_FILE_NAME)->setText(c.fileName);
      Edit(box, IDC_FADE)->setText(c.fade);
      if (c.click)
        Button(box, c.click)->click();
      // No case expects the focus to be sent to the file name, so starting there shows whether a
      // failure moved it; click() itself does not take the focus.
      Edit(box, IDC_FILE_NAME)->setFocus();
      Button(box, IDOK)->click();
      if (!c.message)
        return;
      EXPECT_TRUE(window.isVisible()) << "the dialog stays open";
      QLineEdit* expectedFocus = c.focus ? Edit(box, c.focus) : Edit(box, IDC_FILE_NAME);
      EXPECT_EQ(window.focusWidget(), expectedFocus);
      if (c.focus) {
        // The whole text is selected, ready to be typed over; for the empty count both sides are
        // empty.
        EXPECT_EQ(expectedFocus->selectedText(), expectedFocus->text());
      }
      // The '/' goes to the member alone: after fade 6 the box shows "d" while Choice().dir is
      // "d/".
      EXPECT_EQ(Edit(box, IDC_SAVE_DIR)->text(), c.dir) << "the box keeps its text";
    });
    EXPECT_EQ(result, c.message ? QDialog::Rejected : QDialog::Accepted);
    EXPECT_EQ(shown, c.message ? c.message : "");
    if (c.message) {
      EXPECT_EQ(icon, QMessageBox::Warning);
    }
    EXPECT_EQ(box.Choice().dir, c.dirAfter);
    EXPECT_EQ(box.Choice().loopCount, c.loopsAfter);
    EXPECT_EQ(box.Choice().mode, c.modeAfter);
    EXPECT_EQ(box.Choice().fileName, c.fileNameAfter);
    EXPECT_EQ(box.Choice().fadeSeconds, c.fadeAfter);
  }
}

// Both saves read the directory from the box, which still holds "/music" after the first; the
// second therefore yields "/music/" and not "/music//".
TEST_F(SaveBoxTest, SecondSaveAfterAFailureAddsTheSlashOnce) {
  CSaveBox box(Proposed("/music", 2, IDC_SINGLE));
  RunDialog(box, [&](QDialog&) {
    Edit(box, IDC_FADE)->setText("6");
    Button(box, IDOK)->click(); // refused at the fade, auto-dismissed
    EXPECT_EQ(box.Choice().dir, "/music/");
    Edit(box, IDC_FADE)->setText("2");
    Button(box, IDOK)->click();
  });
  EXPECT_EQ(ui_test::TakeDismissed().size(), 1u);
  EXPECT_EQ(box.Choice().dir, "/music/");
  EXPECT_EQ(box.Choice().fadeSeconds, 2u);
}

TEST_F(SaveBoxTest, NoSelectionOfModeSavesZeroAndCancelSavesNothing) {
  CSaveBox box(Proposed("/music", 2, 0));
  RunDialog(box, [&](QDialog&) { Button(box, IDOK)->click(); });
  EXPECT_EQ(box.Choice().mode, 0);

  // The edits must stay in the widgets: Cancel leaves the proposal unchanged, although both a text
  // and a mode button were altered.
  CSaveBox cancelled(Proposed("/music", 2, IDC_SPLIT));
  const int result = RunDialog(cancelled, [&](QDialog&) {
    Edit(cancelled, IDC_SAVE_DIR)->setText("/elsewhere");
    Button(cancelled, IDC_SINGLE)->click();
    Button(cancelled, IDCANCEL)->click();
  });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(cancelled.Choice().dir, "/music");
  EXPECT_EQ(cancelled.Choice().mode, IDC_SPLIT);
}

TEST_F(SaveBoxTest, BrowsePutsThePickedDirectoryInTheBox) {
  const std::string picked = std::filesystem::current_path() / "picked";
  std::filesystem::create_directory(picked);
  struct Case {
    const char* name;
    bool accept;
    std::string box;
  };
  const Case cases[] = {{"a directory typed and confirmed", true, picked}, {"cancelled", false, "/music"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSaveBox box(Proposed("/music", 2, IDC_SINGLE));
    RunDialog(box, [&](QDialog& window) {
      ui_test::QueueModalHandler([&](QDialog& dialog) {
        auto* picker = qobject_cast<QFileDialog*>(&dialog);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->windowTitle(), "选择目录");
        EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(picker->testOption(QFileDialog::ShowDirsOnly));
        EXPECT_EQ(picker->parentWidget(), &window);
        // This is the object name inside Qt's own picker; a native system dialog would have no
        // such child.
        auto* name = picker->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr) << "a box to type a folder name";
        if (!c.accept) {
          picker->reject();
          return;
        }
        name->setText(QString::fromStdString(picked));
        dialog.accept(); // the picker's own accept checks the typed name
      });
      Button(box, IDC_BROWSE)->click();
      EXPECT_EQ(Edit(box, IDC_SAVE_DIR)->text().toStdString(), c.box);
      EXPECT_TRUE(window.isVisible());
    });
  }
}

} // namespace
