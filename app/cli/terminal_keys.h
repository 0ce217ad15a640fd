#pragma once

#include <termios.h>

#include <functional>
#include <thread>

// Keys from a terminal on standard input: the terminal is put in
// non-canonical mode without echo (signals from Ctrl-C and the like kept),
// and a thread blocked in poll hands each key read to `post` (on that
// thread). Restored and stopped when it goes. Without a terminal nothing
// is read and no thread runs.
class CTerminalKeys final {
public:
  explicit CTerminalKeys(std::function<void(char key)> post);
  ~CTerminalKeys();
  CTerminalKeys(const CTerminalKeys&) = delete;
  CTerminalKeys& operator=(const CTerminalKeys&) = delete;

  [[nodiscard]] bool Active() const { return m_active; }
  // The terminal as it was, for a suspension; Resume takes keys again.
  void Restore();
  void Resume();

private:
  void Read();

  std::function<void(char key)> m_post;

  bool m_active = false;
  termios m_saved{};
  int m_wake[2] = {-1, -1};
  std::thread m_thread;
};
