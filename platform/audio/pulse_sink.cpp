#include "platform/audio/pulse_sink.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Frames ahead of what is heard. Pause, Stop and a new piece do not wait
// for them (the server takes them back), and leaving the loop rewrites them,
// so a long target costs no exactness; it lets the device and the loop sleep
// between requests of a second each (the loop's own wake-ups, for the
// requests and the timing the stream keeps, are then a few a second).
constexpr pa_usec_t kTargetUsec = 2000000;
constexpr pa_usec_t kRequestUsec = 1000000;
// The ring holds this many requests (of a second at least): the device fills
// it once it holds no more than one, so that one refill serves three.
constexpr std::size_t kRingRequests = 4;
// While the server holds less than a request and this much (after a start, a
// drop, a rewind), what the device writes goes to it at once rather than
// waiting in the ring for the next request.
constexpr pa_usec_t kShortMarginUsec = 250000;
// The server starts the stream once it holds this much: little, so that it
// starts (and the sink takes back the silence it had mixed ahead) at once.
constexpr pa_usec_t kPrebufferUsec = 5000;
// A rewind leaves alone what is heard within this time.
constexpr pa_usec_t kRewindMarginUsec = 10000;
// The end of what was written is waited for by the stream's clock: once
// more than this is left, up to this much before it, and then looked at
// again after this long at most.
constexpr long kEmptyPollMilliseconds = 20;
constexpr long kEmptyEarlyMilliseconds = 100;
constexpr int kGonePollMilliseconds = 100;

constexpr auto kFirstTimingInterval = 10ms;
constexpr auto kLongestTimingInterval = 4000ms;
// A stream this long past its last change asks with its requests' frames.
constexpr auto kSettledAfter = 1000ms;

constexpr auto kConnectBound = 1000ms;
constexpr auto kStreamBound = 2000ms;
constexpr auto kOperationBound = 500ms;
constexpr int kProbeMicroseconds = 300000;

pa_sample_format_t SampleFormat(std::uint16_t bitsPerSample) {
  switch (bitsPerSample) {
  case 8: return PA_SAMPLE_U8;
  case 16: return PA_SAMPLE_S16LE;
  case 24: return PA_SAMPLE_S24LE;
  case 32: return PA_SAMPLE_S32LE;
  default: return PA_SAMPLE_INVALID;
  }
}

struct Proplist {
  pa_proplist* list = pa_proplist_new();
  Proplist() = default;
  ~Proplist() { pa_proplist_free(list); }
  Proplist(const Proplist&) = delete;
  Proplist& operator=(const Proplist&) = delete;
};

// The main loop's lock for a scope; the lock is recursive.
class LoopLock {
public:
  explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
  ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

private:
  pa_threaded_mainloop* m_loop;
};

struct Timer {
  pa_threaded_mainloop* loop = nullptr;
  bool expired = false;
};

void OnTimer(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const timeval* /*tv*/, void* userdata) {
  auto* timer = static_cast<Timer*>(userdata);
  timer->expired = true;
  pa_threaded_mainloop_signal(timer->loop, 0);
}

void Drain(int fd) {
  std::uint64_t value = 0;
  [[maybe_unused]] const ssize_t got = ::read(fd, &value, sizeof value);
}

} // namespace

CPulseSink::~CPulseSink() { Close(); }

bool CPulseSink::ServerAnswers() {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop)
    return false;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Veltrano");
  bool ready = false;
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto bound = Clock::now() + std::chrono::microseconds(kProbeMicroseconds);
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context);
      ready = state == PA_CONTEXT_READY;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(bound - Clock::now()).count();
      if (ready || !PA_CONTEXT_IS_GOOD(state) || left <= 0)
        break;
      if (pa_mainloop_prepare(loop, static_cast<int>(left)) < 0 || pa_mainloop_poll(loop) < 0 ||
          pa_mainloop_dispatch(loop) < 0)
        break;
    }
    pa_context_disconnect(context);
  }
  if (context)
    pa_context_unref(context);
  pa_mainloop_free(loop);
  return ready;
}

void CPulseSink::Report(const char* what, int error) {
  if (m_reported)
    return;
  m_reported = true;
  std::fprintf(stderr, "veltrano: PulseAudio: %s: %s\n", what, pa_strerror(error));
}

