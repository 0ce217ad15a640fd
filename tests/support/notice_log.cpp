/*
 * Collects wave notices under one mutex and wakes waiters after each one, so a test can block on a
 * count or on a particular notice.
 */
#include "tests/support/notice_log.h"

#include <algorithm>

void CNoticeLog::OnWaveNotice(const WaveNotice& notice) {
  {
    std::lock_guard lock(m_lock);
    m_notices.push_back(notice);
  }
  m_changed.notify_all();
}

bool CNoticeLog::WaitCount(std::size_t count, std::chrono::milliseconds bound) {
  std::unique_lock lock(m_lock);
  return m_changed.wait_for(lock, bound, [&] { return m_notices.size() >= count; });
}

// Searches the whole log, so a notice that arrived before the call satisfies it at once.
bool CNoticeLog::WaitFor(const WaveNotice& notice, std::chrono::milliseconds bound) {
  std::unique_lock lock(m_lock);
  return m_changed.wait_for(lock, bound,
                            [&] { return std::find(m_notices.begin(), m_notices.end(), notice) != m_notices.end(); });
}

std::vector<WaveNotice> CNoticeLog::Notices() const {
  std::lock_guard lock(m_lock);
  return m_notices;
}
