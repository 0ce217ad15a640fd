#include "platform/audio/alsa_sink.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

// One second of buffer in two periods: while a piece plays the thread (and
// a sound server's client thread) wakes about twice a second; pause, reset
// and new buffers do not wait for a period. With longer buffers a sound
// server's plugin reports the last frames heard before they are.
constexpr unsigned kBufferMicroseconds = 1000000;
constexpr unsigned kPeriods = 2;
// What stopping may take beyond the tail still to be heard: a server's
// answer to its client, on a loaded machine.
constexpr auto kStopMargin = std::chrono::milliseconds(1000);

snd_pcm_format_t SampleFormat(std::uint16_t bitsPerSample) {
  switch (bitsPerSample) {
  case 8: return SND_PCM_FORMAT_U8;
  case 16: return SND_PCM_FORMAT_S16_LE;
  case 24: return SND_PCM_FORMAT_S24_3LE;
  case 32: return SND_PCM_FORMAT_S32_LE;
  default: return SND_PCM_FORMAT_UNKNOWN;
  }
}

struct HwParams {
  snd_pcm_hw_params_t* params = nullptr;
  HwParams() { snd_pcm_hw_params_malloc(&params); }
  ~HwParams() { snd_pcm_hw_params_free(params); }
  HwParams(const HwParams&) = delete;
  HwParams& operator=(const HwParams&) = delete;
};

struct SwParams {
  snd_pcm_sw_params_t* params = nullptr;
  SwParams() { snd_pcm_sw_params_malloc(&params); }
  ~SwParams() { snd_pcm_sw_params_free(params); }
  SwParams(const SwParams&) = delete;
  SwParams& operator=(const SwParams&) = delete;
};

// A PCM whose sound server went away, or whose card was removed, fails
// with these; the device then opens it again.
bool IsGone(long error) {
  return error == -EIO || error == -ENODEV || error == -EBADFD || error == -ENOTCONN || error == -ECONNRESET ||
         error == -ESHUTDOWN;
}

// A call on the PCM made on a thread of its own and waited for up to a
// bound. A sound server that stays connected but answers no more keeps a
// plugin's drain or stop waiting on it; the PCM is then left to that
// thread, which closes it whenever the call returns.
class CBoundedCall final {
public:
  static std::optional<int> Run(snd_pcm_t* pcm, std::function<int(snd_pcm_t*)> call, std::chrono::milliseconds bound) {
    auto state = std::make_shared<CBoundedCall>();
    std::thread([state, pcm, call = std::move(call)] { state->Finish(pcm, call(pcm)); }).detach();
    std::unique_lock lock(state->m_mutex);
    if (state->m_done.wait_for(lock, bound, [&] { return state->m_finished; }))
      return state->m_result;
    state->m_abandoned = true;
    return std::nullopt;
  }

private:
  void Finish(snd_pcm_t* pcm, int result) {
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_result = result;
    if (m_abandoned)
      snd_pcm_close(pcm);
    m_done.notify_one();
  }

  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  bool m_abandoned = false;
  int m_result = 0;
};

} // namespace

CAlsaSink::CAlsaSink(std::string device) : m_device(std::move(device)) {}

CAlsaSink::~CAlsaSink() { Close(); }

int CAlsaSink::Check(int error, const char* call) {
  if (error < 0 && !m_reported) {
    m_reported = true;
    std::fprintf(stderr, "veltrano: sound device %s: %s failed: %s\n", m_device.c_str(), call, snd_strerror(error));
  }
  return error;
}

bool CAlsaSink::Open(const PcmFormat& format) {
  m_format = format;
  m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_wakeFd < 0) {
    Check(-errno, "eventfd");
    return false;
  }
  m_fds.assign(1, pollfd{m_wakeFd, POLLIN, 0});
  if (OpenPcm() < 0) {
    Close();
    return false;
  }
  return true;
}

