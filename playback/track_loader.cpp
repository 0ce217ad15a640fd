// Loading the selected track: its intro and loop into the dialog's buffers,
// prepared on the device at the chosen speed.

#include "app/player_dlg.h"

LRESULT CPlayerDlg::OnPrepareTrack(WPARAM, LPARAM) { return 0; }

void CPlayerDlg::LoadSelectedTrack() {}
