// The Save button: the export dialog, then the loaded piece as WAV files.

#include "app/player_dlg.h"

#include "export/export_track.h"
#include "app/save_box.h"
#include "platform/error.h"
#include "platform/ui/string_format.h"

#include <filesystem>
#include <system_error>

namespace {

// The working directory, however long; empty when it cannot be read.
CString WorkingDirectory() {
  std::error_code error;
  const std::filesystem::path dir = std::filesystem::current_path(error);
  return error ? CString() : dir.string();
}

} // namespace

void CPlayerDlg::OnSave() {
  const int album = m_albumList.GetCurSel();
  const int track = m_trackList.GetCurSel();
  if (album == CB_ERR || track == CB_ERR)
    return;
  CSaveBox box;
  // The first Save proposes the working directory; every later one the
  // directory last confirmed.
  if (m_saveDir.empty())
    m_saveDir = WorkingDirectory();
  const CString name = Format("%02d%02d", album + 1, track + 1);
  box.m_dir = m_saveDir;
  box.m_fileName = name;
  const UINT repeat = GetDlgItemInt(IDC_REPEAT);
  box.m_loopCount = repeat == 0 ? 1 : repeat;
  box.m_fadeSeconds = 3;
  box.m_mode = m_saveMode;
  if (box.DoModal() != IDOK)
    return;
  m_saveDir = box.m_dir;
  m_saveMode = box.m_mode;
  if (box.m_fileName.empty())
    box.m_fileName = name;
  try {
    ExportTrack(m_saveDir + box.m_fileName, m_saveMode, box.m_loopCount, box.m_fadeSeconds);
  } catch (const CError& e) {
    MessageBox(e.what());
  }
}

void CPlayerDlg::ExportTrack(const CString& path, int mode, UINT loopCount, UINT fadeSeconds) {
  // The piece playing may have moved on while the dialog was open: the
  // bytes and the format are those of now.
  const int album = m_albumList.GetCurSel();
  if (album == CB_ERR || static_cast<UINT>(album) >= m_catalogue.AlbumCount())
    return;
  const ExportPiece piece{m_catalogue.GetAlbum(static_cast<UINT>(album)).format, m_core.Segment(kIntro),
                          m_core.Segment(kLoop)};
  ::ExportTrack(path, mode == IDC_SPLIT, loopCount, fadeSeconds, piece);
}
