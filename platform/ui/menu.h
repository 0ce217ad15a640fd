#pragma once

#include "platform/ui/ui_types.h"

#include <string>
#include <vector>

// The items a dialog adds to its window menu. Desktops here have no window
// menu a program can extend, so the dialog offers them as its context menu
// (right click), and choosing one sends WM_SYSCOMMAND with its command.
class CMenu final {
public:
  struct Item {
    UINT flags;
    UINT id;
    std::string text;
  };

  void AppendMenu(UINT flags, UINT id = 0, const std::string& text = {});
  [[nodiscard]] const std::vector<Item>& Items() const { return m_items; }

private:
  std::vector<Item> m_items;
};
