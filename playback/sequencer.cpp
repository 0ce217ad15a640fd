// Starting, pausing, stopping and stepping playback, and the advance to the
// next piece by the play mode.

#include "app/player_dlg.h"

void CPlayerDlg::OnTrackChange() {}

void CPlayerDlg::OnPlay() {}

void CPlayerDlg::OnPause() {}

void CPlayerDlg::OnStop() {}

void CPlayerDlg::OnModeChange() {}

void CPlayerDlg::OnPrev() {}

void CPlayerDlg::OnNext() {}

LRESULT CPlayerDlg::OnStartTrack(WPARAM, LPARAM) { return 0; }

void CPlayerDlg::StartTrack() {}

LRESULT CPlayerDlg::OnWaveDone(WPARAM, LPARAM) { return 0; }

void CPlayerDlg::AdvanceTrack() {}

void CPlayerDlg::StepTrack(int) {}
