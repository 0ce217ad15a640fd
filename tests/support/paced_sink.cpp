/*
 * Simulates a sound card: writes fill a ring of frames, and a steady clock moves them one period
 * at a time into a log that tests read. No thread drives the clock; Avail, Write, Delay, Rewind,
 * Pause and Wait first call Advance, which plays the periods that have fallen due. The usual order
 * is Open, Write, Start, since Start does nothing on an empty ring. Sink and log have separate
 * mutexes, and where both are held the sink's is taken first.
 */
#include "tests/support/paced_sink.h"

#include <algorithm>
#include <cerrno>

bool CPacedSinkLog::WaitHeard(std::size_t bytes, std::chrono::milliseconds bound) {
  std::unique_lock lock(m_lock);
  // Taken bytes still count: after 4000 were taken and 1000 more heard, a wait for 5000 succeeds.
  return m_changed.wait_for(lock, bound, [&] { return m_taken + m_heard.size() >= bytes; });
}

std::vector<char> CPacedSinkLog::Heard() const {
  std::lock_guard lock(m_lock);
  return m_heard;
}

std::vector<char> CPacedSinkLog::TakeHeard() {
  std::vector<char> taken;
  std::lock_guard lock(m_lock);
  taken.swap(m_heard);
  // The swap leaves m_heard without storage, so the same capacity is reserved again for the next
  // stretch.
  m_heard.reserve(taken.capacity());
  m_taken += taken.size();
  return taken;
}

PcmFormat CPacedSinkLog::Format() const {
  std::lock_guard lock(m_lock);
  return m_format;
}

int CPacedSinkLog::Pauses() const {
  std::lock_guard lock(m_lock);
  return m_pauses;
}

int CPacedSinkLog::Drops() const {
  std::lock_guard lock(m_lock);
  return m_drops;
}

int CPacedSinkLog::Waits() const {
  std::lock_guard lock(m_lock);
  return m_waits;
}

std::uint64_t CPacedSinkLog::Rewound() const {
  std::lock_guard lock(m_lock);
  return m_rewound;
}

void CPacedSinkLog::HoldAt(std::size_t bytes) {
  {
    std::lock_guard lock(m_lock);
    m_holdAt = bytes;
  }
  m_changed.notify_all();
}

bool CPacedSinkLog::HoldReached() const { return m_holdAt && m_taken + m_heard.size() >= *m_holdAt; }

void CPacedSinkLog::Release() {
  {
    std::lock_guard lock(m_lock);
    m_holdAt.reset();
  }
  m_changed.notify_all();
}

CPacedSink::CPacedSink(std::shared_ptr<CPacedSinkLog> log, PacedSinkOptions options)
    : m_log(std::move(log)), m_options(options) {}

bool CPacedSink::Open(const PcmFormat& format) {
  std::lock_guard lock(m_lock);
  {
    // The format is logged before failOpen is looked at, so a test can see what a refused open
    // asked for.
    std::lock_guard logLock(m_log->m_lock);
    m_log->m_format = format;
  }
  if (m_options.failOpen)
    return false;
  m_blockAlign = format.nBlockAlign;
  // At 48000 Hz the default period is 480 frames, and four periods give a buffer of 1920. With
  // speed 2 each period lasts 5 ms instead of 10.
  m_periodFrames = m_options.periodFrames != 0 ? m_options.periodFrames
                                               : std::max<std::uint32_t>(format.nSamplesPerSec / 100, 1);
  m_bufferFrames = m_periodFrames * std::max<std::uint32_t>(m_options.periods, 2);
  const double seconds = static_cast<double>(m_periodFrames) / (format.nSamplesPerSec * m_options.speed);
  m_period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  // A very high speed can round the period down to zero; one clock tick is the least that still
  // moves the deadlines forward.
  if (m_period <= Clock::duration::zero())
    m_period = Clock::duration(1);
  m_state = State::Prepared;
  return true;
}

std::uint64_t CPacedSink::Fill() const { return m_ring.size() / m_blockAlign; }

CPacedSink::Clock::time_point CPacedSink::TickTime(std::uint64_t tick) const {
  // Deadlines are computed from a fixed base, not from the last wake-up, so late calls do not add
  // up to drift.
  return m_tickBase + m_period * static_cast<Clock::rep>(tick);
}

void CPacedSink::Restart(Clock::time_point now) {
  m_tickBase = now;
  m_ticks = 0;
}

