#include "platform/audio/pipewire_sink.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/hook.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// How long a connection may take to give the stream its format, and a
// stream that goes may take to play what it was handed.
constexpr int kConnectSeconds = 3;
constexpr std::int64_t kDrainNanoseconds = 200'000'000;
// The ring's storage; what it may hold is eight quanta of the server, at
// least this many frames at 48 kHz, and at most half the storage, so that
// frames being written never reach those being handed over. The device is
// woken when half of it was handed over: it then writes four quanta at once
// rather than one a quantum, and what the ring holds can all be taken back.
constexpr std::uint64_t kStorageMilliseconds = 1000;
constexpr std::uint64_t kMinimumAhead48k = 2048;
constexpr std::uint64_t kAheadQuanta = 8;
// No fill of the ring wakes the device.
constexpr std::uint64_t kNoWake = UINT64_MAX;
// Quanta of silence a stream set going gives once the server says it runs:
// the first cycles of a new link may not reach the sink.
constexpr int kPrimeQuanta = 2;

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// The configuration PipeWire's own players use: its module makes the
// stream's data thread real-time, through the desktop's RealtimeKit where a
// user may not do so alone. Loading it also raises the priority of the
// thread that creates the context, which is the caller's and stays as it
// was.
pw_context* NewRealtimeContext(pw_loop* loop) {
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, thread);
  const bool known = errno == 0;
  pw_context* context = pw_context_new(loop, pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
  if (known)
    ::setpriority(PRIO_PROCESS, thread, nice);
  return context;
}

std::int64_t MonotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

spa_audio_format SampleFormat(std::uint16_t bits) {
  switch (bits) {
  case 8: return SPA_AUDIO_FORMAT_U8;
  case 16: return SPA_AUDIO_FORMAT_S16_LE;
  case 24: return SPA_AUDIO_FORMAT_S24_LE;
  default: return SPA_AUDIO_FORMAT_S32_LE;
  }
}

// Mono and stereo are placed; other layouts are left for the server.
spa_audio_info_raw AudioInfo(const PcmFormat& format) {
  spa_audio_info_raw info{};
  info.format = SampleFormat(format.wBitsPerSample);
  info.rate = format.nSamplesPerSec;
  info.channels = format.nChannels;
  if (format.nChannels == 1) {
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
  } else if (format.nChannels == 2) {
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
  } else {
    info.flags = SPA_AUDIO_FLAG_UNPOSITIONED;
  }
  return info;
}

// Where the daemon listens, as libpipewire looks for it.
std::string SocketPath() {
  const char* remote = std::getenv("PIPEWIRE_REMOTE");
  std::string name = remote && *remote ? remote : "pipewire-0";
  if (!name.empty() && name.front() == '/')
    return name;
  for (const char* variable : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
    const char* dir = std::getenv(variable);
    if (dir && *dir)
      return std::string(dir) + "/" + name;
  }
  return {};
}

} // namespace

CPipeWireSink::CPipeWireSink() = default;

CPipeWireSink::~CPipeWireSink() { Close(); }

// A listening socket accepts at once; nothing there is refused at once.
bool CPipeWireSink::ServerAnswers() {
  const std::string path = SocketPath();
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path)
    return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return false;
  const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answers;
}

bool CPipeWireSink::Open(const PcmFormat& format) {
  Close();
  m_format = format;
  m_stride = format.nBlockAlign;
  const std::uint64_t storage = std::max<std::uint64_t>(format.nSamplesPerSec * kStorageMilliseconds / 1000, 8192);
  m_ring.assign(storage * m_stride, 0);
  m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wakeFd < 0)
    return false;
  if (Connect() == 0)
    return true;
  Close();
  return false;
}

