#pragma once

#include "platform/message_target.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

// A notify target that keeps every posted message, in the order posted.
class CMessageLog final : public CMessageTarget {
public:
  struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    friend bool operator==(const Message&, const Message&) = default;
  };

  CMessageLog() = default;
  ~CMessageLog() override = default;

  void PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Waits until count messages are in; false when bound passes first (a
  // safety bound, never a measurement).
  bool WaitCount(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(20));
  [[nodiscard]] std::vector<Message> Messages() const;

private:
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Message> m_messages;
};
