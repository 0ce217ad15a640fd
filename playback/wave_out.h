#pragma once

#include "platform/types.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CWaveDevice;
class CWaveListener;

// One output stream on the wave output device. Buffers prepared on it are
// numbered in the order of preparation (0 the intro, 1 the loop while a
// track is loaded); it owns no audio bytes, each buffer points into one of
// its caller's, which must stay until the buffers are unprepared.
class CWaveOut final {
public:
  CWaveOut() = default;
  ~CWaveOut();
  CWaveOut(const CWaveOut&) = delete;
  CWaveOut& operator=(const CWaveOut&) = delete;
  CWaveOut(CWaveOut&&) = delete;
  CWaveOut& operator=(CWaveOut&&) = delete;

  // Opens at nSamplesPerSec x speed / 100; the device tells `notify` of each
  // buffer done, and with passNotices of each pass of a loop but its last,
  // so a front end counts "loop k of N" from what was heard. Throws CError,
  // its detail the output that could not be opened. An output open in that
  // format is kept, its stream reset, its buffers unprepared.
  void Open(PcmFormat format, CWaveListener* notify, bool passNotices = false);
  // An output is open, and not failed, that Open would keep for `format`.
  [[nodiscard]] bool IsOpenFor(const PcmFormat& format) const;
  // A buffer filled while it plays comes with its ready counter (see
  // CWaveDevice::Write), which must stay as long as its bytes.
  void Prepare(char* data, std::uint32_t length, const std::atomic<std::uint64_t>* ready = nullptr);
  // Queues buffer `index`: once when loops is 0, else loops times
  // (LOOP_ENDLESS: without end). Throws CError.
  void Play(std::uint32_t index, std::uint32_t loops);
  // Queues the first `length` bytes of buffer `index` once: a buffer
  // written again with what follows, shorter at the end. Throws CError.
  void PlayPart(std::uint32_t index, std::uint32_t length);
  void Pause(bool pause);
  void Reset();
  // The loop being heard ends after its pass being heard; see
  // CWaveDevice::BreakLoop for outputs that cannot take frames back.
  void BreakLoop();
  // Takes the BreakLoop back while its last pass is not over: the loop plays
  // on without end and what was queued behind it is returned unheard. False
  // when too late (or nothing was broken).
  [[nodiscard]] bool KeepLoop();
  // Frames of the current piece heard so far, intro then loop passes, from
  // the sound output's own position: 0 when a piece starts (Open, Reset)
  // and while no device is open. Frames are the piece's own, whatever the
  // speed; as the device thread last read the output's clock, without
  // waiting for it.
  [[nodiscard]] std::uint64_t HeardFrames() const;
  // The name of the output that plays (empty without a device).
  [[nodiscard]] std::string OutputName() const;
  // True while the output waits for its sound server to come back.
  [[nodiscard]] bool IsWaiting() const;
  // What plays, for the sound server's mixers.
  void SetMediaName(const std::string& name);
  [[nodiscard]] std::uint32_t GetBufferCount() const;
  [[nodiscard]] std::int32_t GetSpeed() const { return m_speed; }
  void SetSpeed(std::int32_t percent) { m_speed = percent; }
  void UnprepareAll();
  void Close();

  // The stream whose notices count now (0 without a device): notices of any
  // other were told of a stream stopped, restarted or closed.
  [[nodiscard]] std::uint64_t Generation() const;
  [[nodiscard]] CWaveDevice* GetDevice() const { return m_output; }

private:
  [[nodiscard]] bool IsOpenAt(const PcmFormat& scaled) const;
  // The format at the speed set.
  [[nodiscard]] PcmFormat Scaled(PcmFormat format) const;

  struct Buffer {
    char* data = nullptr;
    std::uint32_t length = 0;
    const std::atomic<std::uint64_t>* ready = nullptr;
  };

  CWaveDevice* m_output = nullptr;
  std::vector<Buffer> m_buffers;
  // The stream is as a reset (or the open) left it: nothing queued,
  // paused or broken since.
  bool m_reset = false;
  std::int32_t m_speed = 100;
};
