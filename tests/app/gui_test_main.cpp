// Entry of the GUI test programs: one QApplication for all tests, named
// like the player so message boxes carry its caption.

#include "platform/ui/resources.h"
#include "res/resource_table.h"
#include "tests/support/ui_hooks.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // No display needed, none used: also when CTest lists the tests, which it
  // does without the tests' environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  static char program[] = "/usr/bin/Veltrano";
  static char* qtArgv[] = {program, nullptr};
  static int qtArgc = 1;
  QApplication application(qtArgc, qtArgv);
  SetResources(ProgramResources());
  // A modal window nobody answers is ended at once instead of blocking.
  ui_test::SetAutoDismiss(true);
  return RUN_ALL_TESTS();
}
