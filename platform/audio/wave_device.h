#pragma once

#include "platform/audio/output_choice.h"
#include "platform/audio/wave_notice.h"
#include "platform/types.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CWaveSink;

// Results of the device's operations; Ok is 0, every failure non-zero.
enum class WaveResult {
  Ok = 0,
  BadFormat,    // a format the device cannot play
  NoDevice,     // no sound output could be opened for it
  InvalidParam, // a buffer without data
  StillPlaying, // a buffer of that index is queued
  DeviceFailed, // the output failed while playing; the device plays no more
};

// Makes the sound output a device plays to; the default is the one
// VELTRANO_OUTPUT chooses (see output_choice.h). Null when none can be made.
using WaveSinkFactory = std::function<std::unique_ptr<CWaveSink>()>;

// The wave output device: plays the buffers written to it in order, each
// looped buffer its loop count times, on a thread of its own, and tells the
// listener Done for every buffer that has been heard or is returned by Reset
// or Close. When asked to (SetPassNotices), it also tells Pass for every pass
// of a looped buffer that has been heard but its last, which its Done tells;
// passes heard = the Pass notices of the buffer, plus one at its Done unless
// a Reset returned it. Notices
// come within a period of the sound output of being heard, counted from the
// output's own position, never from a clock.
// Operations come from one thread (the caller's); notices are posted from
// the device thread, except that Reset and Close post theirs before they
// return. The listener must not call back into the device.
class CWaveDevice final {
public:
  // Opens the default output in the given PCM format.
  static WaveResult Open(CWaveDevice** device, const PcmFormat& format, CWaveListener* notify);
  // As Open; `output` receives the name of the output tried when it was
  // named explicitly (SetOutputChoice, VELTRANO_OUTPUT), also when it could
  // not be opened; empty for auto and a sink factory's.
  static WaveResult Open(CWaveDevice** device, const PcmFormat& format, CWaveListener* notify, std::string* output);
  // Stops at once, returns the queued buffers, ends the thread and frees the
  // device.
  static WaveResult Close(CWaveDevice* device);
  // The output the devices opened afterwards play to, over VELTRANO_OUTPUT
  // (nothing: as it says); a sink factory comes first.
  static void SetOutputChoice(std::optional<OutputChoice> choice);
  // Replaces the sink factory for the devices opened afterwards (tests);
  // returns the one it replaces. An empty factory restores the default: the
  // output VELTRANO_OUTPUT names (auto when unset).
  static WaveSinkFactory SetSinkFactory(WaveSinkFactory factory);
  // 8-bit unsigned or 16-, 24-, 32-bit signed PCM, at least one channel, a
  // rate, and a block alignment of whole samples for every channel.
  [[nodiscard]] static bool IsPlayable(const PcmFormat& format);

  ~CWaveDevice();
  CWaveDevice(const CWaveDevice&) = delete;
  CWaveDevice& operator=(const CWaveDevice&) = delete;
  CWaveDevice(CWaveDevice&&) = delete;
  CWaveDevice& operator=(CWaveDevice&&) = delete;

  // Queues `length` bytes from `data` as buffer `index` of the current
  // stream, when no buffer of that index is queued. A looped buffer plays
  // `passes` times (at least once; LOOP_ENDLESS without end), any other
  // once. The bytes must stay until the buffer's Done.
  // A buffer still being filled while it plays comes with `ready`: the
  // bytes from its start that may be played, published by the filler (never
  // fewer than before), which must stay until the buffer's Done too. The
  // device plays no further than that and sleeps when it catches up, until
  // MoreReady.
  WaveResult Write(std::uint32_t index, const char* data, std::uint32_t length, bool looped, std::uint32_t passes,
                   const std::atomic<std::uint64_t>* ready = nullptr);
  // A filler published more ready bytes: wakes the device thread when it
  // sleeps for them. Callable from any thread while the device is open.
  void MoreReady();
  [[nodiscard]] bool IsQueued(std::uint32_t index) const;
  // The stream the buffers written now belong to; new at every Reset.
  [[nodiscard]] std::uint64_t Generation() const;
  WaveResult Pause();
  WaveResult Restart();
  // Stops at once, ends a pause and returns every queued buffer; their
  // notices are told before it returns, and a new stream begins.
  WaveResult Reset();
  // The looped buffer being heard (or the next one queued) ends after the
  // pass being heard, or after one pass when none of it has been heard; what
  // follows it is heard next. What was written past that pass is taken back
  // where the output can take it back (its delay falls by as much); where it
  // cannot, or only says it did, the output is stopped where it is heard and
  // the rest of the pass written again at once.
  WaveResult BreakLoop();
  // Takes a BreakLoop back while the last pass of that loop is still to be
  // heard: it plays without end again, and the buffers queued behind it are
  // returned unheard (their Done told), what was written of them taken back
  // as BreakLoop takes it back. InvalidParam, and nothing changes, when no
  // loop was broken or its last pass has ended.
  WaveResult KeepLoop();
  // Frames heard since the device was opened or last reset: the position in
  // the piece being played, asked of the output's own delay now (the device
  // thread answers). 0 once the output failed.
  [[nodiscard]] std::uint64_t HeardFrames();
  // The same as the device thread last read it from the output's clock,
  // without waiting for that thread; it is woken to read the clock again,
  // so a caller that asks in turn sees the position move on.
  [[nodiscard]] std::uint64_t LastHeardFrames() const;
  // The output's name, for messages and status lines.
  [[nodiscard]] const std::string& OutputName() const { return m_outputName; }
  // True while the output's sound server is away and the device waits for
  // it; the piece stays queued and goes on where it was heard.
  [[nodiscard]] bool IsWaiting() const { return m_waiting.load(); }
  // True once the output failed because its server did not come back.
  [[nodiscard]] bool GaveUpWaiting() const { return m_gaveUp.load(); }
  // What plays, for the sound server's mixers.
  void SetMediaName(const std::string& name);
  // Asks for Pass notices (off when opened).
  void SetPassNotices(bool on);
  [[nodiscard]] const PcmFormat& Format() const { return m_format; }
  // True once the output has failed; its buffers were returned as finished.
  [[nodiscard]] bool Failed() const;

private:
  enum class Command { None, Pause, Restart, Reset, Close, BreakLoop, KeepLoop, Position };

