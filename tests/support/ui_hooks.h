#pragma once

// Drives the dialogs offscreen, without a person to answer modal windows:
// the layer's driver for tests, benchmarks and the screenshot tool. Qt types
// are fine here. The driver is set on the first use of any hook.

#include "platform/types.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class CDialog;
class QDialog;
class QWidget;

namespace ui_test {

// Every modal window of the layer (a dialog's DoModal, a message box) takes
// the next queued handler, first in first out. The handler runs inside the
// window's modal loop once the window is shown, and must end the window (a
// key, a click, CDialog::EndDialog, QDialog::done).
using ModalHandler = std::function<void(QDialog& window)>;
void QueueModalHandler(ModalHandler handler);
[[nodiscard]] std::size_t PendingModalHandlers();
void ClearModalHandlers();

// With no handler queued, a modal window is ended at once (message boxes
// with OK, dialogs with IDCANCEL) and noted here, so a test never blocks.
struct DismissedWindow {
  std::string caption;
  std::string text;
};
void SetAutoDismiss(bool on);
[[nodiscard]] std::vector<DismissedWindow> TakeDismissed();

// A running dialog's window and controls (the buddy edit and its up-down
// share one spin box); null when the window does not exist.
[[nodiscard]] QDialog* WindowOf(CDialog& dialog);
[[nodiscard]] QWidget* ControlOf(CDialog& dialog, int id);
// The dialog whose window this is, or null.
[[nodiscard]] CDialog* DialogOf(QWidget* window);

// Sees every posted message as it reaches a dialog with a window.
using PostedMessageObserver = std::function<void(CDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam)>;
void SetPostedMessageObserver(PostedMessageObserver observer);

} // namespace ui_test
