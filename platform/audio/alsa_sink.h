#pragma once

#include "platform/audio/wave_sink.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

// The sound output on an ALSA PCM (the default one unless named),
// resampling left on so that any rate plays. Non-blocking: the device
// thread sleeps in Wait, in poll(2) on the PCM's descriptors and an eventfd
// that Wake signals.
class CAlsaSink final : public CWaveSink {
public:
  explicit CAlsaSink(std::string device = "default");
  ~CAlsaSink() override;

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
  // Opens the same PCM again; -ENOTCONN while it cannot be opened.
  int Reconnect() override;
  void WaitFor(int milliseconds) override;
  [[nodiscard]] std::string Name() const override;

private:
  using Clock = std::chrono::steady_clock;

  int OpenPcm();
  void ClosePcm();
  void ForgetPcm();
  long DrainedDelay(long delay, snd_pcm_sframes_t avail);
  [[nodiscard]] bool RingDrained(snd_pcm_sframes_t avail) const;
  snd_pcm_uframes_t HeldTail();
  bool SetHardwareParams(const PcmFormat& format);
  bool SetSoftwareParams();
  int EmptyTimeout();
  // Reports the first failed call with its ALSA text; returns error.
  int Check(int error, const char* call);
  long Result(long value, const char* call);

  std::string m_device;
  PcmFormat m_format{};
  // Closed in reverse order of opening by Close.
  snd_pcm_t* m_pcm = nullptr;
  int m_wakeFd = -1;
  std::vector<pollfd> m_fds; // [0] the eventfd, then the PCM's
  snd_pcm_uframes_t m_bufferSize = 0;
  snd_pcm_uframes_t m_periodSize = 0;
  int m_periodMilliseconds = 1;
  unsigned m_rate = 1;
  bool m_canPause = false;
  bool m_canRewind = false;
  bool m_reported = false;
  // Since the ring was drained (every frame written, less than half a period
  // left in it): a sound server's plugin may go on reporting its own latency
  // for good, so the rest is heard by the clock from then on.
  bool m_ringEmpty = false;
  Clock::time_point m_emptyAt;
  long m_delayAtEmpty = 0;
};
