#include "app/mpris/mpris_service.h"
#include "app/player_dlg.h"
#include "app/player_host.h"
#include "platform/ui/resources.h"
#include "platform/ui/translation.h"
#include "res/resource_table.h"

#include <QApplication>

#include <csignal>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  // A file size limit fails the write that meets it (Save reports it)
  // instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication application(argc, argv);
  SetResources(ProgramResources());
  InstallProgramTranslator();
  // What Qt left of the arguments (it takes out its own, such as
  // -platform) are PATHs, kept as the bytes the file system names them by.
  const std::vector<std::string> paths(argv + 1, argv + argc);
  // The host owns the player service; the window and MPRIS (media keys and
  // desktop controls, when there is a session bus) are its front ends.
  CPlayerHost host;
  CPlayerDlg window(host.Service(), paths);
  CMprisService mpris(host.Service());
  QObject::connect(&mpris, &CMprisService::QuitRequested, &window, &QDialog::reject, Qt::QueuedConnection);
  QObject::connect(&mpris, &CMprisService::RaiseRequested, &window, &CPlayerDlg::Raise);
  // The program ends with its window.
  window.exec();
  return 0;
}
