#pragma once

// Inside the layer: running modal windows, and the owner of windows given
// no parent.

#include "platform/ui/ui_types.h"

#include <string>

class CDialog;
class CDialogWindow;
class QDialog;
class QWidget;

// Runs the window's modal loop (with the driver told first, when one is
// set) and returns its result.
int RunModalLoop(QDialog& window, CDialog* dialog);

// The window of the topmost running dialog, or null.
QWidget* ActiveDialogWindow();

// The owner for a window given no parent: the application's main window
// when it exists, else the topmost running dialog.
QWidget* DefaultOwnerWindow();

void PushRunningDialog(CDialog* dialog);
void PopRunningDialog(CDialog* dialog);

int ShowMessageBox(QWidget* owner, const std::string& text, const char* caption, UINT type);

// Tells the driver, when one is set, that a posted message reached the dialog.
void ObservePosted(CDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The layer's own way into a dialog.
struct CDialogAccess {
  static CDialogWindow* Window(CDialog& dialog);
  static void Deliver(CDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam);
};
