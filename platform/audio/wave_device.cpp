#include "platform/audio/wave_device.h"

#include "platform/audio/output_choice.h"
#include "platform/audio/wave_sink.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

namespace {

// A sink that fails again at once after every recovery is given up.
constexpr int kMaxRecoveries = 2;

// A rewind's delay may fall short of what it took back by this part of it
// (the output's position is read twice, as it moves).
constexpr long kRewindSlack = 16;

// How long the device waits for a sound server that went away, and the
// longest pause between two tries.
constexpr auto kWaitForServer = std::chrono::seconds(30);
constexpr int kFirstRetryMilliseconds = 50;
constexpr int kLongestRetryMilliseconds = 1000;

// A notice due sooner is waited for this long.
constexpr std::uint64_t kShortestNoticeWait = 5;

std::mutex g_factoryLock;
WaveSinkFactory g_factory;
std::optional<OutputChoice> g_choice;

// The sink, and the name of an output chosen explicitly for failures to
// name (a factory's and auto's are not).
std::unique_ptr<CWaveSink> MakeSink(std::string& named) {
  std::lock_guard lock(g_factoryLock);
  if (g_factory)
    return g_factory();
  const std::optional<OutputChoice> choice = g_choice ? g_choice : OutputChoiceFromEnvironment();
  if (!choice) {
    const char* text = std::getenv("VELTRANO_OUTPUT");
    named = std::string("VELTRANO_OUTPUT=") + (text ? text : "");
    return nullptr;
  }
  std::unique_ptr<CWaveSink> sink = MakeOutputSink(*choice);
  // ALSA's default is what the failures always meant.
  if (choice->kind != OutputChoice::Kind::Auto && *choice != OutputChoice{OutputChoice::Kind::Alsa})
    named = sink ? sink->Name() : OutputChoiceText(*choice);
  return sink;
}

// Generations are unique in the process, so a notice of a closed device
// never names a stream of the one opened after it.
std::uint64_t NewGeneration() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

bool IsRecoverable(long error) { return error == -EPIPE || error == -ESTRPIPE || error == -EINTR; }

} // namespace

void CWaveDevice::SetOutputChoice(std::optional<OutputChoice> choice) {
  std::lock_guard lock(g_factoryLock);
  g_choice = std::move(choice);
}

WaveSinkFactory CWaveDevice::SetSinkFactory(WaveSinkFactory factory) {
  std::lock_guard lock(g_factoryLock);
  return std::exchange(g_factory, std::move(factory));
}

bool CWaveDevice::IsPlayable(const PcmFormat& format) {
  if (format.wFormatTag != kPcmFormatTag || format.nChannels == 0 || format.nSamplesPerSec == 0)
    return false;
  const std::uint16_t bits = format.wBitsPerSample;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return false;
  return std::uint32_t{format.nBlockAlign} == std::uint32_t{format.nChannels} * (bits / 8u);
}

WaveResult CWaveDevice::Open(CWaveDevice** device, const PcmFormat& format, CWaveListener* notify) {
  return Open(device, format, notify, nullptr);
}

WaveResult CWaveDevice::Open(CWaveDevice** device, const PcmFormat& format, CWaveListener* notify,
                             std::string* output) {
  if (!device)
    return WaveResult::InvalidParam;
  *device = nullptr;
  if (!IsPlayable(format))
    return WaveResult::BadFormat;
  std::string named;
  std::unique_ptr<CWaveSink> sink = MakeSink(named);
  if (output)
    *output = named;
  if (!sink || !sink->Open(format))
    return WaveResult::NoDevice;
  std::unique_ptr<CWaveDevice> opened(new CWaveDevice(format, notify, std::move(sink)));
  try {
    opened->m_thread = std::thread(&CWaveDevice::Run, opened.get());
  } catch (const std::system_error&) {
    return WaveResult::NoDevice;
  }
  *device = opened.release();
  return WaveResult::Ok;
}

WaveResult CWaveDevice::Close(CWaveDevice* device) {
  if (!device)
    return WaveResult::InvalidParam;
  delete device;
  return WaveResult::Ok;
}