int CAlsaSink::OpenPcm() {
  const int opened = snd_pcm_open(&m_pcm, m_device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (Check(opened, "snd_pcm_open") < 0) {
    m_pcm = nullptr;
    return opened;
  }
  m_ringEmpty = false;
  if (!SetHardwareParams(m_format) || !SetSoftwareParams()) {
    ClosePcm();
    return -EINVAL;
  }
  const int count = snd_pcm_poll_descriptors_count(m_pcm);
  if (Check(count, "snd_pcm_poll_descriptors_count") < 0) {
    ClosePcm();
    return count;
  }
  m_fds.resize(static_cast<std::size_t>(count) + 1);
  const int filled = snd_pcm_poll_descriptors(m_pcm, &m_fds[1], static_cast<unsigned>(count));
  if (Check(filled, "snd_pcm_poll_descriptors") < 0) {
    ClosePcm();
    return filled;
  }
  return 0;
}

bool CAlsaSink::SetHardwareParams(const PcmFormat& format) {
  HwParams hw;
  if (!hw.params)
    return Check(-ENOMEM, "snd_pcm_hw_params_malloc"), false;
  unsigned bufferTime = kBufferMicroseconds;
  unsigned periodTime = kBufferMicroseconds / kPeriods;
  if (Check(snd_pcm_hw_params_any(m_pcm, hw.params), "snd_pcm_hw_params_any") < 0 ||
      Check(snd_pcm_hw_params_set_rate_resample(m_pcm, hw.params, 1), "snd_pcm_hw_params_set_rate_resample") < 0 ||
      Check(snd_pcm_hw_params_set_access(m_pcm, hw.params, SND_PCM_ACCESS_RW_INTERLEAVED),
            "snd_pcm_hw_params_set_access") < 0 ||
      Check(snd_pcm_hw_params_set_format(m_pcm, hw.params, SampleFormat(format.wBitsPerSample)),
            "snd_pcm_hw_params_set_format") < 0 ||
      Check(snd_pcm_hw_params_set_channels(m_pcm, hw.params, format.nChannels), "snd_pcm_hw_params_set_channels") < 0 ||
      Check(snd_pcm_hw_params_set_rate(m_pcm, hw.params, format.nSamplesPerSec, 0), "snd_pcm_hw_params_set_rate") < 0 ||
      Check(snd_pcm_hw_params_set_buffer_time_near(m_pcm, hw.params, &bufferTime, nullptr),
            "snd_pcm_hw_params_set_buffer_time_near") < 0 ||
      Check(snd_pcm_hw_params_set_period_time_near(m_pcm, hw.params, &periodTime, nullptr),
            "snd_pcm_hw_params_set_period_time_near") < 0 ||
      Check(snd_pcm_hw_params(m_pcm, hw.params), "snd_pcm_hw_params") < 0)
    return false;
  if (Check(snd_pcm_hw_params_get_buffer_size(hw.params, &m_bufferSize), "snd_pcm_hw_params_get_buffer_size") < 0 ||
      Check(snd_pcm_hw_params_get_period_size(hw.params, &m_periodSize, nullptr), "snd_pcm_hw_params_get_period_size") <
          0)
    return false;
  m_canPause = snd_pcm_hw_params_can_pause(hw.params) != 0;
  // An I/O plugin (a sound server's client, for one) may have handed the
  // frames on as they were written; its rewind moves only its own pointer.
  m_canRewind = snd_pcm_type(m_pcm) != SND_PCM_TYPE_IOPLUG;
  m_rate = format.nSamplesPerSec;
  const std::uint64_t milliseconds = std::uint64_t{m_periodSize} * 1000 / m_rate;
  m_periodMilliseconds = static_cast<int>(std::clamp<std::uint64_t>(milliseconds, 1, 2000));
  return true;
}

// The thread wakes when a period is free; the stream starts once the buffer
// is full, or when the device starts it with less.
bool CAlsaSink::SetSoftwareParams() {
  SwParams sw;
  if (!sw.params)
    return Check(-ENOMEM, "snd_pcm_sw_params_malloc"), false;
  return Check(snd_pcm_sw_params_current(m_pcm, sw.params), "snd_pcm_sw_params_current") >= 0 &&
         Check(snd_pcm_sw_params_set_start_threshold(m_pcm, sw.params, m_bufferSize),
               "snd_pcm_sw_params_set_start_threshold") >= 0 &&
         Check(snd_pcm_sw_params_set_avail_min(m_pcm, sw.params, m_periodSize), "snd_pcm_sw_params_set_avail_min") >=
             0 &&
         Check(snd_pcm_sw_params(m_pcm, sw.params), "snd_pcm_sw_params") >= 0;
}

// Underruns and suspends are recovered quietly; other failures are
// reported, and a PCM that is gone says so.
long CAlsaSink::Result(long value, const char* call) {
  if (value == -EPIPE || value == -ESTRPIPE || value == -EAGAIN)
    return value;
  if (value < 0)
    Check(static_cast<int>(value), call);
  return IsGone(value) ? -ENOTCONN : value;
}

long CAlsaSink::Avail() {
  if (!m_pcm)
    return -ENOTCONN;
  return Result(snd_pcm_avail(m_pcm), "snd_pcm_avail");
}

long CAlsaSink::Write(const char* frames, unsigned long count) {
  if (!m_pcm)
    return -ENOTCONN;
  m_ringEmpty = false;
  const long written = Result(snd_pcm_writei(m_pcm, frames, count), "snd_pcm_writei");
  return written == -EAGAIN ? 0 : written;
}

// The pointer is brought up to date first: some plugins report an underrun
// only there and keep their last delay. Some know no delay before their
// stream has started; the frames in the buffer then stand in for it.
long CAlsaSink::Delay() {
  if (!m_pcm)
    return -ENOTCONN;
  const snd_pcm_sframes_t avail = snd_pcm_avail(m_pcm);
  if (avail < 0)
    return Result(avail, "snd_pcm_avail");
  snd_pcm_sframes_t delay = 0;
  const int error = snd_pcm_delay(m_pcm, &delay);
  if (error == -EPIPE || error == -ESTRPIPE)
    return error;
  if (error == 0)
    return DrainedDelay(delay < 0 ? 0 : delay, avail);
  const auto free = static_cast<snd_pcm_uframes_t>(avail);
  return free >= m_bufferSize ? 0 : static_cast<long>(m_bufferSize - free);
}

// The device refills the ring a period at a time: once it holds less than
// half a period while the stream runs, everything has been written, and what
// is left is in the hands of what lies behind the PCM (a sound server), which
// plays it in real time. The delay falls with the clock from then on,
// whatever is reported: a server may keep reporting a few frames for good.
long CAlsaSink::DrainedDelay(long delay, snd_pcm_sframes_t avail) {
  if (!RingDrained(avail) || snd_pcm_state(m_pcm) != SND_PCM_STATE_RUNNING) {
    m_ringEmpty = false;
    return delay;
  }
  const Clock::time_point now = Clock::now();
  if (!m_ringEmpty) {
    m_ringEmpty = true;
    m_emptyAt = now;
    m_delayAtEmpty = delay;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - m_emptyAt).count();
  const long heard = static_cast<long>(elapsed * static_cast<long long>(m_rate) / 1000000);
  return std::min(delay, std::max<long>(m_delayAtEmpty - heard, 0));
}

bool CAlsaSink::RingDrained(snd_pcm_sframes_t avail) const {
  return avail >= 0 && static_cast<snd_pcm_uframes_t>(avail) + m_periodSize / 2 > m_bufferSize;
}

// Asks for no more than the output calls safe to rewrite; a rate
// converter, for one, calls nothing safe.
long CAlsaSink::Rewind(unsigned long count) {
  if (!m_pcm)
    return -ENOTCONN;
  if (!m_canRewind || count == 0)
    return 0;
  const snd_pcm_sframes_t safe = snd_pcm_rewindable(m_pcm);
  if (safe <= 0)
    return Result(safe, "snd_pcm_rewindable");
  const auto frames = std::min<snd_pcm_uframes_t>(count, static_cast<snd_pcm_uframes_t>(safe));
  return Result(snd_pcm_rewind(m_pcm, frames), "snd_pcm_rewind");
}

int CAlsaSink::Start() {
  if (!m_pcm)
    return -ENOTCONN;
  if (snd_pcm_state(m_pcm) != SND_PCM_STATE_PREPARED)
    return 0;
  const snd_pcm_sframes_t avail = snd_pcm_avail(m_pcm);
  if (avail < 0 || static_cast<snd_pcm_uframes_t>(avail) >= m_bufferSize)
    return 0;
  return static_cast<int>(Result(snd_pcm_start(m_pcm), "snd_pcm_start"));
}

int CAlsaSink::Pause(bool pause) {
  if (!m_pcm)
    return -ENOTCONN;
  m_ringEmpty = false;
  const snd_pcm_state_t state = snd_pcm_state(m_pcm);
  if (pause && state != SND_PCM_STATE_RUNNING)
    return 0;
  if (!pause && state != SND_PCM_STATE_PAUSED)
    return 0;
  if (!m_canPause)
    return -ENOSYS;
  return static_cast<int>(Result(snd_pcm_pause(m_pcm, pause ? 1 : 0), "snd_pcm_pause"));
}

// A server that hangs does not hang the stop: past the tail's length and a
// margin the PCM is given up as a server gone, and opened again by the
// device.
int CAlsaSink::Drop() {
  if (!m_pcm)
    return -ENOTCONN;
  const snd_pcm_uframes_t tail = HeldTail();
  m_ringEmpty = false;
  const auto bound = std::chrono::milliseconds(std::uint64_t{tail} * 1000 / m_rate) + kStopMargin;
  const std::optional<int> dropped = CBoundedCall::Run(
      m_pcm,
      [tail](snd_pcm_t* pcm) {
        if (tail > 0)
          snd_pcm_drain(pcm);
        return snd_pcm_drop(pcm);
      },
      bound);
  if (!dropped) {
    Check(-ETIMEDOUT, "snd_pcm_drop");
    ForgetPcm();
    return -ENOTCONN;
  }
  if (*dropped < 0)
    return static_cast<int>(Result(*dropped, "snd_pcm_drop")) == -ENOTCONN ? -ENOTCONN : -EIO;
  return static_cast<int>(Result(snd_pcm_prepare(m_pcm), "snd_pcm_prepare"));
}

// A sound server may hold back a stream's last frames, less than a quantum,
// until more come: when the clock counts them heard they are played out
// (drained), not dropped. The frames the ring holds then; 0 when none are
// held.
snd_pcm_uframes_t CAlsaSink::HeldTail() {
  if (snd_pcm_state(m_pcm) != SND_PCM_STATE_RUNNING || Delay() != 0)
    return 0;
  const snd_pcm_sframes_t avail = snd_pcm_avail(m_pcm);
  if (!RingDrained(avail) || static_cast<snd_pcm_uframes_t>(avail) >= m_bufferSize)
    return 0;
  return m_bufferSize - static_cast<snd_pcm_uframes_t>(avail);
}

int CAlsaSink::Recover(int error) {
  if (!m_pcm || error == -ENOTCONN)
    return -ENOTCONN;
  return static_cast<int>(Result(snd_pcm_recover(m_pcm, error, 1), "snd_pcm_recover"));
}

// While frames are still to be written the PCM wakes the thread when a
// period is free. Once everything is written, plugins differ in what their
// descriptors say (some stay ready while any room is free), so the thread
// looks again after each period's time until the stream has played out.
void CAlsaSink::Wait(SinkWait what) {
  if (!m_pcm) {
    WaitFor(-1);
    return;
  }
  for (auto& fd : m_fds)
    fd.revents = 0;
  const nfds_t count = what == SinkWait::Room ? m_fds.size() : 1;
  const int timeout = what == SinkWait::Empty ? EmptyTimeout() : -1;
  if (::poll(m_fds.data(), count, timeout) <= 0)
    return;
  if (m_fds[0].revents & POLLIN) {
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &value, sizeof value);
  }
  // Some plugins clear their own wake-up only when asked what happened.
  if (count > 1) {
    unsigned short revents = 0;
    snd_pcm_poll_descriptors_revents(m_pcm, &m_fds[1], static_cast<unsigned>(count - 1), &revents);
  }
}

