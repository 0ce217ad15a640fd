#pragma once

#include "platform/audio/wave_sink.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The sound output on a PulseAudio server (or anything that speaks its
// protocol): one playback stream, a few seconds ahead of what is heard, on
// libpulse's threaded main loop. The device writes into a ring of a few
// requests, and the stream's write callback hands the server each request
// from it on the loop's own thread, so that a request wakes that thread
// alone, and the device once for a few requests. Frames not heard yet are
// taken back from the ring, or rewritten in place on the server, so a rewind
// costs nothing audible. The device thread sleeps in Wait, on an eventfd the stream's
// callbacks and Wake signal.
class CPulseSink final : public CWaveSink {
public:
  CPulseSink() = default;
  ~CPulseSink() override;

  // Does a PulseAudio server answer here? Asks without starting one, and
  // gives up after a few hundred milliseconds.
  [[nodiscard]] static bool ServerAnswers();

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
  void WaitAtMost(SinkWait what, int milliseconds) override;
  void Wake() override;
  void Close() override;
  int Reconnect() override;
  void WaitFor(int milliseconds) override;
  [[nodiscard]] std::string Name() const override;
  void SetMediaName(const std::string& name) override;

private:
  using Clock = std::chrono::steady_clock;

  // Connects a context and a stream; 0, -ENOTCONN when no server answers,
  // -EINVAL when the server refuses the format.
  int Connect();
  void Disconnect();
  int ConnectContext();
  int ConnectStream();
  // Runs the main loop until done() or the bound; call with the loop locked.
  bool WaitLocked(const std::function<bool()>& done, std::chrono::milliseconds bound);
  // Waits for an operation, then for timing that follows it; locked.
  bool Complete(pa_operation* operation);
  [[nodiscard]] bool ReadyLocked() const;
  [[nodiscard]] long DelayLocked();
  [[nodiscard]] long ServerDelayLocked();
  [[nodiscard]] std::size_t RequestBytesLocked() const;
  [[nodiscard]] std::size_t RingRequestBytesLocked() const;
  // Copies frames into the ring, as many as it has room for; bytes taken.
  std::size_t PutLocked(const char* frames, std::size_t bytes);
  // Hands the server what it asked for and the ring holds; or up to `most`
  // bytes of the ring.
  int HandOverLocked();
  int HandOverLocked(std::size_t most);
  [[nodiscard]] bool ServerRunsShortLocked();
  [[nodiscard]] bool RingHasRoomLocked() const;
  void RefreshTimingLocked();
  void AskTimingLocked();
  void TimingChangedLocked();
  int WriteLocked(const char* frames, std::size_t count);
  long TakeBackLocked(unsigned long count);
  void Signal();
  void Report(const char* what, int error);

  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnWritable(pa_stream* stream, std::size_t bytes, void* self);
  static void OnUnderflow(pa_stream* stream, void* self);
  static void OnStarted(pa_stream* stream, void* self);
  static void OnSuccess(pa_stream* stream, int success, void* self);
  static void OnTiming(pa_stream* stream, int success, void* self);

  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  pa_stream* m_stream = nullptr;
  int m_wakeFd = -1;
  pa_sample_spec m_spec{};
  std::size_t m_frameBytes = 1;
  std::string m_mediaName = "Veltrano";
  // Frames written by the device and not handed to the server yet, under the
  // loop's lock: the oldest at m_ringStart, m_ringFill bytes in all.
  std::vector<char> m_ring;
  std::size_t m_ringStart = 0;
  std::size_t m_ringFill = 0;
  // Frames of silence written after a rewind so that the server stops
  // where the taken-back frames began; the next write goes over them.
  std::uint64_t m_pendingFrames = 0;
  // Frames written since the stream was last emptied, for a delay before the
  // server's first timing arrives.
  std::uint64_t m_unsynced = 0;
  bool m_wantRoom = false;
  bool m_playing = false; // the server plays (not prebuffering, underrun)
  bool m_paused = false;
  // Frames written since the last request to start without a full buffer.
  std::uint64_t m_untriggered = 0;
  bool m_underrun = false;
  // The stream ran dry: what the server still held is heard by the clock.
  Clock::time_point m_underrunAt;
  long m_delayAtUnderrun = 0;
  bool m_reported = false;
  // The stream's timing: asked for and not answered yet, when last asked,
  // and the interval before the next question.
  bool m_timingAsked = false;
  bool m_timingWanted = false; // by the device's last read, for the next request
  Clock::time_point m_timingAt;
  Clock::duration m_timingInterval{};
  Clock::time_point m_changedAt; // the stream's last change
};
