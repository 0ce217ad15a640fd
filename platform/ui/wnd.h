#pragma once

class QWidget;

// A wrapper of one control of a dialog. DDX_Control attaches it while the
// dialog's window exists; the window's end detaches it, after which its
// operations do nothing and its queries answer as for an empty control.
class CWnd {
public:
  CWnd() = default;
  virtual ~CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  CWnd(CWnd&&) = delete;
  CWnd& operator=(CWnd&&) = delete;

  [[nodiscard]] bool IsAttached() const { return m_widget != nullptr; }
  [[nodiscard]] int GetDlgCtrlID() const { return m_id; }
  void SetFocus();
  void EnableWindow(bool enable);
  [[nodiscard]] bool IsWindowEnabled() const;

protected:
  [[nodiscard]] QWidget* Widget() const { return m_widget; }

private:
  friend class CDialog;
  void Attach(QWidget* widget, int id);
  void Detach();

  QWidget* m_widget = nullptr;
  int m_id = 0;
};
