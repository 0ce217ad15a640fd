#include "app/cli/signal_watch.h"

#include <pthread.h>

#include <utility>

namespace {

// Wakes the watching thread at the end; never posted.
constexpr int kWake = SIGUSR2;

} // namespace

CSignalWatch::CSignalWatch(std::function<void(int signal)> post, std::function<void(int signal)> force) {
  sigemptyset(&m_signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, kWake})
    sigaddset(&m_signals, signal);
  pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
  m_thread = std::thread([this, post = std::move(post), force = std::move(force)] {
    bool ending = false;
    for (;;) {
      int signal = 0;
      if (sigwait(&m_signals, &signal) != 0 || signal == kWake)
        return;
      if (signal != SIGTSTP && std::exchange(ending, true))
        force(signal);
      post(signal);
    }
  });
}

CSignalWatch::~CSignalWatch() {
  pthread_kill(m_thread.native_handle(), kWake);
  m_thread.join();
  pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

// SIGSTOP cannot be blocked or caught: the process stops here and goes on
// when continued.
void CSignalWatch::Suspend() { ::raise(SIGSTOP); }
