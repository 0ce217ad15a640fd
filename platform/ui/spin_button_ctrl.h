#pragma once

#include "platform/ui/wnd.h"

// One acceleration step of an up-down control: after nSec seconds of
// holding an arrow, each step moves the position by nInc.
struct UDACCEL {
  unsigned nSec;
  unsigned nInc;
};

// An up-down control with its buddy edit box: the buddy shows the position
// as a decimal number; arrows, arrow keys and the wheel move it within the
// range.
class CSpinButtonCtrl final : public CWnd {
public:
  void SetRange(short lower, short upper);
  void GetRange(int& lower, int& upper) const;
  // The increment of the first entry (nSec 0) is the step of every move.
  void SetAccel(int count, const UDACCEL* accel);
  // Returns the previous position.
  int SetPos(int position);
  [[nodiscard]] int GetPos() const;
};
