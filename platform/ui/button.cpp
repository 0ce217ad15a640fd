/*
 * Reads and sets the checked state of a Qt button; without one, reads give BST_UNCHECKED and
 * writes do nothing.
 */
#include "platform/ui/button.h"

#include "platform/ui/ui_types.h"

#include <QAbstractButton>

int CButton::GetCheck() const {
  auto* button = qobject_cast<QAbstractButton*>(Widget());
  return button && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int check) {
  if (auto* button = qobject_cast<QAbstractButton*>(Widget())) {
    button->setChecked(check == BST_CHECKED);
  }
}
