#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

// A queue for a front end without a window: values posted from any thread,
// taken in order by the one thread that handles them, which sleeps until
// there is one.
template <class T>
class CPostQueue final {
public:
  void Post(T value) {
    {
      std::lock_guard lock(m_lock);
      m_values.push_back(std::move(value));
    }
    m_posted.notify_one();
  }

  // The next value, waiting for it as long as it takes.
  T Take() {
    std::unique_lock lock(m_lock);
    m_posted.wait(lock, [this] { return !m_values.empty(); });
    T value = std::move(m_values.front());
    m_values.pop_front();
    return value;
  }

  // The next value if there is one, without waiting.
  std::optional<T> TryTake() {
    std::lock_guard lock(m_lock);
    if (m_values.empty())
      return std::nullopt;
    T value = std::move(m_values.front());
    m_values.pop_front();
    return value;
  }

private:
  std::mutex m_lock;
  std::condition_variable m_posted;
  std::deque<T> m_values;
};
