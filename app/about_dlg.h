#pragma once

#include "platform/ui/template_dialog.h"

// The About box: the program's name, version and credits.
class CAboutDlg final : public CTemplateDialog {
  Q_OBJECT

public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};
