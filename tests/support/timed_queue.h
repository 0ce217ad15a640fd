#pragma once

#include "playback/player_message.h"
#include "playback/player_service.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

// The player's queue, taken with a bound so that a test of a real-time
// output can look at the position between messages.
class CTimedTestQueue final : public CPlayerQueue {
public:
  void Post(const PlayerMessage& message) override {
    {
      std::lock_guard lock(m_lock);
      m_messages.push_back(message);
    }
    m_posted.notify_one();
  }
  std::optional<PlayerMessage> TakeFor(std::chrono::milliseconds bound) {
    std::unique_lock lock(m_lock);
    if (!m_posted.wait_for(lock, bound, [this] { return !m_messages.empty(); }))
      return std::nullopt;
    PlayerMessage message = m_messages.front();
    m_messages.pop_front();
    return message;
  }

private:
  std::mutex m_lock;
  std::condition_variable m_posted;
  std::deque<PlayerMessage> m_messages;
};
