#pragma once

#include "platform/types.h"

// Told of every message the player dialog has handled, after its handler,
// with the handler's result; kept free of Qt so the dialog sees none of it.
class CMessageObserver {
public:
  virtual ~CMessageObserver() = default;
  virtual void OnMessageHandled(UINT message, LRESULT result) = 0;

protected:
  CMessageObserver() = default;
  CMessageObserver(const CMessageObserver&) = default;
  CMessageObserver& operator=(const CMessageObserver&) = default;
};
