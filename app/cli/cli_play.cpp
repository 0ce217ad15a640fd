// veltrano-cli play: one piece through the wave output device, as the
// player plays it: the intro once, then the loop N times or without end.

#include "app/cli/cli_commands.h"

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_reader.h"
#include "platform/audio/wave_device.h"
#include "platform/error.h"
#include "platform/message_target.h"
#include "platform/text/display_text.h"
#include "playback/track_reader.h"
#include "playback/wave_out.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

const char* const kPlayUsage =
    "veltrano-cli play [-C DIR] ALBUM TRACK [--loops N] [--speed P]\n"
    "  Plays a piece of Veltrano.ini on the default sound device as the player does: the\n"
    "  intro once (unless its offset is 0), then the loop N times (0 and 1 both play it\n"
    "  once), or without end when --loops is not given. ALBUM and TRACK are indexes from\n"
    "  0 as 'list' shows them; P is the speed in percent, 25 to 200 in steps of 25\n"
    "  (default 100). Ctrl-C stops. A status line on stderr shows the loop pass.";

namespace {

using Clock = std::chrono::steady_clock;

// A message posted to the main thread: a device notice, or the end asked
// for by a signal.
constexpr UINT kQuitMessage = WM_USER + 100;

struct Posted {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// The command's notify target: notices are queued and taken by the main
// thread in the order posted.
class CPostedQueue final : public CMessageTarget {
public:
  void PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    {
      std::lock_guard lock(m_lock);
      m_messages.push_back({message, wParam, lParam});
    }
    m_posted.notify_one();
  }

  // The next message, or nothing when deadline passes first.
  std::optional<Posted> Take(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(m_lock);
    const auto ready = [this] { return !m_messages.empty(); };
    if (deadline)
      m_posted.wait_until(lock, *deadline, ready);
    else
      m_posted.wait(lock, ready);
    if (m_messages.empty())
      return std::nullopt;
    const Posted posted = m_messages.front();
    m_messages.pop_front();
    return posted;
  }

private:
  std::mutex m_lock;
  std::condition_variable m_posted;
  std::deque<Posted> m_messages;
};

// Takes SIGINT and SIGTERM on a thread of its own and posts them as
// kQuitMessage. The signals are blocked before any other thread starts, the
// device's included, so only this thread receives them.
class CSignalWatch final {
public:
  explicit CSignalWatch(CPostedQueue& queue) {
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
    m_thread = std::thread([this, &queue] {
      int signal = 0;
      sigwait(&m_signals, &signal);
      queue.PostMessage(kQuitMessage, static_cast<WPARAM>(signal), 0);
    });
  }
  ~CSignalWatch() {
    pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
  }
  CSignalWatch(const CSignalWatch&) = delete;
  CSignalWatch& operator=(const CSignalWatch&) = delete;

private:
  sigset_t m_signals{};
  sigset_t m_previous{};
  std::thread m_thread;
};

struct PlayOptions {
  std::uint32_t album = 0;
  std::uint32_t track = 0;
  std::optional<std::uint32_t> loops; // nothing: endless
  std::int32_t speed = 100;
};

std::optional<std::uint32_t> ParseIndex(const std::string& text) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end)
    return std::nullopt;
  return value;
}

int Usage(const char* problem, const std::string& what) {
  const std::string_view usage(kPlayUsage);
  std::fprintf(stderr, "veltrano-cli play: %s%s\nUsage: %.*s\n", problem, what.c_str(),
               static_cast<int>(usage.find('\n')), usage.data());
  return kExitUsage;
}

// Fills options from the arguments; returns an exit status on bad usage.
std::optional<int> ParseOptions(const std::vector<std::string>& args, PlayOptions& options) {
  std::vector<std::uint32_t> indexes;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--loops" || arg == "--speed") {
      if (i + 1 >= args.size())
        return Usage("missing value after ", arg);
      const std::optional<std::uint32_t> value = ParseIndex(args[++i]);
      if (arg == "--loops") {
        if (!value || *value == LOOP_ENDLESS)
          return Usage("bad loop count: ", args[i]);
        options.loops = *value;
      } else {
        if (!value || *value < 25 || *value > 200 || *value % 25 != 0)
          return Usage("bad speed (25 to 200 in steps of 25): ", args[i]);
        options.speed = static_cast<std::int32_t>(*value);
      }
      continue;
    }
    const std::optional<std::uint32_t> index = ParseIndex(arg);
    if (!index)
      return Usage(arg.starts_with("-") ? "unknown option: " : "bad index: ", arg);
    indexes.push_back(*index);
  }
  if (indexes.size() != 2)
    return Usage("needs ALBUM and TRACK", "");
  options.album = indexes[0];
  options.track = indexes[1];
  return std::nullopt;
}

std::string FormatText(const WAVEFORMATEX& format, std::int32_t speed) {
  return std::to_string(format.nSamplesPerSec) + " Hz, " + std::to_string(format.nChannels) + " ch, " +
         std::to_string(format.wBitsPerSample) + " bit, speed " + std::to_string(speed) + " %";
}