bool CPulseSink::Open(const PcmFormat& format) {
  m_spec.format = SampleFormat(format.wBitsPerSample);
  m_spec.rate = format.nSamplesPerSec;
  m_spec.channels = static_cast<std::uint8_t>(std::min<unsigned>(format.nChannels, 255));
  if (format.nChannels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&m_spec)) {
    std::fprintf(stderr, "veltrano: PulseAudio: no stream of %u Hz, %u channels, %u bits\n",
                 unsigned{format.nSamplesPerSec}, unsigned{format.nChannels}, unsigned{format.wBitsPerSample});
    return false;
  }
  m_frameBytes = pa_frame_size(&m_spec);
  m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  m_loop = pa_threaded_mainloop_new();
  if (m_wakeFd < 0 || !m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
    std::fprintf(stderr, "veltrano: PulseAudio: cannot start the client thread\n");
    Close();
    return false;
  }
  int error = 0;
  {
    LoopLock lock(m_loop);
    error = Connect();
  }
  if (error != 0) {
    Close();
    return false;
  }
  return true;
}

int CPulseSink::Connect() {
  m_pendingFrames = 0;
  m_unsynced = 0;
  m_ringStart = 0;
  m_ringFill = 0;
  m_wantRoom = false;
  m_playing = false;
  m_untriggered = 0;
  m_underrun = false;
  m_paused = false;
  m_timingAsked = false;
  TimingChangedLocked();
  const int error = ConnectContext();
  return error != 0 ? error : ConnectStream();
}

int CPulseSink::ConnectContext() {
  Proplist props;
  pa_proplist_sets(props.list, PA_PROP_APPLICATION_NAME, "Veltrano");
  pa_proplist_sets(props.list, PA_PROP_APPLICATION_ICON_NAME, "org.veltrano.veltrano");
  m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Veltrano", props.list);
  if (!m_context)
    return -ENOMEM;
  pa_context_set_state_callback(m_context, &CPulseSink::OnContextState, this);
  if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    Report("no server answers", pa_context_errno(m_context));
    return -ENOTCONN;
  }
  WaitLocked(
      [this] {
        const pa_context_state_t state = pa_context_get_state(m_context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
      },
      kConnectBound);
  if (pa_context_get_state(m_context) != PA_CONTEXT_READY) {
    Report("no server answers", pa_context_errno(m_context));
    return -ENOTCONN;
  }
  return 0;
}

// The stream follows the server's default sink, and says what plays.
int CPulseSink::ConnectStream() {
  Proplist props;
  pa_proplist_sets(props.list, PA_PROP_MEDIA_ROLE, "music");
  pa_proplist_sets(props.list, PA_PROP_MEDIA_NAME, m_mediaName.c_str());
  pa_channel_map map;
  pa_channel_map_init_extend(&map, m_spec.channels, PA_CHANNEL_MAP_WAVEEX);
  m_stream = pa_stream_new_with_proplist(m_context, m_mediaName.c_str(), &m_spec, &map, props.list);
  if (!m_stream) {
    Report("the server refuses the stream's format", pa_context_errno(m_context));
    return -EINVAL;
  }
  pa_stream_set_state_callback(m_stream, &CPulseSink::OnStreamState, this);
  pa_stream_set_write_callback(m_stream, &CPulseSink::OnWritable, this);
  pa_stream_set_underflow_callback(m_stream, &CPulseSink::OnUnderflow, this);
  pa_stream_set_started_callback(m_stream, &CPulseSink::OnStarted, this);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetUsec, &m_spec));
  attr.prebuf = static_cast<std::uint32_t>(pa_usec_to_bytes(kPrebufferUsec, &m_spec));
  attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kRequestUsec, &m_spec));
  attr.fragsize = static_cast<std::uint32_t>(-1);
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_EARLY_REQUESTS);
  if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    Report("the server refuses the stream", pa_context_errno(m_context));
    return -EINVAL;
  }
  WaitLocked(
      [this] {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state) ||
               pa_context_get_state(m_context) != PA_CONTEXT_READY;
      },
      kStreamBound);
  if (pa_stream_get_state(m_stream) == PA_STREAM_READY) {
    m_ring.assign(kRingRequests * RingRequestBytesLocked(), 0);
    return 0;
  }
  if (pa_context_get_state(m_context) != PA_CONTEXT_READY) {
    Report("the server went away", pa_context_errno(m_context));
    return -ENOTCONN;
  }
  Report("the server refuses the stream", pa_context_errno(m_context));
  return -EINVAL;
}

