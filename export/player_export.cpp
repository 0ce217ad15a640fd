// The Save button: the export dialog, then the loaded piece as WAV files.

#include "app/player_dlg.h"

void CPlayerDlg::OnSave() {}

void CPlayerDlg::ExportTrack(const CString&, int, UINT, UINT) {}