// Plays the periods whose time has come; an empty ring at a period's end is
// an underrun, as on hardware. Held, the clock stands still; released, it
// starts again from now.
void CPacedSink::Advance() {
  if (m_state != State::Running)
    return;
  const auto now = Clock::now();
  if (m_held) {
    std::lock_guard logLock(m_log->m_lock);
    if (m_log->HoldReached())
      return;
    // Restarting the clock keeps the time spent held from counting as periods due, which would
    // otherwise all play at once.
    m_held = false;
    Restart(now);
  }
  // Catches up on each period missed since the last call. With 960 frames and a period of 480, the
  // second tick empties the ring and ends in Xrun, even if that was simply the end of the stream.
  while (!m_held && TickTime(m_ticks + 1) <= now) {
    ++m_ticks;
    PlayPeriod();
    if (m_ring.empty() && !m_held) {
      m_state = State::Xrun;
      return;
    }
  }
}

void CPacedSink::PlayPeriod() {
  // The last period may be short: with 100 frames left, only those 100 are played.
  std::size_t bytes = std::min<std::uint64_t>(m_periodFrames, Fill()) * m_blockAlign;
  {
    std::lock_guard logLock(m_log->m_lock);
    if (m_log->m_holdAt) {
      const std::size_t heard = m_log->m_taken + m_log->m_heard.size();
      const std::size_t room = *m_log->m_holdAt > heard ? *m_log->m_holdAt - heard : 0;
      // With a hold at 1000 bytes, 960 heard and a 1920-byte period, room is 40, so 40 bytes play
      // and the rest stays in the ring. A hold point already passed gives room 0 and plays
      // nothing.
      if (bytes >= room) {
        bytes = room - room % m_blockAlign;
        m_held = true;
      }
    }
    m_log->m_heard.insert(m_log->m_heard.end(), m_ring.begin(), m_ring.begin() + static_cast<std::ptrdiff_t>(bytes));
  }
  m_log->m_changed.notify_all();
  m_ring.erase(m_ring.begin(), m_ring.begin() + static_cast<std::ptrdiff_t>(bytes));
}

// Brings the stream up to now; -errno when it has failed or run dry.
long CPacedSink::AdvanceOrError() {
  Advance();
  if (m_state == State::Failed)
    return -EIO;
  if (m_state == State::Xrun)
    return -EPIPE;
  return 0;
}

long CPacedSink::Avail() {
  std::lock_guard lock(m_lock);
  if (const long error = AdvanceOrError())
    return error;
  return static_cast<long>(m_bufferFrames - Fill());
}

long CPacedSink::Write(const char* frames, unsigned long count) {
  std::lock_guard lock(m_lock);
  if (const long error = AdvanceOrError())
    return error;
  // Takes only what fits, so a full ring accepts 0 frames and the caller has to wait for room.
  std::uint64_t taken = std::min<std::uint64_t>(count, m_bufferFrames - Fill());
  // The output fails at its frame exactly: a write that would pass it takes
  // the frames before it, the next write fails.
  if (m_options.failAfterFrames != 0) {
    if (m_writtenFrames >= m_options.failAfterFrames) {
      m_state = State::Failed;
      return -EIO;
    }
    // With failAfterFrames at 1000 and 960 written, a write of 480 takes at most 40. The next one
    // sets Failed, which neither Drop nor Recover leaves.
    taken = std::min(taken, m_options.failAfterFrames - m_writtenFrames);
  }
  m_ring.insert(m_ring.end(), frames, frames + taken * m_blockAlign);
  m_writtenFrames += taken;
  return static_cast<long>(taken);
}

long CPacedSink::Delay() {
  std::lock_guard lock(m_lock);
  if (const long error = AdvanceOrError())
    return error;
  return static_cast<long>(Fill());
}

// Everything in the ring is still to be heard, so all of it can be taken
// back, newest first.
long CPacedSink::Rewind(unsigned long count) {
  std::lock_guard lock(m_lock);
  if (const long error = AdvanceOrError())
    return error;
  if (!m_options.canRewind)
    return 0;
  const std::uint64_t taken = std::min<std::uint64_t>(count, Fill());
  // Reports success but leaves the ring alone, and the frames are not added to Rewound.
  if (m_options.rewindKeepsDelay)
    return static_cast<long>(taken);
  m_ring.resize(m_ring.size() - taken * m_blockAlign);
  std::lock_guard logLock(m_log->m_lock);
  m_log->m_rewound += taken;
  return static_cast<long>(taken);
}

