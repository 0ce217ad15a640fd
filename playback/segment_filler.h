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
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Decodes a piece's audio file into its intro, loop and ending buffers on a
// thread of its own while they play, so that the first frames are heard
// long before the last are decoded. The buffers are sized before it starts
// and never move while it runs; each one's ready counter holds how many of
// its bytes, from its start, are decoded (the device plays none beyond).
// Its operations come from one thread (the owner's).
class CSegmentFiller final {
public:
  // Called on the filler's thread: after each read that made bytes ready,
  // and once when the file turns out damaged part-way.
  using WakeFn = std::function<void()>;
  using FailFn = std::function<void(const Failure&)>;

  CSegmentFiller() = default;
  // Cancels a fill still running.
  ~CSegmentFiller();
  CSegmentFiller(const CSegmentFiller&) = delete;
  CSegmentFiller& operator=(const CSegmentFiller&) = delete;
  CSegmentFiller(CSegmentFiller&&) = delete;
  CSegmentFiller& operator=(CSegmentFiller&&) = delete;

  // Cancels the fill still running, opens the file and sizes the buffers to
  // its segments (see OpenAudioSegments), no byte ready yet. Throws CError
  // naming the file.
  void Open(const AudioSource& source, SegmentBuffers& buffers, const AudioOpener& open = {});
  // Fills the opened buffers in order, intro first, on a thread of its own;
  // the decoder is let go at the end. A failure (DecodeAudio naming the
  // file) leaves the counters where the damage began.
  void Start(WakeFn wake, FailFn fail);
  // Cancels the fill still running: the buffers are filled otherwise, and
  // whole once they are.
  void FilledOtherwise();
  // Stops the fill at its next read and waits for its thread: the buffers
  // may change afterwards.
  void Cancel();
  // Waits until the fill has ended, at once when none runs; true when every
  // byte of the buffers is ready (also for buffers filled otherwise).
  [[nodiscard]] bool WaitFilled() const;
  // The bytes of a segment ready to play; stays as long as the filler.
  [[nodiscard]] const std::atomic<std::uint64_t>* Ready(std::size_t segment) const { return &m_ready[segment]; }

private:
  void Run();
  [[nodiscard]] bool Fill();

  std::unique_ptr<CAudioDecoder> m_decoder;
  std::array<char*, 3> m_data{};
  std::array<std::uint64_t, 3> m_bytes{};
  std::array<std::atomic<std::uint64_t>, 3> m_ready{};
  WakeFn m_wake;
  FailFn m_fail;
  std::atomic<bool> m_cancel{false};

  mutable std::mutex m_lock;
  mutable std::condition_variable m_ended;
  bool m_running = false; // under m_lock
  bool m_whole = true;    // under m_lock
  std::thread m_thread;
};