void CPulseSink::Disconnect() {
  if (m_stream) {
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
    pa_stream_set_started_callback(m_stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
      pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
  }
  if (m_context) {
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
  }
}

bool CPulseSink::WaitLocked(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  if (done())
    return true;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
  timeval when{};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, static_cast<pa_usec_t>(bound.count()) * PA_USEC_PER_MSEC);
  Timer timer{m_loop, false};
  pa_time_event* event = api->time_new(api, &when, &OnTimer, &timer);
  while (!done() && !timer.expired)
    pa_threaded_mainloop_wait(m_loop);
  api->time_free(event);
  return done();
}

// The operation's effect shows in the timing of a later update: both are
// waited for, within a bound, so that Delay tells the truth afterwards.
bool CPulseSink::Complete(pa_operation* operation) {
  if (!operation)
    return false;
  const auto finished = [this](pa_operation* op) {
    return [this, op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !ReadyLocked(); };
  };
  bool done = WaitLocked(finished(operation), kOperationBound);
  pa_operation_unref(operation);
  if (!done || !ReadyLocked())
    return false;
  pa_operation* update = pa_stream_update_timing_info(m_stream, &CPulseSink::OnSuccess, this);
  if (!update)
    return false;
  done = WaitLocked(finished(update), kOperationBound);
  pa_operation_unref(update);
  TimingChangedLocked();
  return done && ReadyLocked();
}

