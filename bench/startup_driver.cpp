// Veltrano as it starts, ended right after the first paint of its main
// window, so that start-up can be timed from the outside (bench/bare_dialog.cpp
// does the same): the program's own start, with an event filter that ends it.

#include "app/mpris/mpris_service.h"
#include "app/player_dlg.h"
#include "app/player_host.h"
#include "platform/ui/resources.h"
#include "platform/ui/translation.h"
#include "res/resource_table.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace {

class CQuitAfterPaint final : public QObject {
public:
  explicit CQuitAfterPaint(QDialog& window) : m_window(window) { window.installEventFilter(this); }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !m_ending) {
      m_ending = true;
      // Ends once the paint in progress is done.
      QTimer::singleShot(0, &m_window, [this] { m_window.reject(); });
    }
    return false;
  }

private:
  QDialog& m_window;
  bool m_ending = false;
};

} // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  SetResources(ProgramResources());
  InstallProgramTranslator();
  CPlayerHost host;
  CPlayerDlg window(host.Service());
  CMprisService mpris(host.Service());
  CQuitAfterPaint quit(window);
  window.exec();
  return 0;
}
