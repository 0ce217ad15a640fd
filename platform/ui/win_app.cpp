/*
 * Registers the application object in a global from its constructor and runs the program around
 * it. QApplication comes first, because widgets cannot be created without it; the event loop runs
 * only if InitInstance succeeds, and ExitInstance gives the exit code either way.
 */
#include "platform/ui/win_app.h"

#include "platform/ui/dialog.h"
#include "platform/ui/modal_loop.h"

#include <QApplication>
#include <QFileInfo>
#include <QStringList>

namespace {

CWinApp* g_app = nullptr;

} // namespace

CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp() {
  // An object that a later one has replaced leaves the newer registration alone.
  if (g_app == this) {
    g_app = nullptr;
  }
}

bool CWinApp::InitInstance() { return true; }

int CWinApp::ExitInstance() { return 0; }

CWinApp* AfxGetApp() { return g_app; }

int AfxWinMain(CWinApp& app, int argc, char** argv) {
  QApplication application(argc, argv);
  if (!app.InitInstance()) {
    return app.ExitInstance();
  }
  QApplication::exec();
  return app.ExitInstance();
}

std::string AfxGetAppName() {
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.isEmpty()) {
    return {};
  }
  // Only the last extension goes: "player.1.exe" gives "player.1".
  return QFileInfo(arguments.first()).completeBaseName().toStdString();
}

int AfxMessageBox(const std::string& text, UINT type) { return ShowMessageBox(ActiveDialogWindow(), text, nullptr, type); }
