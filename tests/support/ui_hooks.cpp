/*
 * Answers modal dialogs from within the application's event stream. One event filter, shared by
 * the hooks, watches for dialogs being shown and queues a zero-delay timer for those it answers,
 * so the answer runs from an event loop and not during the show itself. A queued handler goes
 * first; automatic dismissal applies only when the queue is empty, and its notes wait in a list
 * until taken.
 */
#include "tests/support/ui_hooks.h"

#include "platform/ui/template_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
#endif

namespace ui_test {
namespace {

class CShownDialogs final : public QObject {
public:
  std::deque<ModalHandler> handlers;
  bool autoDismiss = false;
  std::vector<DismissedWindow> dismissed;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    TakeOverPostedEvent(event);
    if (event->type() != QEvent::Show)
      return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow())
      return false;
    if (!handlers.empty()) {
      ModalHandler handler = std::move(handlers.front());
      handlers.pop_front();
      // The dialog is the timer's context object, so Qt drops the callback if the dialog is
      // destroyed before it fires.
      QTimer::singleShot(0, dialog, [dialog, handler = std::move(handler)] { handler(*dialog); });
    } else if (autoDismiss) {
      DismissLater(*dialog);
    }
    return false;
  }

private:
  void DismissLater(QDialog& dialog) {
    QTimer::singleShot(0, &dialog, [this, &dialog] {
      DismissedWindow note{dialog.windowTitle().toStdString(), {}};
      if (auto* box = qobject_cast<QMessageBox*>(&dialog))
        note.text = box->text().toStdString();
      // Noted before the dialog ends, so the entry is there when the blocked caller resumes.
      dismissed.push_back(std::move(note));
      if (qobject_cast<QMessageBox*>(&dialog))
        dialog.done(QMessageBox::Ok);
      else
        dialog.reject();
    });
  }
};

// The application object must exist before the first call. The static holds only a pointer, so no
// filter destructor runs at exit.
CShownDialogs& Shown() {
  static CShownDialogs* const shown = [] {
    auto* filter = new CShownDialogs;
    QCoreApplication::instance()->installEventFilter(filter);
    return filter;
  }();
  return *shown;
}

} // namespace

void QueueModalHandler(ModalHandler handler) { Shown().handlers.push_back(std::move(handler)); }

std::size_t PendingModalHandlers() { return Shown().handlers.size(); }

void ClearModalHandlers() { Shown().handlers.clear(); }

void SetAutoDismiss(bool on) { Shown().autoDismiss = on; }

std::vector<DismissedWindow> TakeDismissed() { return std::exchange(Shown().dismissed, {}); }

QWidget* ControlOf(const CTemplateDialog& dialog, int id) { return dialog.control<QWidget>(id); }

void TakeOverPostedEvent([[maybe_unused]] QEvent* event) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(event);
#endif
}

} // namespace ui_test
