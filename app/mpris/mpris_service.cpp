#include "app/mpris/mpris_service.h"

#include "app/mpris/mpris_player_adaptor.h"
#include "app/mpris/mpris_root_adaptor.h"
#include "app/mpris/mpris_values.h"
#include "app/player_dlg.h"
#include "platform/text/display_text.h"
#include "platform/ui/qt_string.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDialog>
#include <QStringList>
#include <QWidget>

#include <unistd.h>

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kBusName = QStringLiteral("org.mpris.MediaPlayer2.veltrano");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// Where the loaded track's id lives; MPRIS keeps /org/mpris for itself.
const QString kTrackIdRoot = QStringLiteral("/org/veltrano/veltrano/album/%1/track/%2");

} // namespace

CMprisService::CMprisService(CPlayerDlg& player) : m_player(player), m_bus(QDBusConnection::sessionBus()) {
  new CMprisRootAdaptor(*this);
  new CMprisPlayerAdaptor(*this);
  Register();
  m_player.SetMessageObserver(this);
  // What a client first sees is the dialog once its loop runs, after its
  // initialisation: the first thing that loop handles takes the picture.
  QMetaObject::invokeMethod(this, [this] { m_published = TakeSnapshot(); }, Qt::QueuedConnection);
}

CMprisService::~CMprisService() {
  m_player.SetMessageObserver(nullptr);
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

void CMprisService::OnMessageHandled(UINT, LRESULT) { Publish(); }

void CMprisService::Raise() {
  // The player's window is the one top-level dialog without an owner.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<QDialog*>(widget);
    if (!window || window->parentWidget() || !window->isVisible()) {
      continue;
    }
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
    return;
  }
}

