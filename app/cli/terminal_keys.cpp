/*
 * Delivers single key presses from a terminal through a background thread. The constructor saves
 * the terminal's settings, opens a pipe and starts Read, which waits on standard input and the
 * pipe together. The destructor writes to that pipe to end the thread before it puts the terminal
 * back.
 */
#include "app/cli/terminal_keys.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

CTerminalKeys::CTerminalKeys(std::function<void(char key)> post) : m_post(std::move(post)) {
  // Both early returns leave m_active false, which turns Resume, Restore and the destructor into
  // no-ops.
  if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &m_saved) != 0)
    return;
  if (::pipe2(m_wake, O_CLOEXEC) != 0)
    return;
  m_active = true;
  Resume();
  m_thread = std::thread([this] { Read(); });
}

CTerminalKeys::~CTerminalKeys() {
  if (!m_active)
    return;
  const char wake = 0;
  while (::write(m_wake[1], &wake, 1) < 0 && errno == EINTR) {
  }
  // Joined before the pipe is closed, since Read still polls it.
  m_thread.join();
  ::close(m_wake[0]);
  ::close(m_wake[1]);
  Restore();
}

void CTerminalKeys::Restore() {
  if (m_active)
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
}

void CTerminalKeys::Resume() {
  if (!m_active)
    return;
  termios raw = m_saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
}

// Sleeps in poll until a key or the wake-up; no time-out.
void CTerminalKeys::Read() {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    if (fds[1].revents != 0)
      return;
    // A hang-up with input still pending goes on to the read, so the last keys are not lost.
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0)
      return;
    unsigned char key = 0;
    const ssize_t got = ::read(STDIN_FILENO, &key, 1);
    if (got == 0)
      return;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN)
        continue;
      return;
    }
    m_post(static_cast<char>(key));
  }
}
