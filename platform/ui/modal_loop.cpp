#include "platform/ui/modal_loop.h"

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/test_hooks.h"
#include "platform/ui/win_app.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

std::vector<CDialog*>& RunningDialogs() {
  static std::vector<CDialog*> running;
  return running;
}

void DismissLater(QDialog& window, CDialog* dialog) {
  QTimer::singleShot(0, &window, [&window, dialog] {
    ui_test::DismissedWindow note{window.windowTitle().toStdString(), {}};
    if (auto* box = qobject_cast<QMessageBox*>(&window)) {
      note.text = box->text().toStdString();
    }
    ui_test::NoteDismissed(std::move(note));
    if (dialog) {
      dialog->EndDialog(IDCANCEL);
    } else {
      window.done(QMessageBox::Ok);
    }
  });
}

} // namespace

int RunModalLoop(QDialog& window, CDialog* dialog) {
  if (ui_test::ModalHandler handler = ui_test::TakeModalHandler()) {
    QTimer::singleShot(0, &window, [&window, handler = std::move(handler)] { handler(window); });
  } else if (ui_test::AutoDismiss()) {
    DismissLater(window, dialog);
  }
  return window.exec();
}

QWidget* ActiveDialogWindow() {
  const auto& running = RunningDialogs();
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
  running.erase(std::remove(running.begin(), running.end(), dialog), running.end());
}

int ShowMessageBox(QWidget* owner, const std::string& text, const char* caption, UINT type) {
  QMessageBox box(owner);
  box.setWindowTitle(QString::fromStdString(caption ? std::string(caption) : AfxGetAppName()));
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  box.setIcon((type & MB_ICONMASK) == MB_ICONEXCLAMATION ? QMessageBox::Warning : QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
  if (owner && !owner->isVisible()) {
    // Shown before its owner (a start-up failure): centred on the screen,
    // not over where the owner will be.
    box.adjustSize();
    if (QScreen* screen = owner->screen()) {
      box.move(screen->availableGeometry().center() - box.rect().center());
    }
  }
  RunModalLoop(box, nullptr);
  return IDOK;
}

void ObservePosted(CDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  ui_test::NotifyPosted(dialog, message, wParam, lParam);
}
