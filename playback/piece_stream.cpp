/*
 * Cuts a piece's intro, loop passes and ending into chunks that fit a few reusable slots, and
 * decodes them on a second thread while the device plays. The owner calls Open, Start, then Play,
 * which extends a plan; free slots take chunks from it and go both to the decoding thread and to
 * the output. OnDone frees a slot, tells what ended and fills it again. The threads meet in the
 * to-do list and its flags under the lock, the atomic ready counts and the drop flag.
 */
#include "playback/piece_stream.h"

#include "media/audio_file.h"
#include "platform/error.h"
#include "platform/types.h"
#include "playback/wave_out.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

// A slot is published this many frames at a time, so that the output never
// waits for a whole slot to be decoded.
constexpr std::uint64_t kReadFrames = 32768;

} // namespace

CPieceStream::~CPieceStream() { Cancel(); }

void CPieceStream::Open(const AudioSource& source, std::uint64_t window, const AudioOpener& open) {
  Cancel();
  std::unique_ptr<CAudioDecoder> decoder = open ? open(source.path) : OpenAudioFile(source.path);
  const AudioInfo& info = decoder->Info();
  if (info.format != source.format || SplitPiece(info) != source.frames)
    throw CError(FailureKind::DecodeAudio, source.path, "changed since it was added");
  m_block = info.format.nBlockAlign;
  m_frames = {source.frames.intro, source.frames.loop, source.frames.ending};
  // First frame of each segment in the file: an intro of 1000 frames and a loop of 5000 give 0,
  // 1000 and 6000.
  m_starts = {0, m_frames[0], m_frames[0] + m_frames[1]};
  // The device takes a buffer of up to 4 GiB - 1 bytes.
  m_slotFrames = std::clamp<std::uint64_t>(window / kSlots / m_block, 1, 0xFFFFFFFFu / m_block);
  try {
    for (ByteBuffer& slot : m_slots) {
      if (slot.size() != m_slotFrames * m_block) {
        MakeSegmentRoom(slot, m_slotFrames * m_block);
        slot.resize(m_slotFrames * m_block);
      }
    }
  } catch (const std::bad_alloc&) {
    throw CError(FailureKind::ReadFile, source.path, "no memory for the decoded window");
  } catch (const std::length_error&) {
    throw CError(FailureKind::ReadFile, source.path, "no memory for the decoded window");
  }
  // Taken over only once the checks and allocations have passed, so a failed Open leaves IsOpen
  // false.
  m_decoder = std::move(decoder);
  m_position = 0;
  ForgetPlan();
}

void CPieceStream::Start(CWaveOut& wave, WakeFn wake, FailFn fail) {
  m_output = &wave;
  m_wake = std::move(wake);
  m_fail = std::move(fail);
  m_firstIndex = wave.GetBufferCount();
  for (std::size_t i = 0; i < kSlots; ++i) {
    m_ready[i].store(0);
    wave.Prepare(m_slots[i].data(), static_cast<std::uint32_t>(m_slots[i].size()), &m_ready[i]);
  }
  {
    std::lock_guard lock(m_lock);
    m_todo.clear();
    m_stop = false;
    m_busy = false;
  }
  m_drop.store(false);
  try {
    m_thread = std::thread(&CPieceStream::Run, this);
  } catch (const std::system_error&) {
    throw CError(FailureKind::DecodeAudio, m_decoder->Path(), "no thread to decode on");
  }
}

void CPieceStream::Play(std::uint32_t segment, std::uint32_t loops) {
  if (!m_decoder || m_frames[segment] == 0)
    return;
  const Entry entry{segment, loops == 0 ? 1 : loops, ++m_nextId};
  m_plan.push_back(entry);
  m_live.push_back(entry);
  FillFreeSlots();
}

// As the device ends a looped buffer: after the pass decoded ahead, or after
// one pass when the loop has not begun.
void CPieceStream::BreakLoop() {
  for (std::size_t i = 0; i < m_plan.size(); ++i) {
    Entry& entry = m_plan[i];
    if (entry.segment != kLoop)
      continue;
    std::uint32_t passes = 1;
    // m_pass and m_offset belong to the front entry. With m_pass 2, an offset above 0 means a
    // third pass has begun and gives 3; offset 0 gives 2, so NextChunk moves on.
    if (i == 0)
      passes = std::max<std::uint32_t>(m_offset > 0 ? m_pass + 1 : m_pass, 1);
    entry.passes = std::min(entry.passes, passes);
    // Chunks already in slots are judged by m_live, so OnDone must see the shortened count to tell
    // the last pass.
    for (Entry& live : m_live) {
      if (live.id == entry.id)
        live.passes = entry.passes;
    }
    return;
  }
}

void CPieceStream::Reset() {
  {
    std::unique_lock lock(m_lock);
    m_todo.clear();
    // Makes Decode leave between two reads, so the wait below does not last for a whole slot.
    m_drop.store(true);
    m_idle.wait(lock, [this] { return !m_busy; });
    m_drop.store(false);
  }
  ForgetPlan();
}

void CPieceStream::Cancel() {
  StopThread();
  m_decoder.reset();
  m_output = nullptr;
  ForgetPlan();
}

void CPieceStream::Release() {
  for (ByteBuffer& slot : m_slots)
    ByteBuffer().swap(slot);
}

void CPieceStream::ForgetPlan() {
  m_plan.clear();
  m_live.clear();
  m_held = {};
  m_pass = 0;
  m_offset = 0;
}

