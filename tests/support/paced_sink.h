#pragma once

#include "platform/audio/wave_device.h"
#include "platform/audio/wave_sink.h"
#include "platform/types.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What a paced sink has played, shared between the sink (owned by the
// device) and the test that reads it.
class CPacedSinkLog final {
public:
  // Waits until at least bytes have been heard; false when bound passes
  // first (a safety bound, never a measurement).
  bool WaitHeard(std::size_t bytes, std::chrono::milliseconds bound = std::chrono::seconds(20));
  [[nodiscard]] std::vector<char> Heard() const;
  // Hands over what was heard since the last take and forgets it, for runs
  // too long to keep; WaitHeard still counts every byte ever heard.
  [[nodiscard]] std::vector<char> TakeHeard();
  [[nodiscard]] PcmFormat Format() const;
  [[nodiscard]] int Pauses() const;
  [[nodiscard]] int Drops() const;
  // Times the device thread went to sleep in the sink.
  [[nodiscard]] int Waits() const;
  // Frames taken back by rewinds.
  [[nodiscard]] std::uint64_t Rewound() const;
  // The output stands still, as a stalled clock would, once bytes have been
  // heard, until Release: a test acts at an exact point of what was heard.
  void HoldAt(std::size_t bytes);
  void Release();

private:
  friend class CPacedSink;
  // A hold is in force once its point has been heard; a later HoldAt moves
  // the point on, so a sink held before plays up to the new one. Under m_lock.
  [[nodiscard]] bool HoldReached() const;

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<char> m_heard;
  std::size_t m_taken = 0;
  PcmFormat m_format;
  int m_pauses = 0;
  int m_drops = 0;
  int m_waits = 0;
  std::uint64_t m_rewound = 0;
  std::optional<std::size_t> m_holdAt;
};

struct PacedSinkOptions {
  std::uint32_t periodFrames = 0; // 0: a hundredth of a second
  std::uint32_t periods = 4;
  double speed = 1.0;    // how many times real time it plays
  bool canPause = true;  // else the device must drop and rewrite
  bool canRewind = true; // else nothing written is taken back
  // Says it took frames back, but keeps them and its delay, as a plugin over
  // a sound server does: what is written next is heard after them.
  bool rewindKeepsDelay = false;
  bool failOpen = false;             // behaves as a machine without sound
  std::uint64_t failAfterFrames = 0; // takes this many frames, then writes fail (0: never)
};

// A sound output in real time without a sound card: a ring of periods that
// a simulated clock empties one period at a time into the log, with
// underruns, pause, drop and recovery as a hardware PCM has them.
class CPacedSink final : public CWaveSink {
public:
  CPacedSink(std::shared_ptr<CPacedSinkLog> log, PacedSinkOptions options);

  bool Open(const PcmFormat& format) override;
  long Avail() override;
  long Write(const char* frames, unsigned long count) override;
  long Delay() override;
  long Rewind(unsigned long count) override;
  int Start() override;
  int Pause(bool pause) override;
  int Drop() override;
  int Recover(int error) override;
  void Wait(SinkWait what) override;
  void Wake() override;
  void Close() override;
  int Reconnect() override;
  void WaitFor(int milliseconds) override;
  [[nodiscard]] std::string Name() const override { return "paced"; }

private:
  using Clock = std::chrono::steady_clock;
  enum class State { Prepared, Running, Paused, Xrun, Failed };

  void Advance();
  [[nodiscard]] long AdvanceOrError();
  // Plays one period, or the part of it up to the hold point.
  void PlayPeriod();
  void WaitForRelease(std::unique_lock<std::mutex>& lock);
  void Restart(Clock::time_point now);
  [[nodiscard]] std::uint64_t Fill() const;
  [[nodiscard]] Clock::time_point TickTime(std::uint64_t tick) const;

  const std::shared_ptr<CPacedSinkLog> m_log;
  const PacedSinkOptions m_options;
  std::mutex m_lock;
  std::condition_variable m_wake;
  // Set under m_lock; read under the log's lock too while held.
  std::atomic<bool> m_woken{false};
  bool m_held = false;
  State m_state = State::Prepared;
  std::uint32_t m_blockAlign = 1;
  std::uint64_t m_periodFrames = 1;
  std::uint64_t m_bufferFrames = 4;
  Clock::duration m_period{};
  Clock::time_point m_tickBase;
  std::uint64_t m_ticks = 0;
  std::uint64_t m_writtenFrames = 0;
  std::deque<char> m_ring;
};

// Makes the devices opened while it lives play into paced sinks sharing one
// log; restores the previous sink factory at the end.
class CPacedSinkScope final {
public:
  explicit CPacedSinkScope(PacedSinkOptions options = {});
  ~CPacedSinkScope();
  CPacedSinkScope(const CPacedSinkScope&) = delete;
  CPacedSinkScope& operator=(const CPacedSinkScope&) = delete;

  [[nodiscard]] CPacedSinkLog& Log() { return *m_log; }

private:
  std::shared_ptr<CPacedSinkLog> m_log;
  WaveSinkFactory m_previous;
};
