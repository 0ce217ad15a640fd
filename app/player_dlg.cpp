#include "app/player_dlg.h"

#include "app/about_dlg.h"
#include "app/mpris/message_observer.h"
#include "catalogue/catalogue_reader.h"
#include "platform/error.h"
#include "platform/text/display_text.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/icon.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"
#include "platform/ui/string_format.h"

#include <string>

namespace {

PlayMode ModeOf(int button) {
  switch (button) {
  case IDC_RANDOM: return PlayMode::Random;
  case IDC_LOOP: return PlayMode::Loop;
  default: return PlayMode::Sequential; // "依次", or no button checked
  }
}

} // namespace

// The window manager draws the minimized window from its icon, so the
// dialog has no painting of its own.
const MessageEntry<CPlayerDlg> CPlayerDlg::kMessageTable[] = {
    MapSysCommand(&CPlayerDlg::OnSysCommand),
    MapSelChange(IDC_ALBUM_LIST, &CPlayerDlg::OnSelChangeAlbumList),
    MapSelChange(IDC_TRACK_LIST, &CPlayerDlg::OnTrackChange),
    MapClicked(IDC_PLAY, &CPlayerDlg::OnPlay),
    MapClicked(IDC_PAUSE, &CPlayerDlg::OnPause),
    MapClicked(IDC_STOP, &CPlayerDlg::OnStop),
    MapClicked(IDC_RANDOM, &CPlayerDlg::OnModeChange),
    MapClicked(IDC_SEQUENTIAL, &CPlayerDlg::OnModeChange),
    MapClicked(IDC_LOOP, &CPlayerDlg::OnModeChange),
    MapMessage(MM_WOM_DONE, &CPlayerDlg::OnWaveDone),
    MapMessage(MM_WOM_PASS, &CPlayerDlg::OnWavePass),
    MapMessage(WM_PREPARE_TRACK, &CPlayerDlg::OnPrepareTrack),
    MapMessage(WM_START_TRACK, &CPlayerDlg::OnStartTrack),
    MapClicked(IDC_PREV, &CPlayerDlg::OnPrev),
    MapClicked(IDC_NEXT, &CPlayerDlg::OnNext),
    MapClicked(IDC_SAVE, &CPlayerDlg::OnSave),
};

CPlayerDlg::CPlayerDlg(CDialog* parent)
    : CDialog(IDD_PLAYER, parent), m_core(m_catalogue, *this, *this), m_hIcon(AfxLoadIcon(IDR_MAINFRAME)) {}

CPlayerDlg::~CPlayerDlg() = default;

bool CPlayerDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  const bool handled = DispatchMessageTable<CPlayerDlg>(*this, kMessageTable, message, wParam, lParam, result) ||
                       CDialog::OnWndMsg(message, wParam, lParam, result);
  if (m_observer) {
    m_observer->OnMessageHandled(message, result);
  }
  return handled;
}

void CPlayerDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_ALBUM_LIST, m_albumList);
  DDX_Control(pDX, IDC_TRACK_LIST, m_trackList);
  DDX_Control(pDX, IDC_SPEED_SPIN, m_speedSpin);
  DDX_Control(pDX, IDC_ALL_ALBUMS, m_allAlbums);
}

bool CPlayerDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  if (CMenu* systemMenu = GetSystemMenu(false)) {
    const CString about = LoadResString(IDS_ABOUTBOX);
    if (!about.empty()) {
      systemMenu->AppendMenu(MF_SEPARATOR);
      systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
  }

  SetIcon(m_hIcon, true);
  SetIcon(m_hIcon, false);

  // The album list is filled only after a complete read.
  try {
    ReadCatalogue(m_catalogue);
    FillAlbumList();
  } catch (const CError& e) {
    MessageBox(e.what());
  }

  m_speedSpin.SetRange(25, 200);
  const UDACCEL accel{0, 25};
  m_speedSpin.SetAccel(1, &accel);
  m_speedSpin.SetPos(100);

  SetDlgItemInt(IDC_REPEAT, 0, true);

  CheckRadioButton(IDC_RANDOM, IDC_LOOP, IDC_RANDOM);
  m_core.SetMode(PlayMode::Random);
  return true;
}

