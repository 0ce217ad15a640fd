#pragma once

#include "platform/types.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CMessageTarget;
class CWaveSink;

// Results of the device's operations; Ok is 0, every failure non-zero.
enum class WaveResult {
  Ok = 0,
  BadFormat,    // a format the device cannot play
  NoDevice,     // no sound output could be opened for it
  InvalidParam, // a header without data, or no header
  Unprepared,   // the header was not prepared
  StillPlaying, // the header is queued
  DeviceFailed, // the output failed while playing; the device plays no more
};

// Makes the sound output a device plays to; the default is ALSA's.
using WaveSinkFactory = std::function<std::unique_ptr<CWaveSink>()>;

// The wave output device: plays the buffers written to it in order, each
// looped buffer its loop count times, on a thread of its own, and posts
// MM_WOM_DONE (wParam the device, lParam the header) to the notify target for
// every buffer that has been heard or is returned by Reset or Close.
// Operations come from one thread (the caller's); notices are posted from
// the device thread, except that Reset and Close post theirs before they
// return. The notify target's PostMessage must not call back into the device.
class CWaveDevice final {
public:
  // Opens the default output in the given PCM format.
  static WaveResult Open(CWaveDevice** device, const WAVEFORMATEX& format, CMessageTarget* notify);
  // Stops at once, returns the queued buffers, ends the thread and frees the
  // device.
  static WaveResult Close(CWaveDevice* device);
  // Replaces the sink factory for the devices opened afterwards (tests);
  // returns the one it replaces. An empty factory restores ALSA's.
  static WaveSinkFactory SetSinkFactory(WaveSinkFactory factory);
  // 8-bit unsigned or 16-, 24-, 32-bit signed PCM, at least one channel, a
  // rate, and a block alignment of whole samples for every channel.
  [[nodiscard]] static bool IsPlayable(const WAVEFORMATEX& format);

  ~CWaveDevice();
  CWaveDevice(const CWaveDevice&) = delete;
  CWaveDevice& operator=(const CWaveDevice&) = delete;
  CWaveDevice(CWaveDevice&&) = delete;
  CWaveDevice& operator=(CWaveDevice&&) = delete;

  WaveResult PrepareHeader(WAVEHDR* header);
  WaveResult UnprepareHeader(WAVEHDR* header);
  // Queues a prepared header that is not queued. With both loop bits it
  // plays dwLoops times (at least once), else once.
  WaveResult Write(WAVEHDR* header);
  [[nodiscard]] bool IsQueued(const WAVEHDR* header) const;
  WaveResult Pause();
  WaveResult Restart();
  // Stops at once, ends a pause and returns every queued header; their
  // notices are posted before it returns.
  WaveResult Reset();
  // The loop in progress ends after the pass being played out.
  WaveResult BreakLoop();
  [[nodiscard]] const WAVEFORMATEX& Format() const { return m_format; }
  // True once the output has failed; its buffers were returned as finished.
  [[nodiscard]] bool Failed() const;
  // Also posts MM_WOM_PASS (wParam the device, lParam the header) when a
  // pass of a looped header other than its last has been heard.
  void SetPassNotices(bool on);
  // Frames heard since the device opened, as of the thread's last round.
  [[nodiscard]] std::uint64_t HeardFrames() const;

private:
  enum class Command { None, Pause, Restart, Reset, Close };

  // One queued header. Its frames are written to the sink in one run from
  // stream frame m_start on, passes times over.
  struct Entry {
    WAVEHDR* header = nullptr;
    const char* data = nullptr;
    std::uint64_t frames = 0;
    std::uint32_t passes = 1;
    bool started = false;
    std::uint64_t start = 0;
    std::uint64_t passesHeard = 0;
  };

  CWaveDevice(const WAVEFORMATEX& format, CMessageTarget* notify, std::unique_ptr<CWaveSink> sink);

  [[nodiscard]] std::unique_lock<std::mutex> LockForCaller() const;
  WaveResult RunCommand(Command command);
  void Run();
  WaveResult Execute(Command command);
  void PauseOutput();
  void Feed();
  void Collect();
  void FinishPlayed(std::uint64_t played);
  void NotePasses(Entry& entry, std::uint64_t played);
  void FinishAll();
  void Finish(Entry& entry);
  bool RecoverOrFail(long error);
  void Fail();
  [[nodiscard]] Entry* InProgress();
  [[nodiscard]] bool IsWritten(const Entry& entry) const;
  [[nodiscard]] std::uint64_t Played(long delay) const;

  const WAVEFORMATEX m_format;
  CMessageTarget* const m_notify;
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
  std::uint64_t m_written = 0; // frames handed to the sink since opening
  std::uint64_t m_heard = 0;   // of them, heard by the last round
  bool m_passNotices = false;
  bool m_paused = false;
  bool m_failed = false;
  std::thread m_thread;
};