// Looks again when the frames still queued should have been heard, or
// after a period, whichever comes first.
int CAlsaSink::EmptyTimeout() {
  const long delay = Delay();
  if (delay <= 0)
    return 1;
  const std::uint64_t milliseconds = std::uint64_t(delay) * 1000 / m_rate + 1;
  return static_cast<int>(std::min<std::uint64_t>(milliseconds, static_cast<std::uint64_t>(m_periodMilliseconds)));
}

void CAlsaSink::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t put = ::write(m_wakeFd, &one, sizeof one);
}

void CAlsaSink::WaitFor(int milliseconds) {
  pollfd fd{m_wakeFd, POLLIN, 0};
  if (::poll(&fd, 1, milliseconds) > 0 && (fd.revents & POLLIN)) {
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &value, sizeof value);
  }
}

void CAlsaSink::ClosePcm() {
  if (m_pcm)
    snd_pcm_close(m_pcm);
  ForgetPcm();
}

// The PCM is no longer this sink's: closed, or left to the thread of a call
// that did not return in time.
void CAlsaSink::ForgetPcm() {
  if (!m_fds.empty())
    m_fds.resize(1);
  m_pcm = nullptr;
}

void CAlsaSink::Close() {
  ClosePcm();
  m_fds.clear();
  if (m_wakeFd >= 0) {
    ::close(m_wakeFd);
    m_wakeFd = -1;
  }
}

// The failure that ended the PCM was told; a PCM that cannot be opened
// again yet is not.
int CAlsaSink::Reconnect() {
  if (m_wakeFd < 0)
    return -EBADF;
  ClosePcm();
  m_reported = true;
  return OpenPcm() < 0 ? -ENOTCONN : 0;
}

std::string CAlsaSink::Name() const { return "ALSA " + m_device; }
