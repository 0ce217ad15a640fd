// The Save button: the export dialog, then the loaded piece written as the
// command line's export writes it.

#include "app/player_dlg.h"

#include "app/save_box.h"
#include "export/piece_export.h"
#include "platform/error.h"
#include "platform/ui/message_box.h"
#include "platform/ui/string_format.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

namespace {

// The working directory, however long; empty when it cannot be read.
std::string WorkingDirectory() {
  std::error_code error;
  const std::filesystem::path dir = std::filesystem::current_path(error);
  return error ? std::string() : dir.string();
}

// How long a write may take before a box says that it goes on.
constexpr int kProgressAfterMs = 400;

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
  if (const std::optional<Failure> failed = ExportTrack(m_saveDir + chosen.fileName, m_saveMode, chosen.loopCount,
                                                        chosen.fadeSeconds))
    ShowFailure(this, *failed);
}

// The loaded piece (the one the lists show when none is), as the command
// line writes it for the same choices: a file's ending follows the last
// loop when the player plays endings. The piece playing may have moved on
// while the dialog was open: it is the piece of now. A file's piece is
// decoded again while the window goes on; a box shows when that takes long.
std::optional<Failure> CPlayerDlg::ExportTrack(const std::string& path, int mode, std::uint32_t loopCount,
                                               std::uint32_t fadeSeconds) {
  const Catalogue& catalogue = m_service.GetCatalogue();
  const NowPlaying now = m_service.Now();
  const Position piece = now.loaded ? now.piece : Position{m_albumList->currentIndex(), m_trackList->currentIndex()};
  if (piece.album < 0 || static_cast<std::uint32_t>(piece.album) >= catalogue.AlbumCount() || piece.track < 0 ||
      static_cast<std::uint32_t>(piece.track) >= catalogue.TrackCount(static_cast<std::uint32_t>(piece.album)))
    return std::nullopt;
  PieceExportChoice choice;
  choice.split = mode == IDC_SPLIT;
  choice.loops = loopCount;
  choice.fade = fadeSeconds;
  choice.ending = m_service.PlaysEnding();

  // The album is the writer's own copy: albums added meanwhile move the
  // catalogue's.
  const Album album = catalogue.GetAlbum(static_cast<std::uint32_t>(piece.album));
  const auto track = static_cast<std::uint32_t>(piece.track);
  const std::string dir = m_service.Directory();
  std::optional<Failure> failed;
  QEventLoop waiting;
  std::thread writer([&] {
    try {
      WritePiece(album, track, path, choice, dir);
    } catch (const CError& e) {
      failed = e.failure();
    }
    // By name: the call is then made inside Qt, whose posted-event list the
    // thread sanitizer cannot see into (a slot object of ours would be freed
    // on this thread after the window read it).
    QMetaObject::invokeMethod(&waiting, "quit", Qt::QueuedConnection);
  });
  auto* save = control<QAbstractButton>(IDC_SAVE);
  save->setEnabled(false);
  QProgressDialog progress(this);
  progress.setRange(0, 0);
  progress.setCancelButton(nullptr);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  progress.reset();
  QTimer::singleShot(kProgressAfterMs, &progress, [&progress] { progress.show(); });
  waiting.exec();
  writer.join();
  save->setEnabled(true);
  return failed;
}
