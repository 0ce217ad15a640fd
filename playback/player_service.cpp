/*
 * Puts one player core behind a single set of commands and spreads what it reports to a list of
 * observers. A command changes the core, then a fresh snapshot of what plays is compared with the
 * last one told and passed on only if it differs. The core's own callbacks arrive through the
 * privately inherited observer interface and go out by the same fan-out. Observers may call back
 * in while being told, so the list and the snapshot are kept usable under nesting. There is no
 * locking: it all relies on running on the owner's thread.
 */
#include "playback/player_service.h"

#include "catalogue/catalogue_reader.h"
#include "catalogue/path_albums.h"
#include "platform/error.h"
#include "playback/player.h"
#include "playback/player_settings.h"

#include <algorithm>
#include <utility>

namespace {

// The frames heard move on by themselves: they alone are no change to tell.
bool SameButHeard(NowPlaying a, const NowPlaying& b) {
  // `a` is a copy, so levelling its count lets the defaulted comparison cover the remaining
  // fields, including ones added later.
  a.heard = b.heard;
  return a == b;
}

} // namespace

RandomDraw CPlayerService::DefaultDraw() { return CPlayer::DefaultDraw(); }

// The core keeps references to the catalogue and to this object as its observer; it is declared
// last, so the catalogue and the observer list are already built when it is made.
CPlayerService::CPlayerService(CPlayerQueue& queue, RandomDraw draw)
    : m_core(std::make_unique<CPlayer>(m_catalogue, queue, static_cast<CPlayerObserver&>(*this), std::move(draw))) {}

// Defined here because the header only declares CPlayer, and deleting it through the unique_ptr
// needs the complete type.
CPlayerService::~CPlayerService() = default;

std::optional<Failure> CPlayerService::OpenCatalogue(const std::string& dir, bool tell) {
  // The loaded piece came from the old catalogue, so it is let go before that is replaced.
  m_core->Unload();
  m_catalogue = Catalogue();
  m_dir = dir;
  m_core->SetDirectory(dir);
  std::optional<Failure> failed;
  try {
    ReadCatalogue(m_catalogue, dir);
  } catch (const CError& e) {
    // Only a complete read is shown.
    m_catalogue = Catalogue();
    failed = e.failure();
  }
  // Old indices mean nothing in the new catalogue. They are cleared before the observers are told,
  // so one that asks for the selection while refilling its lists finds none.
  m_core->SetSelection(-1, -1);
  TellAll([](CPlayerObserver& o) { o.OnCatalogueChanged(); });
  if (failed && tell)
    OnFailure(*failed);
  TellNowPlaying();
  return failed;
}

std::vector<Failure> CPlayerService::AddAlbums(const std::vector<std::string>& paths, bool tell) {
  PathAlbums read = ReadPathAlbums(paths);
  // The core reads the catalogue by index, so albums appended while a piece
  // plays change nothing it holds.
  for (Album& album : read.albums)
    m_catalogue.AppendAlbum(std::move(album));
  // Told even when no album could be read. Appending leaves existing indices valid, so the
  // selection stays as it is.
  TellAll([](CPlayerObserver& o) { o.OnCatalogueChanged(); });
  if (tell) {
    for (const Failure& failure : read.failures)
      OnFailure(failure);
  }
  return read.failures;
}

void CPlayerService::Subscribe(CPlayerObserver& observer) {
  // A second subscription of the same observer is ignored, so it is told once per change.
  if (std::find(m_observers.begin(), m_observers.end(), &observer) == m_observers.end())
    m_observers.push_back(&observer);
}

void CPlayerService::Unsubscribe(CPlayerObserver& observer) {
  // The slot is emptied rather than erased, since a round of telling may be walking the list by
  // index and erasing would shift later observers past it.
  std::replace(m_observers.begin(), m_observers.end(), &observer, static_cast<CPlayerObserver*>(nullptr));
  if (m_telling == 0)
    std::erase(m_observers, nullptr);
}

void CPlayerService::SelectAlbum(std::int32_t album) {
  const Position now = m_core->Selection();
  // Choosing the same album again still goes through when a track is chosen, because that clears
  // the track.
  if (now.album == album && now.track == -1)
    return;
  m_core->SetSelection(album, -1);
  OnSelectionChanged(m_core->Selection(), true);
}

void CPlayerService::ChooseTrack(std::int32_t track) {
  const Position now = m_core->Selection();
  // Signs are tested before the casts, as -1 would turn into 4294967295; the album is checked
  // first so that the track count is asked only for an album that exists.
  if (now.album < 0 || static_cast<std::uint32_t>(now.album) >= m_catalogue.AlbumCount() || track < 0 ||
      static_cast<std::uint32_t>(track) >= m_catalogue.TrackCount(static_cast<std::uint32_t>(now.album)))
    return;
  m_core->SetSelection(now.album, track);
  OnSelectionChanged(m_core->Selection(), false);
  m_core->ChooseTrack();
  TellNowPlaying();
}

void CPlayerService::ChoosePiece(std::int32_t album, std::int32_t track) {
  if (album < 0 || static_cast<std::uint32_t>(album) >= m_catalogue.AlbumCount())
    return;
  // Within the same album the lists need no refilling, so only the track is told. A track out of
  // range leaves the new album selected and starts nothing.
  if (m_core->Selection().album != album) {
    m_core->SetSelection(album, -1);
    OnSelectionChanged(m_core->Selection(), true);
  }
  ChooseTrack(track);
}