CWaveDevice::CWaveDevice(const PcmFormat& format, CWaveListener* notify, std::unique_ptr<CWaveSink> sink)
    : m_format(format), m_notify(notify), m_sink(std::move(sink)), m_generation(NewGeneration()),
      m_outputName(m_sink->Name()) {}

CWaveDevice::~CWaveDevice() {
  if (m_thread.joinable()) {
    RunCommand(Command::Close);
    m_thread.join();
  }
  m_sink->Close();
}

WaveResult CWaveDevice::Write(std::uint32_t index, const char* data, std::uint32_t length, bool looped,
                              std::uint32_t passes, const std::atomic<std::uint64_t>* ready) {
  if (!data && length != 0)
    return WaveResult::InvalidParam;
  const auto lock = LockForCaller();
  if (std::any_of(m_queue.begin(), m_queue.end(), [index](const Entry& e) { return e.index == index; }))
    return WaveResult::StillPlaying;
  if (m_failed)
    return WaveResult::DeviceFailed;
  Entry entry;
  entry.index = index;
  entry.generation = m_generation;
  entry.data = data;
  // A trailing partial frame cannot be played and is left out.
  entry.frames = length / m_format.nBlockAlign;
  entry.looped = looped;
  entry.ready = ready;
  if (looped)
    entry.passes = std::max<std::uint32_t>(passes, 1);
  m_queue.push_back(entry);
  m_sink->Wake();
  return WaveResult::Ok;
}

// The flag is set before the thread looks at the counters a last time, and
// the filler publishes before it looks at the flag: one of them sees the
// other's store.
void CWaveDevice::MoreReady() {
  if (m_starving.exchange(false))
    m_sink->Wake();
}

bool CWaveDevice::IsQueued(std::uint32_t index) const {
  const auto lock = LockForCaller();
  return std::any_of(m_queue.begin(), m_queue.end(), [index](const Entry& e) { return e.index == index; });
}

std::uint64_t CWaveDevice::Generation() const {
  const auto lock = LockForCaller();
  return m_generation;
}

bool CWaveDevice::Failed() const {
  const auto lock = LockForCaller();
  return m_failed;
}

WaveResult CWaveDevice::Pause() { return RunCommand(Command::Pause); }
WaveResult CWaveDevice::Restart() { return RunCommand(Command::Restart); }
WaveResult CWaveDevice::Reset() { return RunCommand(Command::Reset); }

WaveResult CWaveDevice::BreakLoop() { return RunCommand(Command::BreakLoop); }

WaveResult CWaveDevice::KeepLoop() { return RunCommand(Command::KeepLoop); }

std::uint64_t CWaveDevice::HeardFrames() {
  RunCommand(Command::Position);
  const auto lock = LockForCaller();
  return m_heard;
}

// Applied on the device thread, which alone speaks to the output.
void CWaveDevice::SetMediaName(const std::string& name) {
  const auto lock = LockForCaller();
  m_mediaName = name;
  m_mediaNameChanged = true;
  m_sink->Wake();
}

std::uint64_t CWaveDevice::LastHeardFrames() const {
  m_sink->Wake();
  return m_heardNow.load(std::memory_order_relaxed);
}

void CWaveDevice::SetPassNotices(bool on) {
  const auto lock = LockForCaller();
  m_passNotices = on;
}

// A caller gets the lock before the device thread's next round, also when
// the sink takes frames as fast as they come and the thread never sleeps.
std::unique_lock<std::mutex> CWaveDevice::LockForCaller() const {
  m_callersWaiting.fetch_add(1);
  std::unique_lock lock(m_lock);
  m_callersWaiting.fetch_sub(1);
  m_callerServed.notify_all();
  return lock;
}

WaveResult CWaveDevice::RunCommand(Command command) {
  std::lock_guard serial(m_commandLock);
  auto lock = LockForCaller();
  m_command = command;
  m_sink->Wake();
  m_commandDone.wait(lock, [this] { return m_command == Command::None; });
  return m_commandResult;
}

