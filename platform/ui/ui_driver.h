#pragma once

// Something outside the program that drives the layer: tests and benchmarks
// answer modal windows in place of a person and watch posted messages. The
// program itself sets none, and the layer works without one.

#include "platform/types.h"

class CDialog;
class QDialog;

class CUiDriver {
public:
  // A modal window is about to run its loop; `dialog` is null for a message
  // box. Whatever is scheduled on the window runs inside the loop.
  virtual void BeforeModalLoop(QDialog& window, CDialog* dialog) = 0;
  // A posted message reached a dialog with a window, before its handler.
  virtual void PostedMessageArrived(CDialog& dialog, UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
  CUiDriver() = default;
  ~CUiDriver() = default;
  CUiDriver(const CUiDriver&) = delete;
  CUiDriver& operator=(const CUiDriver&) = delete;
};

// Null for none.
void SetUiDriver(CUiDriver* driver);
