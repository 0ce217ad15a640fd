#include "app/player_app.h"

#include "app/mpris/mpris_service.h"
#include "app/player_dlg.h"
#include "res/resource_table.h"

CPlayerApp theApp;

bool CPlayerApp::InitInstance() {
  CWinApp::InitInstance();
  SetResources(ProgramResources());
  CPlayerDlg dialog;
  // Media keys and desktop controls, when there is a session bus.
  CMprisService mpris(dialog);
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  return false;
}
