#pragma once

#include "platform/message_target.h"

#include <condition_variable>
#include <deque>
#include <mutex>

// A queue of posted messages for a front end without a window: posted from
// any thread, taken in order by the one thread that handles them, which
// sleeps until there is one.
class CMessageQueue final : public CMessageTarget {
public:
  struct Message {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
  };

  CMessageQueue() = default;
  ~CMessageQueue() override = default;

  void PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The next message, waiting for it as long as it takes.
  Message Take();

private:
  std::mutex m_lock;
  std::condition_variable m_posted;
  std::deque<Message> m_messages;
};
