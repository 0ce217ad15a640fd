#pragma once

#include "platform/ui/wnd.h"

// A push button, a check box or a radio button (also those drawn as push
// buttons).
class CButton final : public CWnd {
public:
  // BST_CHECKED or BST_UNCHECKED.
  [[nodiscard]] int GetCheck() const;
  void SetCheck(int check);
};