bool CPulseSink::ReadyLocked() const {
  return m_context && m_stream && pa_context_get_state(m_context) == PA_CONTEXT_READY &&
         pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

// The stream's timing is asked for when the device reads the clock and the
// last answer is older than an interval that grows from 10 ms to 4 s,
// and anew after every change of the stream: a stream nobody reads (paused,
// stopped) costs no wake-up, where the library's own updates would go on.
// A stream that has played on for a while since its last change asks with
// its next request's frames, from the loop's thread, which then wakes for
// the answer alone.
void CPulseSink::RefreshTimingLocked() {
  const auto now = Clock::now();
  if (m_timingAsked || now - m_timingAt < m_timingInterval)
    return;
  if (m_playing && !m_paused && !m_underrun && now - m_changedAt >= kSettledAfter) {
    m_timingWanted = true;
    return;
  }
  AskTimingLocked();
}

void CPulseSink::AskTimingLocked() {
  m_timingWanted = false;
  pa_operation* operation = pa_stream_update_timing_info(m_stream, &CPulseSink::OnTiming, this);
  if (!operation)
    return;
  pa_operation_unref(operation);
  m_timingAsked = true;
  m_timingAt = Clock::now();
  m_timingInterval = std::min<Clock::duration>(m_timingInterval * 2, kLongestTimingInterval);
}

void CPulseSink::OnTiming(pa_stream* /*stream*/, int /*success*/, void* self) {
  auto* sink = static_cast<CPulseSink*>(self);
  sink->m_timingAsked = false;
  pa_threaded_mainloop_signal(sink->m_loop, 0);
}

void CPulseSink::TimingChangedLocked() {
  m_timingWanted = false;
  m_changedAt = Clock::now();
  m_timingInterval = kFirstTimingInterval;
  m_timingAt = Clock::time_point{};
}

// What the server asks for at once, as it granted the stream.
std::size_t CPulseSink::RequestBytesLocked() const {
  const pa_buffer_attr* attr = pa_stream_get_buffer_attr(m_stream);
  return attr ? attr->minreq : pa_usec_to_bytes(kRequestUsec, &m_spec);
}

// The ring's unit: a request, and a second at least, so that a server that
// asks in small requests does not wake the device for each.
std::size_t CPulseSink::RingRequestBytesLocked() const {
  const std::size_t bytes = std::max(RequestBytesLocked(), pa_usec_to_bytes(kRequestUsec, &m_spec));
  return bytes / m_frameBytes * m_frameBytes;
}

long CPulseSink::Avail() {
  LoopLock lock(m_loop);
  if (!ReadyLocked())
    return -ENOTCONN;
  return static_cast<long>((m_ring.size() - m_ringFill) / m_frameBytes);
}

long CPulseSink::Write(const char* frames, unsigned long count) {
  LoopLock lock(m_loop);
  if (!ReadyLocked())
    return -ENOTCONN;
  const std::size_t taken = PutLocked(frames, count * m_frameBytes);
  if (taken > 0 && ServerRunsShortLocked()) {
    if (const int error = HandOverLocked(); error < 0)
      return error;
  }
  return static_cast<long>(taken / m_frameBytes);
}

// The ring holds no more than a request: the device fills it again.
bool CPulseSink::RingHasRoomLocked() const { return m_ringFill <= m_ring.size() / kRingRequests; }

std::size_t CPulseSink::PutLocked(const char* frames, std::size_t bytes) {
  const std::size_t size = m_ring.size();
  const std::size_t taken = std::min(bytes, size - m_ringFill);
  for (std::size_t done = 0; done < taken;) {
    const std::size_t at = (m_ringStart + m_ringFill) % size;
    const std::size_t run = std::min(taken - done, size - at);
    std::memcpy(m_ring.data() + at, frames + done, run);
    done += run;
    m_ringFill += run;
  }
  return taken;
}

// The server's next request may come only after it played a whole request:
// holding less than that, it is given what the ring holds now.
bool CPulseSink::ServerRunsShortLocked() {
  const auto frames = static_cast<long>((RequestBytesLocked() / m_frameBytes) +
                                        kShortMarginUsec * m_spec.rate / PA_USEC_PER_SEC);
  return ServerDelayLocked() < frames;
}

int CPulseSink::HandOverLocked() {
  const std::size_t owed = pa_stream_writable_size(m_stream);
  if (owed == static_cast<std::size_t>(-1))
    return -ENOTCONN;
  return HandOverLocked(owed);
}

int CPulseSink::HandOverLocked(std::size_t most) {
  std::size_t bytes = std::min(most, m_ringFill) / m_frameBytes * m_frameBytes;
  while (bytes > 0) {
    const std::size_t run = std::min(bytes, m_ring.size() - m_ringStart);
    if (const int error = WriteLocked(m_ring.data() + m_ringStart, run / m_frameBytes); error < 0)
      return error;
    m_ringStart = (m_ringStart + run) % m_ring.size();
    m_ringFill -= run;
    bytes -= run;
  }
  return 0;
}

// Goes over the silence a rewind left, unless the server has played it.
int CPulseSink::WriteLocked(const char* frames, std::size_t count) {
  const std::size_t bytes = count * m_frameBytes;
  const auto back = static_cast<std::int64_t>(m_pendingFrames * m_frameBytes);
  if (pa_stream_write(m_stream, frames, bytes, nullptr, -back, PA_SEEK_RELATIVE) < 0)
    return ReadyLocked() ? -EIO : -ENOTCONN;
  m_pendingFrames = 0;
  m_unsynced += count;
  m_untriggered += count;
  m_underrun = false;
  return 0;
}

long CPulseSink::Delay() {
  LoopLock lock(m_loop);
  if (!ReadyLocked())
    return -ENOTCONN;
  RefreshTimingLocked();
  return DelayLocked();
}

long CPulseSink::DelayLocked() { return ServerDelayLocked() + static_cast<long>(m_ringFill / m_frameBytes); }

// The server's own clock: frames written less the position heard, as its
// timing (updated by itself, interpolated between updates) tells. Once the
// stream ran dry, the server still holds what its sink buffers; that is
// heard in real time, however its report of the sink's latency stands.
long CPulseSink::ServerDelayLocked() {
  pa_usec_t usec = 0;
  int negative = 0;
  long frames = 0;
  if (pa_stream_get_latency(m_stream, &usec, &negative) < 0)
    frames = static_cast<long>(m_unsynced);
  else if (!negative)
    frames = static_cast<long>(usec * m_spec.rate / PA_USEC_PER_SEC);
  frames = std::max<long>(frames - static_cast<long>(m_pendingFrames), 0);
  if (!m_underrun)
    return frames;
  const auto elapsed = Clock::now() - m_underrunAt;
  const long heard = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() *
                                       static_cast<long long>(m_spec.rate) / 1000000);
  return std::min(frames, std::max<long>(m_delayAtUnderrun - heard, 0));
}

