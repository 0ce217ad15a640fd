#pragma once

#include "platform/ui/ui_types.h"

// Something that accepts posted messages: they are queued and handled later,
// one at a time and first in first out, on the target's own thread.
// PostMessage may be called from any thread.
class CMessageTarget {
public:
  virtual void PostMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
  CMessageTarget() = default;
  virtual ~CMessageTarget() = default;
  CMessageTarget(const CMessageTarget&) = delete;
  CMessageTarget& operator=(const CMessageTarget&) = delete;
};
