#pragma once

#include "platform/ui/ui_types.h"

class QIcon;

// An icon of the program's resources, with all its sizes.
class CIcon final {
public:
  explicit CIcon(UINT id);
  ~CIcon();
  CIcon(const CIcon&) = delete;
  CIcon& operator=(const CIcon&) = delete;

  [[nodiscard]] const QIcon& Get() const { return *m_icon; }

private:
  QIcon* m_icon;
};

// The icon with this identifier, loaded once and kept for the program's
// life; null when the resources hold no such icon.
HICON AfxLoadIcon(UINT id);
