#pragma once

#include "platform/ui/win_app.h"

// The application: runs the player dialog modally; the program ends with it.
class CPlayerApp final : public CWinApp {
public:
  // Always false: the program has no message loop besides the dialog's.
  bool InitInstance() override;
};

extern CPlayerApp theApp;
