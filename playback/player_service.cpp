#include "playback/player_service.h"

#include "catalogue/catalogue_reader.h"
#include "catalogue/path_albums.h"
#include "platform/error.h"

#include <algorithm>
#include <utility>

CPlayerService::CPlayerService(CPlayerQueue& queue, RandomDraw draw)
    : m_core(m_catalogue, queue, *this, std::move(draw)) {}

CPlayerService::~CPlayerService() = default;

std::optional<Failure> CPlayerService::OpenCatalogue(const std::string& dir, bool tell) {
  m_core.Unload();
  m_catalogue = Catalogue();
  m_dir = dir;
  m_core.SetDirectory(dir);
  std::optional<Failure> failed;
  try {
    ReadCatalogue(m_catalogue, dir);
  } catch (const CError& e) {
    // Only a complete read is shown.
    m_catalogue = Catalogue();
    failed = e.failure();
  }
  m_core.SetSelection(-1, -1);
  TellAll([](CPlayerObserver& o) { o.OnCatalogueChanged(); });
  if (failed && tell)
    OnFailure(*failed);
  return failed;
}

std::vector<Failure> CPlayerService::AddAlbums(const std::vector<std::string>& paths, bool tell) {
  PathAlbums read = ReadPathAlbums(paths);
  // The core reads the catalogue by index, so albums appended while a piece
  // plays change nothing it holds.
  for (Album& album : read.albums)
    m_catalogue.AppendAlbum(std::move(album));
  TellAll([](CPlayerObserver& o) { o.OnCatalogueChanged(); });
  if (tell) {
    for (const Failure& failure : read.failures)
      OnFailure(failure);
  }
  return read.failures;
}

void CPlayerService::Subscribe(CPlayerObserver& observer) {
  if (std::find(m_observers.begin(), m_observers.end(), &observer) == m_observers.end())
    m_observers.push_back(&observer);
}

void CPlayerService::Unsubscribe(CPlayerObserver& observer) {
  std::replace(m_observers.begin(), m_observers.end(), &observer, static_cast<CPlayerObserver*>(nullptr));
  if (m_telling == 0)
    std::erase(m_observers, nullptr);
}

void CPlayerService::SelectAlbum(std::int32_t album) {
  const Position now = m_core.Selection();
  if (now.album == album && now.track == -1)
    return;
  m_core.SetSelection(album, -1);
  OnSelectionChanged(m_core.Selection(), true);
}

void CPlayerService::ChooseTrack(std::int32_t track) {
  const Position now = m_core.Selection();
  if (now.album < 0 || static_cast<std::uint32_t>(now.album) >= m_catalogue.AlbumCount() || track < 0 ||
      static_cast<std::uint32_t>(track) >= m_catalogue.TrackCount(static_cast<std::uint32_t>(now.album)))
    return;
  m_core.SetSelection(now.album, track);
  OnSelectionChanged(m_core.Selection(), false);
  m_core.ChooseTrack();
}

void CPlayerService::ChoosePiece(std::int32_t album, std::int32_t track) {
  if (album < 0 || static_cast<std::uint32_t>(album) >= m_catalogue.AlbumCount())
    return;
  if (m_core.Selection().album != album) {
    m_core.SetSelection(album, -1);
    OnSelectionChanged(m_core.Selection(), true);
  }
  ChooseTrack(track);
}

void CPlayerService::SetMode(PlayMode mode) {
  if (mode == m_core.Mode())
    return;
  m_core.SetMode(mode);
  TellSettings();
}

void CPlayerService::SetAllAlbums(bool on) {
  if (on == m_core.AllAlbums())
    return;
  m_core.SetAllAlbums(on);
  TellSettings();
}

void CPlayerService::SetRepeat(std::uint32_t count) {
  if (count == m_core.Repeat())
    return;
  m_core.SetRepeat(count);
  TellSettings();
}

void CPlayerService::SetSpeed(std::int32_t percent) {
  if (percent == m_core.Speed())
    return;
  m_core.SetSpeed(percent);
  TellSettings();
}

void CPlayerService::Play() { m_core.Play(); }
void CPlayerService::Pause() { m_core.Pause(); }
void CPlayerService::Stop() { m_core.Stop(); }
void CPlayerService::Previous() { m_core.Previous(); }
void CPlayerService::Next() { m_core.Next(); }

bool CPlayerService::CanStep() const {
  const Position at = m_core.Selection();
  return m_core.IsLoaded() && at.album != -1 && at.track != -1;
}

void CPlayerService::OnStateChanged(PlayerState state) {
  TellAll([state](CPlayerObserver& o) { o.OnStateChanged(state); });
}

void CPlayerService::OnSelectionChanged(Position selection, bool albumChosen) {
  TellAll([&](CPlayerObserver& o) { o.OnSelectionChanged(selection, albumChosen); });
}

void CPlayerService::OnLoopPass(std::uint32_t pass) {
  TellAll([pass](CPlayerObserver& o) { o.OnLoopPass(pass); });
}

void CPlayerService::OnOutputWaiting(bool waiting) {
  TellAll([waiting](CPlayerObserver& o) { o.OnOutputWaiting(waiting); });
}

void CPlayerService::OnFailure(const Failure& failure) {
  TellAll([&](CPlayerObserver& o) { o.OnFailure(failure); });
}

void CPlayerService::TellSettings() {
  const PlayerSettings settings = m_core.Settings();
  TellAll([&](CPlayerObserver& o) { o.OnSettingsChanged(settings); });
}

// By index, and over the observers there were when it began: one may
// subscribe or unsubscribe while being told. Gaps left by unsubscribing are
// closed once nobody is being told.
template <class Tell>
void CPlayerService::TellAll(const Tell& tell) {
  ++m_telling;
  const std::size_t count = m_observers.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (CPlayerObserver* observer = m_observers[i])
      tell(*observer);
  }
  if (--m_telling == 0)
    std::erase(m_observers, nullptr);
}