void CPlayerService::SetMode(PlayMode mode) {
  if (mode == m_core->Mode())
    return;
  m_core->SetMode(mode);
  TellSettings();
  TellNowPlaying();
}

// No snapshot is told here or in SetSpeed, as NowPlaying carries neither value; SetRepeat does
// tell one, because `passes` is derived from the count.
void CPlayerService::SetAllAlbums(bool on) {
  if (on == m_core->AllAlbums())
    return;
  m_core->SetAllAlbums(on);
  TellSettings();
}

void CPlayerService::SetRepeat(std::uint32_t count) {
  if (count == m_core->Repeat())
    return;
  m_core->SetRepeat(count);
  TellSettings();
  TellNowPlaying();
}

void CPlayerService::SetSpeed(std::int32_t percent) {
  if (percent == m_core->Speed())
    return;
  m_core->SetSpeed(percent);
  TellSettings();
}

void CPlayerService::SetPassNotices(bool on) { m_core->SetPassNotices(on); }
void CPlayerService::SetPlayEnding(bool on) { m_core->SetPlayEnding(on); }
bool CPlayerService::PlaysEnding() const { return m_core->PlaysEnding(); }
void CPlayerService::SetAudioOpener(AudioOpener open) { m_core->SetAudioOpener(std::move(open)); }
void CPlayerService::SetDecodedLimit(std::uint64_t bytes) { m_core->SetDecodedLimit(bytes); }

void CPlayerService::Play() {
  m_core->Play();
  TellNowPlaying();
}

// A piece on its way (loading, or restarting) is playing as the user sees
// it, and is held as soon as it starts.
void CPlayerService::Pause() {
  const PlayerState state = m_core->State();
  const bool plays = state == PlayerState::Intro || state == PlayerState::Loop ||
                     (state == PlayerState::Loading && m_core->IsLoaded());
  if (plays && !m_core->IsPaused())
    m_core->Hold(true);
  TellNowPlaying();
}

void CPlayerService::Resume() {
  // Asks for the state, not the pause toggle, which may be on with nothing to hold.
  if (m_core->State() == PlayerState::Paused)
    m_core->Hold(false);
  TellNowPlaying();
}

void CPlayerService::TogglePause() {
  m_core->Pause();
  TellNowPlaying();
}

void CPlayerService::Stop() {
  m_core->Stop();
  TellNowPlaying();
}

void CPlayerService::Previous() {
  m_core->Previous();
  TellNowPlaying();
}

void CPlayerService::Next() {
  m_core->Next();
  TellNowPlaying();
}

void CPlayerService::Handle(const PlayerMessage& message) {
  m_core->Handle(message);
  TellNowPlaying();
}

PlayerState CPlayerService::State() const { return m_core->State(); }
Position CPlayerService::Selection() const { return m_core->Selection(); }
PlayerSettings CPlayerService::Settings() const { return m_core->Settings(); }

bool CPlayerService::Loaded() const { return m_core->IsLoaded(); }

bool CPlayerService::CanStep() const {
  const Position at = m_core->Selection();
  return m_core->IsLoaded() && at.album != -1 && at.track != -1;
}

NowPlaying CPlayerService::Now() const {
  const CPlayer& core = *m_core;
  NowPlaying now;
  now.state = core.State();
  now.loaded = core.IsLoaded();
  now.piece = {core.CurrentAlbum(), core.CurrentTrack()};
  now.layout = core.Layout();
  now.mode = core.PlayingMode();
  now.pass = core.LoopPass();
  // Goes by the mode the piece plays in, not the one chosen: after a switch away from loop mode,
  // `passes` stays empty until the core's playing mode changes too.
  if (now.mode != PlayMode::Loop)
    now.passes = PassesOf(core.Repeat());
  now.held = core.IsPaused();
  now.pending = core.HasPending();
  now.settled = core.IsSettled();
  now.output = core.Output().OutputName();
  now.outputWaiting = core.OutputWaiting();
  now.heard = core.Output().HeardFrames();
  return now;
}

void CPlayerService::TellNowPlaying() {
  const NowPlaying now = Now();
  if (SameButHeard(now, m_told))
    return;
  // Stored before telling: a command given from inside the callback comes back here and is
  // compared with the snapshot being told, so an unchanged state ends the recursion.
  m_told = now;
  TellAll([&now](CPlayerObserver& o) { o.OnNowPlayingChanged(now); });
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
  // Taken once, so the whole round hears the same values even if an observer changes a setting
  // meanwhile.
  const PlayerSettings settings = m_core->Settings();
  TellAll([&](CPlayerObserver& o) { o.OnSettingsChanged(settings); });
}

// By index, and over the observers there were when it began: one may
// subscribe or unsubscribe while being told. Gaps left by unsubscribing are
// closed once nobody is being told.
template <class Tell>
void CPlayerService::TellAll(const Tell& tell) {
  // A depth, not a flag: a command given by an observer starts a round inside this one (1 to 2,
  // back to 1), and the inner round must not close gaps the outer one still steps over.
  ++m_telling;
  const std::size_t count = m_observers.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Read anew at each step: with three observers, if the first unsubscribes the second, slot 1
    // is null and skipped, and the third is still found at index 2.
    if (CPlayerObserver* observer = m_observers[i])
      tell(*observer);
  }
  if (--m_telling == 0)
    std::erase(m_observers, nullptr);
}
