#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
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

// Tries `attempt` (a verdict: empty when as played, else what differs) until
// one can be judged. A try that found a fault while the machine stopped its
// real-time threads for longer than `bound` is not judged: the server then
// drops quanta of every client. The first verdict judged, or nothing when
// every try stalled; `stalls` notes the tries not judged.
[[nodiscard]] std::optional<std::string>
JudgedUnlessStalled(const std::function<std::string()>& attempt, std::string& stalls, int tries = 4,
                    std::chrono::microseconds bound = std::chrono::milliseconds(5));
