#include "app/player_dlg.h"

#include "app/about_dlg.h"
#include "app/player_host.h"
#include "platform/text/display_text.h"
#include "platform/ui/dialog_number.h"
#include "platform/ui/icon.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_string.h"
#include "platform/ui/resources.h"
#include "platform/ui/translation.h"
#include "playback/player_settings.h"
#include "res/resource.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStringList>
#include <QUrl>

#include <string>
#include <utility>
#include <vector>

namespace {

// The play-mode buttons, in the order the template has them.
constexpr std::pair<int, PlayMode> kModeButtons[] = {
    {IDC_RANDOM, PlayMode::Random},
    {IDC_SEQUENTIAL, PlayMode::Sequential},
    {IDC_LOOP, PlayMode::Loop},
};

// The repeat box as the count it stands for: whatever is no number is 0.
std::uint32_t RepeatOf(const QString& text) { return ReadDialogNumber(text, true); }

// Fills a drop-down list without choosing anything in it: Qt would select
// the first item put into an empty list.
void FillList(QComboBox& list, const QStringList& items) {
  const QSignalBlocker block(&list);
  list.clear();
  list.addItems(items);
  list.setCurrentIndex(-1);
}

// "专辑01: name": the line's pattern in the user's language, its number of
// at least two digits and the name as the catalogue has it, as text up to
// its first NUL.
QString ListLine(std::string_view pattern, std::uint32_t index, const std::string& name) {
  return TranslatedPattern(pattern, {QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0')),
                                     ToQString(DisplayText(name.substr(0, name.find('\0'))))});
}

// Shows `index` as chosen (-1 or past the end: nothing), telling nobody.
void ShowChosen(QComboBox& list, int index) {
  const QSignalBlocker block(&list);
  list.setCurrentIndex(index >= 0 && index < list.count() ? index : -1);
}

// The local files and folders among dropped URLs, as the file system
// names them.
std::vector<std::string> LocalPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data || !data->hasUrls())
    return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile())
      paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  }
  return paths;
}

} // namespace

CPlayerDlg::CPlayerDlg(QWidget* parent) : CPlayerDlg(std::vector<std::string>(), parent) {}

CPlayerDlg::CPlayerDlg(std::vector<std::string> paths, QWidget* parent)
    : CPlayerDlg(std::make_unique<CPlayerHost>(), std::move(paths), parent) {}

CPlayerDlg::CPlayerDlg(CPlayerService& service, std::vector<std::string> paths, QWidget* parent)
    : CPlayerDlg(nullptr, std::move(paths), parent, &service) {}

CPlayerDlg::CPlayerDlg(std::unique_ptr<CPlayerHost> host, std::vector<std::string> paths, QWidget* parent,
                       CPlayerService* service)
    : CTemplateDialog(*FindDialogTemplate(IDD_PLAYER), parent), m_albumList(control<QComboBox>(IDC_ALBUM_LIST)),
      m_trackList(control<QComboBox>(IDC_TRACK_LIST)), m_repeat(control<QLineEdit>(IDC_REPEAT)),
      m_speed(control<QSpinBox>(IDC_SPEED)), m_allAlbums(control<QAbstractButton>(IDC_ALL_ALBUMS)),
      m_startPaths(std::move(paths)), m_saveMode(IDC_SINGLE), m_ownHost(std::move(host)),
      m_service(service ? *service : m_ownHost->Service()) {
  AddAboutToWindowMenu();
  // The window manager draws the minimized window from its icon.
  setWindowIcon(ProgramIcon(IDR_MAINFRAME));
  m_speed->setRange(kSpeedRange.min, kSpeedRange.max);
  m_speed->setSingleStep(kSpeedRange.step);
  ShowRepeat(m_service.Settings().repeat);
  OnSettingsChanged(m_service.Settings());
  ConnectControls();
  // Files dropped anywhere on the window are the window's, not text for
  // the box under them.
  setAcceptDrops(true);
  for (QWidget* child : findChildren<QWidget*>())
    child->setAcceptDrops(false);
  m_service.Subscribe(*this);
}

CPlayerDlg::~CPlayerDlg() { m_service.Unsubscribe(*this); }

void CPlayerDlg::AddAboutToWindowMenu() {
  const std::string about = LoadResString(IDS_ABOUTBOX);
  if (about.empty())
    return;
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  addAction(separator);
  auto* item = new QAction(TranslatedText(about), this);
  connect(item, &QAction::triggered, this, &CPlayerDlg::OnAbout);
  addAction(item);
}

void CPlayerDlg::ConnectControls() {
  connect(m_albumList, &QComboBox::activated, this, &CPlayerDlg::OnAlbumChosen);
  connect(m_trackList, &QComboBox::activated, this, &CPlayerDlg::OnTrackChosen);
  connect(m_repeat, &QLineEdit::textChanged, this, &CPlayerDlg::OnRepeatEdited);
  connect(m_speed, &QSpinBox::valueChanged, this, &CPlayerDlg::OnSpeedMoved);
  connect(m_allAlbums, &QAbstractButton::clicked, this, &CPlayerDlg::OnAllAlbumsClicked);
  for (const auto& button : kModeButtons) {
    const PlayMode mode = button.second;
    connect(control<QAbstractButton>(button.first), &QAbstractButton::clicked, this,
            [this, mode] { m_service.SetMode(mode); });
  }
  const std::pair<int, void (CPlayerService::*)()> commands[] = {{IDC_PLAY, &CPlayerService::Play},
                                                                 {IDC_PAUSE, &CPlayerService::TogglePause},
                                                                 {IDC_STOP, &CPlayerService::Stop},
                                                                 {IDC_PREV, &CPlayerService::Previous},
                                                                 {IDC_NEXT, &CPlayerService::Next}};
  for (const auto& [id, command] : commands) {
    CPlayerService* const service = &m_service;
    connect(control<QAbstractButton>(id), &QAbstractButton::clicked, this,
            [service, command = command] { (service->*command)(); });
  }
  connect(control<QAbstractButton>(IDC_SAVE), &QAbstractButton::clicked, this, &CPlayerDlg::OnSave);
}

