#pragma once

#include <csignal>
#include <functional>
#include <thread>

// Takes SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGTSTP on a thread of its own
// and hands each to `post` on that thread, so that the main thread
// ends (or suspends) in order, its terminal restored. The signals are
// blocked before any other thread starts, the device's included, so only
// this thread receives them. A second SIGINT, SIGTERM, SIGHUP or SIGQUIT
// calls `force` at once on this thread, for a main thread stuck in a
// call that does not return (an output that blocks in its open).
class CSignalWatch final {
public:
  CSignalWatch(std::function<void(int signal)> post, std::function<void(int signal)> force);
  ~CSignalWatch();
  CSignalWatch(const CSignalWatch&) = delete;
  CSignalWatch& operator=(const CSignalWatch&) = delete;

  // Stops the process as SIGTSTP would have, until SIGCONT.
  static void Suspend();

private:
  sigset_t m_signals{};
  sigset_t m_previous{};
  std::thread m_thread;
};