// The device thread: sleeps in the sink, wakes for a period of room, for the
// end of what was written, or for the caller.
void CWaveDevice::Run() {
  pthread_setname_np(pthread_self(), "veltrano-wave");
  std::unique_lock lock(m_lock);
  for (;;) {
    if (m_command != Command::None) {
      const Command command = m_command;
      m_commandResult = Execute(command);
      m_command = Command::None;
      m_commandDone.notify_all();
      if (command == Command::Close)
        return;
    }
    if (m_mediaNameChanged) {
      m_mediaNameChanged = false;
      m_sink->SetMediaName(m_mediaName);
    }
    // Away from the sound server: one try a round, commands served between.
    const int retry = m_waiting ? TryReconnect(lock) : 0;
    if (retry > 0 || m_command != Command::None) {
      if (retry > 0) {
        lock.unlock();
        m_sink->WaitFor(retry);
        lock.lock();
        m_callerServed.wait(lock, [this] { return m_callersWaiting.load() == 0; });
      }
      continue;
    }
    SinkWait what = SinkWait::Command;
    if (!m_failed && !m_paused && !m_waiting) {
      Collect();
      const bool starved = Usable() && Feed();
      // Caught up with a filler: its next bytes wake the thread, and while
      // frames are still to be heard, their notices come as they are heard.
      if (!Usable())
        what = SinkWait::Command;
      else if (starved)
        what = m_sink->Delay() > 0 ? SinkWait::Empty : SinkWait::Command;
      else if (InProgress())
        what = SinkWait::Room;
      else if (!m_queue.empty())
        what = SinkWait::Empty;
    }
    // A server just lost is tried again at once.
    if (m_waiting)
      continue;
    const int bound = what == SinkWait::Command ? -1 : MillisecondsToNotice();
    lock.unlock();
    m_sink->WaitAtMost(what, bound);
    lock.lock();
    m_callerServed.wait(lock, [this] { return m_callersWaiting.load() == 0; });
  }
}

WaveResult CWaveDevice::Execute(Command command) {
  switch (command) {
  case Command::Pause:
    if (m_failed)
      return WaveResult::DeviceFailed;
    if (!m_paused && !m_waiting)
      PauseOutput();
    m_paused = true;
    return WaveResult::Ok;
  case Command::Restart:
    if (m_failed)
      return WaveResult::DeviceFailed;
    if (m_paused && !m_waiting && !m_outputFresh) {
      const int error = m_sink->Pause(false);
      if (error < 0)
        RecoverOrFail(error);
    }
    m_paused = false;
    return WaveResult::Ok;
  case Command::Reset:
  case Command::Close:
    if (Usable()) {
      const int error = m_sink->Drop();
      if (error == -ENOTCONN)
        LoseServer();
      else if (error < 0)
        m_failed = true;
    }
    FinishAll();
    m_paused = false;
    m_pieceStart = m_written;
    m_generation = NewGeneration();
    m_heardNow = 0;
    return WaveResult::Ok;
  case Command::BreakLoop:
    if (m_failed)
      return WaveResult::DeviceFailed;
    EndLoop();
    return WaveResult::Ok;
  case Command::KeepLoop:
    if (m_failed)
      return WaveResult::DeviceFailed;
    return ResumeLoop() ? WaveResult::Ok : WaveResult::InvalidParam;
  case Command::Position: m_heard = HeardNow(); return WaveResult::Ok;
  case Command::None: break;
  }
  return WaveResult::Ok;
}

// Pauses the stream where it is; an output that cannot pause is stopped and
// what it had not played yet is written again on restart.
void CWaveDevice::PauseOutput() {
  const int error = m_sink->Pause(true);
  if (error == 0)
    return;
  if (error != -ENOSYS) {
    RecoverOrFail(error);
    return;
  }
  DropAndRewrite();
}

// The pass being heard is the loop's last. What was written past it is taken
// back where the output truly can; elsewhere the output is stopped where it
// is heard and the rest of the pass written again, so the next piece follows
// the pass being heard and no other.
void CWaveDevice::EndLoop() {
  Entry* loop = LoopToEnd();
  if (!loop)
    return;
  if (!loop->started || loop->frames == 0) {
    loop->passes = 1;
    return;
  }
  // Away from the server, the output is written again from the first frame
  // not heard once it is back: nothing to take back.
  const std::uint64_t played = m_waiting ? m_resumeFrame : PlayedNow();
  const std::uint64_t heardPasses = played > loop->start ? (played - loop->start) / loop->frames : 0;
  const std::uint64_t last = std::min<std::uint64_t>(loop->passes, heardPasses + 1);
  const std::uint64_t end = loop->start + last * loop->frames;
  loop->passes = static_cast<std::uint32_t>(last);
  if (!m_waiting && m_written > end && played < end) {
    const bool trusted = TakeBack(m_written - end);
    // What a trusted output could not take back will be heard: the loop
    // ends after the pass it reaches, nothing skipped or repeated.
    if (trusted && m_written > end) {
      const std::uint64_t reached = (m_written - loop->start + loop->frames - 1) / loop->frames;
      loop->passes = static_cast<std::uint32_t>(std::max<std::uint64_t>(last, reached));
    } else if (Usable() && m_written > end) {
      StopAndRewrite();
    }
  }
  m_sink->Wake();
}

