/*
 * Measures how late a real-time thread wakes from short naps, to tell a stalled machine from a
 * real failure. JudgedUnlessStalled gives each attempt a fresh watch and repeats those that failed
 * during a stall.
 */
#include "tests/support/stall_watch.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kNap = std::chrono::milliseconds(2);
constexpr int kPriority = 80;

} // namespace

CStallWatch::CStallWatch() : m_thread(&CStallWatch::Run, this) {}

CStallWatch::~CStallWatch() {
  m_stop = true;
  m_thread.join();
}

std::chrono::microseconds CStallWatch::Longest() const { return std::chrono::microseconds(m_longest.load()); }

void CStallWatch::Run() {
  sched_param param{};
  param.sched_priority = kPriority;
  // Without the right to real-time scheduling the thread ends here and measures nothing.
  if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) != 0)
    return;
  while (!m_stop) {
    const auto before = Clock::now();
    std::this_thread::sleep_for(kNap);
    // A nap of 2 ms that took 7 ms counts as 5000 µs late.
    const auto late = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before - kNap);
    m_longest = std::max<std::int64_t>(m_longest.load(), late.count());
  }
}

std::optional<std::string> JudgedUnlessStalled(const std::function<std::string()>& attempt, std::string& stalls,
                                               int tries, std::chrono::microseconds bound) {
  for (int i = 0; i < tries; ++i) {
    CStallWatch watch;
    std::string verdict = attempt();
    // A pass counts even during a stall; only a failure with a stall is tried again.
    if (verdict.empty() || !watch.Stalled(bound))
      return verdict;
    stalls += " " + std::to_string(watch.Longest().count() / 1000) + " ms (" + verdict + ")";
  }
  return std::nullopt;
}
