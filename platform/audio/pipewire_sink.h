#pragma once

#include "platform/audio/wave_sink.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_hook;
struct pw_stream_events;
struct pw_core_events;

// The sound output as a PipeWire stream that pulls: the server's process
// callback takes each quantum from a small ring the device fills, so that
// what was written and not handed over yet can still be taken back, and no
// more than the ring and a quantum is ever ahead of what is heard. The
// stream has no fixed target and follows the default sink.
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
  // Frames handed to the server and not heard yet. Under m_lock.
  [[nodiscard]] std::uint64_t InServer() const;
  [[nodiscard]] std::uint64_t RingFill() const { return m_ringWritten - m_ringRead; }
  void Signal();

  static const pw_stream_events& StreamEvents();
  static const pw_core_events& CoreEvents();
  static void OnProcess(void* data);
  static void OnStateChanged(void* data, int old, int state, const char* error);
  static void OnCoreError(void* data, std::uint32_t id, int seq, int res, const char* message);
  void Process();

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

  // Shared with the process callback.
  mutable std::mutex m_lock;
  std::vector<char> m_ring;
  std::uint64_t m_capacity = 0;    // frames
  std::uint64_t m_ringWritten = 0; // frames put into the ring, less those taken back
  std::uint64_t m_ringRead = 0;    // frames handed to the server
  // The server's clock at the last quantum: frames handed before it, when
  // (steady clock), and its delay to the device in frames.
  std::uint64_t m_clockBase = 0;
  std::int64_t m_clockNs = 0;
  std::int64_t m_clockDelay = 0;
  bool m_clockValid = false;
  std::uint64_t m_heard = 0; // never moves back
  bool m_lost = false;
  bool m_prime = false; // the next quantum is silence
};
