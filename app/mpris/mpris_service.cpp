#include "app/mpris/mpris_service.h"

#include "app/mpris/mpris_player_adaptor.h"
#include "app/mpris/mpris_root_adaptor.h"
#include "app/mpris/mpris_values.h"
#include "platform/text/display_text.h"
#include "playback/player_settings.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>

#include <unistd.h>

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kBusName = QStringLiteral("org.mpris.MediaPlayer2.veltrano");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// Where the loaded track's id lives; MPRIS keeps /org/mpris for itself.
const QString kTrackIdRoot = QStringLiteral("/org/veltrano/veltrano/album/%1/track/%2");

QString ToQString(const std::string& utf8) { return QString::fromStdString(utf8); }

} // namespace

CMprisService::CMprisService(CPlayerService& player) : m_player(player), m_bus(QDBusConnection::sessionBus()) {
  new CMprisRootAdaptor(*this);
  new CMprisPlayerAdaptor(*this);
  Register();
  m_player.Subscribe(*this);
  // What a client first sees is the player once the loop runs, after the
  // front ends' start-up: the first thing that loop handles takes the picture.
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_published = TakeSnapshot();
        m_started = true;
      },
      Qt::QueuedConnection);
}

CMprisService::~CMprisService() {
  m_player.Unsubscribe(*this);
  if (!m_busName.isEmpty()) {
    m_bus.unregisterService(m_busName);
  }
  if (m_objectRegistered) {
    m_bus.unregisterObject(kObjectPath);
  }
}

void CMprisService::Register() {
  if (!m_bus.isConnected()) {
    return; // no session bus: the player runs without it, silently
  }
  m_objectRegistered = m_bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors);
  if (!m_objectRegistered) {
    return;
  }
  // A second player takes an instance name, as MPRIS has it for more than one.
  for (const QString& name : {kBusName, kBusName + QStringLiteral(".instance%1").arg(::getpid())}) {
    if (m_bus.registerService(name)) {
      m_busName = name;
      return;
    }
  }
}

void CMprisService::OnNowPlayingChanged(const NowPlaying&) { Publish(); }
void CMprisService::OnSelectionChanged(::Position, bool) { Publish(); }
void CMprisService::OnSettingsChanged(const PlayerSettings&) { Publish(); }
void CMprisService::OnFailure(const Failure&) { Publish(); }
void CMprisService::OnCatalogueChanged() { Publish(); }

void CMprisService::Raise() { Q_EMIT RaiseRequested(); }

void CMprisService::Quit() { Q_EMIT QuitRequested(); }

// Play while playing does nothing, as MPRIS has it; only "播  放" itself
// restarts a playing piece.
void CMprisService::PlayPause() {
  if (CurrentStatus() == Status::Stopped)
    m_player.Play();
  else
    m_player.TogglePause();
  Publish();
}

void CMprisService::Play() {
  switch (CurrentStatus()) {
  case Status::Stopped: m_player.Play(); break;
  case Status::Paused: m_player.Resume(); break;
  case Status::Playing: break;
  }
  Publish();
}

void CMprisService::Pause() {
  m_player.Pause();
  Publish();
}

void CMprisService::Stop() {
  m_player.Stop();
  Publish();
}

void CMprisService::Next() {
  m_player.Next();
  Publish();
}

void CMprisService::Previous() {
  m_player.Previous();
  Publish();
}

QString CMprisService::PlaybackStatus() const {
  switch (CurrentStatus()) {
  case Status::Playing: return QStringLiteral("Playing");
  case Status::Paused: return QStringLiteral("Paused");
  case Status::Stopped: break;
  }
  return QStringLiteral("Stopped");
}

QString CMprisService::LoopStatus() const { return ToQString(std::string(NameOf(Mode()).loopStatus)); }

// The mode whose LoopStatus is "Track" is taken; "None" leaves it. Words of
// no mode ("Playlist" among them) change nothing.
void CMprisService::SetLoopStatus(const QString& status) {
  const bool looped = NameOf(Mode()).loopStatus != "None";
  for (const PlayModeName& entry : PlayModeNames()) {
    if (status.toStdString() != entry.loopStatus)
      continue;
    if (entry.loopStatus != "None")
      m_player.SetMode(entry.mode);
    else if (looped)
      m_player.SetMode(kModeLeftByMpris);
    break;
  }
  Publish();
}

bool CMprisService::Shuffle() const { return NameOf(Mode()).shuffle; }

void CMprisService::SetShuffle(bool shuffle) {
  for (const PlayModeName& entry : PlayModeNames()) {
    if (shuffle && entry.shuffle) {
      m_player.SetMode(entry.mode);
      break;
    }
  }
  if (!shuffle && Shuffle())
    m_player.SetMode(kModeLeftByMpris);
  Publish();
}

double CMprisService::Rate() const { return m_player.Settings().speed / 100.0; }

// The speed as the front ends' controls step it; the device takes the new
// speed at the next load of a piece. A rate of 0 is a pause, as MPRIS asks.
void CMprisService::SetRate(double rate) {
  if (rate == 0.0) {
    Pause();
    return;
  }
  if (const std::optional<int> speed = SpeedForRate(rate)) {
    m_player.SetSpeed(*speed);
  }
  Publish();
}

