/*
 * Declares what the bus sees of the player: Qt's meta-object system exports the properties and
 * public slots as D-Bus properties and methods. Their names and parameter types are therefore the
 * wire interface, and changing one breaks clients. Values that depend on the player are read from
 * the service, while the ones fixed inline stay the same whatever it plays.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QString>
#include <QVariantMap>

// A forward declaration is enough for the reference held below, and keeps the playback headers out
// of this one.
class CMprisService;

// org.mpris.MediaPlayer2.Player: the transport buttons, the play mode as
// LoopStatus and Shuffle, the speed as Rate, and the loaded piece. The
// player cannot seek; volume is the desktop's.
class CMprisPlayerAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
  Q_PROPERTY(double Rate READ Rate WRITE SetRate)
  Q_PROPERTY(bool Shuffle READ Shuffle WRITE SetShuffle)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(double MinimumRate READ MinimumRate)
  Q_PROPERTY(double MaximumRate READ MaximumRate)
  Q_PROPERTY(bool CanGoNext READ CanGoNext)
  Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
  Q_PROPERTY(bool CanPlay READ CanPlay)
  Q_PROPERTY(bool CanPause READ CanPause)
  Q_PROPERTY(bool CanSeek READ CanSeek)
  Q_PROPERTY(bool CanControl READ CanControl)

public:
  // Becomes a child of the service, which the bus exports with it.
  explicit CMprisPlayerAdaptor(CMprisService& service);

  [[nodiscard]] QString PlaybackStatus() const;
  [[nodiscard]] QString LoopStatus() const;
  void SetLoopStatus(const QString& status);
  [[nodiscard]] double Rate() const;
  void SetRate(double rate);
  [[nodiscard]] bool Shuffle() const;
  void SetShuffle(bool shuffle);
  [[nodiscard]] QVariantMap Metadata() const;
  // Fixed at full; SetVolume drops what is written, so a client reads 1.0 again afterwards.
  [[nodiscard]] double Volume() const { return 1.0; }
  void SetVolume(double) {}
  [[nodiscard]] qlonglong Position() const;
  // In units of speed over 100, so 0.25 is a speed of 25 and 2.0 one of 200. Written apart from
  // kSpeedRange, to which SetRate clamps, so a change to that range must be made here too.
  [[nodiscard]] double MinimumRate() const { return 0.25; }
  [[nodiscard]] double MaximumRate() const { return 2.0; }
  [[nodiscard]] bool CanGoNext() const;
  [[nodiscard]] bool CanGoPrevious() const;
  [[nodiscard]] bool CanPlay() const;
  [[nodiscard]] bool CanPause() const;
  // Tells clients not to offer seeking, in keeping with the empty Seek and SetPosition.
  [[nodiscard]] bool CanSeek() const { return false; }
  [[nodiscard]] bool CanControl() const { return true; }

public Q_SLOTS:
  void Next();
  void Previous();
  void Pause();
  void PlayPause();
  void Stop();
  void Play();
  // Without seeking these do nothing.
  void Seek(qlonglong offset);
  // QDBusObjectPath, not QString, gives the argument the D-Bus object path type that MPRIS clients
  // send.
  void SetPosition(const QDBusObjectPath& trackId, qlonglong position);
  void OpenUri(const QString& uri);

Q_SIGNALS:
  void Seeked(qlonglong position);

private:
  CMprisService& m_service;
};
