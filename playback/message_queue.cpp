/*
 * Posting appends under the lock and wakes one waiter; taking sleeps until the deque holds
 * something, then removes the oldest message.
 */
#include "playback/message_queue.h"

void CMessageQueue::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard lock(m_lock);
    m_messages.push_back({message, wParam, lParam});
  }
  m_posted.notify_one();
}

CMessageQueue::Message CMessageQueue::Take() {
  std::unique_lock lock(m_lock);
  m_posted.wait(lock, [this] { return !m_messages.empty(); });
  const Message message = m_messages.front();
  m_messages.pop_front();
  return message;
}