std::vector<CPieceStream::Notice> CPieceStream::OnDone(std::uint32_t index) {
  std::vector<Notice> notices;
  // ForgetPlan empties m_held, so a notice for a slot emptied by Reset or Cancel is ignored.
  if (index < m_firstIndex || index - m_firstIndex >= kSlots || !m_held[index - m_firstIndex])
    return notices;
  const std::size_t slot = index - m_firstIndex;
  const Chunk chunk = *m_held[slot];
  m_held[slot].reset();
  if (chunk.endsPass) {
    const std::uint32_t passes = PassesOf(chunk.entry);
    // Passes count from 0: of 3 passes, the one numbered 2 is the last, since 2 + 1 >= 3.
    const bool last = passes != LOOP_ENDLESS && chunk.pass + 1 >= passes;
    notices.push_back({!last, chunk.segment});
    if (last) {
      while (!m_live.empty() && m_live.front().id <= chunk.entry)
        m_live.pop_front();
    }
  }
  FillFreeSlots();
  return notices;
}

std::uint32_t CPieceStream::PassesOf(std::uint64_t entry) const {
  for (const Entry& live : m_live) {
    if (live.id == entry)
      return live.passes;
  }
  return 1;
}

// The next stretch of the plan: never across the end of a pass, so that
// each pass begins a slot and the loop is decoded again from its start.
std::optional<CPieceStream::Chunk> CPieceStream::NextChunk() {
  while (!m_plan.empty()) {
    const Entry& entry = m_plan.front();
    const std::uint64_t length = m_frames[entry.segment];
    if (entry.passes != LOOP_ENDLESS && m_pass >= entry.passes) {
      // Its chunks may still be waiting in slots, so the entry stays in m_live until OnDone sees
      // its last pass.
      m_plan.pop_front();
      m_pass = 0;
      m_offset = 0;
      continue;
    }
    // With slots of 1000 frames, a loop of 2500 starting at frame 400 gives chunks at 400, 1400
    // and 2400, the last of 500 frames and ending the pass; the next begins at 400 again.
    Chunk chunk{
        entry.id, entry.segment, m_pass, m_starts[entry.segment] + m_offset, std::min(m_slotFrames, length - m_offset),
        false};
    m_offset += chunk.frames;
    if (m_offset == length) {
      chunk.endsPass = true;
      m_offset = 0;
      ++m_pass;
    }
    return chunk;
  }
  return std::nullopt;
}

// Slots are written to the device in the order their chunks come, so the
// device plays them in that order.
void CPieceStream::FillFreeSlots() {
  if (m_output == nullptr)
    return;
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (m_held[slot])
      continue;
    const std::optional<Chunk> chunk = NextChunk();
    if (!chunk)
      return;
    Assign(slot, *chunk);
  }
}

void CPieceStream::Assign(std::size_t slot, const Chunk& chunk) {
  m_held[slot] = chunk;
  // Zeroed before the device gets the slot, or the count left by the previous chunk would pass old
  // bytes off as decoded.
  m_ready[slot].store(0);
  {
    std::lock_guard lock(m_lock);
    m_todo.emplace_back(slot, chunk);
  }
  m_work.notify_one();
  m_output->PlayPart(m_firstIndex + static_cast<std::uint32_t>(slot),
                     static_cast<std::uint32_t>(chunk.frames * m_block));
}

void CPieceStream::StopThread() {
  {
    std::lock_guard lock(m_lock);
    m_stop = true;
    m_todo.clear();
  }
  m_drop.store(true);
  m_work.notify_all();
  if (m_thread.joinable())
    m_thread.join();
  m_drop.store(false);
}

void CPieceStream::Run() {
  pthread_setname_np(pthread_self(), "veltrano-decode");
  for (;;) {
    std::size_t slot = 0;
    Chunk chunk;
    {
      std::unique_lock lock(m_lock);
      m_work.wait(lock, [this] { return m_stop || !m_todo.empty(); });
      if (m_stop)
        return;
      slot = m_todo.front().first;
      chunk = m_todo.front().second;
      m_todo.pop_front();
      // Set under the same lock that takes the chunk, so Reset finds it either in m_todo or marked
      // busy.
      m_busy = true;
    }
    std::optional<Failure> failure;
    try {
      Decode(slot, chunk);
    } catch (const CError& e) {
      failure = e.failure();
    } catch (const std::exception& e) {
      failure = Failure{FailureKind::DecodeAudio, m_decoder->Path(), e.what()};
    }
    // A failure of a chunk dropped by a reset or a stop is nobody's.
    const bool report = failure && !m_drop.load();
    {
      std::lock_guard lock(m_lock);
      // Cleared after m_drop was read: Reset lowers that flag once it sees m_busy false, and a
      // dropped chunk's failure could then be reported.
      m_busy = false;
    }
    m_idle.notify_all();
    if (report) {
      m_fail(*failure);
      return;
    }
  }
}

void CPieceStream::Decode(std::size_t slot, const Chunk& chunk) {
  // Chunks that follow on, such as the ending after the loop's last pass, need no seek; a repeated
  // loop does.
  if (m_position != chunk.first) {
    m_decoder->Seek(chunk.first);
    m_position = chunk.first;
  }
  char* const out = m_slots[slot].data();
  for (std::uint64_t done = 0; done < chunk.frames;) {
    if (m_drop.load())
      return;
    const std::uint64_t got = m_decoder->Read(out + done * m_block, std::min(chunk.frames - done, kReadFrames));
    if (got == 0)
      throw CError(FailureKind::DecodeAudio, m_decoder->Path(), "truncated");
    done += got;
    m_position += got;
    // Raised only after the bytes are in the slot, and before the wake, so the device finds them
    // when it looks.
    m_ready[slot].store(done * m_block);
    m_wake();
  }
}
