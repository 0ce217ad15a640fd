#pragma once

#include "platform/audio/wave_sink.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <string>
#include <vector>

// The sound output on ALSA's default PCM, resampling left on so that any
// rate plays. Non-blocking: the device thread sleeps in Wait, in poll(2) on
// the PCM's descriptors and an eventfd that Wake signals.
class CAlsaSink final : public CWaveSink {
public:
  CAlsaSink() = default;
  ~CAlsaSink() override;

  bool Open(const WAVEFORMATEX& format) override;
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
  [[nodiscard]] std::string Name() const override;

private:
  bool SetHardwareParams(const WAVEFORMATEX& format);
  bool SetSoftwareParams();
  int EmptyTimeout();
  // Reports the first failed call with its ALSA text; returns error.
  int Check(int error, const char* call);
  long Result(long value, const char* call);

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
};
