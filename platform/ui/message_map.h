#pragma once

// A dialog's message table: a plain table of entries, searched in order;
// the first entry that matches a message handles it.

#include "platform/ui/ui_types.h"

#include <span>

template <class T>
struct MessageEntry {
  UINT message;      // WM_COMMAND, WM_SYSCOMMAND or the number of any other message
  UINT code = 0;     // WM_COMMAND: the notification code
  int id = 0;        // WM_COMMAND: the control
  void (T::*command)() = nullptr;
  LRESULT (T::*handler)(WPARAM, LPARAM) = nullptr;
  void (T::*sysCommand)(UINT, LPARAM) = nullptr;
};

template <class T>
constexpr MessageEntry<T> MapSysCommand(void (T::*fn)(UINT, LPARAM)) {
  return {WM_SYSCOMMAND, 0, 0, nullptr, nullptr, fn};
}

template <class T>
constexpr MessageEntry<T> MapSelChange(int id, void (T::*fn)()) {
  return {WM_COMMAND, CBN_SELCHANGE, id, fn};
}

template <class T>
constexpr MessageEntry<T> MapClicked(int id, void (T::*fn)()) {
  return {WM_COMMAND, BN_CLICKED, id, fn};
}

template <class T>
constexpr MessageEntry<T> MapMessage(UINT message, LRESULT (T::*fn)(WPARAM, LPARAM)) {
  return {message, 0, 0, nullptr, fn};
}

// Runs the handler of the first matching entry; false when none matches.
template <class T>
bool DispatchMessageTable(T& target, std::span<const MessageEntry<T>> table, UINT message, WPARAM wParam,
                          LPARAM lParam, LRESULT& result) {
  for (const MessageEntry<T>& entry : table) {
    if (entry.message != message) {
      continue;
    }
    if (message == WM_COMMAND) {
      if (HIWORD(wParam) != entry.code || static_cast<int>(static_cast<short>(LOWORD(wParam))) != entry.id) {
        continue;
      }
      (target.*entry.command)();
      result = 0;
      return true;
    }
    if (message == WM_SYSCOMMAND) {
      (target.*entry.sysCommand)(static_cast<UINT>(wParam), lParam);
      result = 0;
      return true;
    }
    result = (target.*entry.handler)(wParam, lParam);
    return true;
  }
  return false;
}
