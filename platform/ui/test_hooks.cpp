/*
 * Holds the test hooks' shared state in one process-wide record and translates between a dialog,
 * its window and its controls. A test queues handlers and sets the switches; the other end takes
 * handlers out in the order they were queued, notes dismissed windows and reports posted messages.
 * Nothing here locks, so calls must not overlap between threads.
 */
#include "platform/ui/test_hooks.h"

#include "platform/ui/dialog_window.h"
#include "platform/ui/modal_loop.h"

#include <deque>
#include <utility>

namespace ui_test {
namespace {

struct HookState {
  std::deque<ModalHandler> handlers;
  bool autoDismiss = false;
  std::vector<DismissedWindow> dismissed;
  PostedMessageObserver observer;
};

HookState& State() {
  static HookState state;
  return state;
}

} // namespace

void QueueModalHandler(ModalHandler handler) { State().handlers.push_back(std::move(handler)); }

std::size_t PendingModalHandlers() { return State().handlers.size(); }

void ClearModalHandlers() { State().handlers.clear(); }

void SetAutoDismiss(bool on) { State().autoDismiss = on; }

// Hands over the list and leaves an empty one, so a dismissed window is reported once.
std::vector<DismissedWindow> TakeDismissed() { return std::exchange(State().dismissed, {}); }

QDialog* WindowOf(CDialog& dialog) { return CDialogAccess::Window(dialog); }

QWidget* ControlOf(CDialog& dialog, int id) {
  // Null while the dialog has no window, and the control is then null too.
  CDialogWindow* window = CDialogAccess::Window(dialog);
  return window ? window->Control(id) : nullptr;
}

CDialog* DialogOf(QWidget* window) {
  // A null window, or one of another class, makes the cast give null.
  auto* dialogWindow = dynamic_cast<CDialogWindow*>(window);
  return dialogWindow ? &dialogWindow->Dialog() : nullptr;
}

void SetPostedMessageObserver(PostedMessageObserver observer) { State().observer = std::move(observer); }

ModalHandler TakeModalHandler() {
  HookState& state = State();
  if (state.handlers.empty()) {
    // A default-built handler stands for an empty queue, so the caller has to check before using
    // it.
    return {};
  }
  ModalHandler handler = std::move(state.handlers.front());
  state.handlers.pop_front();
  return handler;
}

bool AutoDismiss() { return State().autoDismiss; }

void NoteDismissed(DismissedWindow window) { State().dismissed.push_back(std::move(window)); }

void NotifyPosted(CDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (State().observer) {
    State().observer(dialog, message, wParam, lParam);
  }
}

} // namespace ui_test
