/*
 * Works on a borrowed widget that it never deletes. Operations test for null only, so Detach has
 * to come before the widget is destroyed.
 */
#include "platform/ui/wnd.h"

#include <QWidget>

void CWnd::SetFocus() {
  if (m_widget) {
    m_widget->setFocus(Qt::OtherFocusReason);
  }
}

void CWnd::EnableWindow(bool enable) {
  if (m_widget) {
    m_widget->setEnabled(enable);
  }
}

bool CWnd::IsWindowEnabled() const { return m_widget && m_widget->isEnabled(); }

void CWnd::Attach(QWidget* widget, int id) {
  m_widget = widget;
  m_id = id;
}

void CWnd::Detach() {
  m_widget = nullptr;
  m_id = 0;
}
