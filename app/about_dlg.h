#pragma once

#include "platform/ui/dialog.h"

// The About box: the program's name, version and credits.
class CAboutDlg final : public CDialog {
public:
  CAboutDlg();
};