int CPipeWireSink::Connect() {
  InitOnce();
  // No stream runs yet: nothing shares these.
  m_fill = 0;
  m_written = m_handed = m_heard = 0;
  m_clockNs = 0;
  m_lost = false;
  m_prime = 0;
  m_streaming = false;
  m_wakeBelow = kNoWake;
  m_capacity = std::min<std::uint64_t>(std::max<std::uint64_t>(kMinimumAhead48k * m_format.nSamplesPerSec / 48000, 256),
                                       m_ring.size() / m_stride / 2);
  m_active = false;
  m_paused = false;
  m_state = PW_STREAM_STATE_UNCONNECTED;
  m_loop = pw_thread_loop_new("veltrano-pw", nullptr);
  if (!m_loop || pw_thread_loop_start(m_loop) < 0)
    return -ENOMEM;
  pw_thread_loop_lock(m_loop);
  m_context = NewRealtimeContext(pw_thread_loop_get_loop(m_loop));
  m_core = m_context ? pw_context_connect(m_context, nullptr, 0) : nullptr;
  if (!m_core) {
    pw_thread_loop_unlock(m_loop);
    return -ENOTCONN;
  }
  m_coreHook = std::make_unique<spa_hook>();
  pw_core_add_listener(m_core, m_coreHook.get(), &CoreEvents(), this);

  pw_properties* properties = pw_properties_new(
      PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music", PW_KEY_APP_NAME,
      "Veltrano", PW_KEY_NODE_NAME, "veltrano", PW_KEY_MEDIA_NAME, m_mediaName.c_str(), nullptr);
  m_stream = pw_stream_new(m_core, "Veltrano", properties);
  if (!m_stream) {
    pw_thread_loop_unlock(m_loop);
    return -ENOMEM;
  }
  m_streamHook = std::make_unique<spa_hook>();
  pw_stream_add_listener(m_stream, m_streamHook.get(), &StreamEvents(), this);

  std::uint8_t buffer[1024];
  spa_pod_builder builder{};
  spa_pod_builder_init(&builder, buffer, sizeof buffer);
  spa_audio_info_raw info = AudioInfo(m_format);
  const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
  const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                  PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE);
  int result = pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
  // The stream is ready once it has its format and a place in the graph.
  while (result == 0 && m_state != PW_STREAM_STATE_PAUSED && m_state != PW_STREAM_STATE_STREAMING) {
    if (m_state == PW_STREAM_STATE_ERROR) {
      result = m_lost ? -ENOTCONN : -EINVAL;
      break;
    }
    if (pw_thread_loop_timed_wait(m_loop, kConnectSeconds) != 0)
      result = -ENOTCONN;
  }
  pw_thread_loop_unlock(m_loop);
  return result;
}

void CPipeWireSink::Disconnect() {
  if (!m_loop)
    return;
  pw_thread_loop_lock(m_loop);
  Drain();
  if (m_stream) {
    spa_hook_remove(m_streamHook.get());
    pw_stream_destroy(m_stream);
    m_stream = nullptr;
  }
  if (m_core) {
    spa_hook_remove(m_coreHook.get());
    pw_core_disconnect(m_core);
    m_core = nullptr;
  }
  pw_thread_loop_unlock(m_loop);
  pw_thread_loop_stop(m_loop);
  if (m_context) {
    pw_context_destroy(m_context);
    m_context = nullptr;
  }
  pw_thread_loop_destroy(m_loop);
  m_loop = nullptr;
  m_streamHook.reset();
  m_coreHook.reset();
  m_active = false;
}

// What the server was handed is played before the stream goes, bounded:
// the last frames of a piece are heard, not cut. Under the loop's lock.
void CPipeWireSink::Drain() {
  const bool pending = !m_lost && m_active && m_written - m_fill.load() > m_heard;
  if (!m_stream || !pending)
    return;
  m_drained = false;
  pw_stream_flush(m_stream, true);
  timespec until{};
  pw_thread_loop_get_time(m_loop, &until, kDrainNanoseconds);
  while (!m_drained && m_state == PW_STREAM_STATE_STREAMING) {
    if (pw_thread_loop_timed_wait_full(m_loop, &until) != 0)
      break;
  }
}

void CPipeWireSink::Close() {
  Disconnect();
  if (m_wakeFd >= 0) {
    ::close(m_wakeFd);
    m_wakeFd = -1;
  }
}

int CPipeWireSink::Reconnect() {
  Disconnect();
  return Connect();
}

long CPipeWireSink::Avail() {
  if (m_lost)
    return -ENOTCONN;
  return static_cast<long>(m_capacity.load() - std::min(m_capacity.load(), m_fill.load()));
}

