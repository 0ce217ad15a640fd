#pragma once

#include <QDBusAbstractAdaptor>
#include <QString>
#include <QStringList>

class CMprisService;

// org.mpris.MediaPlayer2: who the player is; Raise and Quit.
class CMprisRootAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ CanQuit)
  Q_PROPERTY(bool CanRaise READ CanRaise)
  Q_PROPERTY(bool HasTrackList READ HasTrackList)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
  // Becomes a child of the service, which the bus exports with it.
  explicit CMprisRootAdaptor(CMprisService& service);

  [[nodiscard]] bool CanQuit() const { return true; }
  [[nodiscard]] bool CanRaise() const { return true; }
  [[nodiscard]] bool HasTrackList() const { return false; }
  [[nodiscard]] QString Identity() const;
  [[nodiscard]] QString DesktopEntry() const;
  // The player opens nothing by name: its pieces come from the catalogue.
  [[nodiscard]] QStringList SupportedUriSchemes() const { return {}; }
  [[nodiscard]] QStringList SupportedMimeTypes() const { return {}; }

public Q_SLOTS:
  void Raise();
  void Quit();

private:
  CMprisService& m_service;
};
