#pragma once

#include "catalogue/catalogue.h"
#include "media/audio_decoder.h"
#include "platform/failure.h"
#include "playback/audio_segments.h"
#include "playback/track_reader.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class CWaveOut;

// A piece too long to be held decoded, played through a few slot buffers
// written to the device one after another: each slot holds the next stretch
// of the intro, a pass of the loop or the ending, decoded on a thread of its
// own ahead of the output, and is filled again with what follows once the
// device is done with it. Each pass of the loop is decoded again from the
// loop's start, the decoder sought there. What the player asks of the
// device for its intro, loop and ending (Play, BreakLoop, Reset) it asks of
// this instead; the notices of the slots are turned back into those of the
// intro, the loop's passes and the ending. Its operations come from one
// thread (the owner's).
class CPieceStream final {
public:
  using WakeFn = std::function<void()>;
  using FailFn = std::function<void(const Failure&)>;

  // A notice of the piece, as the device would tell it for whole buffers:
  // segment kIntro, kLoop or kEnding; a Pass is told for each pass of the
  // loop but its last.
  struct Notice {
    bool pass = false;
    std::uint32_t segment = 0;
  };

  static constexpr std::size_t kSlots = 4;

  CPieceStream() = default;
  // Stops the thread; the device must be closed before the slots go.
  ~CPieceStream();
  CPieceStream(const CPieceStream&) = delete;
  CPieceStream& operator=(const CPieceStream&) = delete;
  CPieceStream(CPieceStream&&) = delete;
  CPieceStream& operator=(CPieceStream&&) = delete;

  // Opens the piece's file and makes kSlots slots of at most `window` bytes
  // in all, nothing decoded yet. Throws CError naming the file.
  void Open(const AudioSource& source, std::uint64_t window, const AudioOpener& open = {});
  // Prepares the slots on the output (after its own buffers, if any) and
  // starts the decoding thread.
  void Start(CWaveOut& wave, WakeFn wake, FailFn fail);
  [[nodiscard]] bool IsOpen() const { return m_decoder != nullptr; }

  // The segment's frames in the piece.
  [[nodiscard]] std::uint64_t Frames(std::size_t segment) const { return m_frames[segment]; }
  // Queues a segment: once when loops is 0, else loops times (LOOP_ENDLESS
  // without end), after what was queued before.
  void Play(std::uint32_t segment, std::uint32_t loops);
  // The loop ends after the pass being decoded ahead of the output: the one
  // heard, or the next when its start is already queued.
  void BreakLoop();
  // After the device returned every slot: nothing queued, nothing decoded.
  void Reset();
  // Stops the thread and lets the decoder go, before the device the thread
  // wakes is closed; the slots stay until Release (the device may still
  // hold them) or the next Open.
  void Cancel();
  void Release();

  // The device is done with buffer `index` (a slot): what it ends of the
  // piece, and the slot is filled with what comes next.
  [[nodiscard]] std::vector<Notice> OnDone(std::uint32_t index);

private:
  struct Entry {
    std::uint32_t segment = 0;
    std::uint32_t passes = 1; // LOOP_ENDLESS: without end
    std::uint64_t id = 0;
  };
  // What a slot holds: frames [first, first + frames) of the file, part of
  // pass `pass` of entry `entry`, and whether they end that pass.
  struct Chunk {
    std::uint64_t entry = 0;
    std::uint32_t segment = 0;
    std::uint32_t pass = 0;
    std::uint64_t first = 0;
    std::uint64_t frames = 0;
    bool endsPass = false;
  };

  [[nodiscard]] std::optional<Chunk> NextChunk();
  void FillFreeSlots();
  void Assign(std::size_t slot, const Chunk& chunk);
  [[nodiscard]] std::uint32_t PassesOf(std::uint64_t entry) const;
  void ForgetPlan();
  void StopThread();
  void Run();
  void Decode(std::size_t slot, const Chunk& chunk);

  std::unique_ptr<CAudioDecoder> m_decoder;
  std::array<std::uint64_t, 3> m_frames{};
  std::array<std::uint64_t, 3> m_starts{};
  std::uint64_t m_block = 0;
  std::uint64_t m_slotFrames = 0;
  std::array<ByteBuffer, kSlots> m_slots;
  std::array<std::atomic<std::uint64_t>, kSlots> m_ready{};
  CWaveOut* m_output = nullptr;
  std::uint32_t m_firstIndex = 0;
  WakeFn m_wake;
  FailFn m_fail;

  // The owner's side: the plan, where the next chunk begins, and what each
  // slot holds.
  std::deque<Entry> m_plan;
  std::uint64_t m_nextId = 0;
  std::uint32_t m_pass = 0;
  std::uint64_t m_offset = 0;
  // The passes of entries whose chunks are still queued, by id.
  std::deque<Entry> m_live;
  std::array<std::optional<Chunk>, kSlots> m_held;

  // The thread's side: the chunks to decode, in order.
  std::mutex m_lock;
  std::condition_variable m_work;
  std::condition_variable m_idle;
  std::deque<std::pair<std::size_t, Chunk>> m_todo; // under m_lock
  bool m_busy = false;                              // under m_lock
  bool m_stop = false;                              // under m_lock
  // Set while a reset or a stop waits: the chunk in hand is dropped.
  std::atomic<bool> m_drop{false};
  std::uint64_t m_position = 0; // the decoder's next frame (thread)
  std::thread m_thread;
};