void CMprisService::Quit() { m_player.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

// Pause is the dialog's toggle, so the MPRIS commands that must not toggle
// look at the status first. Play while playing does nothing, as MPRIS has
// it; only "播  放" itself restarts a playing piece.
void CMprisService::PlayPause() {
  Click(CurrentStatus() == Status::Stopped ? IDC_PLAY : IDC_PAUSE);
}

void CMprisService::Play() {
  switch (CurrentStatus()) {
  case Status::Stopped:
    Click(IDC_PLAY);
    break;
  case Status::Paused:
    Click(IDC_PAUSE); // resumes where it stopped
    break;
  case Status::Playing:
    break;
  }
}

void CMprisService::Pause() {
  if (CurrentStatus() == Status::Playing) {
    Click(IDC_PAUSE);
  }
}

void CMprisService::Stop() { Click(IDC_STOP); }

void CMprisService::Next() { Click(IDC_NEXT); }

void CMprisService::Previous() { Click(IDC_PREV); }

QString CMprisService::PlaybackStatus() const {
  switch (CurrentStatus()) {
  case Status::Playing:
    return QStringLiteral("Playing");
  case Status::Paused:
    return QStringLiteral("Paused");
  case Status::Stopped:
    break;
  }
  return QStringLiteral("Stopped");
}

QString CMprisService::LoopStatus() const {
  return PlayMode() == IDC_LOOP ? QStringLiteral("Track") : QStringLiteral("None");
}

// "Playlist" has no mode of its own here and, like any other word, changes
// nothing.
void CMprisService::SetLoopStatus(const QString& status) {
  const int mode = PlayMode();
  if (status == QLatin1String("Track") && mode != IDC_LOOP) {
    ChooseMode(IDC_LOOP);
  } else if (status == QLatin1String("None") && mode == IDC_LOOP) {
    ChooseMode(IDC_SEQUENTIAL);
  }
  Publish();
}

bool CMprisService::Shuffle() const { return PlayMode() == IDC_RANDOM; }

void CMprisService::SetShuffle(bool shuffle) {
  const int mode = PlayMode();
  if (shuffle && mode != IDC_RANDOM) {
    ChooseMode(IDC_RANDOM);
  } else if (!shuffle && mode == IDC_RANDOM) {
    ChooseMode(IDC_SEQUENTIAL);
  }
  Publish();
}

double CMprisService::Rate() const { return m_player.GetSpeed() / 100.0; }

// The speed control moves as its arrows move it; the device takes the new
// speed at the next start of a piece. A rate of 0 is a pause, as MPRIS asks.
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

// From the frames the sound output has played of the piece, not a clock.
qlonglong CMprisService::Position() const {
  const CPlayer& core = m_player.Player();
  const Catalogue& catalogue = m_player.GetCatalogue();
  const auto album = static_cast<std::uint32_t>(core.CurrentAlbum());
  if (!Loaded() || album >= catalogue.AlbumCount()) {
    return 0;
  }
  const std::optional<std::int64_t> us =
      DurationUs(core.Output().HeardFrames(), catalogue.GetAlbum(album).format.nSamplesPerSec);
  return us.value_or(0);
}

bool CMprisService::CanGoNext() const { return Loaded() && Selected(); }

bool CMprisService::CanPlay() const { return Loaded() && (Selected() || CurrentStatus() == Status::Paused); }

bool CMprisService::CanPause() const { return Loaded(); }

// A piece on its way (loading, or restarting) is playing as the user sees it.
CMprisService::Status CMprisService::CurrentStatus() const {
  switch (m_player.Player().State()) {
  case PlayerState::Stopped: return Status::Stopped;
  case PlayerState::Paused: return Status::Paused;
  case PlayerState::Loading:
  case PlayerState::Intro:
  case PlayerState::Loop: break;
  }
  return Loaded() ? Status::Playing : Status::Stopped;
}

bool CMprisService::Loaded() const { return m_player.Player().IsLoaded(); }

bool CMprisService::Selected() const { return m_player.HasChoice(); }

int CMprisService::PlayMode() const { return m_player.GetCheckedRadioButton(IDC_RANDOM, IDC_LOOP); }

CMprisService::Snapshot CMprisService::TakeSnapshot() const {
  Snapshot s;
  s.status = PlaybackStatus();
  s.loop = LoopStatus();
  s.shuffle = Shuffle();
  s.speed = m_player.GetSpeed();
  s.canStep = CanGoNext();
  s.canPlay = CanPlay();
  s.canPause = CanPause();

  const Catalogue& catalogue = m_player.GetCatalogue();
  const auto album = static_cast<std::uint32_t>(m_player.Player().CurrentAlbum());
  const auto track = static_cast<std::uint32_t>(m_player.Player().CurrentTrack());
  if (!Loaded() || album >= catalogue.AlbumCount() || track >= catalogue.TrackCount(album)) {
    return s;
  }
  s.hasTrack = true;
  s.album = m_player.Player().CurrentAlbum();
  s.track = m_player.Player().CurrentTrack();
  s.title = DisplayText(catalogue.GetTrack(album, track).name);
  s.albumName = DisplayText(catalogue.GetAlbum(album).name);
  // The length of the piece as the controls now stand, in the track's own
  // time: the speed changes how fast it passes, not how long it is.
  const int mode = PlayMode();
  const UINT loops = mode == IDC_LOOP ? LOOP_ENDLESS : m_player.GetDlgItemInt(IDC_REPEAT, nullptr, true);
  const bool introPlayed = catalogue.GetTrack(album, track).offset[kIntro] != 0;
  const std::optional<std::uint64_t> bytes =
      PlayedBytes(static_cast<std::uint32_t>(m_player.Player().Segment(kIntro).size()), introPlayed,
                  static_cast<std::uint32_t>(m_player.Player().Segment(kLoop).size()), loops);
  if (bytes) {
    s.lengthUs = DurationUs(*bytes, catalogue.GetAlbum(album).format.nAvgBytesPerSec);
  }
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
  if (m_busName.isEmpty()) {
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

  QDBusMessage signal =
      QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"));
  signal << kPlayerInterface << changed << QStringList();
  m_bus.send(signal);
}

void CMprisService::Click(int id) {
  m_player.PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<UINT>(id), BN_CLICKED), 0);
}

// The button is checked at once, as a click checks it; its notice goes
// through the queue like every other click from here.
void CMprisService::ChooseMode(int id) {
  m_player.CheckRadioButton(IDC_RANDOM, IDC_LOOP, id);
  Click(id);
}
