#pragma once

#include "platform/audio/wave_sink.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_hook;
struct pw_stream_events;
struct pw_core_events;
struct pw_time;

// The sound output as a PipeWire stream that pulls: the server's process
// callback takes each quantum from a small ring the device fills, so that
// what was written and not handed over yet can still be taken back, and no
// more than the ring and a quantum is ever ahead of what is heard. The
// stream has no fixed target and follows the default sink. Its process
// callback runs on a real-time thread where the system grants one: a
// quantum finished after the graph's deadline is lost by the server.
class CPipeWireSink final : public CWaveSink {
public:
  CPipeWireSink();
  ~CPipeWireSink() override;

  // Does a PipeWire daemon answer? Bounded to a fraction of a second.
  static bool ServerAnswers();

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
  [[nodiscard]] std::string Name() const override { return "PipeWire"; }
  void SetMediaName(const std::string& name) override;

private:
  using Clock = std::chrono::steady_clock;

  // Connects the loop, the context, the core and the stream, and waits
  // (bounded) until the stream has its format: 0, or -errno.
  int Connect();
  void Disconnect();
  void Drain();
  void SetActive(bool active);
  void WaitForRoom(int milliseconds);
  // Frames handed to the server and not heard yet. Device thread only.
  [[nodiscard]] std::uint64_t InServer();
  // Takes up to `count` frames out of the ring before the server can; the
  // frames taken.
  std::uint64_t TakeBack(std::uint64_t count);
  void Signal();

  static const pw_stream_events& StreamEvents();
  static const pw_core_events& CoreEvents();
  static void OnProcess(void* data);
  static void OnStateChanged(void* data, int old, int state, const char* error);
  static void OnCoreError(void* data, std::uint32_t id, int seq, int res, const char* message);
  void Process();
  bool Priming();
  // Takes up to `wanted` frames of the ring for the server; the frames taken.
  std::uint64_t Claim(std::uint64_t wanted);
  void NoteClock(const pw_time& time, std::uint64_t quantum);

  PcmFormat m_format{};
  std::uint32_t m_stride = 1;
  std::string m_mediaName = "Veltrano";
  int m_wakeFd = -1;

  pw_thread_loop* m_loop = nullptr;
  pw_context* m_context = nullptr;
  pw_core* m_core = nullptr;
  pw_stream* m_stream = nullptr;
  std::unique_ptr<spa_hook> m_coreHook;
  std::unique_ptr<spa_hook> m_streamHook;
  int m_state = 0;        // pw_stream_state, under the loop's lock
  bool m_active = false;  // device thread only
  bool m_drained = false; // under the loop's lock
  bool m_paused = false;  // device thread only

  // The ring between the device thread, which alone writes frames into it
  // and takes them back, and the process callback on the server's real-time
  // thread, which alone hands them over. m_fill (frames in the ring not
  // handed yet) is the only count both change, each by a compare-exchange,
  // so a frame is either taken back or handed, never both, and the
  // real-time thread never waits for a lock the device thread holds.
  std::vector<char> m_ring;
  std::atomic<std::uint64_t> m_fill{0};
  std::atomic<std::uint64_t> m_capacity{0}; // frames the ring may hold
  // The device sleeps until a quantum handed over leaves at most this many.
  std::atomic<std::uint64_t> m_wakeBelow{UINT64_MAX};
  std::uint64_t m_written = 0;          // device thread: frames put in, less those taken back
  std::uint64_t m_handed = 0;           // process callback: frames handed to the server
  std::atomic<int> m_prime{0};          // quanta of silence still to give
  std::atomic<bool> m_streaming{false}; // the server says the stream runs
  std::atomic<bool> m_lost{false};
  // The server's clock at the last quantum, written by the process callback
  // under a sequence count: frames handed before it, when (monotonic), and
  // its delay to the device in frames.
  std::atomic<std::uint32_t> m_clockSequence{0};
  std::atomic<std::uint64_t> m_clockBase{0};
  std::atomic<std::int64_t> m_clockNs{0};
  std::atomic<std::int64_t> m_clockDelay{0};
  std::uint64_t m_heard = 0; // device thread; never moves back
};