int CPlayerDlg::exec() {
  if (m_startPaths.empty()) {
    // The album list is filled only after a complete read.
    if (const std::optional<Failure> failed = m_service.OpenCatalogue(""))
      ShowFailure(this, *failed);
  } else if (const std::vector<Failure> failed = m_service.AddAlbums(m_startPaths); !failed.empty()) {
    ShowFailures(this, failed);
  }
  return CTemplateDialog::exec();
}

void CPlayerDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (LocalPaths(event->mimeData()).empty() || !(event->possibleActions() & Qt::CopyAction))
    return;
  // Copy, never move: the files stay where they are.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void CPlayerDlg::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths = LocalPaths(event->mimeData());
  if (paths.empty())
    return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // Read after the drop has ended, so the source is not kept waiting while
  // the files are opened or a failure is shown.
  QMetaObject::invokeMethod(
      this, [this, paths = std::move(paths)] { AddDropped(paths); }, Qt::QueuedConnection);
}

void CPlayerDlg::AddDropped(const std::vector<std::string>& paths) {
  if (const std::vector<Failure> failed = m_service.AddAlbums(paths); !failed.empty())
    ShowFailures(this, failed);
}

void CPlayerDlg::Raise() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  raise();
  activateWindow();
}

void CPlayerDlg::FillAlbumList() {
  const Catalogue& catalogue = m_service.GetCatalogue();
  QStringList lines;
  lines.reserve(catalogue.AlbumCount());
  for (std::uint32_t i = 0; i < catalogue.AlbumCount(); ++i)
    lines.append(ListLine("专辑%1: %2", i, catalogue.GetAlbum(i).name));
  FillList(*m_albumList, lines);
}

void CPlayerDlg::FillTrackList(std::int32_t album) {
  const Catalogue& catalogue = m_service.GetCatalogue();
  QStringList lines;
  if (album >= 0 && static_cast<std::uint32_t>(album) < catalogue.AlbumCount()) {
    const auto index = static_cast<std::uint32_t>(album);
    lines.reserve(catalogue.TrackCount(index));
    for (std::uint32_t j = 0; j < catalogue.TrackCount(index); ++j)
      lines.append(ListLine("曲目%1: %2", j, catalogue.GetTrack(index, j).name));
  }
  FillList(*m_trackList, lines);
}

void CPlayerDlg::OnAlbumChosen(int index) { m_service.SelectAlbum(index); }

void CPlayerDlg::OnTrackChosen(int index) { m_service.ChooseTrack(index); }

void CPlayerDlg::OnRepeatEdited(const QString& text) { m_service.SetRepeat(RepeatOf(text)); }

void CPlayerDlg::OnSpeedMoved(int percent) { m_service.SetSpeed(percent); }

void CPlayerDlg::OnAllAlbumsClicked(bool checked) { m_service.SetAllAlbums(checked); }

void CPlayerDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CPlayerDlg::OnSelectionChanged(Position selection, bool albumChosen) {
  if (albumChosen) {
    ShowChosen(*m_albumList, selection.album);
    FillTrackList(selection.album);
  }
  ShowChosen(*m_trackList, selection.track);
}

// Only what differs is rewritten, so a box being typed in keeps its text
// (an emptied repeat box stands for 0 and stays empty).
void CPlayerDlg::OnSettingsChanged(const PlayerSettings& settings) {
  for (const auto& [id, mode] : kModeButtons) {
    if (mode == settings.mode)
      control<QAbstractButton>(id)->setChecked(true);
  }
  m_allAlbums->setChecked(settings.allAlbums);
  if (RepeatOf(m_repeat->text()) != settings.repeat)
    ShowRepeat(settings.repeat);
  if (m_speed->value() != settings.speed) {
    const QSignalBlocker block(m_speed);
    m_speed->setValue(settings.speed);
  }
}

void CPlayerDlg::ShowRepeat(std::uint32_t count) {
  const QSignalBlocker block(m_repeat);
  m_repeat->setText(QString::number(static_cast<int>(count)));
}

// Told from inside a command or a handled message: the box is shown once
// that has returned, so its event loop never runs inside the player and what
// the user does in it (a Stop) comes after the player's own changes.
void CPlayerDlg::OnFailure(const Failure& failure) {
  QMetaObject::invokeMethod(
      this, [this, failure] { ShowFailure(this, failure); }, Qt::QueuedConnection);
}

// Albums added while the window is open leave what the lists show chosen
// as it was.
void CPlayerDlg::OnCatalogueChanged() {
  const Position selection = m_service.Selection();
  FillAlbumList();
  ShowChosen(*m_albumList, selection.album);
  FillTrackList(selection.album);
  ShowChosen(*m_trackList, selection.track);
}
