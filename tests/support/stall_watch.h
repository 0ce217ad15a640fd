#pragma once

#include <atomic>
#include <chrono>
#include <thread>

// Watches, while it lives, whether the machine stops its real-time threads:
// a thread of the highest ordinary real-time priority sleeps a little in a
// loop and notes how much later than asked it woke. When a whole machine
// stops (a virtual machine whose host takes its CPUs away), a sound server
// drops quanta of every client, faults no output caused; a test of a
// real-time output can tell such a try from its own. Where this process may
// not run a real-time thread, nothing is known and Stalled says false.
class CStallWatch final {
public:
  CStallWatch();
  ~CStallWatch();
  CStallWatch(const CStallWatch&) = delete;
  CStallWatch& operator=(const CStallWatch&) = delete;

  // The longest a real-time thread waited past its time, so far.
  [[nodiscard]] std::chrono::microseconds Longest() const;
  [[nodiscard]] bool Stalled(std::chrono::microseconds bound) const { return Longest() > bound; }

private:
  void Run();

  std::atomic<bool> m_stop{false};
  std::atomic<std::int64_t> m_longest{0}; // microseconds
  std::thread m_thread;
};
