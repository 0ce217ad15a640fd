#include "app/player_app.h"

#include "app/player_dlg.h"

CPlayerApp theApp;

bool CPlayerApp::InitInstance() {
  CWinApp::InitInstance();
  CPlayerDlg dialog;
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  return false;
}