// The frames are in the ring before the count that lets the server take
// them says so.
long CPipeWireSink::Write(const char* frames, unsigned long count) {
  if (m_lost)
    return -ENOTCONN;
  const std::uint64_t capacity = m_capacity.load();
  const std::uint64_t room = capacity - std::min(capacity, m_fill.load());
  const std::uint64_t taken = std::min<std::uint64_t>(count, room);
  const std::uint64_t storage = m_ring.size() / m_stride;
  for (std::uint64_t done = 0; done < taken;) {
    const std::uint64_t at = (m_written + done) % storage;
    const std::uint64_t run = std::min(taken - done, storage - at);
    std::memcpy(m_ring.data() + at * m_stride, frames + done * m_stride, run * m_stride);
    done += run;
  }
  m_written += taken;
  m_fill.fetch_add(taken);
  return static_cast<long>(taken);
}

long CPipeWireSink::Delay() {
  if (m_lost)
    return -ENOTCONN;
  return static_cast<long>(m_fill.load() + InServer());
}

// What the ring holds was not handed over yet: all of it can be replaced.
long CPipeWireSink::Rewind(unsigned long count) {
  if (m_lost)
    return -ENOTCONN;
  return static_cast<long>(TakeBack(count));
}

std::uint64_t CPipeWireSink::TakeBack(std::uint64_t count) {
  std::uint64_t fill = m_fill.load();
  std::uint64_t taken = std::min(count, fill);
  while (taken > 0 && !m_fill.compare_exchange_weak(fill, fill - taken))
    taken = std::min(count, fill);
  m_written -= taken;
  return taken;
}

int CPipeWireSink::Start() {
  if (m_lost)
    return -ENOTCONN;
  if (m_paused || m_fill.load() == 0)
    return 0;
  if (!m_active)
    m_prime = kPrimeQuanta;
  SetActive(true);
  return 0;
}

// An inactive stream is asked for no more quanta: the one being played
// ends, and nothing more is taken from the ring until it resumes.
int CPipeWireSink::Pause(bool pause) {
  if (m_lost)
    return -ENOTCONN;
  m_paused = pause;
  SetActive(!pause);
  return 0;
}

// The quantum handed over is heard; the rest of the ring is not.
int CPipeWireSink::Drop() {
  if (m_lost)
    return -ENOTCONN;
  TakeBack(m_fill.load());
  m_paused = false;
  return 0;
}

int CPipeWireSink::Recover(int error) { return error == -ENOTCONN ? -ENOTCONN : 0; }

void CPipeWireSink::SetActive(bool active) {
  if (m_active == active || !m_loop || !m_stream)
    return;
  pw_thread_loop_lock(m_loop);
  pw_stream_set_active(m_stream, active);
  pw_thread_loop_unlock(m_loop);
  m_active = active;
}

// Room is there once half the ring was handed over: the process callback
// signals the eventfd when a quantum it takes brings the ring that low. The
// end of what was written is waited for by the clock. An idle stream is
// made inactive so that the server stops asking for quanta and the process
// sleeps.
void CPipeWireSink::Wait(SinkWait what) { WaitAtMost(what, -1); }

void CPipeWireSink::WaitAtMost(SinkWait what, int milliseconds) {
  if (m_lost)
    return;
  if (what == SinkWait::Room) {
    WaitForRoom(milliseconds);
    return;
  }
  const std::uint64_t pending = m_fill.load() + InServer();
  int timeout = -1;
  if (what == SinkWait::Empty)
    timeout = pending > 0 ? static_cast<int>(pending * 1000 / m_format.nSamplesPerSec + 1) : 0;
  if (what == SinkWait::Command && pending == 0)
    SetActive(false);
  WaitFor(SoonerTimeout(timeout, milliseconds));
}

// The mark is set before the fill is looked at, and the process callback
// lowers the fill before it looks at the mark: one of them sees the other.
void CPipeWireSink::WaitForRoom(int milliseconds) {
  const std::uint64_t half = m_capacity.load() / 2;
  m_wakeBelow.store(half);
  if (m_fill.load() > half)
    WaitFor(milliseconds);
  m_wakeBelow.store(kNoWake);
}