// The first looped buffer still queued is the one a BreakLoop ended: while
// its last pass is not over, it loops on and what follows it goes.
bool CWaveDevice::ResumeLoop() {
  const auto loop = std::find_if(m_queue.begin(), m_queue.end(), [](const Entry& e) { return e.looped; });
  if (loop == m_queue.end() || loop->passes == LOOP_ENDLESS)
    return false;
  const std::uint64_t end = loop->start + std::uint64_t{loop->passes} * loop->frames;
  const std::uint64_t played = PlayedNow();
  if (loop->started && played >= end)
    return false;
  loop->passes = LOOP_ENDLESS;
  for (auto behind = std::next(loop); behind != m_queue.end(); ++behind)
    Finish(*behind);
  m_queue.erase(std::next(loop), m_queue.end());
  if (loop->started && m_written > end) {
    TakeBack(m_written - end);
    if (m_written > end)
      StopAndRewrite();
  }
  m_sink->Wake();
  return true;
}

// A rewind is trusted only when the output's delay fell by what it took
// back: a plugin over a sound server may move its own pointer while the
// server keeps, and plays, what it was sent. The stop that follows an
// untrusted one discards those frames.
// True when the output took back frames and its delay fell by as much.
bool CWaveDevice::TakeBack(std::uint64_t frames) {
  const long before = m_sink->Delay();
  if (before <= 0)
    return NoteLost(before) && false;
  const long taken = m_sink->Rewind(static_cast<unsigned long>(std::min<std::uint64_t>(frames, before)));
  if (taken <= 0)
    return NoteLost(taken) && false;
  const long after = m_sink->Delay();
  if (after < 0 || before - after < taken - taken / kRewindSlack)
    return NoteLost(after) && false;
  RewriteFrom(m_written - std::min(static_cast<std::uint64_t>(taken), frames));
  return true;
}

// True unless the result says the server went away (then the device waits).
bool CWaveDevice::NoteLost(long result) {
  if (result != -ENOTCONN)
    return true;
  LoseServer();
  return false;
}

// Stops the output where it is, paused first where it can be so that the
// position read is where it stopped, and writes again from there.
void CWaveDevice::StopAndRewrite() {
  const int error = m_sink->Pause(true);
  if (error < 0 && error != -ENOSYS && !RecoverOrFail(error))
    return;
  DropAndRewrite();
}

// Discards what the output holds; the frames it had not played are written
// again from the buffer they came from.
void CWaveDevice::DropAndRewrite() {
  const long delay = m_sink->Delay();
  if (delay < 0 && !RecoverOrFail(delay))
    return;
  const std::uint64_t played = Played(delay < 0 ? 0 : delay);
  FinishPlayed(played);
  if (const int error = m_sink->Drop(); error < 0) {
    if (NoteLost(error))
      Fail();
    return;
  }
  RewriteFrom(played);
}

// The stream goes on from frame on: the buffers written from there on are
// written again when their turn comes.
void CWaveDevice::RewriteFrom(std::uint64_t frame) {
  m_written = frame;
  for (auto& entry : m_queue) {
    if (entry.started && entry.start >= frame)
      entry.started = false;
  }
}

