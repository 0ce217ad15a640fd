#pragma once

#include "platform/ui/message_target.h"
#include "platform/types.h"
#include "platform/ui/ui_types.h"

#include <memory>
#include <string>

class CDataExchange;
class CMenu;
class CWnd;

using CString = std::string; // UTF-8

// A dialog built from a template of the program's resources and run
// modally. Its window exists from DoModal's start to its end; messages
// posted to the dialog are handled on the GUI thread, one at a time and
// first in first out, also while another modal window is open, and are
// dropped when the window does not exist.
class CDialog : public CMessageTarget {
public:
  // Without a parent, the application's main window (or else the topmost
  // running dialog) owns the window.
  explicit CDialog(UINT templateId, CDialog* parent = nullptr);
  ~CDialog() override;
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;
  CDialog(CDialog&&) = delete;
  CDialog& operator=(CDialog&&) = delete;

  // Creates the window, runs OnInitDialog, shows it (the main dialog
  // centred on the screen, others over their owner) and runs its modal
  // loop until EndDialog; returns the value given to EndDialog.
  INT_PTR DoModal();
  void EndDialog(int result);

  // Thread-safe.
  void PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // A modal box owned by the dialog with an OK button. Without a caption
  // it carries the program's name. Returns IDOK.
  int MessageBox(const CString& text, const char* caption = nullptr, UINT type = MB_OK);

  // Runs the data exchange; false when a step failed (already reported).
  bool UpdateData(bool saveAndValidate = true);

  UINT GetDlgItemInt(int id, bool* translated = nullptr, bool isSigned = true) const;
  void SetDlgItemInt(int id, UINT value, bool isSigned = true);
  [[nodiscard]] CString GetDlgItemText(int id) const;
  void SetDlgItemText(int id, const CString& text);
  // The first checked button from first to last, or 0.
  [[nodiscard]] int GetCheckedRadioButton(int first, int last) const;
  // Checks `check` and clears the other buttons from first to last.
  void CheckRadioButton(int first, int last, int check);
  // Gives the control the focus; an edit box gets its whole text selected.
  void GotoDlgCtrl(int id);
  // The dialog's window menu (see CMenu); null without a window.
  CMenu* GetSystemMenu(bool revert);
  void SetIcon(HICON icon, bool bigIcon);
  [[nodiscard]] bool HasWindow() const;
  [[nodiscard]] UINT GetTemplateId() const { return m_templateId; }

protected:
  // Runs the loading exchange; true lets the first Tab stop take the focus.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(CDataExchange* pDX);
  // Saving exchange, then end with IDOK when it succeeded.
  virtual void OnOK();
  virtual void OnCancel();
  // Default handling of window-menu commands: close ends the dialog as
  // Cancel, minimize minimizes; others do nothing.
  void OnSysCommand(UINT id, LPARAM lParam);
  // A dialog's message table: true when it handled the message. The base
  // handles IDOK, IDCANCEL and WM_SYSCOMMAND.
  virtual bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
  friend class CDialogWindow;
  friend class CDataExchange;
  friend struct CDialogAccess;
  struct Impl;

  void AttachControl(int id, CWnd& control);
  void Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  void DeliverPosted(UINT message, WPARAM wParam, LPARAM lParam);
  void DestroyWindow();

  UINT m_templateId;
  CDialog* m_parent;
  std::unique_ptr<Impl> m_impl;
};
