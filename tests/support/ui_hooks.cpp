#include "tests/support/ui_hooks.h"

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/modal_loop.h"
#include "platform/ui/ui_driver.h"

#include <QMessageBox>
#include <QTimer>

#include <deque>
#include <utility>

namespace ui_test {
namespace {

class CHookDriver final : public CUiDriver {
public:
  std::deque<ModalHandler> handlers;
  bool autoDismiss = false;
  std::vector<DismissedWindow> dismissed;
  PostedMessageObserver observer;

  void BeforeModalLoop(QDialog& window, CDialog* dialog) override {
    if (!handlers.empty()) {
      ModalHandler handler = std::move(handlers.front());
      handlers.pop_front();
      QTimer::singleShot(0, &window, [&window, handler = std::move(handler)] { handler(window); });
    } else if (autoDismiss) {
      DismissLater(window, dialog);
    }
  }

  void PostedMessageArrived(CDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (observer)
      observer(dialog, message, wParam, lParam);
  }

private:
  void DismissLater(QDialog& window, CDialog* dialog) {
    QTimer::singleShot(0, &window, [this, &window, dialog] {
      DismissedWindow note{window.windowTitle().toStdString(), {}};
      if (auto* box = qobject_cast<QMessageBox*>(&window))
        note.text = box->text().toStdString();
      dismissed.push_back(std::move(note));
      if (dialog)
        dialog->EndDialog(IDCANCEL);
      else
        window.done(QMessageBox::Ok);
    });
  }
};

CHookDriver& Driver() {
  static CHookDriver driver;
  static const bool set = (SetUiDriver(&driver), true);
  static_cast<void>(set);
  return driver;
}

} // namespace

void QueueModalHandler(ModalHandler handler) { Driver().handlers.push_back(std::move(handler)); }

std::size_t PendingModalHandlers() { return Driver().handlers.size(); }

void ClearModalHandlers() { Driver().handlers.clear(); }

void SetAutoDismiss(bool on) { Driver().autoDismiss = on; }

std::vector<DismissedWindow> TakeDismissed() { return std::exchange(Driver().dismissed, {}); }

QDialog* WindowOf(CDialog& dialog) { return CDialogAccess::Window(dialog); }

QWidget* ControlOf(CDialog& dialog, int id) {
  CDialogWindow* window = CDialogAccess::Window(dialog);
  return window ? window->Control(id) : nullptr;
}

CDialog* DialogOf(QWidget* window) {
  auto* dialogWindow = dynamic_cast<CDialogWindow*>(window);
  return dialogWindow ? &dialogWindow->Dialog() : nullptr;
}

void SetPostedMessageObserver(PostedMessageObserver observer) { Driver().observer = std::move(observer); }

} // namespace ui_test
