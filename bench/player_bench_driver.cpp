// The player window driven for the benchmarks: the real CPlayerDlg on the
// Veltrano.ini of the working directory, its controls used as a user uses
// them through the layer's test hooks.
//   player_bench_driver play ALBUM TRACK SECONDS   loop mode, then quit
//   player_bench_driver load ALBUM TRACK           quit once the piece started;
//                                                  prints the load's time in ms
//   player_bench_driver none                       start and quit
// Built by bench/loop_cpu_bench.sh and bench/load_bench.sh.

#include "app/player_dlg.h"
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
#include <string>

namespace {

void Choose(CDialog& dialog, int id, int index) {
  auto* list = qobject_cast<QComboBox*>(ui_test::ControlOf(dialog, id));
  list->setFocus();
  list->setCurrentIndex(index - 1);
  QTest::keyClick(list, Qt::Key_Down);
}

void Click(CDialog& dialog, int id) { qobject_cast<QAbstractButton*>(ui_test::ControlOf(dialog, id))->click(); }

} // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!(mode == "none" || (mode == "load" && argc == 4) || (mode == "play" && argc == 5))) {
    std::fprintf(stderr, "usage: %s play ALBUM TRACK SECONDS | load ALBUM TRACK | none\n", argv[0]);
    return 2;
  }
  static char program[] = "Veltrano";
  static char* qtArgv[] = {program, nullptr};
  static int qtArgc = 1;
  QApplication application(qtArgc, qtArgv);
  SetResources(ProgramResources());
  ui_test::SetAutoDismiss(true);

  CPlayerDlg player;
  std::chrono::steady_clock::time_point asked;
  ui_test::SetPostedMessageObserver([&](CDialog&, UINT message, WPARAM, LPARAM) {
    if (mode != "load")
      return;
    // From the request to the start it posts: the whole load.
    if (message == WM_PREPARE_TRACK)
      asked = std::chrono::steady_clock::now();
    if (message == WM_START_TRACK) {
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - asked;
      std::printf("%.3f\n", took.count());
      QTimer::singleShot(0, [&player] { player.EndDialog(IDOK); });
    }
  });
  ui_test::QueueModalHandler([&](QDialog&) {
    if (mode == "none") {
      player.EndDialog(IDOK);
      return;
    }
    if (mode == "play")
      Click(player, IDC_LOOP);
    Choose(player, IDC_ALBUM_LIST, std::atoi(argv[2]));
    Choose(player, IDC_TRACK_LIST, std::atoi(argv[3]));
    if (mode == "play")
      QTimer::singleShot(std::atoi(argv[4]) * 1000, [&player] { player.EndDialog(IDOK); });
  });
  player.DoModal();
  ui_test::SetPostedMessageObserver({});

  int failures = 0;
  for (const auto& box : ui_test::TakeDismissed()) {
    std::fprintf(stderr, "message: %s\n", box.text.c_str());
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
