/*
 * Carries the up-down operations out on a QSpinBox, the widget this wrapper has to be attached to.
 * Each call casts the widget anew, so with none attached, or one of another class, the setters
 * change nothing and positions and ranges read as 0.
 */
#include "platform/ui/spin_button_ctrl.h"

#include <QSpinBox>

#include <algorithm>

namespace {

QSpinBox* Spin(QWidget* widget) { return qobject_cast<QSpinBox*>(widget); }

} // namespace

void CSpinButtonCtrl::SetRange(short lower, short upper) {
  if (QSpinBox* spin = Spin(Widget())) {
    // Given 100 and 0 in that order, QSpinBox would keep 100 as its one legal value; sorted, they
    // mean 0 to 100.
    spin->setRange(std::min(lower, upper), std::max(lower, upper));
  }
}

void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
  QSpinBox* spin = Spin(Widget());
  lower = spin ? spin->minimum() : 0;
  upper = spin ? spin->maximum() : 0;
}

void CSpinButtonCtrl::SetAccel(int count, const UDACCEL* accel) {
  QSpinBox* spin = Spin(Widget());
  if (!spin || count < 1 || !accel) {
    return;
  }
  spin->setSingleStep(static_cast<int>(accel[0].nInc));
}

int CSpinButtonCtrl::SetPos(int position) {
  QSpinBox* spin = Spin(Widget());
  if (!spin) {
    return 0;
  }
  const int previous = spin->value();
  // QSpinBox clamps the value to its current range, so the range has to be set first.
  spin->setValue(position);
  return previous;
}

int CSpinButtonCtrl::GetPos() const {
  QSpinBox* spin = Spin(Widget());
  return spin ? spin->value() : 0;
}