void CPlayerDlg::FillAlbumList() {
  std::vector<std::string> lines;
  lines.reserve(m_catalogue.AlbumCount());
  for (std::uint32_t i = 0; i < m_catalogue.AlbumCount(); ++i) {
    lines.push_back(Format("专辑%02d: %s", static_cast<int>(i + 1), DisplayText(m_catalogue.GetAlbum(i).name).c_str()));
  }
  m_albumList.AddStrings(lines);
}

void CPlayerDlg::RefillTrackList() {
  const int album = m_albumList.GetCurSel();
  m_trackList.ResetContent();
  if (album == CB_ERR) {
    return;
  }
  const auto index = static_cast<std::uint32_t>(album);
  std::vector<std::string> lines;
  lines.reserve(m_catalogue.TrackCount(index));
  for (std::uint32_t j = 0; j < m_catalogue.TrackCount(index); ++j) {
    lines.push_back(
        Format("曲目%02d: %s", static_cast<int>(j + 1), DisplayText(m_catalogue.GetTrack(index, j).name).c_str()));
  }
  m_trackList.AddStrings(lines);
}

bool CPlayerDlg::HasChoice() const { return m_albumList.GetCurSel() != CB_ERR && m_trackList.GetCurSel() != CB_ERR; }

void CPlayerDlg::OnSysCommand(UINT id, LPARAM lParam) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
    return;
  }
  CDialog::OnSysCommand(id, lParam);
}

void CPlayerDlg::OnSelChangeAlbumList() { RefillTrackList(); }

void CPlayerDlg::OnTrackChange() { Core().ChooseTrack(); }
void CPlayerDlg::OnPlay() { Core().Play(); }
void CPlayerDlg::OnPause() { Core().Pause(); }
void CPlayerDlg::OnStop() { Core().Stop(); }
void CPlayerDlg::OnModeChange() { Core().SetMode(ModeOf(GetCheckedRadioButton(IDC_RANDOM, IDC_LOOP))); }
void CPlayerDlg::OnPrev() { Core().Previous(); }
void CPlayerDlg::OnNext() { Core().Next(); }

LRESULT CPlayerDlg::OnPlayerMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  Core().HandleMessage(message, wParam, lParam, result);
  return result;
}

LRESULT CPlayerDlg::OnPrepareTrack(WPARAM wParam, LPARAM lParam) {
  return OnPlayerMessage(WM_PREPARE_TRACK, wParam, lParam);
}
LRESULT CPlayerDlg::OnStartTrack(WPARAM wParam, LPARAM lParam) { return OnPlayerMessage(WM_START_TRACK, wParam, lParam); }
LRESULT CPlayerDlg::OnWaveDone(WPARAM wParam, LPARAM lParam) { return OnPlayerMessage(MM_WOM_DONE, wParam, lParam); }
LRESULT CPlayerDlg::OnWavePass(WPARAM wParam, LPARAM lParam) { return OnPlayerMessage(MM_WOM_PASS, wParam, lParam); }

// The lists, the toggle, the repeat box and the speed are read when the
// core acts, as a user last left them.
CPlayer& CPlayerDlg::Core() {
  m_core.SetSelection(m_albumList.GetCurSel(), m_trackList.GetCurSel());
  m_core.SetAllAlbums(m_allAlbums.GetCheck() == BST_CHECKED);
  m_core.SetRepeat(GetDlgItemInt(IDC_REPEAT, nullptr, true));
  m_core.SetSpeed(m_speedSpin.GetPos());
  return m_core;
}

void CPlayerDlg::OnStateChanged(PlayerState) {}

void CPlayerDlg::OnSelectionChanged(std::int32_t album, std::int32_t track, bool albumChosen) {
  if (albumChosen) {
    m_albumList.SetCurSel(album);
    RefillTrackList();
  }
  m_trackList.SetCurSel(track);
}

void CPlayerDlg::OnError(const std::string& message) { MessageBox(message); }

void CPlayerDlg::OnLoopPass(std::uint32_t) {}
