#include "playback/segment_filler.h"

#include "platform/error.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

namespace {

// A read that could take a whole segment at once (a WAV file's) is cut, so
// that the first frames are ready within a fraction of a second of audio.
constexpr std::uint64_t kReadFrames = 32768;

} // namespace

CSegmentFiller::~CSegmentFiller() { Cancel(); }

void CSegmentFiller::Open(const AudioSource& source, SegmentBuffers& buffers, const AudioOpener& open) {
  Cancel();
  {
    std::lock_guard lock(m_lock);
    m_whole = false;
  }
  for (auto& ready : m_ready)
    ready.store(0);
  m_decoder = OpenAudioSegments(source, buffers, open);
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    m_data[i] = buffers[i].data();
    m_bytes[i] = buffers[i].size();
  }
}

void CSegmentFiller::Start(WakeFn wake, FailFn fail) {
  if (!m_decoder)
    return;
  m_wake = std::move(wake);
  m_fail = std::move(fail);
  m_cancel.store(false);
  {
    std::lock_guard lock(m_lock);
    m_running = true;
  }
  try {
    m_thread = std::thread(&CSegmentFiller::Run, this);
  } catch (const std::system_error&) {
    // Without a thread of its own the piece is decoded here, whole.
    Run();
  }
}

void CSegmentFiller::FilledOtherwise() {
  Cancel();
  std::lock_guard lock(m_lock);
  m_whole = true;
}

void CSegmentFiller::Cancel() {
  m_cancel.store(true);
  if (m_thread.joinable())
    m_thread.join();
  m_decoder.reset();
}

bool CSegmentFiller::WaitFilled() const {
  std::unique_lock lock(m_lock);
  m_ended.wait(lock, [this] { return !m_running; });
  return m_whole;
}

void CSegmentFiller::Run() {
  pthread_setname_np(pthread_self(), "veltrano-decode");
  std::optional<Failure> failure;
  bool whole = false;
  try {
    whole = Fill();
  } catch (const CError& e) {
    failure = e.failure();
  } catch (const std::exception& e) {
    failure = Failure{FailureKind::DecodeAudio, m_decoder->Path(), e.what()};
  }
  // A decoder holds buffers and the open file: none of it is kept once the
  // piece is in memory.
  m_decoder.reset();
  {
    std::lock_guard lock(m_lock);
    m_running = false;
    m_whole = whole;
  }
  m_ended.notify_all();
  if (failure && !m_cancel.load())
    m_fail(*failure);
}

// Each read is published as soon as it is in its buffer.
bool CSegmentFiller::Fill() {
  const std::uint64_t block = m_decoder->Info().format.nBlockAlign;
  for (std::size_t i = 0; i < m_data.size(); ++i) {
    std::uint64_t done = 0;
    while (done < m_bytes[i]) {
      if (m_cancel.load())
        return false;
      const std::uint64_t frames = std::min((m_bytes[i] - done) / block, kReadFrames);
      const std::uint64_t got = m_decoder->Read(m_data[i] + done, frames);
      if (got == 0)
        throw CError(FailureKind::DecodeAudio, m_decoder->Path(), "truncated");
      done += got * block;
      m_ready[i].store(done);
      m_wake();
    }
  }
  return true;
}
