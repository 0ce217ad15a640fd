// Audio files decoded for playing, as the player decodes them
// (bench/decode_bench.sh).
//   veltrano-decode-driver FILE...     decodes each whole into its intro,
//                                      loop and ending buffers on the
//                                      player's decoding thread
//   veltrano-decode-driver --play FILE chooses it in the player core with a
//                                      real-time sound output: the time to
//                                      its first frames against the end of
//                                      its decoding, and the peak resident
//                                      memory against the decoded bytes

#include "catalogue/path_albums.h"
#include "media/audio_file.h"
#include "media/audio_info.h"
#include "platform/audio/wave_device.h"
#include "platform/audio/wave_sink.h"
#include "platform/error.h"
#include "playback/audio_segments.h"
#include "playback/player.h"
#include "playback/post_queue.h"
#include "playback/segment_filler.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double PeakMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Each first write to a page of fresh memory is one.
long PageFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double Milliseconds(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

// Takes frames as a sound card would, in real time, and notes when the
// first ones came.
class CClockSink final : public CWaveSink {
public:
  explicit CClockSink(std::atomic<Clock::rep>* first) : m_first(first) {}
  bool Open(const PcmFormat& format) override {
    m_rate = format.nSamplesPerSec;
    return true;
  }
  long Avail() override { return static_cast<long>(kBuffer - Delay()); }
  long Write(const char*, unsigned long count) override {
    Clock::rep none = 0;
    m_first->compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    if (m_written == 0)
      m_start = Clock::now();
    m_written += count;
    return static_cast<long>(count);
  }
  long Delay() override {
    if (m_written == 0)
      return 0;
    const auto played = static_cast<std::uint64_t>(std::chrono::duration<double>(Clock::now() - m_start).count() *
                                                   static_cast<double>(m_rate));
    return played >= m_written ? 0 : static_cast<long>(std::min<std::uint64_t>(m_written - played, kBuffer));
  }
  long Rewind(unsigned long) override { return 0; }
  int Start() override { return 0; }
  int Pause(bool) override { return 0; }
  int Drop() override {
    m_written = 0;
    return 0;
  }
  int Recover(int) override { return 0; }
  // A tenth of its buffer, or until woken.
  void Wait(SinkWait) override {
    std::unique_lock lock(m_lock);
    m_wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_woken; });
    m_woken = false;
  }
  void Wake() override {
    {
      std::lock_guard lock(m_lock);
      m_woken = true;
    }
    m_wake.notify_all();
  }
  void Close() override {}
  int Reconnect() override { return -ENODEV; }
  void WaitFor(int milliseconds) override {
    std::unique_lock lock(m_lock);
    m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_woken; });
    m_woken = false;
  }
  [[nodiscard]] std::string Name() const override { return "clock"; }

private:
  static constexpr std::uint64_t kBuffer = 4096;
  std::atomic<Clock::rep>* m_first;
  std::uint32_t m_rate = 1;
  std::uint64_t m_written = 0;
  Clock::time_point m_start;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_woken = false;
};

class CQueue final : public CPlayerQueue {
public:
  void Post(const PlayerMessage& message) override { m_messages.Post(message); }
  PlayerMessage Take() { return m_messages.Take(); }

private:
  CPostQueue<PlayerMessage> m_messages;
};

int Play(const char* path) {
  std::atomic<Clock::rep> first{0};
  CWaveDevice::SetSinkFactory([&first] { return std::make_unique<CClockSink>(&first); });
  CQueue queue;
  PathAlbums read = ReadPathAlbums({path});
  if (!read.failures.empty() || read.albums.empty()) {
    std::fprintf(stderr, "%s: cannot be added\n", path);
    return 1;
  }
  Catalogue catalogue;
  catalogue.AppendAlbum(std::move(read.albums.front()));
  // The core itself: the bench looks at its buffers as they are decoded.
  struct CQuiet final : CPlayerObserver {
  } quiet;
  CPlayer core(catalogue, queue, quiet);
  core.SetMode(PlayMode::Loop);
  core.SetSelection(0, 0);
  const Clock::time_point chosen = Clock::now();
  core.ChooseTrack();
  while (!core.IsSettled())
    core.Handle(queue.Take());
  while (first.load() == 0)
    std::this_thread::yield();
  const Clock::time_point heard{Clock::duration(first.load())};
  const bool whole = !core.Segment(kIntro).empty() || core.SegmentSize(kIntro) == 0;
  const Clock::time_point decoded = Clock::now();
  // Plays on a little with everything decoded, so that the peak is the
  // playing one.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double bytes = static_cast<double>(core.SegmentSize(kIntro) + core.SegmentSize(kLoop) +
                                           core.SegmentSize(kEnding));
  std::printf("%s: first frames after %.1f ms, decoded after %.1f ms (%.2f %%)%s\n", path, Milliseconds(heard - chosen),
              Milliseconds(decoded - chosen), 100.0 * Milliseconds(heard - chosen) / Milliseconds(decoded - chosen),
              whole ? "" : ", FAILED");
  std::printf("%s: decoded %.1f MiB, peak resident while playing %.1f MiB (%.3fx)\n", path, bytes / 1048576.0,
              PeakMiB(), PeakMiB() * 1048576.0 / bytes);
  return whole ? 0 : 1;
}

int Decode(int count, char** paths) {
  for (int i = 0; i < count; ++i) {
    try {
      const auto decoder = OpenAudioFile(paths[i]);
      const AudioInfo info = decoder->Info();
      const AudioSource source{paths[i], info.format, SplitPiece(info)};
      SegmentBuffers buffers;
      // On the decoding thread the player uses.
      CSegmentFiller filler;
      filler.Open(source, buffers);
      filler.Start([] {},
                   [](const Failure& failure) { std::fprintf(stderr, "%s: failed\n", failure.subject.c_str()); });
      if (!filler.WaitFilled())
        return 1;
      const double decoded = static_cast<double>(buffers[0].size() + buffers[1].size() + buffers[2].size());
      std::fprintf(stderr, "%s: decoded %.1f MiB, peak resident %.1f MiB, %ld page faults so far\n", paths[i],
                   decoded / 1048576.0, PeakMiB(), PageFaults());
    } catch (const CError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--play") == 0)
    return Play(argv[2]);
  return Decode(argc - 1, argv + 1);
}
