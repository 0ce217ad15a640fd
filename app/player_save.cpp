// The Save button: the export dialog, then the loaded piece as WAV files.

#include "app/player_dlg.h"

#include "app/save_box.h"
#include "export/export_track.h"
#include "platform/error.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_format.h"
#include "res/resource.h"

#include <QComboBox>

#include <filesystem>
#include <system_error>

namespace {

// The working directory, however long; empty when it cannot be read.
std::string WorkingDirectory() {
  std::error_code error;
  const std::filesystem::path dir = std::filesystem::current_path(error);
  return error ? std::string() : dir.string();
}

} // namespace

// The file is named after the piece the lists show.
void CPlayerDlg::OnSave() {
  const int album = m_albumList->currentIndex();
  const int track = m_trackList->currentIndex();
  if (album < 0 || track < 0)
    return;
  // The first Save proposes the working directory; every later one the
  // directory last confirmed.
  if (m_saveDir.empty())
    m_saveDir = WorkingDirectory();
  const std::string name = Format("%02d%02d", album + 1, track + 1);
  const std::uint32_t repeat = m_service.Settings().repeat;
  SaveChoice proposed{m_saveDir, name, repeat == 0 ? 1 : repeat, 3, m_saveMode};
  CSaveBox box(proposed, this);
  if (box.exec() != QDialog::Accepted)
    return;
  SaveChoice chosen = box.Choice();
  m_saveDir = chosen.dir;
  m_saveMode = chosen.mode;
  if (chosen.fileName.empty())
    chosen.fileName = name;
  try {
    ExportTrack(m_saveDir + chosen.fileName, m_saveMode, chosen.loopCount, chosen.fadeSeconds);
  } catch (const CError& e) {
    ShowFailure(this, e.failure());
  }
}

void CPlayerDlg::ExportTrack(const std::string& path, int mode, std::uint32_t loopCount, std::uint32_t fadeSeconds) {
  // The piece playing may have moved on while the dialog was open: the
  // bytes and the format are those of now.
  const int album = m_albumList->currentIndex();
  const Catalogue& catalogue = m_service.GetCatalogue();
  if (album < 0 || static_cast<std::uint32_t>(album) >= catalogue.AlbumCount())
    return;
  const CPlayer& core = m_service.Core();
  // A piece too long to be held plays from a window: the export decodes it
  // whole on its own, and says so when there is no room for that.
  SegmentBuffers decoded;
  const Track* const loaded = core.IsStreamed() ? &catalogue.GetTrack(static_cast<std::uint32_t>(core.CurrentAlbum()),
                                                                      static_cast<std::uint32_t>(core.CurrentTrack()))
                                                : nullptr;
  if (loaded != nullptr && loaded->source)
    DecodeAudioSegments(*loaded->source, decoded);
  const auto segment = [&](std::size_t index) {
    return loaded != nullptr ? std::span<const char>(decoded[index]) : core.Segment(index);
  };
  const ExportPiece piece{catalogue.GetAlbum(static_cast<std::uint32_t>(album)).format, segment(kIntro),
                          segment(kLoop)};
  ::ExportTrack(path, mode == IDC_SPLIT, loopCount, fadeSeconds, piece);
}
