// Loading the selected track: its intro and loop into the dialog's buffers,
// prepared on the device at the chosen speed.

#include "app/player_dlg.h"

#include "platform/error.h"

#include <cstdint>

LRESULT CPlayerDlg::OnPrepareTrack(WPARAM, LPARAM) {
  if (m_preparesPending > 0)
    --m_preparesPending;
  // A later request reads the lists again when its turn comes; only the
  // last one loads and starts, so the piece is never started twice.
  if (m_preparesPending > 0)
    return 0;
  try {
    LoadSelectedTrack();
  } catch (const CError& e) {
    MessageBox(e.what());
    return -1;
  }
  PostMessage(WM_START_TRACK, 0, 0);
  return 0;
}

void CPlayerDlg::LoadSelectedTrack() {
  const int album = m_albumList.GetCurSel();
  const int track = m_trackList.GetCurSel();
  const int speed = m_speedSpin.GetPos();
  if (album == CB_ERR || track == CB_ERR)
    return;

  if (m_player.GetBufferCount() >= 1 && album == m_curAlbum && track == m_curTrack && speed == m_player.GetSpeed()) {
    OnStop();
    return;
  }

  // The old buffers are returned while m_stopping is set, and the device is
  // closed before the byte buffers they point into are touched.
  m_stopping = true;
  m_paused = false;
  m_player.Close();
  m_curTrack = track;
  m_curAlbum = album;
  m_player.SetSpeed(speed);

  const Album& chosen = m_catalogue.GetAlbum(static_cast<std::uint32_t>(album));
  m_player.Open(chosen.format, this);
  const Track& piece = m_catalogue.GetTrack(static_cast<std::uint32_t>(album), static_cast<std::uint32_t>(track));
  ReadTrackSegments(piece, chosen.format.wBitsPerSample, m_buffers);

  // Buffer 0 is the intro, buffer 1 the loop, also when the intro is not
  // played.
  m_player.Prepare(m_introBuf.data(), static_cast<std::uint32_t>(m_introBuf.size()));
  m_player.Prepare(m_loopBuf.data(), static_cast<std::uint32_t>(m_loopBuf.size()));
}
