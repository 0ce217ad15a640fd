// Starting, pausing, stopping and stepping playback, and the advance to the
// next piece by the play mode.

#include "app/player_dlg.h"

#include "platform/audio/wave_device.h"
#include "platform/error.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Counts the request, so that only the last of several pending ones starts.
void PostPrepareTrack(CDialog& dialog, int& pending) {
  ++pending;
  dialog.PostMessage(WM_PREPARE_TRACK, 0, 0);
}

// Play, Previous and Next need a loaded piece and a choice in both lists.
bool CanStep(const CWaveOut& player, const CComboBox& albums, const CComboBox& tracks) {
  return player.GetBufferCount() >= 1 && albums.GetCurSel() != CB_ERR && tracks.GetCurSel() != CB_ERR;
}

bool IsOn(const CButton& toggle) { return toggle.GetCheck() == BST_CHECKED; }

} // namespace

void CPlayerDlg::OnTrackChange() { PostPrepareTrack(*this, m_preparesPending); }

void CPlayerDlg::OnPlay() {
  if (CanStep(m_player, m_albumList, m_trackList))
    PostPrepareTrack(*this, m_preparesPending);
}

void CPlayerDlg::OnPause() {
  m_paused = !m_paused;
  m_player.Pause(m_paused);
}

void CPlayerDlg::OnStop() {
  m_stopping = true;
  m_paused = false;
  m_player.Reset();
}

void CPlayerDlg::OnModeChange() {
  if (m_playMode == IDC_LOOP)
    m_player.BreakLoop();
}

void CPlayerDlg::OnPrev() {
  if (CanStep(m_player, m_albumList, m_trackList))
    StepTrack(-1);
}

void CPlayerDlg::OnNext() {
  if (CanStep(m_player, m_albumList, m_trackList))
    StepTrack(+1);
}

LRESULT CPlayerDlg::OnStartTrack(WPARAM, LPARAM) {
  StartTrack();
  m_stopping = false;
  return 0;
}

void CPlayerDlg::StartTrack() {
  const auto album = static_cast<std::uint32_t>(m_curAlbum);
  const auto track = static_cast<std::uint32_t>(m_curTrack);
  // Only before any piece was loaded can the remembered indices name no track.
  if (album >= m_catalogue.AlbumCount() || track >= m_catalogue.TrackCount(album))
    return;
  try {
    if (m_catalogue.GetTrack(album, track).offset[kIntro] != 0)
      m_player.Play(kIntro, 0);
    const int mode = GetCheckedRadioButton(IDC_RANDOM, IDC_LOOP);
    m_playMode = mode;
    const UINT loops = mode == IDC_LOOP ? LOOP_ENDLESS : GetDlgItemInt(IDC_REPEAT, nullptr, true);
    m_player.Play(kLoop, loops);
    m_paused = false;
  } catch (const CError& e) {
    MessageBox(e.what());
  }
}

// The notice's header may be gone (returned by a close) and two empty buffers
// share a null data pointer, so it is only compared by address with the
// current device's buffers, never read.
LRESULT CPlayerDlg::OnWaveDone(WPARAM, LPARAM lParam) {
  if (m_stopping)
    return 0;
  const auto* header = reinterpret_cast<const WAVEHDR*>(lParam);
  if (header == nullptr)
    return 0;
  if (header == m_player.GetHeader(kIntro)) {
    // A mode chosen while the intro played could not reach the endless loop
    // that was still waiting behind it.
    if (m_playMode == IDC_LOOP && GetCheckedRadioButton(IDC_RANDOM, IDC_LOOP) != IDC_LOOP)
      m_player.BreakLoop();
    return 0;
  }
  if (header != m_player.GetHeader(kLoop))
    return 0;
  // An output that failed returned the loop unplayed: that is no end of the
  // piece to advance from, else every piece would fail in turn. The device
  // is closed so that the next choice opens a new one.
  if (m_player.GetDevice() != nullptr && m_player.GetDevice()->Failed()) {
    m_stopping = true;
    m_player.Close();
    MessageBox("播放[" + std::to_string(kLoop) + "]号音频失败");
    return 0;
  }
  // A piece asked for after this notice was posted takes precedence.
  if (m_preparesPending == 0)
    AdvanceTrack();
  return 0;
}

void CPlayerDlg::AdvanceTrack() {
  std::uint32_t album = static_cast<std::uint32_t>(m_curAlbum);
  std::uint32_t track = static_cast<std::uint32_t>(m_curTrack);
  const int mode = GetCheckedRadioButton(IDC_RANDOM, IDC_LOOP);
  m_playMode = mode;

  if (mode == IDC_LOOP) {
    try {
      m_player.Play(kLoop, LOOP_ENDLESS);
    } catch (const CError& e) {
      MessageBox(e.what());
    }
    return;
  }

  if (mode == IDC_RANDOM) {
    // Only albums that have a track can be drawn; with none, nothing plays on.
    if (IsOn(m_allAlbums)) {
      std::uint32_t withTracks = 0;
      for (std::uint32_t i = 0; i < m_catalogue.AlbumCount(); ++i)
        withTracks += m_catalogue.TrackCount(i) != 0 ? 1 : 0;
      if (withTracks == 0)
        return;
      std::uint32_t draw = static_cast<std::uint32_t>(std::rand()) % withTracks;
      for (album = 0; m_catalogue.TrackCount(album) == 0 || draw-- != 0; ++album) {
      }
    }
    const std::uint32_t count = m_catalogue.TrackCount(album);
    if (count == 0)
      return;
    track = static_cast<std::uint32_t>(std::rand()) % count;
  } else {
    const std::uint32_t count = m_catalogue.TrackCount(album);
    if (count == 0)
      return;
    track = (track + 1) % count;
    if (track == 0 && IsOn(m_allAlbums))
      album = (album + 1) % m_catalogue.AlbumCount();
  }

  m_albumList.SetCurSel(static_cast<int>(album));
  RefillTrackList();
  m_trackList.SetCurSel(static_cast<int>(track));
  PostPrepareTrack(*this, m_preparesPending);
}

void CPlayerDlg::StepTrack(int direction) {
  std::uint32_t album = static_cast<std::uint32_t>(m_curAlbum);
  int track = m_curTrack;
  if (direction > 0) {
    const std::uint32_t count = m_catalogue.TrackCount(album);
    if (count == 0)
      return;
    track = static_cast<int>((static_cast<std::uint32_t>(track) + 1) % count);
    if (track == 0 && IsOn(m_allAlbums))
      album = (album + 1) % m_catalogue.AlbumCount();
  } else if (track > 0) {
    --track;
  } else {
    if (IsOn(m_allAlbums))
      album = album == 0 ? m_catalogue.AlbumCount() - 1 : album - 1;
    // An album without tracks leaves the track list without a selection.
    track = static_cast<int>(m_catalogue.TrackCount(album)) - 1;
  }

  if (album != static_cast<std::uint32_t>(m_curAlbum)) {
    m_albumList.SetCurSel(static_cast<int>(album));
    RefillTrackList();
  }
  m_trackList.SetCurSel(track);
  PostPrepareTrack(*this, m_preparesPending);
}
