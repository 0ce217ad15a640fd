// veltrano-screenshot DEMO_DIR OUT.png: opens the player on a catalogue
// offscreen, picks the first album and its first track (without playing
// it) and saves the window as a picture, for the README.

#include "app/player_dlg.h"
#include "platform/ui/resources.h"
#include "platform/ui/translation.h"
#include "res/resource.h"
#include "res/resource_table.h"
#include "tests/support/ui_hooks.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPixmap>

#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: veltrano-screenshot DEMO_DIR OUT.png\n";
    return 2;
  }
  const std::filesystem::path out = std::filesystem::absolute(argv[2]);
  static char program[] = "Veltrano";
  static char* qtArgv[] = {program, nullptr};
  static int qtArgc = 1;
  QApplication application(qtArgc, qtArgv);
  SetResources(ProgramResources());
  InstallProgramTranslator();
  std::filesystem::current_path(argv[1]);

  bool saved = false;
  CPlayerDlg player;
  ui_test::QueueModalHandler([&](QDialog& window) {
    auto* albums = player.control<QComboBox>(IDC_ALBUM_LIST);
    auto* tracks = player.control<QComboBox>(IDC_TRACK_LIST);
    albums->setCurrentIndex(0);
    Q_EMIT albums->activated(0); // as if chosen: fills the track list
    tracks->setCurrentIndex(0);  // shown as chosen, but not started
    saved = window.grab().save(QString::fromStdString(out.string()));
    player.reject();
  });
  player.exec();
  return saved ? 0 : 1;
}
