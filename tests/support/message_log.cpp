/*
 * Collects messages posted from any thread under one mutex and wakes waiters after each, so
 * WaitCount can block on the total and Messages can return a copy.
 */
#include "tests/support/message_log.h"

void CMessageLog::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard lock(m_lock);
    m_messages.push_back({message, wParam, lParam});
  }
  m_changed.notify_all();
}

bool CMessageLog::WaitCount(std::size_t count, std::chrono::milliseconds bound) {
  std::unique_lock lock(m_lock);
  return m_changed.wait_for(lock, bound, [&] { return m_messages.size() >= count; });
}

std::vector<CMessageLog::Message> CMessageLog::Messages() const {
  std::lock_guard lock(m_lock);
  return m_messages;
}
