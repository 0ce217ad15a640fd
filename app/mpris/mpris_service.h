#pragma once

#include "playback/player_service.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <string>

// The player on the session bus as org.mpris.MediaPlayer2.veltrano, so media
// keys and desktop controls reach it: a front end of the player service
// beside the window. A command is the service's own; properties are read
// from the service, and every change it reports, whoever made it, is told as
// PropertiesChanged. Without a session bus it does nothing at all.
class CMprisService final : public QObject, private CPlayerObserver {
  Q_OBJECT

public:
  // Subscribes to the service, which must outlive it, and takes the bus
  // name when there is a session bus.
  explicit CMprisService(CPlayerService& player);
  ~CMprisService() override;
  CMprisService(const CMprisService&) = delete;
  CMprisService& operator=(const CMprisService&) = delete;
  CMprisService(CMprisService&&) = delete;
  CMprisService& operator=(CMprisService&&) = delete;

  // The bus name held, empty without one.
  [[nodiscard]] const QString& BusName() const { return m_busName; }

  // org.mpris.MediaPlayer2
  void Raise();
  void Quit();

  // org.mpris.MediaPlayer2.Player
  void PlayPause();
  void Play();
  void Pause();
  void Stop();
  void Next();
  void Previous();
  [[nodiscard]] QString PlaybackStatus() const;
  [[nodiscard]] QString LoopStatus() const;
  void SetLoopStatus(const QString& status);
  [[nodiscard]] bool Shuffle() const;
  void SetShuffle(bool shuffle);
  [[nodiscard]] double Rate() const;
  void SetRate(double rate);
  [[nodiscard]] QVariantMap Metadata() const;
  // Microseconds of the loaded piece heard, intro then loop passes, in the
  // piece's own time; 0 when a piece starts and while none is loaded.
  [[nodiscard]] qlonglong Position() const;
  [[nodiscard]] bool CanGoNext() const;
  [[nodiscard]] bool CanPlay() const;
  [[nodiscard]] bool CanPause() const;

Q_SIGNALS:
  // Quit was asked for: whoever runs the program ends it.
  void QuitRequested();
  // Raise was asked for: whoever runs the program shows its window.
  void RaiseRequested();

private:
  enum class Status { Stopped, Playing, Paused };

  // What the changeable properties of the Player interface show.
  struct Snapshot {
    QString status;
    QString loop;
    bool shuffle = false;
    int speed = 0;
    bool hasTrack = false;
    std::int32_t album = 0;
    std::int32_t track = 0;
    std::string title;
    std::string albumName;
    std::optional<std::int64_t> lengthUs;
    bool canStep = false;
    bool canPlay = false;
    bool canPause = false;
    bool operator==(const Snapshot&) const = default;
  };

  void OnNowPlayingChanged(const NowPlaying& now) override;
  void OnSelectionChanged(::Position selection, bool albumChosen) override;
  void OnSettingsChanged(const PlayerSettings& settings) override;
  void OnFailure(const Failure& failure) override;
  void OnCatalogueChanged() override;

  void Register();
  [[nodiscard]] Status CurrentStatus() const;
  [[nodiscard]] bool Loaded() const;
  [[nodiscard]] bool Selected() const;
  [[nodiscard]] PlayMode Mode() const;
  [[nodiscard]] Snapshot TakeSnapshot() const;
  [[nodiscard]] static QVariantMap MetadataOf(const Snapshot& snapshot);
  // Emits PropertiesChanged for what differs from what was last told.
  void Publish();

  CPlayerService& m_player;
  QDBusConnection m_bus;
  QString m_busName;
  bool m_objectRegistered = false;
  Snapshot m_published;
  // Nothing is told before the first picture is taken.
  bool m_started = false;
};
