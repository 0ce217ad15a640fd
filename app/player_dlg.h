#pragma once

#include "catalogue/catalogue.h"
#include "platform/ui/button.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_map.h"
#include "platform/ui/spin_button_ctrl.h"
#include "playback/track_reader.h"
#include "playback/wave_out.h"
#include "res/resource.h"

#include <cstdint>
#include <vector>

class CMessageObserver;

// The two private messages the dialog posts to itself, both parameters 0.
constexpr UINT WM_PREPARE_TRACK = WM_USER + 1;
constexpr UINT WM_START_TRACK = WM_USER + 2;

// The player's main window: the album and track lists, the playback
// controls, the loaded piece and the wave output device.
class CPlayerDlg final : public CDialog {
public:
  explicit CPlayerDlg(CDialog* parent = nullptr);
  // Closes the device before the buffers it plays from are released.
  ~CPlayerDlg() override;
  CPlayerDlg(const CPlayerDlg&) = delete;
  CPlayerDlg& operator=(const CPlayerDlg&) = delete;
  CPlayerDlg(CPlayerDlg&&) = delete;
  CPlayerDlg& operator=(CPlayerDlg&&) = delete;

protected:
  void DoDataExchange(CDataExchange* pDX) override;
  bool OnInitDialog() override;
  bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
  friend struct CPlayerDlgProbe; // tests look inside through this
  friend class CMprisService;    // publishes the state, clicks the buttons

  void FillAlbumList();
  void RefillTrackList();

  void OnSysCommand(UINT id, LPARAM lParam);
  void OnSelChangeAlbumList();

  // Track loader (app/player_loader.cpp).
  LRESULT OnPrepareTrack(WPARAM wParam, LPARAM lParam);
  void LoadSelectedTrack();

  // Sequencer (app/player_sequencer.cpp).
  void OnTrackChange();
  void OnPlay();
  void OnPause();
  void OnStop();
  void OnModeChange();
  void OnPrev();
  void OnNext();
  LRESULT OnStartTrack(WPARAM wParam, LPARAM lParam);
  void StartTrack();
  LRESULT OnWaveDone(WPARAM wParam, LPARAM lParam);
  void AdvanceTrack();
  void StepTrack(int direction);

  // Export (app/player_save.cpp).
  void OnSave();
  void ExportTrack(const CString& path, int mode, UINT loopCount, UINT fadeSeconds);

  static const MessageEntry<CPlayerDlg> kMessageTable[];

  CComboBox m_albumList;
  CComboBox m_trackList;
  std::int32_t m_curAlbum = 0;
  std::int32_t m_curTrack = 0;
  std::int32_t m_playMode = 0;
  Catalogue m_catalogue;
  CWaveOut m_player;
  // The loaded piece by buffer index: 0 the intro, 1 the loop. The device's
  // prepared buffers point into them.
  SegmentBuffers m_buffers;
  ByteBuffer& m_introBuf = m_buffers[kIntro];
  ByteBuffer& m_loopBuf = m_buffers[kLoop];
  bool m_paused = false;
  CSpinButtonCtrl m_speedSpin;
  CButton m_allAlbums;
  bool m_stopping = false;
  // WM_PREPARE_TRACK requests posted and not yet handled.
  int m_preparesPending = 0;
  CString m_saveDir;
  std::int32_t m_saveMode = IDC_SINGLE;
  HICON m_hIcon;
  // Told of each handled message; set by whoever observes the dialog.
  CMessageObserver* m_observer = nullptr;
};
