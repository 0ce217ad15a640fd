#pragma once

#include "platform/ui/wnd.h"

#include <string>
#include <vector>

// A drop-down list. Items are UTF-8 texts, kept in the order added (the
// list is unsorted). Only a choice made by the user notifies the dialog;
// selecting from code raises no notice.
class CComboBox final : public CWnd {
public:
  // Appends an item; returns its index, or CB_ERR when not attached.
  int AddString(const std::string& text);
  // Appends many items in one go (thousands fill at once).
  void AddStrings(const std::vector<std::string>& texts);
  // Removes an item; returns the number left, or CB_ERR for a bad index.
  int DeleteString(unsigned index);
  void ResetContent();
  [[nodiscard]] int GetCount() const;
  // The selected index, or CB_ERR when nothing is selected.
  [[nodiscard]] int GetCurSel() const;
  // Selects an item (-1 clears the selection); returns the index, or
  // CB_ERR when it names no item.
  int SetCurSel(int index);
  [[nodiscard]] std::string GetLBText(int index) const;
};
