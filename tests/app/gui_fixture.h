#pragma once

// Shared by the GUI tests: a temporary working directory with a catalogue,
// and running a dialog with a handler that inspects and ends it.

#include "platform/ui/template_dialog.h"
#include "tests/support/ui_hooks.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

class GuiTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.path().toStdString());
    ui_test::ClearModalHandlers();
    static_cast<void>(ui_test::TakeDismissed());
  }

  void TearDown() override {
    std::filesystem::current_path(m_previous);
    EXPECT_EQ(ui_test::PendingModalHandlers(), 0u) << "a modal window expected by the test never opened";
    ui_test::ClearModalHandlers();
  }

  // Writes Veltrano.ini into the working directory, bytes as given.
  static void WriteCatalogue(const std::string& bytes) { std::ofstream("Veltrano.ini", std::ios::binary) << bytes; }

  // Runs the dialog; `inspect` runs inside its modal loop, after which the
  // dialog is rejected unless the handler ended it.
  static int RunDialog(QDialog& dialog, const std::function<void(QDialog&)>& inspect) {
    ui_test::QueueModalHandler([inspect](QDialog& window) {
      inspect(window);
      if (window.isVisible()) {
        window.reject();
      }
    });
    return dialog.exec();
  }

  // The boxes shown and dismissed so far. The window shows a failure the
  // player tells once the player has handled what failed: what is posted is
  // delivered first.
  static std::vector<ui_test::DismissedWindow> TakeShown() {
    QCoreApplication::sendPostedEvents();
    return ui_test::TakeDismissed();
  }

  static QStringList Items(QWidget* combo) {
    QStringList items;
    auto* box = qobject_cast<QComboBox*>(combo);
    for (int i = 0; box && i < box->count(); ++i) {
      items << box->itemText(i);
    }
    return items;
  }

private:
  QTemporaryDir m_dir;
  std::filesystem::path m_previous;
};
