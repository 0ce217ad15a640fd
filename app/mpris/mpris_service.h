#pragma once

#include "app/mpris/message_observer.h"
#include "platform/ui/ui_types.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <string>

class CPlayerDlg;

// The player on the session bus as org.mpris.MediaPlayer2.veltrano, so media
// keys and desktop controls reach it. A command becomes the click of the
// window's own button, posted to its queue behind whatever it has still to
// handle, so the window and its core act as for the user; properties are
// read from the core and the window's controls as they stand. Without a
// session bus it does nothing at all.
class CMprisService final : public QObject, public CMessageObserver {
public:
  // Attaches itself to the dialog, which must outlive it, and takes the bus
  // name when there is a session bus.
  explicit CMprisService(CPlayerDlg& player);
  ~CMprisService() override;
  CMprisService(const CMprisService&) = delete;
  CMprisService& operator=(const CMprisService&) = delete;
  CMprisService(CMprisService&&) = delete;
  CMprisService& operator=(CMprisService&&) = delete;

  // The bus name held, empty without one.
  [[nodiscard]] const QString& BusName() const { return m_busName; }

  void OnMessageHandled(UINT message, LRESULT result) override;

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

  void Register();
  [[nodiscard]] Status CurrentStatus() const;
  [[nodiscard]] bool Loaded() const;
  [[nodiscard]] bool Selected() const;
  [[nodiscard]] int PlayMode() const;
  [[nodiscard]] Snapshot TakeSnapshot() const;
  [[nodiscard]] static QVariantMap MetadataOf(const Snapshot& snapshot);
  // Emits PropertiesChanged for what differs from what was last told.
  void Publish();
  void Click(int id);
  // Checks a play-mode button and clicks it, as the user would.
  void ChooseMode(int id);

  CPlayerDlg& m_player;
  QDBusConnection m_bus;
  QString m_busName;
  bool m_objectRegistered = false;
  Snapshot m_published;
};
