#pragma once

#include "platform/ui/template_dialog.h"
#include "playback/player_service.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CPlayerHost;
class QAbstractButton;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QLineEdit;
class QSpinBox;

// The player's main window: the album and track lists and the controls of
// the player service, which it drives and whose news it shows. It keeps
// nothing of the player's own: every control shows what the service
// reports, whoever changed it. The service is its host's (CPlayerHost).
class CPlayerDlg final : public CTemplateDialog, private CPlayerObserver {
  Q_OBJECT

public:
  // A window on the service of a host made beside it, which must outlive
  // it; it opens on the albums of `paths` (files, folders, playlists)
  // instead of the catalogue; none: the catalogue.
  explicit CPlayerDlg(CPlayerService& service, std::vector<std::string> paths = {}, QWidget* parent = nullptr);
  // A window with a host of its own.
  explicit CPlayerDlg(QWidget* parent = nullptr);
  explicit CPlayerDlg(std::vector<std::string> paths, QWidget* parent = nullptr);
  ~CPlayerDlg() override;
  CPlayerDlg(const CPlayerDlg&) = delete;
  CPlayerDlg& operator=(const CPlayerDlg&) = delete;
  CPlayerDlg(CPlayerDlg&&) = delete;
  CPlayerDlg& operator=(CPlayerDlg&&) = delete;

  // Reads the catalogue of the working directory, or the albums of the
  // paths it was given (failures are told in a box before the window
  // shows; what could be read is listed), then runs the window modally.
  int exec() override;

  // The service, for what looks on.
  [[nodiscard]] CPlayerService& Service() { return m_service; }
  [[nodiscard]] const CPlayerService& Service() const { return m_service; }
  // The directory and mode the Save box last confirmed (empty and
  // IDC_SINGLE before the first).
  [[nodiscard]] const std::string& SaveDir() const { return m_saveDir; }
  [[nodiscard]] std::int32_t SaveMode() const { return m_saveMode; }

public Q_SLOTS:
  // Shows the window on top, restored when minimized.
  void Raise();

protected:
  // Local files and folders dropped on the window become albums at the end
  // of the list.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private Q_SLOTS:
  void OnAlbumChosen(int index);
  void OnTrackChosen(int index);
  void OnRepeatEdited(const QString& text);
  void OnSpeedMoved(int percent);
  void OnAllAlbumsClicked(bool checked);
  void OnAbout();
  // app/player_save.cpp
  void OnSave();

private:
  CPlayerDlg(std::unique_ptr<CPlayerHost> host, std::vector<std::string> paths, QWidget* parent,
             CPlayerService* service = nullptr);
  void AddAboutToWindowMenu();
  void ConnectControls();
  void ShowRepeat(std::uint32_t count);
  void FillAlbumList();
  void FillTrackList(std::int32_t album);
  void AddDropped(const std::vector<std::string>& paths);
  [[nodiscard]] std::optional<Failure> ExportTrack(const std::string& path, int mode, std::uint32_t loopCount,
                                                   std::uint32_t fadeSeconds);

  void OnSelectionChanged(Position selection, bool albumChosen) override;
  void OnSettingsChanged(const PlayerSettings& settings) override;
  void OnFailure(const Failure& failure) override;
  void OnCatalogueChanged() override;

  QComboBox* m_albumList;
  QComboBox* m_trackList;
  QLineEdit* m_repeat;
  QSpinBox* m_speed;
  QAbstractButton* m_allAlbums;
  std::vector<std::string> m_startPaths;
  std::string m_saveDir;
  std::int32_t m_saveMode;
  // The host of a window made without one; first, so it goes last.
  std::unique_ptr<CPlayerHost> m_ownHost;
  CPlayerService& m_service;
};