// The newest frames come out of the ring first. Past it, the write index
// goes back over the newest frames not heard yet, and the server rewrites
// them in place: what its sink mixed ahead it takes back too, and mixes the
// frames that follow in their place. It moves the index only with data, so
// one frame of silence goes with it: where nothing follows, the stream ends
// there; what follows is written over it. The position heard is asked anew
// first, so that nothing about to be heard is taken back.
long CPulseSink::TakeBackLocked(unsigned long count) {
  const unsigned long ringFrames = m_ringFill / m_frameBytes;
  const unsigned long fromRing = std::min(count, ringFrames);
  m_ringFill -= fromRing * m_frameBytes;
  if (fromRing == count)
    return static_cast<long>(fromRing);
  const auto margin = static_cast<long>(kRewindMarginUsec * m_spec.rate / PA_USEC_PER_SEC);
  const long frames = std::min(static_cast<long>(std::min<unsigned long>(count - fromRing, LONG_MAX)),
                               ServerDelayLocked() - margin);
  if (frames <= 0)
    return static_cast<long>(fromRing);
  const std::vector<char> silence(m_frameBytes, m_spec.format == PA_SAMPLE_U8 ? '\x80' : '\0');
  const auto back = static_cast<std::int64_t>((static_cast<std::uint64_t>(frames) + m_pendingFrames) * m_frameBytes);
  if (pa_stream_write(m_stream, silence.data(), silence.size(), nullptr, -back, PA_SEEK_RELATIVE) < 0)
    return 0;
  m_pendingFrames = 1;
  m_unsynced -= std::min<std::uint64_t>(m_unsynced, static_cast<std::uint64_t>(frames));
  TimingChangedLocked();
  return static_cast<long>(fromRing) + frames;
}

long CPulseSink::Rewind(unsigned long count) {
  LoopLock lock(m_loop);
  if (!ReadyLocked())
    return -ENOTCONN;
  return TakeBackLocked(count);
}

// A stream that has frames but fewer than the server waits for starts now.
int CPulseSink::Start() {
  LoopLock lock(m_loop);
  if (!ReadyLocked())
    return -ENOTCONN;
  if (m_playing || m_paused || m_untriggered == 0)
    return 0;
  pa_operation* operation = pa_stream_trigger(m_stream, nullptr, nullptr);
  if (!operation)
    return ReadyLocked() ? -EIO : -ENOTCONN;
  pa_operation_unref(operation);
  m_untriggered = 0;
  TimingChangedLocked();
  return 0;
}

// The server stops the stream where it is heard, taking back what its sink
// mixed ahead; its timing is waited for, so that the delay then tells where.
int CPulseSink::Pause(bool pause) {
  LoopLock lock(m_loop);
  if (!ReadyLocked())
    return -ENOTCONN;
  if (pause == m_paused)
    return 0;
  // What the sink held when the stream ran dry waits with it.
  if (m_underrun && pause)
    m_delayAtUnderrun = ServerDelayLocked();
  if (m_underrun && !pause)
    m_underrunAt = Clock::now();
  m_paused = pause;
  if (!Complete(pa_stream_cork(m_stream, pause ? 1 : 0, &CPulseSink::OnSuccess, this)))
    return ReadyLocked() ? -EIO : -ENOTCONN;
  return 0;
}

// Corked first, so that the server takes back what its sink holds too; the
// stream is left running and empty.
int CPulseSink::Drop() {
  LoopLock lock(m_loop);
  if (!ReadyLocked())
    return -ENOTCONN;
  if (!m_paused) {
    if (pa_operation* cork = pa_stream_cork(m_stream, 1, nullptr, nullptr))
      pa_operation_unref(cork);
  }
  if (pa_operation* flush = pa_stream_flush(m_stream, nullptr, nullptr))
    pa_operation_unref(flush);
  m_paused = false;
  m_pendingFrames = 0;
  m_unsynced = 0;
  m_ringStart = 0;
  m_ringFill = 0;
  m_playing = false;
  m_untriggered = 0;
  m_underrun = false;
  if (!Complete(pa_stream_cork(m_stream, 0, &CPulseSink::OnSuccess, this)))
    return ReadyLocked() ? -EIO : -ENOTCONN;
  return 0;
}

int CPulseSink::Recover(int error) { return error == -ENOTCONN ? -ENOTCONN : 0; }

// A stream that is gone is looked at again now and then: its calls say
// so, and the device reconnects.
void CPulseSink::Wait(SinkWait what) { WaitAtMost(what, -1); }

