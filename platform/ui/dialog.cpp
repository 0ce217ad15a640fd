/*
 * Runs modal dialogs on Qt widgets behind a message-style interface. DoModal builds the window
 * from its template, lets OnInitDialog load the controls, runs the loop and destroys the window;
 * EndDialog sets the result and marks the window done. Posted messages travel as Qt events to the
 * receiver and then join directly sent ones in SendMessage, where Dispatch calls OnWndMsg and
 * reports exceptions that escape the handlers. The state of a run lives in Impl; a null window
 * there means that no window exists, which the control functions check before touching a widget.
 */
#include "platform/ui/dialog.h"

#include "platform/error.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/icon.h"
#include "platform/ui/menu.h"
#include "platform/ui/modal_loop.h"
#include "platform/ui/qt_string.h"
#include "platform/ui/resources.h"
#include "platform/ui/string_format.h"
#include "platform/ui/wnd.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace {

// Qt hands a posted event to the GUI thread under a lock of its own that the
// thread sanitizer cannot see inside the library: the event's hand-over is
// told to it, else every message posted by the device thread is a race.
void HandOverEvent([[maybe_unused]] QEvent* event) {
#if defined(__SANITIZE_THREAD__)
  // Release here and acquire in TakeOverEvent pair up through the event's address, so both must
  // get the same pointer.
  __tsan_release(event);
#endif
}
void TakeOverEvent([[maybe_unused]] QEvent* event) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(event);
#endif
}

QEvent::Type PostedMessageType() {
  // Registered once, on first use: a second registration would give another number, and the
  // receiver would no longer recognise what PostMessage sent.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class PostedMessageEvent final : public QEvent {
public:
  // The values may be read long after PostMessage has returned, so whatever lParam may point to
  // must live until then.
  PostedMessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
      : QEvent(PostedMessageType()), m_message(message), m_wParam(wParam), m_lParam(lParam) {}

  UINT m_message;
  WPARAM m_wParam;
  LPARAM m_lParam;
};


// Reads a number as the dialog manager does: blanks, an optional minus
// (signed only) and decimal digits, nothing else; 0 and not translated
// otherwise, or when it does not fit.
UINT ParseDlgInt(const QString& text, bool isSigned, bool& ok) {
  ok = false;
  const QString trimmed = text.trimmed();
  qsizetype pos = 0;
  const bool negative = isSigned && trimmed.startsWith(u'-');
  if (negative) {
    ++pos;
  }
  if (pos >= trimmed.size()) {
    return 0;
  }
  std::uint64_t value = 0;
  for (; pos < trimmed.size(); ++pos) {
    const QChar c = trimmed.at(pos);
    if (c < u'0' || c > u'9') {
      return 0;
    }
    value = value * 10 + static_cast<std::uint64_t>(c.unicode() - u'0');
    // Checked after each digit, so value is at most 4294967295 before the next one and the 64-bit
    // product cannot overflow, however long the text is.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
      return 0;
    }
  }
  // The negative side reaches one further: in a signed read "-2147483648" is taken and
  // "2147483648" is not.
  const std::uint64_t limit = isSigned ? (negative ? 0x80000000ull : 0x7FFFFFFFull) : 0xFFFFFFFFull;
  if (value > limit) {
    return 0;
  }
  ok = true;
  // Negating in unsigned arithmetic gives the two's complement bits: "-5" becomes 4294967291,
  // which cast to int is -5 again.
  return negative ? static_cast<UINT>(0u - static_cast<UINT>(value)) : static_cast<UINT>(value);
}

} // namespace

// Receives the dialog's posted messages on the GUI thread.
class PostedMessageReceiver final : public QObject {
public:
  explicit PostedMessageReceiver(CDialog& dialog) : m_dialog(dialog) {}

  bool event(QEvent* event) override;

private:
  CDialog& m_dialog;
};

// Lives as long as the dialog, not the window, so the receiver exists before and after a run too;
// messages that arrive without a window are dropped in DeliverPosted.
struct CDialog::Impl {
  explicit Impl(CDialog& dialog) : receiver(dialog) {}

  PostedMessageReceiver receiver;
  CDialogWindow* window = nullptr;
  INT_PTR result = -1;
  bool ended = false;
  std::vector<CWnd*> attached;
  CMenu systemMenu;
};

CDialogWindow* CDialogAccess::Window(CDialog& dialog) { return dialog.m_impl->window; }

void CDialogAccess::Deliver(CDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialog.DeliverPosted(message, wParam, lParam);
}

