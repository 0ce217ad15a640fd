// The player window driven for the benchmarks: the real CPlayerDlg on the
// Veltrano.ini of the working directory, its controls used as a user uses
// them, with the tests' hooks answering modal windows.
//   player_bench_driver play ALBUM TRACK SECONDS [PATH...]
//                                                  loop mode, then quit; on the
//                                                  PATHs when given
//   player_bench_driver load ALBUM TRACK           quit once the piece started;
//                                                  prints the load's time in ms
//   player_bench_driver none                       start and quit
// Built by bench/loop_cpu_bench.sh and bench/load_bench.sh.

#include "app/player_dlg.h"
#include "app/player_message_event.h"
#include "platform/ui/resources.h"
#include "platform/ui/translation.h"
#include "res/resource.h"
#include "res/resource_table.h"
#include "tests/support/ui_hooks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

void Choose(CTemplateDialog& dialog, int id, int index) {
  auto* list = dialog.control<QComboBox>(id);
  list->setFocus();
  list->setCurrentIndex(index - 1);
  QTest::keyClick(list, Qt::Key_Down);
}

void Click(CTemplateDialog& dialog, int id) { dialog.control<QAbstractButton>(id)->click(); }

// From the request to the start it posts: the whole load, printed in ms;
// the window ends then.
class CLoadTimer final : public QObject {
public:
  explicit CLoadTimer(QDialog& window) : m_window(window) { QCoreApplication::instance()->installEventFilter(this); }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != CPlayerMessageEvent::EventType())
      return false;
    const PlayerMessage& message = static_cast<CPlayerMessageEvent*>(event)->Message();
    if (std::holds_alternative<PrepareTrackRequest>(message))
      m_asked = std::chrono::steady_clock::now();
    if (std::holds_alternative<StartTrackRequest>(message)) {
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - m_asked;
      std::printf("%.3f\n", took.count());
      QTimer::singleShot(0, &m_window, [this] { m_window.accept(); });
    }
    return false;
  }

private:
  QDialog& m_window;
  std::chrono::steady_clock::time_point m_asked;
};

} // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!(mode == "none" || (mode == "load" && argc == 4) || (mode == "play" && argc >= 5))) {
    std::fprintf(stderr, "usage: %s play ALBUM TRACK SECONDS [PATH...] | load ALBUM TRACK | none\n", argv[0]);
    return 2;
  }
  static char program[] = "Veltrano";
  static char* qtArgv[] = {program, nullptr};
  static int qtArgc = 1;
  QApplication application(qtArgc, qtArgv);
  SetResources(ProgramResources());
  InstallProgramTranslator();
  ui_test::SetAutoDismiss(true);

  CPlayerDlg player(mode == "play" ? std::vector<std::string>(argv + 5, argv + argc) : std::vector<std::string>{});
  std::optional<CLoadTimer> timer;
  if (mode == "load")
    timer.emplace(player);
  ui_test::QueueModalHandler([&](QDialog&) {
    if (mode == "none") {
      player.accept();
      return;
    }
    if (mode == "play")
      Click(player, IDC_LOOP);
    Choose(player, IDC_ALBUM_LIST, std::atoi(argv[2]));
    Choose(player, IDC_TRACK_LIST, std::atoi(argv[3]));
    if (mode == "play")
      QTimer::singleShot(std::atoi(argv[4]) * 1000, &player, [&player] { player.accept(); });
  });
  player.exec();
  timer.reset();

  int failures = 0;
  for (const auto& box : ui_test::TakeDismissed()) {
    std::fprintf(stderr, "message: %s\n", box.text.c_str());
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
