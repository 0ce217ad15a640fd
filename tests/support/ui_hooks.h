#pragma once

// Drives the dialogs offscreen, without a person to answer modal windows:
// for tests, benchmarks and the screenshot tool. An application-wide event
// filter sees every dialog as it is shown; the program itself knows nothing
// of it. The filter is installed on the first use of any hook.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class CTemplateDialog;
class QDialog;
class QEvent;
class QWidget;

namespace ui_test {

// Every dialog shown (a dialog's exec, a message box, the folder picker)
// takes the next queued handler, first in first out. The handler runs inside
// the dialog's modal loop once it is shown, and must end it (a key, a click,
// QDialog::done).
using ModalHandler = std::function<void(QDialog& window)>;
void QueueModalHandler(ModalHandler handler);
[[nodiscard]] std::size_t PendingModalHandlers();
void ClearModalHandlers();

// With no handler queued, a dialog is ended at once (message boxes with OK,
// others rejected) and noted here, so a test never blocks.
struct DismissedWindow {
  std::string caption;
  std::string text;
};
void SetAutoDismiss(bool on);
[[nodiscard]] std::vector<DismissedWindow> TakeDismissed();

// An application-wide filter sees an event posted by another thread before
// its receiver does: it takes the event over first, as the receiver will (Qt
// hands it over under a lock the thread sanitizer cannot see).
void TakeOverPostedEvent(QEvent* event);

// A dialog's control by its template identifier (the buddy edit and its
// up-down share one spin box), or null.
[[nodiscard]] QWidget* ControlOf(const CTemplateDialog& dialog, int id);

} // namespace ui_test