void CPipeWireSink::WaitFor(int milliseconds) {
  pollfd wake{m_wakeFd, POLLIN, 0};
  if (::poll(&wake, 1, milliseconds) <= 0)
    return;
  std::uint64_t value = 0;
  [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &value, sizeof value);
}

void CPipeWireSink::Wake() { Signal(); }

void CPipeWireSink::Signal() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t put = ::write(m_wakeFd, &one, sizeof one);
}

void CPipeWireSink::SetMediaName(const std::string& name) {
  m_mediaName = name.empty() ? "Veltrano" : name;
  if (!m_loop || !m_stream)
    return;
  const spa_dict_item items[] = {SPA_DICT_ITEM_INIT(PW_KEY_MEDIA_NAME, m_mediaName.c_str())};
  const spa_dict dict = SPA_DICT_INIT_ARRAY(items);
  pw_thread_loop_lock(m_loop);
  pw_stream_update_properties(m_stream, &dict);
  pw_thread_loop_unlock(m_loop);
}

// From the server's clock at the last quantum: frames handed before it are
// heard once its delay to the device has passed; a paused or idle stream
// plays out what it was handed. The clock is read again when the process
// callback wrote it meanwhile.
std::uint64_t CPipeWireSink::InServer() {
  const std::uint64_t handed = m_written - m_fill.load();
  std::uint64_t heard = handed;
  std::uint64_t base = 0;
  std::int64_t ns = 0, delay = 0;
  for (;;) {
    // Acquire loads keep the second look at the count after them: a value
    // of a write under way shows as a changed count (no fence needed).
    const std::uint32_t before = m_clockSequence.load(std::memory_order_acquire);
    base = m_clockBase.load(std::memory_order_acquire);
    ns = m_clockNs.load(std::memory_order_acquire);
    delay = m_clockDelay.load(std::memory_order_acquire);
    if (before % 2 == 0 && m_clockSequence.load(std::memory_order_relaxed) == before)
      break;
  }
  if (ns != 0 && m_active) {
    const std::int64_t elapsed = std::max<std::int64_t>(MonotonicNs() - ns, 0);
    const std::int64_t frames = static_cast<std::int64_t>(base) +
                                elapsed * std::int64_t{m_format.nSamplesPerSec} / 1'000'000'000 - delay;
    heard = static_cast<std::uint64_t>(std::clamp<std::int64_t>(frames, 0, static_cast<std::int64_t>(handed)));
  }
  m_heard = std::max(heard, m_heard);
  return handed - std::min(handed, m_heard);
}

void CPipeWireSink::OnProcess(void* data) { static_cast<CPipeWireSink*>(data)->Process(); }

// On the server's real-time thread: one quantum from the ring, or what it
// holds and silence after it. It takes no lock and makes no call that can
// block; frames are claimed from the count before they are copied, so the
// device thread can no longer take them back or write over them.
void CPipeWireSink::Process() {
  pw_buffer* buffer = pw_stream_dequeue_buffer(m_stream);
  if (!buffer)
    return;
  spa_data& data = buffer->buffer->datas[0];
  if (data.data) {
    const std::uint64_t storage = m_ring.size() / m_stride;
    const std::uint64_t room = std::min<std::uint64_t>(data.maxsize / m_stride, storage / 2);
    const std::uint64_t wanted = buffer->requested ? std::min<std::uint64_t>(buffer->requested, room) : room;
    if (m_capacity.load() < kAheadQuanta * wanted)
      m_capacity = std::min(kAheadQuanta * wanted, storage / 2);
    pw_time time{};
    pw_stream_get_time_n(m_stream, &time, sizeof time);
    const std::uint64_t handed = Priming() ? 0 : Claim(wanted);
    for (std::uint64_t done = 0; done < handed;) {
      const std::uint64_t at = (m_handed + done) % storage;
      const std::uint64_t run = std::min(handed - done, storage - at);
      std::memcpy(static_cast<char*>(data.data) + done * m_stride, m_ring.data() + at * m_stride, run * m_stride);
      done += run;
    }
    // A quantum of silence alone tells nothing of the frames: the clock
    // read with the last frames handed goes on.
    if (handed > 0 && time.now != 0)
      NoteClock(time, wanted);
    m_handed += handed;
    // A whole quantum always: silence after the last frames pushes them
    // through the server's converters rather than leaving them held there.
    std::memset(static_cast<char*>(data.data) + handed * m_stride, m_format.wBitsPerSample == 8 ? 0x80 : 0,
                (wanted - handed) * m_stride);
    data.chunk->offset = 0;
    data.chunk->stride = static_cast<std::int32_t>(m_stride);
    data.chunk->size = static_cast<std::uint32_t>(wanted * m_stride);
  }
  pw_stream_queue_buffer(m_stream, buffer);
}