bool PostedMessageReceiver::event(QEvent* event) {
  // Has to come before the first look into the event, which another thread may have filled.
  TakeOverEvent(event);
  if (event->type() != PostedMessageType()) {
    return QObject::event(event);
  }
  const auto* posted = static_cast<PostedMessageEvent*>(event);
  CDialogAccess::Deliver(m_dialog, posted->m_message, posted->m_wParam, posted->m_lParam);
  return true;
}

CDialog::CDialog(UINT templateId, CDialog* parent)
    : m_templateId(templateId), m_parent(parent), m_impl(std::make_unique<Impl>(*this)) {}

CDialog::~CDialog() { DestroyWindow(); }

INT_PTR CDialog::DoModal() {
  const DialogTemplate* dialogTemplate = FindDialogTemplate(m_templateId);
  // An unknown template, or a second DoModal during a run, gives -1 and leaves a running window
  // alone.
  if (!dialogTemplate || m_impl->window) {
    return -1;
  }
  QWidget* owner = m_parent && m_parent->m_impl->window ? m_parent->m_impl->window : DefaultOwnerWindow();
  m_impl->window = new CDialogWindow(*this, *dialogTemplate, owner);
  m_impl->result = -1;
  m_impl->ended = false;
  m_impl->systemMenu = CMenu();
  PushRunningDialog(this);

  bool focusFirst = true;
  try {
    focusFirst = OnInitDialog();
  } catch (const std::exception& e) {
    // A failure the dialog did not handle itself: reported, the dialog runs.
    ShowMessageBox(m_impl->window, dynamic_cast<const CError*>(&e) ? e.what() : "Internal application error.", nullptr,
                   MB_ICONEXCLAMATION);
  }
  // OnInitDialog may already have called EndDialog; then the loop is not entered and that result
  // is returned.
  if (!m_impl->ended) {
    if (focusFirst) {
      if (QWidget* first = m_impl->window->FirstTabStop()) {
        first->setFocus(Qt::TabFocusReason);
      }
    }
    const int result = RunModalLoop(*m_impl->window, this);
    // A result set by EndDialog wins; the loop's own value counts only when the loop ended without
    // it.
    if (!m_impl->ended) {
      m_impl->result = result;
    }
  }
  PopRunningDialog(this);
  DestroyWindow();
  return m_impl->result;
}

void CDialog::EndDialog(int result) {
  if (!m_impl->window) {
    return;
  }
  // Only marks the end. DoModal deletes the window afterwards, so a handler can still read its
  // controls after this call.
  m_impl->result = result;
  m_impl->ended = true;
  m_impl->window->done(result);
}

void CDialog::DestroyWindow() {
  // Wrappers are detached while their widgets still exist, and the list is emptied so that a later
  // run starts without them. A second call finds an empty list and a null window and does nothing.
  for (CWnd* control : m_impl->attached) {
    control->Detach();
  }
  m_impl->attached.clear();
  delete m_impl->window;
  m_impl->window = nullptr;
}

void CDialog::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  auto* event = new PostedMessageEvent(message, wParam, lParam);
  // Comes before postEvent, because from then on Qt owns the event and may already have delivered
  // and deleted it.
  HandOverEvent(event);
  QCoreApplication::postEvent(&m_impl->receiver, event);
}

void CDialog::DeliverPosted(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_impl->window) {
    return; // the window is gone, and its messages with it
  }
  ObservePosted(*this, message, wParam, lParam);
  SendMessage(message, wParam, lParam);
}

LRESULT CDialog::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  Dispatch(message, wParam, lParam, result);
  return result;
}

void CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // Handlers report their own failures; what escapes them is reported here
  // and ends only the handling of this message.
  try {
    OnWndMsg(message, wParam, lParam, result);
  } catch (const CError& e) {
    MessageBox(e.what(), nullptr, MB_ICONEXCLAMATION);
  } catch (const std::exception&) {
    MessageBox("Internal application error.", nullptr, MB_ICONEXCLAMATION);
  }
}

bool CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  if (message == WM_SYSCOMMAND) {
    OnSysCommand(static_cast<UINT>(wParam), lParam);
    return true;
  }
  if (message != WM_COMMAND) {
    return false;
  }
  switch (static_cast<int>(LOWORD(wParam))) {
  case IDOK:
    OnOK();
    return true;
  case IDCANCEL:
    OnCancel();
    return true;
  default:
    return false;
  }
}

