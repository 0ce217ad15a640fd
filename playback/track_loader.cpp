// Loading the selected track: its intro and loop into the dialog's buffers,
// prepared on the device at the chosen speed.

#include "app/player_dlg.h"

#include "platform/error.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <stdexcept>

namespace {

// Longer segments are refused by the reader; no room is made for them.
constexpr std::uint32_t kLongestSegment = 0x7FFFFFFF;

// Room for each segment before it is read, on huge pages where the system
// gives them: faulting in a fresh buffer of a long piece 4 KiB at a time
// costs more than reading it. A refusal only costs that time.
void MakeRoom(const Track& track, SegmentBuffers& buffers) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    std::vector<char>& buffer = buffers[i];
    if (track.length[i] > kLongestSegment || track.length[i] <= buffer.capacity())
      continue;
    try {
      buffer.reserve(track.length[i]);
    } catch (const std::bad_alloc&) {
      continue; // the reader reports it
    } catch (const std::length_error&) {
      continue;
    }
    const auto first = (reinterpret_cast<std::uintptr_t>(buffer.data()) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(buffer.data()) + buffer.capacity()) & ~(page - 1);
    if (end > first)
      ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
}

} // namespace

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
  MakeRoom(piece, m_buffers);
  ReadTrackSegments(piece, chosen.format.wBitsPerSample, m_buffers);

  // Buffer 0 is the intro, buffer 1 the loop, also when the intro is not
  // played.
  m_player.Prepare(m_introBuf.data(), static_cast<std::uint32_t>(m_introBuf.size()));
  m_player.Prepare(m_loopBuf.data(), static_cast<std::uint32_t>(m_loopBuf.size()));
}
