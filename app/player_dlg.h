#pragma once

#include "catalogue/catalogue.h"
#include "platform/ui/button.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_map.h"
#include "platform/ui/spin_button_ctrl.h"
#include "playback/player.h"
#include "res/resource.h"

#include <cstdint>
#include <string>

class CMessageObserver;

// The player's main window: the album and track lists and the controls of
// the player core, which it drives and whose news it shows. Its own queue
// carries the core's requests and the device's notices.
class CPlayerDlg final : public CDialog, private CPlayerObserver {
public:
  explicit CPlayerDlg(CDialog* parent = nullptr);
  ~CPlayerDlg() override;
  CPlayerDlg(const CPlayerDlg&) = delete;
  CPlayerDlg& operator=(const CPlayerDlg&) = delete;
  CPlayerDlg(CPlayerDlg&&) = delete;
  CPlayerDlg& operator=(CPlayerDlg&&) = delete;

  // The core as it stands, for what looks on (the media service, tests).
  [[nodiscard]] const CPlayer& Player() const { return m_core; }
  // The directory and mode the Save box last confirmed (empty and
  // IDC_SINGLE before the first).
  [[nodiscard]] const CString& SaveDir() const { return m_saveDir; }
  [[nodiscard]] std::int32_t SaveMode() const { return m_saveMode; }
  // The catalogue the lists show.
  [[nodiscard]] const Catalogue& GetCatalogue() const { return m_catalogue; }
  // The speed control; set, it moves as its arrows move it.
  [[nodiscard]] int GetSpeed() const { return m_speedSpin.GetPos(); }
  void SetSpeed(int percent) { m_speedSpin.SetPos(percent); }
  // Both lists have a choice: "播  放", "上" and "下" can act.
  [[nodiscard]] bool HasChoice() const;
  // Told of each message the window has handled (null: nobody).
  void SetMessageObserver(CMessageObserver* observer) { m_observer = observer; }

protected:
  void DoDataExchange(CDataExchange* pDX) override;
  bool OnInitDialog() override;
  bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
  void FillAlbumList();
  void RefillTrackList();

  void OnSysCommand(UINT id, LPARAM lParam);
  void OnSelChangeAlbumList();
  void OnTrackChange();
  void OnPlay();
  void OnPause();
  void OnStop();
  void OnModeChange();
  void OnPrev();
  void OnNext();
  LRESULT OnPlayerMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnPrepareTrack(WPARAM wParam, LPARAM lParam);
  LRESULT OnStartTrack(WPARAM wParam, LPARAM lParam);
  LRESULT OnWaveDone(WPARAM wParam, LPARAM lParam);
  LRESULT OnWavePass(WPARAM wParam, LPARAM lParam);
  // The core, told first what the controls show now.
  CPlayer& Core();

  // Save (app/player_save.cpp).
  void OnSave();
  void ExportTrack(const CString& path, int mode, UINT loopCount, UINT fadeSeconds);

  void OnStateChanged(PlayerState state) override;
  void OnSelectionChanged(std::int32_t album, std::int32_t track, bool albumChosen) override;
  void OnError(const std::string& message) override;
  void OnLoopPass(std::uint32_t pass) override;

  static const MessageEntry<CPlayerDlg> kMessageTable[];

  CComboBox m_albumList;
  CComboBox m_trackList;
  Catalogue m_catalogue;
  CPlayer m_core;
  CSpinButtonCtrl m_speedSpin;
  CButton m_allAlbums;
  CString m_saveDir;
  std::int32_t m_saveMode = IDC_SINGLE;
  HICON m_hIcon;
  // Told of each handled message; set by whoever observes the dialog.
  CMessageObserver* m_observer = nullptr;
};
