#include "platform/io/removed_on_signal.h"

#include <csignal>
#include <cstring>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <atomic>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kSlots = 16;

// A handler may only read what is complete, so a slot is claimed, filled and
// only then marked ready.
enum SlotState : int { kFree, kFilling, kReady };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

std::array<Slot, kSlots> g_slots;

void RemoveNames(int signal) {
  for (auto& slot : g_slots) {
    if (slot.state.load(std::memory_order_acquire) == kReady)
      ::unlink(slot.path);
  }
  // End the process by the signal itself, so that the parent sees what
  // ended it (a shell reports 128 + its number).
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
}

bool IsDefault(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == SIG_DFL;
}

// Only dispositions at their default are changed: an ignored signal (nohup)
// stays ignored, and a program's own handler stays its own. Asked each
// time, so that a disposition reset since (a forked child) is set again.
void InstallHandlers() {
  if (IsDefault(SIGXFSZ))
    ::signal(SIGXFSZ, SIG_IGN);
  for (const int signal : kSignals) {
    if (!IsDefault(signal))
      continue;
    struct sigaction remove {};
    remove.sa_handler = RemoveNames;
    sigfillset(&remove.sa_mask);
    remove.sa_flags = SA_RESTART;
    ::sigaction(signal, &remove, nullptr);
  }
}

} // namespace

void CRemovedOnSignal::Prepare() { InstallHandlers(); }

CRemovedOnSignal::CRemovedOnSignal(const std::string& path) {
  Prepare();
  if (path.size() >= PATH_MAX)
    return;
  for (std::size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire))
      continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].state.store(kReady, std::memory_order_release);
    m_slot = static_cast<int>(i);
    return;
  }
}

CRemovedOnSignal::~CRemovedOnSignal() {
  if (m_slot >= 0)
    g_slots[static_cast<std::size_t>(m_slot)].state.store(kFree, std::memory_order_release);
}