QVariantMap CMprisService::Metadata() const { return MetadataOf(TakeSnapshot()); }

// From the frames the sound output has played of the piece, not a clock, at
// the piece's own rate.
qlonglong CMprisService::Position() const {
  const NowPlaying now = m_player.Now();
  if (!now.loaded) {
    return 0;
  }
  return DurationUs(now.heard, now.layout.format.nSamplesPerSec).value_or(0);
}

bool CMprisService::CanGoNext() const { return m_player.CanStep(); }

bool CMprisService::CanPlay() const { return Loaded() && (Selected() || CurrentStatus() == Status::Paused); }

bool CMprisService::CanPause() const { return Loaded(); }

// A piece on its way (loading, or restarting) is playing as the user sees it.
CMprisService::Status CMprisService::CurrentStatus() const {
  switch (m_player.State()) {
  case PlayerState::Stopped: return Status::Stopped;
  case PlayerState::Paused: return Status::Paused;
  case PlayerState::Loading:
  case PlayerState::Intro:
  case PlayerState::Loop: break;
  }
  return Loaded() ? Status::Playing : Status::Stopped;
}

bool CMprisService::Loaded() const { return m_player.Loaded(); }

// A track is chosen in the lists: "播  放", "上" and "下" can act.
bool CMprisService::Selected() const {
  const ::Position at = m_player.Selection();
  return at.album != -1 && at.track != -1;
}

PlayMode CMprisService::Mode() const { return m_player.Settings().mode; }

CMprisService::Snapshot CMprisService::TakeSnapshot() const {
  Snapshot s;
  s.status = PlaybackStatus();
  s.loop = LoopStatus();
  s.shuffle = Shuffle();
  s.speed = m_player.Settings().speed;
  s.canStep = CanGoNext();
  s.canPlay = CanPlay();
  s.canPause = CanPause();

  const Catalogue& catalogue = m_player.GetCatalogue();
  const NowPlaying now = m_player.Now();
  const auto album = static_cast<std::uint32_t>(now.piece.album);
  const auto track = static_cast<std::uint32_t>(now.piece.track);
  if (!now.loaded || album >= catalogue.AlbumCount() || track >= catalogue.TrackCount(album)) {
    return s;
  }
  s.hasTrack = true;
  s.album = now.piece.album;
  s.track = now.piece.track;
  s.title = DisplayText(catalogue.GetTrack(album, track).name);
  s.albumName = DisplayText(catalogue.GetAlbum(album).name);
  // The length of the piece as the settings now stand, in the track's own
  // time: the speed changes how fast it passes, not how long it is. An
  // endless loop is as long as its intro and one pass.
  const PlayerSettings settings = m_player.Settings();
  const bool endless = settings.mode == PlayMode::Loop;
  const std::uint64_t frames = LengthFrames(now.layout, endless ? LOOP_ENDLESS : settings.repeat,
                                            !endless && m_player.PlaysEnding());
  s.lengthUs = DurationUs(frames, now.layout.format.nSamplesPerSec);
  return s;
}

QVariantMap CMprisService::MetadataOf(const Snapshot& snapshot) {
  QVariantMap metadata;
  if (!snapshot.hasTrack) {
    return metadata; // nothing loaded
  }
  metadata.insert(QStringLiteral("mpris:trackid"),
                  QVariant::fromValue(QDBusObjectPath(kTrackIdRoot.arg(snapshot.album).arg(snapshot.track))));
  metadata.insert(QStringLiteral("xesam:title"), ToQString(snapshot.title));
  metadata.insert(QStringLiteral("xesam:album"), ToQString(snapshot.albumName));
  if (snapshot.lengthUs) {
    metadata.insert(QStringLiteral("mpris:length"), QVariant::fromValue(static_cast<qlonglong>(*snapshot.lengthUs)));
  }
  return metadata;
}

void CMprisService::Publish() {
  if (m_busName.isEmpty() || !m_started) {
    return;
  }
  const Snapshot now = TakeSnapshot();
  if (now == m_published) {
    return;
  }
  QVariantMap changed;
  const auto note = [&](bool differs, const char* name, const QVariant& value) {
    if (differs) {
      changed.insert(QLatin1String(name), value);
    }
  };
  note(now.status != m_published.status, "PlaybackStatus", now.status);
  note(now.loop != m_published.loop, "LoopStatus", now.loop);
  note(now.shuffle != m_published.shuffle, "Shuffle", now.shuffle);
  note(now.speed != m_published.speed, "Rate", now.speed / 100.0);
  note(now.hasTrack != m_published.hasTrack || now.album != m_published.album || now.track != m_published.track ||
           now.title != m_published.title || now.albumName != m_published.albumName ||
           now.lengthUs != m_published.lengthUs,
       "Metadata", MetadataOf(now));
  note(now.canStep != m_published.canStep, "CanGoNext", now.canStep);
  note(now.canStep != m_published.canStep, "CanGoPrevious", now.canStep);
  note(now.canPlay != m_published.canPlay, "CanPlay", now.canPlay);
  note(now.canPause != m_published.canPause, "CanPause", now.canPause);
  m_published = now;

  QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  signal << kPlayerInterface << changed << QStringList();
  m_bus.send(signal);
}
