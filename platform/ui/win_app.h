#pragma once

#include "platform/ui/ui_types.h"

#include <string>

class CDialog;

// The application object: exactly one exists, constructed before start-up.
// AfxWinMain creates the GUI application and runs its InitInstance; when
// that returns false the program ends without a message loop of its own.
class CWinApp {
public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;
  CWinApp(CWinApp&&) = delete;
  CWinApp& operator=(CWinApp&&) = delete;

  virtual bool InitInstance();
  virtual int ExitInstance();

  // Owner of the dialogs and boxes that are given no parent.
  CDialog* m_pMainWnd = nullptr;
};

CWinApp* AfxGetApp();

// The program's entry, given the one application object: returns the exit
// code.
int AfxWinMain(CWinApp& app, int argc, char** argv);

// The program file's name without its extension: the caption of every
// message box that is given none.
std::string AfxGetAppName();

// A box owned by the active dialog (see CDialog::MessageBox).
int AfxMessageBox(const std::string& text, UINT type = MB_OK);