// Writes what the sink has room for, from the buffer in progress on, up to
// what is ready of it.
bool CWaveDevice::Feed() {
  bool starved = false;
  long budget = m_sink->Avail();
  int recoveries = 0;
  while (Entry* entry = InProgress()) {
    if (!entry->started) {
      entry->started = true;
      entry->start = m_written;
      continue; // an empty buffer is written once it has started
    }
    if (budget < 0) {
      if (!RecoverOrFail(budget) || ++recoveries > kMaxRecoveries) {
        if (Usable())
          Fail();
        return false;
      }
      budget = m_sink->Avail();
      continue;
    }
    if (budget == 0)
      break;
    const std::uint64_t offset = (m_written - entry->start) % entry->frames;
    if (Starved(*entry, offset)) {
      starved = true;
      break;
    }
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(budget),
                                                        ReadyFrames(*entry) - offset);
    const long written = m_sink->Write(entry->data + offset * m_format.nBlockAlign, static_cast<unsigned long>(count));
    if (written == 0)
      break;
    if (written < 0) {
      budget = written;
      continue;
    }
    m_written += static_cast<std::uint64_t>(written);
    budget -= written;
    recoveries = 0;
  }
  if (m_queue.empty())
    return starved;
  m_outputFresh = false;
  const int error = m_sink->Start();
  if (error < 0)
    RecoverOrFail(error);
  return starved;
}

// Nothing ready past offset: the flag is raised, then the counter read
// again, so that bytes published meanwhile are not slept through.
bool CWaveDevice::Starved(const Entry& entry, std::uint64_t offset) {
  if (ReadyFrames(entry) > offset)
    return false;
  m_starving.store(true);
  if (ReadyFrames(entry) > offset) {
    m_starving.store(false);
    return false;
  }
  return true;
}

// Later passes of a looped buffer find all of it ready.
std::uint64_t CWaveDevice::ReadyFrames(const Entry& entry) const {
  if (!entry.ready)
    return entry.frames;
  return std::min<std::uint64_t>(entry.ready->load() / m_format.nBlockAlign, entry.frames);
}

// Notices for the buffers that have been heard to their end.
void CWaveDevice::Collect() {
  const long delay = m_sink->Delay();
  if (delay < 0 && !RecoverOrFail(delay))
    return;
  const std::uint64_t played = Played(delay < 0 ? 0 : delay);
  if (delay >= 0)
    Publish(played);
  FinishPlayed(played);
}

// The output's clock read: kept for a server that goes away, and told to
// the owner without a round trip.
void CWaveDevice::Publish(std::uint64_t played) {
  m_lastPlayed = played;
  m_heardNow.store(played > m_pieceStart ? played - m_pieceStart : 0, std::memory_order_relaxed);
}

std::uint64_t CWaveDevice::HeardNow() {
  if (m_failed)
    return 0;
  const std::uint64_t played = m_waiting ? m_resumeFrame : PlayedNow();
  return played > m_pieceStart ? played - m_pieceStart : 0;
}

// Nothing of the current piece is taken for heard before it started.
std::uint64_t CWaveDevice::Played(long delay) const {
  const std::uint64_t unheard = std::min<std::uint64_t>(static_cast<std::uint64_t>(delay), m_written - m_pieceStart);
  return m_written - unheard;
}

// A failed delay (an underrun) leaves nothing unheard.
std::uint64_t CWaveDevice::PlayedNow() {
  const long delay = m_sink->Delay();
  if (!NoteLost(delay))
    return m_resumeFrame;
  const std::uint64_t played = Played(delay < 0 ? 0 : delay);
  if (delay >= 0)
    Publish(played);
  return played;
}

void CWaveDevice::FinishPlayed(std::uint64_t played) {
  while (!m_queue.empty()) {
    Entry& front = m_queue.front();
    if (!front.started || played < front.start)
      return;
    NotePasses(front, played);
    if (!IsWritten(front) || played - front.start < std::uint64_t{front.passes} * front.frames)
      return;
    Finish(front);
    m_queue.pop_front();
  }
}

// The last pass is told by the buffer's Done.
void CWaveDevice::NotePasses(Entry& entry, std::uint64_t played) {
  if (!m_passNotices || !entry.looped || entry.frames == 0 || !m_notify)
    return;
  const std::uint64_t heard = std::min<std::uint64_t>((played - entry.start) / entry.frames, entry.passes - 1);
  for (; entry.passesHeard < heard; ++entry.passesHeard)
    Tell(WaveNotice::Kind::Pass, entry);
}

void CWaveDevice::FinishAll() {
  for (auto& entry : m_queue)
    Finish(entry);
  m_queue.clear();
}