// A stream set going gives silence until the server has told it runs, and
// then a few quanta more: cycles before its link reaches the sink lose what
// they carry.
bool CPipeWireSink::Priming() {
  int left = m_prime.load();
  if (left == 0)
    return false;
  if (m_streaming.load())
    m_prime.compare_exchange_strong(left, left - 1);
  return true;
}

// The device is woken when this quantum brings the ring to its mark.
std::uint64_t CPipeWireSink::Claim(std::uint64_t wanted) {
  std::uint64_t fill = m_fill.load();
  std::uint64_t claimed = std::min(wanted, fill);
  while (claimed > 0 && !m_fill.compare_exchange_weak(fill, fill - claimed))
    claimed = std::min(wanted, fill);
  const std::uint64_t mark = m_wakeBelow.load();
  if (claimed > 0 && fill > mark && fill - claimed <= mark)
    Signal();
  return claimed;
}

// What is handed over now is taken by the graph in its next cycle.
void CPipeWireSink::NoteClock(const pw_time& time, std::uint64_t quantum) {
  std::int64_t delay = time.delay;
  if (time.rate.denom > 0)
    delay = delay * std::int64_t{m_format.nSamplesPerSec} * time.rate.num / time.rate.denom;
  const std::uint32_t sequence = m_clockSequence.load(std::memory_order_relaxed);
  // Release stores keep the odd count before them, for a reader that sees them.
  m_clockSequence.store(sequence + 1, std::memory_order_relaxed);
  m_clockBase.store(m_handed, std::memory_order_release);
  m_clockNs.store(time.now, std::memory_order_release);
  m_clockDelay.store(std::max<std::int64_t>(delay, 0) + static_cast<std::int64_t>(time.buffered) +
                         static_cast<std::int64_t>(quantum),
                     std::memory_order_release);
  m_clockSequence.store(sequence + 2, std::memory_order_release);
}

void CPipeWireSink::OnStateChanged(void* data, int /*old*/, int state, const char* /*error*/) {
  auto* self = static_cast<CPipeWireSink*>(data);
  self->m_state = state;
  self->m_streaming = state == PW_STREAM_STATE_STREAMING;
  if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
    self->m_lost = true;
  pw_thread_loop_signal(self->m_loop, false);
  self->Signal();
}

// The connection to the daemon broke: every call says so until Reconnect.
void CPipeWireSink::OnCoreError(void* data, std::uint32_t id, int /*seq*/, int res, const char* /*message*/) {
  auto* self = static_cast<CPipeWireSink*>(data);
  if (id != PW_ID_CORE || res != -EPIPE)
    return;
  self->m_lost = true;
  self->m_state = PW_STREAM_STATE_ERROR;
  pw_thread_loop_signal(self->m_loop, false);
  self->Signal();
}

const pw_stream_events& CPipeWireSink::StreamEvents() {
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = [](void* data, pw_stream_state old, pw_stream_state state, const char* error) {
      OnStateChanged(data, old, state, error);
    };
    e.process = OnProcess;
    e.drained = [](void* data) {
      auto* self = static_cast<CPipeWireSink*>(data);
      self->m_drained = true;
      pw_thread_loop_signal(self->m_loop, false);
    };
    return e;
  }();
  return events;
}

const pw_core_events& CPipeWireSink::CoreEvents() {
  static const pw_core_events events = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = OnCoreError;
    return e;
  }();
  return events;
}