int CPacedSink::Start() {
  std::lock_guard lock(m_lock);
  // An empty ring would underrun at the first tick, so the sink stays Prepared until something is
  // written.
  if (m_state == State::Prepared && !m_ring.empty()) {
    m_state = State::Running;
    Restart(Clock::now());
  }
  return 0;
}

int CPacedSink::Pause(bool pause) {
  std::lock_guard lock(m_lock);
  Advance();
  // Pausing what does not run, or resuming what is not paused, succeeds without effect. Advance
  // ran first, so a stream that has just run dry counts as not running.
  if (pause ? m_state != State::Running : m_state != State::Paused)
    return 0;
  if (!m_options.canPause)
    return -ENOSYS;
  if (pause) {
    m_state = State::Paused;
    std::lock_guard logLock(m_log->m_lock);
    ++m_log->m_pauses;
  } else {
    m_state = State::Running;
    // The next period ends a full period after the resume; the part elapsed before the pause is
    // not credited.
    Restart(Clock::now());
  }
  return 0;
}

int CPacedSink::Drop() {
  std::lock_guard lock(m_lock);
  if (m_state == State::Failed)
    return -EIO;
  // Frames dropped here never reach the log, so Heard shows only what was really played.
  m_ring.clear();
  m_state = State::Prepared;
  std::lock_guard logLock(m_log->m_lock);
  ++m_log->m_drops;
  return 0;
}

int CPacedSink::Recover(int error) {
  std::lock_guard lock(m_lock);
  // Only an underrun can be recovered; any other error goes back to the caller unchanged.
  if (error != -EPIPE || m_state != State::Xrun)
    return error;
  m_state = State::Prepared;
  return 0;
}

void CPacedSink::Wait(SinkWait what) {
  std::unique_lock lock(m_lock);
  Advance();
  const auto woken = [this] { return m_woken.load(); };
  if (m_held && m_state == State::Running) {
    WaitForRelease(lock);
  } else if (what == SinkWait::Command || m_state == State::Failed || m_state == State::Paused) {
    m_wake.wait(lock, woken);
  } else if (m_state == State::Running) {
    // Room comes with the next period's end, the end of the stream with the
    // period that empties the ring.
    const std::uint64_t fill = Fill();
    // Room for a whole period already free gives 0 periods, a deadline already reached, so the
    // wait returns at once. Otherwise the count is rounded up: 1000 frames at 480 per period need
    // 3 ticks.
    const std::uint64_t periods = what == SinkWait::Room ? (m_bufferFrames - fill >= m_periodFrames ? 0 : 1)
                                                         : (fill + m_periodFrames - 1) / m_periodFrames;
    m_wake.wait_until(lock, TickTime(m_ticks + periods), woken);
  }
  // A wake is used up by one wait. One that came before the wait began still ends it immediately,
  // so it is not lost.
  m_woken = false;
  std::lock_guard logLock(m_log->m_lock);
  ++m_log->m_waits;
}

// A held sink waits on the log, where Release tells; Wake tells there too,
// under the log's lock so that the waiter cannot miss it.
void CPacedSink::WaitForRelease(std::unique_lock<std::mutex>& lock) {
  // The sink's lock is let go while waiting on the log, because Wake needs it to set m_woken.
  lock.unlock();
  {
    std::unique_lock logLock(m_log->m_lock);
    m_log->m_changed.wait(logLock, [this] { return !m_log->HoldReached() || m_woken.load(); });
  }
  lock.lock();
}

void CPacedSink::Wake() {
  {
    std::lock_guard lock(m_lock);
    m_woken = true;
  }
  m_wake.notify_all();
  { std::lock_guard logLock(m_log->m_lock); }
  m_log->m_changed.notify_all();
}

void CPacedSink::Close() {
  std::lock_guard lock(m_lock);
  m_ring.clear();
  m_state = State::Prepared;
}

int CPacedSink::Reconnect() { return -ENODEV; }

void CPacedSink::WaitFor(int milliseconds) {
  std::unique_lock lock(m_lock);
  // Wake cuts this pause short and is consumed by it, as in Wait.
  m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_woken.load(); });
  m_woken = false;
}

CPacedSinkScope::CPacedSinkScope(PacedSinkOptions options) : m_log(std::make_shared<CPacedSinkLog>()) {
  // The factory holds its own reference to the log, so a sink it made can outlive the scope and
  // still have a log to write to.
  auto log = m_log;
  m_previous = CWaveDevice::SetSinkFactory([log, options] { return std::make_unique<CPacedSink>(log, options); });
}

CPacedSinkScope::~CPacedSinkScope() { CWaveDevice::SetSinkFactory(std::move(m_previous)); }