void CDialog::OnSysCommand(UINT id, LPARAM) {
  // Masks off the low four bits: 0xF063 and 0xF060 are the same command.
  switch (id & 0xFFF0) {
  case SC_CLOSE:
    // Sent as a command so that closing the window ends in OnCancel, just as the Cancel button
    // does.
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    break;
  case SC_MINIMIZE:
    if (m_impl->window) {
      m_impl->window->showMinimized();
    }
    break;
  default:
    break;
  }
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  // Asks DoModal to focus the first tab stop; an override that has set the focus itself returns
  // false.
  return true;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
  // A failed save leaves the dialog open, so that the user can correct the entry.
  if (!UpdateData(true)) {
    return;
  }
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CDialog::UpdateData(bool saveAndValidate) {
  CDataExchange exchange(this, saveAndValidate);
  try {
    DoDataExchange(&exchange);
    return true;
  } catch (const CUserException&) {
    return false; // already reported by the failed step
  } catch (const std::invalid_argument&) {
    // Handled ahead of std::exception, its base class, whose handler would otherwise show the
    // internal error text.
    MessageBox(std::strerror(EINVAL), nullptr, MB_ICONEXCLAMATION);
  } catch (const std::exception&) {
    MessageBox("Internal application error.", nullptr, MB_ICONEXCLAMATION);
  }
  return false;
}

void CDialog::AttachControl(int id, CWnd& control) {
  if (!m_impl->window) {
    return;
  }
  QWidget* widget = m_impl->window->Control(id);
  if (!widget) {
    return;
  }
  control.Attach(widget, id);
  // Only the pointer is kept: the wrapper must stay alive until DestroyWindow has detached it.
  m_impl->attached.push_back(&control);
}

int CDialog::MessageBox(const CString& text, const char* caption, UINT type) {
  return ShowMessageBox(m_impl->window ? m_impl->window : DefaultOwnerWindow(), text, caption, type);
}

UINT CDialog::GetDlgItemInt(int id, bool* translated, bool isSigned) const {
  bool ok = false;
  const UINT value = ParseDlgInt(ToQString(GetDlgItemText(id)), isSigned, ok);
  // The flag is the only way to tell an entered 0 from a text that is not a number.
  if (translated) {
    *translated = ok;
  }
  return value;
}

void CDialog::SetDlgItemInt(int id, UINT value, bool isSigned) {
  // The same bits read either way: 4294967295 shows as -1 when signed.
  SetDlgItemText(id, isSigned ? Format("%d", static_cast<int>(value)) : Format("%u", value));
}

CString CDialog::GetDlgItemText(int id) const {
  QWidget* widget = m_impl->window ? m_impl->window->Control(id) : nullptr;
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    return edit->text().toStdString();
  }
  if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
    return spin->text().toStdString();
  }
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    return combo->currentText().toStdString();
  }
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    return label->text().toStdString();
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    return button->text().toStdString();
  }
  return {};
}

void CDialog::SetDlgItemText(int id, const CString& text) {
  QWidget* widget = m_impl->window ? m_impl->window->Control(id) : nullptr;
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(ToQString(text));
  } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
    // Text that is not a whole number gives 0, and the box keeps the value within its own range.
    spin->setValue(ToQString(text).toInt());
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(ToQString(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(ToQString(text));
  }
}

int CDialog::GetCheckedRadioButton(int first, int last) const {
  if (!m_impl->window) {
    return 0;
  }
  // Both ends belong to the group; ids without a button are skipped, and 0 means that none is
  // checked.
  for (int id = first; id <= last; ++id) {
    auto* button = qobject_cast<QAbstractButton*>(m_impl->window->Control(id));
    if (button && button->isChecked()) {
      return id;
    }
  }
  return 0;
}

void CDialog::CheckRadioButton(int first, int last, int check) {
  if (!m_impl->window) {
    return;
  }
  for (int id = first; id <= last; ++id) {
    if (auto* button = qobject_cast<QAbstractButton*>(m_impl->window->Control(id))) {
      button->setChecked(id == check);
    }
  }
}

void CDialog::GotoDlgCtrl(int id) {
  QWidget* widget = m_impl->window ? m_impl->window->Control(id) : nullptr;
  if (!widget) {
    return;
  }
  widget->setFocus(Qt::OtherFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    // With the whole text selected, typing replaces the old entry.
    edit->selectAll();
  } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
    spin->selectAll();
  }
}

CMenu* CDialog::GetSystemMenu(bool revert) {
  if (!m_impl->window) {
    return nullptr;
  }
  if (revert) {
    // Replaced in place, so pointers handed out earlier stay valid.
    m_impl->systemMenu = CMenu();
  }
  return &m_impl->systemMenu;
}

void CDialog::SetIcon(HICON icon, bool) {
  if (m_impl->window && icon) {
    m_impl->window->setWindowIcon(icon->Get());
  }
}

// Still true after EndDialog, until DestroyWindow has run.
bool CDialog::HasWindow() const { return m_impl->window != nullptr; }