void CWaveDevice::Finish(const Entry& entry) { Tell(WaveNotice::Kind::Done, entry); }

void CWaveDevice::Tell(WaveNotice::Kind kind, const Entry& entry) {
  if (m_notify)
    m_notify->OnWaveNotice({kind, entry.generation, entry.index});
}

void CWaveDevice::Tell(WaveNotice::Kind kind) {
  if (m_notify)
    m_notify->OnWaveNotice({kind, m_generation, 0});
}

bool CWaveDevice::RecoverOrFail(long error) {
  if (!NoteLost(error))
    return false;
  if (IsRecoverable(error) && m_sink->Recover(static_cast<int>(error)) == 0)
    return true;
  Fail();
  return false;
}

// The sound server went away. What was heard by the output's last clock
// reading is told; the rest is written again from there once it is back.
void CWaveDevice::LoseServer() {
  if (m_waiting || m_failed)
    return;
  m_waiting = true;
  m_waitingSince = std::chrono::steady_clock::now();
  m_retryMilliseconds = 0;
  m_resumeFrame = std::clamp(m_lastPlayed, m_pieceStart, m_written);
  FinishPlayed(m_resumeFrame);
  Tell(WaveNotice::Kind::OutputWaiting);
}

// The sink may take a while to connect: callers are served meanwhile. A
// server that does not come back within the bound fails the output.
int CWaveDevice::TryReconnect(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  const int result = m_sink->Reconnect();
  lock.lock();
  m_callerServed.wait(lock, [this] { return m_callersWaiting.load() == 0; });
  if (!m_waiting)
    return 0;
  if (result == 0) {
    m_waiting = false;
    m_outputFresh = true;
    // A reset while waiting began a new piece where the old one stopped.
    RewriteFrom(std::max(m_resumeFrame, m_pieceStart));
    Publish(m_written);
    Tell(WaveNotice::Kind::OutputBack);
    return 0;
  }
  if (result != -ENOTCONN || std::chrono::steady_clock::now() - m_waitingSince > kWaitForServer) {
    m_waiting = false;
    m_gaveUp = true;
    Fail();
    return 0;
  }
  m_retryMilliseconds = std::clamp(m_retryMilliseconds * 2, kFirstRetryMilliseconds, kLongestRetryMilliseconds);
  return m_retryMilliseconds;
}

// A failed output plays no more: what was queued is returned at once.
void CWaveDevice::Fail() {
  m_failed = true;
  m_sink->Drop();
  FinishAll();
  m_heardNow = 0;
}

// Outputs that wake seldom are asked to wake when the first buffer's next
// pass or its end is heard, by the clock last read. A clock that stood since
// the last such bound sets none: the output's own wake-ups come first.
int CWaveDevice::MillisecondsToNotice() {
  if (!m_notify || m_queue.empty() || !m_queue.front().started || m_lastPlayed == m_boundPlayed)
    return -1;
  m_boundPlayed = m_lastPlayed;
  const Entry& front = m_queue.front();
  std::uint64_t next = front.start + std::uint64_t{front.passes} * front.frames;
  if (m_passNotices && front.looped && front.frames > 0 && front.passesHeard + 1 < front.passes)
    next = front.start + std::uint64_t{front.passesHeard + 1} * front.frames;
  const std::uint64_t frames = next > m_lastPlayed ? next - m_lastPlayed : 0;
  const std::uint64_t milliseconds = frames * 1000 / m_format.nSamplesPerSec + 1;
  return static_cast<int>(std::clamp<std::uint64_t>(milliseconds, kShortestNoticeWait, INT_MAX));
}

CWaveDevice::Entry* CWaveDevice::InProgress() {
  for (auto& entry : m_queue) {
    if (!IsWritten(entry))
      return &entry;
  }
  return nullptr;
}

// The first looped buffer still to play more than once.
CWaveDevice::Entry* CWaveDevice::LoopToEnd() {
  for (auto& entry : m_queue) {
    if (entry.looped && entry.passes > 1)
      return &entry;
  }
  return nullptr;
}

bool CWaveDevice::IsWritten(const Entry& entry) const {
  return entry.started && m_written - entry.start >= std::uint64_t{entry.passes} * entry.frames;
}