void CPulseSink::WaitAtMost(SinkWait what, int milliseconds) {
  int timeout = -1;
  {
    LoopLock lock(m_loop);
    if (!ReadyLocked())
      timeout = kGonePollMilliseconds;
    if (ReadyLocked() && what == SinkWait::Room) {
      if (RingHasRoomLocked())
        return;
      m_wantRoom = true;
    }
    if (ReadyLocked() && what == SinkWait::Empty) {
      const long delay = DelayLocked();
      const long left = delay * 1000 / static_cast<long>(m_spec.rate) + 1;
      timeout = static_cast<int>(left > 2 * kEmptyEarlyMilliseconds
                                     ? left - kEmptyEarlyMilliseconds
                                     : std::clamp<long>(left, 1, kEmptyPollMilliseconds));
    }
  }
  WaitFor(SoonerTimeout(timeout, milliseconds));
}

void CPulseSink::WaitFor(int milliseconds) {
  pollfd fd{m_wakeFd, POLLIN, 0};
  if (::poll(&fd, 1, milliseconds) > 0 && (fd.revents & POLLIN))
    Drain(m_wakeFd);
}

void CPulseSink::Wake() { Signal(); }

void CPulseSink::Signal() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t put = ::write(m_wakeFd, &one, sizeof one);
}

void CPulseSink::Close() {
  if (m_loop) {
    {
      LoopLock lock(m_loop);
      Disconnect();
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
  }
  if (m_wakeFd >= 0) {
    ::close(m_wakeFd);
    m_wakeFd = -1;
  }
}

int CPulseSink::Reconnect() {
  if (!m_loop)
    return -EBADF;
  LoopLock lock(m_loop);
  Disconnect();
  m_reported = true; // a server that is away is said once, by the device
  const int error = Connect();
  if (error != 0)
    Disconnect();
  return error;
}

std::string CPulseSink::Name() const { return "PulseAudio"; }

void CPulseSink::SetMediaName(const std::string& name) {
  if (!m_loop) {
    m_mediaName = name;
    return;
  }
  LoopLock lock(m_loop);
  m_mediaName = name;
  if (!ReadyLocked())
    return;
  Proplist props;
  pa_proplist_sets(props.list, PA_PROP_MEDIA_NAME, name.c_str());
  if (pa_operation* operation = pa_stream_proplist_update(m_stream, PA_UPDATE_REPLACE, props.list, nullptr, nullptr))
    pa_operation_unref(operation);
}

void CPulseSink::OnContextState(pa_context* context, void* self) {
  auto* sink = static_cast<CPulseSink*>(self);
  pa_threaded_mainloop_signal(sink->m_loop, 0);
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
    sink->Signal();
}

void CPulseSink::OnStreamState(pa_stream* stream, void* self) {
  auto* sink = static_cast<CPulseSink*>(self);
  pa_threaded_mainloop_signal(sink->m_loop, 0);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
    sink->Signal();
}

// On the loop's thread: the request is answered from the ring here, sent
// with no other thread woken; the device only when the ring runs low.
void CPulseSink::OnWritable(pa_stream* /*stream*/, std::size_t /*bytes*/, void* self) {
  auto* sink = static_cast<CPulseSink*>(self);
  if (sink->HandOverLocked() < 0)
    sink->Signal();
  if (sink->m_timingWanted && !sink->m_timingAsked)
    sink->AskTimingLocked();
  if (!sink->m_wantRoom || !sink->RingHasRoomLocked())
    return;
  sink->m_wantRoom = false;
  sink->Signal();
}

// The server played everything it was sent, the silence after a rewind
// too; it waits for a full buffer, or a trigger, to play again.
void CPulseSink::OnUnderflow(pa_stream* /*stream*/, void* self) {
  auto* sink = static_cast<CPulseSink*>(self);
  if (sink->m_underrun)
    return;
  // What the ring holds goes to the server now, asked for or not: a server
  // that ran dry may ask for nothing more until it has it.
  sink->m_pendingFrames = 0;
  if (sink->m_ringFill > 0) {
    if (sink->HandOverLocked(sink->m_ringFill) < 0)
      sink->Signal();
    return;
  }
  sink->m_delayAtUnderrun = sink->ServerDelayLocked();
  sink->m_underrunAt = Clock::now();
  sink->m_underrun = true;
  sink->m_playing = false;
  sink->Signal();
}

void CPulseSink::OnStarted(pa_stream* /*stream*/, void* self) {
  auto* sink = static_cast<CPulseSink*>(self);
  sink->m_underrun = false;
  sink->m_playing = true;
}

void CPulseSink::OnSuccess(pa_stream* /*stream*/, int /*success*/, void* self) {
  pa_threaded_mainloop_signal(static_cast<CPulseSink*>(self)->m_loop, 0);
}