  // One queued buffer. Its frames are written to the sink in one run from
  // stream frame m_start on, passes times over.
  struct Entry {
    std::uint32_t index = 0;
    std::uint64_t generation = 0;
    const char* data = nullptr;
    std::uint64_t frames = 0;
    std::uint32_t passes = 1;
    bool started = false;
    std::uint64_t start = 0;
    bool looped = false;
    std::uint32_t passesHeard = 0;                     // those told by Pass notices
    const std::atomic<std::uint64_t>* ready = nullptr; // null: all of it
  };

  CWaveDevice(const PcmFormat& format, CWaveListener* notify, std::unique_ptr<CWaveSink> sink);

  [[nodiscard]] std::unique_lock<std::mutex> LockForCaller() const;
  WaveResult RunCommand(Command command);
  void Run();
  WaveResult Execute(Command command);
  void PauseOutput();
  void EndLoop();
  [[nodiscard]] bool ResumeLoop();
  bool TakeBack(std::uint64_t frames);
  bool NoteLost(long result);
  // Neither failed nor away from its server: the output can be spoken to.
  [[nodiscard]] bool Usable() const { return !m_failed && !m_waiting; }
  void StopAndRewrite();
  void DropAndRewrite();
  void RewriteFrom(std::uint64_t frame);
  // True when it stopped at bytes not ready yet.
  bool Feed();
  [[nodiscard]] bool Starved(const Entry& entry, std::uint64_t offset);
  [[nodiscard]] std::uint64_t ReadyFrames(const Entry& entry) const;
  void Collect();
  void FinishPlayed(std::uint64_t played);
  void FinishAll();
  void Finish(const Entry& entry);
  void Tell(WaveNotice::Kind kind, const Entry& entry);
  void NotePasses(Entry& entry, std::uint64_t played);
  bool RecoverOrFail(long error);
  void LoseServer();
  // One try at the sound server while waiting for it; the time to sleep
  // before the next, 0 once it is back or the wait is given up.
  int TryReconnect(std::unique_lock<std::mutex>& lock);
  void Tell(WaveNotice::Kind kind);
  void Publish(std::uint64_t played);
  [[nodiscard]] std::uint64_t HeardNow();
  void Fail();
  [[nodiscard]] int MillisecondsToNotice();
  [[nodiscard]] Entry* InProgress();
  [[nodiscard]] Entry* LoopToEnd();
  [[nodiscard]] std::uint64_t PlayedNow();
  [[nodiscard]] bool IsWritten(const Entry& entry) const;
  [[nodiscard]] std::uint64_t Played(long delay) const;

  const PcmFormat m_format;
  CWaveListener* const m_notify;
  // The sink lives as long as the device; the thread is joined before it
  // goes (Close, or the destructor).
  std::unique_ptr<CWaveSink> m_sink;

  mutable std::mutex m_lock;
  mutable std::atomic<int> m_callersWaiting{0};
  mutable std::condition_variable m_callerServed;
  std::condition_variable m_commandDone;
  std::mutex m_commandLock; // one command at a time
  Command m_command = Command::None;
  WaveResult m_commandResult = WaveResult::Ok;
  std::deque<Entry> m_queue;
  std::uint64_t m_generation;
  std::uint64_t m_written = 0;    // frames handed to the sink since opening
  std::uint64_t m_pieceStart = 0; // m_written when last opened or reset
  std::uint64_t m_heard = 0;      // the last Position command's answer
  bool m_passNotices = false;
  bool m_paused = false;
  bool m_failed = false;
  // Set by the device thread before it sleeps for bytes not ready; the
  // filler that clears it wakes the thread.
  std::atomic<bool> m_starving{false};
  const std::string m_outputName;
  // Waiting for the sound server: since when, the next pause between tries,
  // and the first frame not heard when it went away.
  std::atomic<bool> m_waiting{false};
  std::atomic<bool> m_gaveUp{false};
  std::chrono::steady_clock::time_point m_waitingSince;
  int m_retryMilliseconds = 0;
  std::uint64_t m_resumeFrame = 0;
  std::uint64_t m_lastPlayed = 0;           // the output's last clock reading
  std::uint64_t m_boundPlayed = UINT64_MAX; // the reading the last wait's bound came from
  bool m_outputFresh = false;               // reconnected, nothing started on it yet
  std::string m_mediaName;
  bool m_mediaNameChanged = false;
  std::atomic<std::uint64_t> m_heardNow{0};
  std::thread m_thread;
};
