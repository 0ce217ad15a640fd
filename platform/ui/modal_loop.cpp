/*
 * Keeps the list of running dialogs, finds owner windows from it and runs modal loops.
 * PushRunningDialog and PopRunningDialog maintain the list, whose last entry is the topmost
 * dialog. An optional driver is told of a loop before RunModalLoop enters it and of the messages
 * given to ObservePosted.
 */
#include "platform/ui/modal_loop.h"

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/qt_string.h"
#include "platform/ui/translation.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/win_app.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>
#include <vector>

namespace {

// Not owned, and null when there is no driver. A driver must stay alive until SetUiDriver replaces
// it.
CUiDriver* g_driver = nullptr;

std::vector<CDialog*>& RunningDialogs() {
  static std::vector<CDialog*> running;
  return running;
}

} // namespace

void SetUiDriver(CUiDriver* driver) { g_driver = driver; }

int RunModalLoop(QDialog& window, CDialog* dialog) {
  // The driver has to be called first, since exec returns only once the window has closed.
  if (g_driver)
    g_driver->BeforeModalLoop(window, dialog);
  return window.exec();
}

QWidget* ActiveDialogWindow() {
  const auto& running = RunningDialogs();
  // Searches from the newest entry back and passes over dialogs that have no window.
  for (auto it = running.rbegin(); it != running.rend(); ++it) {
    if (QWidget* window = CDialogAccess::Window(**it)) {
      return window;
    }
  }
  return nullptr;
}

QWidget* DefaultOwnerWindow() {
  if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd) {
    if (QWidget* window = CDialogAccess::Window(*app->m_pMainWnd)) {
      return window;
    }
  }
  return ActiveDialogWindow();
}

void PushRunningDialog(CDialog* dialog) { RunningDialogs().push_back(dialog); }

void PopRunningDialog(CDialog* dialog) {
  auto& running = RunningDialogs();
  // Removes by value rather than from the end, so the order in which dialogs finish does not
  // matter and an absent pointer is harmless.
  running.erase(std::remove(running.begin(), running.end(), dialog), running.end());
}

int ShowMessageBox(QWidget* owner, const std::string& text, const char* caption, UINT type) {
  QMessageBox box(owner);
  box.setWindowTitle(ToQString(caption ? std::string(caption) : AfxGetAppName()));
  box.setTextFormat(Qt::PlainText);
  box.setText(TranslatedMessage(text));
  box.setIcon((type & MB_ICONMASK) == MB_ICONEXCLAMATION ? QMessageBox::Warning : QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);
  box.button(QMessageBox::Ok)->setText(TranslatedText("确定"));
  if (owner && !owner->isVisible()) {
    // Shown before its owner (a start-up failure): centred on the screen,
    // not over where the owner will be.
    box.adjustSize();
    if (QScreen* screen = owner->screen()) {
      box.move(screen->availableGeometry().center() - box.rect().center());
    }
  }
  // Going through RunModalLoop lets the driver see the box too; null tells it that no CDialog
  // belongs to this window. The result is IDOK however the box was closed.
  RunModalLoop(box, nullptr);
  return IDOK;
}

void ObservePosted(CDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_driver)
    g_driver->PostedMessageArrived(dialog, message, wParam, lParam);
}