// One line on stderr, rewritten in place on a terminal.
class CStatusLine final {
public:
  explicit CStatusLine(std::string head) : m_head(std::move(head)), m_terminal(::isatty(STDERR_FILENO) == 1) {}
  void Show(const std::string& state) {
    std::fprintf(stderr, m_terminal ? "\r\033[K%s | %s" : "%s | %s\n", m_head.c_str(), state.c_str());
    std::fflush(stderr);
    m_open = m_terminal;
  }
  // Ends the line so that what follows starts on a line of its own.
  void End() {
    if (m_open)
      std::fputc('\n', stderr);
    m_open = false;
  }

private:
  std::string m_head;
  bool m_terminal;
  bool m_open = false;
};

std::string PassText(std::uint64_t pass, const std::optional<std::uint32_t>& loops) {
  std::string text = "loop pass " + std::to_string(pass);
  if (loops)
    return text + " of " + std::to_string(*loops == 0 ? 1 : *loops);
  return text + " (endless)";
}

// Plays until the loop's notice or a signal. Passes are shown from the time
// the loop began to be heard; the device itself tells when it ends.
int PlayLoaded(CWaveOut& player, CPostedQueue& queue, const Album& album, const Track& track,
               const PlayOptions& options, CStatusLine& status) {
  const bool withIntro = track.offset[kIntro] != 0;
  if (withIntro)
    player.Play(0, 0);
  player.Play(1, options.loops ? *options.loops : LOOP_ENDLESS);

  const double bytesPerSecond =
      static_cast<double>(player.GetDevice()->Format().nSamplesPerSec) * album.format.nBlockAlign;
  const auto passLength = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(track.length[kLoop] / bytesPerSecond));
  std::uint64_t pass = 0;
  std::optional<Clock::time_point> nextPass;
  const auto beginLoop = [&](Clock::time_point now) {
    pass = 1;
    if (passLength > Clock::duration::zero() && !(options.loops && *options.loops <= 1))
      nextPass = now + passLength;
    status.Show(PassText(pass, options.loops));
  };
  if (withIntro)
    status.Show("intro");
  else
    beginLoop(Clock::now());

  for (;;) {
    const std::optional<Posted> posted = queue.Take(nextPass);
    if (!posted) {
      status.Show(PassText(++pass, options.loops));
      *nextPass += passLength;
      // The last pass ends with the device's notice, not with the clock.
      if (options.loops && pass >= *options.loops)
        nextPass.reset();
      continue;
    }
    if (posted->message == kQuitMessage) {
      status.Show("stopped");
      return kExitOk;
    }
    const auto* header = reinterpret_cast<const WAVEHDR*>(posted->lParam);
    if (player.GetDevice()->Failed()) {
      status.End();
      std::fprintf(stderr, "veltrano-cli: the default sound device failed while playing\n");
      return kExitFailure;
    }
    if (header == player.GetHeader(0))
      beginLoop(Clock::now());
    else if (header == player.GetHeader(1))
      return kExitOk;
  }
}

} // namespace

int CliPlay(const std::vector<std::string>& args) {
  PlayOptions options;
  if (const std::optional<int> status = ParseOptions(args, options))
    return *status;

  Catalogue catalogue;
  try {
    ReadCatalogue(catalogue);
  } catch (const CError& error) {
    std::fprintf(stderr, "veltrano-cli: %s\n", error.what());
    return kExitFailure;
  }
  if (options.album >= catalogue.AlbumCount())
    return Usage("no such album: ", std::to_string(options.album) + " (Veltrano.ini has " +
                                        std::to_string(catalogue.AlbumCount()) + ")");
  if (options.track >= catalogue.TrackCount(options.album))
    return Usage("no such track: ", std::to_string(options.track) + " (album " + std::to_string(options.album) +
                                        " has " + std::to_string(catalogue.TrackCount(options.album)) + ")");
  const Album& album = catalogue.GetAlbum(options.album);
  const Track& track = catalogue.GetTrack(options.album, options.track);

  SegmentBuffers buffers;
  try {
    ReadTrackSegments(track, album.format.wBitsPerSample, buffers);
  } catch (const CError& error) {
    std::fprintf(stderr, "veltrano-cli: %s\n", error.what());
    return kExitFailure;
  }

  CPostedQueue queue;
  CSignalWatch signals(queue);
  // The device goes before the buffers its headers point into.
  CWaveOut player;
  player.SetSpeed(options.speed);
  try {
    player.Open(album.format, &queue);
  } catch (const CError& error) {
    std::fprintf(stderr, "veltrano-cli: %s: the default sound device cannot play %s\n", error.what(),
                 FormatText(album.format, options.speed).c_str());
    return kExitFailure;
  }
  CStatusLine status(DisplayText(album.name) + " / " + DisplayText(track.name) + " | " +
                     FormatText(album.format, options.speed));
  int result = kExitFailure;
  try {
    player.Prepare(buffers[kIntro].data(), static_cast<std::uint32_t>(buffers[kIntro].size()));
    player.Prepare(buffers[kLoop].data(), static_cast<std::uint32_t>(buffers[kLoop].size()));
    result = PlayLoaded(player, queue, album, track, options, status);
  } catch (const CError& error) {
    status.End();
    std::fprintf(stderr, "veltrano-cli: %s on the default sound device\n", error.what());
  }
  player.Close();
  status.End();
  return result;
}
