// veltrano-cli play: the player core on the command line. It plays a piece
// as the window does (the intro once, then the loop N times or without
// end) and goes on by the play mode; keys from a terminal steer it.

#include "app/cli/cli_commands.h"
#include "app/cli/cli_paths.h"
#include "app/cli/signal_watch.h"
#include "app/cli/terminal_keys.h"

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_reader.h"
#include "platform/error.h"
#include "platform/text/display_text.h"
#include "playback/message_queue.h"
#include "playback/player.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

const char* const kPlayUsage =
    "veltrano-cli play [-C DIR] ALBUM [TRACK] [--loops N] [--speed P] [--mode once|order|random|loop]\n"
    "                  [--all-albums] [--ending play|skip]\n"
    "veltrano-cli play PATH... [ALBUM [TRACK]] [options]\n"
    "  Plays a piece of Veltrano.ini on the default sound device as the player does: the\n"
    "  intro once (unless its offset is 0), then the loop N times (0 and 1 both play it\n"
    "  once). ALBUM and TRACK (default 0) are indexes from 0 as 'list' shows them; P is the\n"
    "  speed in percent, 25 to 200 in steps of 25 (default 100). Then, by the mode: once\n"
    "  ends; order plays the next track (within the album, or on into the next album with\n"
    "  --all-albums); random draws one (among all albums with --all-albums); loop plays the\n"
    "  loop without end. Without --mode: loop, or once when --loops is given.\n"
    "  Keys on a terminal: space pause/resume, n next, p previous, r restart, s stop,\n"
    "  m next mode, + and - speed (at the next start), q quit. Ctrl-C stops (status 130).\n"
    "  A status line on stderr shows the piece, its state and the loop pass heard.\n"
    "  PATHs (Ogg Vorbis, Opus, FLAC or WAV files, folders, .m3u/.m3u8 playlists) play in\n"
    "  place of Veltrano.ini, looped where their LOOPSTART/LOOPLENGTH tags or smpl chunk\n"
    "  say; after the last pass a file's ending plays unless --ending skip is given.";

namespace {

// Messages of the command's own, beside the player's.
constexpr UINT kKeyMessage = WM_USER + 100;
constexpr UINT kSignalMessage = WM_USER + 101;

constexpr std::int32_t kSpeedStep = 25;
constexpr std::int32_t kMinSpeed = 25;
constexpr std::int32_t kMaxSpeed = 200;

struct ModeName {
  PlayMode mode;
  const char* name;
};
// In the order the m key steps through them.
constexpr ModeName kModes[] = {
    {PlayMode::Once, "once"},
    {PlayMode::Sequential, "order"},
    {PlayMode::Random, "random"},
    {PlayMode::Loop, "loop"},
};

const char* NameOf(PlayMode mode) {
  for (const ModeName& entry : kModes) {
    if (entry.mode == mode)
      return entry.name;
  }
  return "";
}

PlayMode NextMode(PlayMode mode) {
  const std::size_t count = std::size(kModes);
  for (std::size_t i = 0; i < count; ++i) {
    if (kModes[i].mode == mode)
      return kModes[(i + 1) % count].mode;
  }
  return kModes[0].mode;
}

struct PlayOptions {
  std::uint32_t album = 0;
  std::uint32_t track = 0;
  std::optional<std::uint32_t> loops;
  std::int32_t speed = 100;
  std::optional<PlayMode> mode;
  bool allAlbums = false;
  bool playEnding = true;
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
    if (arg == "--all-albums") {
      options.allAlbums = true;
      continue;
    }
    if (arg == "--loops" || arg == "--speed" || arg == "--mode") {
      if (i + 1 >= args.size())
        return Usage("missing value after ", arg);
      const std::string& text = args[++i];
      if (arg == "--mode") {
        for (const ModeName& entry : kModes) {
          if (text == entry.name)
            options.mode = entry.mode;
        }
        if (!options.mode)
          return Usage("bad mode (once, order, random or loop): ", text);
        continue;
      }
      const std::optional<std::uint32_t> value = ParseIndex(text);
      if (arg == "--loops") {
        if (!value || *value == LOOP_ENDLESS)
          return Usage("bad loop count: ", text);
        options.loops = *value;
      } else {
        if (!value || *value < kMinSpeed || *value > kMaxSpeed || *value % kSpeedStep != 0)
          return Usage("bad speed (25 to 200 in steps of 25): ", text);
        options.speed = static_cast<std::int32_t>(*value);
      }
      continue;
    }
    const std::optional<std::uint32_t> index = ParseIndex(arg);
    if (!index)
      return Usage(arg.starts_with("-") ? "unknown option: " : "bad index: ", arg);
    indexes.push_back(*index);
  }
  if (indexes.empty() || indexes.size() > 2)
    return Usage(indexes.empty() ? "needs ALBUM" : "too many indexes", "");
  options.album = indexes[0];
  options.track = indexes.size() > 1 ? indexes[1] : 0;
  return std::nullopt;
}

std::string FormatText(const WAVEFORMATEX& format, std::int32_t speed) {
  return std::to_string(format.nSamplesPerSec) + " Hz, " + std::to_string(format.nChannels) + " ch, " +
         std::to_string(format.wBitsPerSample) + " bit, speed " + std::to_string(speed) + " %";
}

// One line on stderr, rewritten in place on a terminal, else one line for
// each change.
class CStatusLine final {
public:
  CStatusLine() : m_terminal(::isatty(STDERR_FILENO) == 1) {}
  void Show(const std::string& text) {
    if (text == m_last)
      return;
    m_last = text;
    std::fprintf(stderr, m_terminal ? "\r\033[K%s" : "%s\n", text.c_str());
    std::fflush(stderr);
    m_open = m_terminal;
  }
  // Ends the line so that what follows starts on a line of its own.
  void End() {
    if (m_open)
      std::fputc('\n', stderr);
    m_open = false;
  }
  // After a suspension the line is drawn again.
  void Forget() {
    End();
    m_last.clear();
  }

private:
  bool m_terminal;
  bool m_open = false;
  std::string m_last;
};

// The command's front end on the player core: the core's news become the
// status line, keys and signals become the core's commands.
class CPlayCommand final : private CPlayerObserver {
public:
  CPlayCommand(const Catalogue& catalogue, const PlayOptions& options)
      : m_catalogue(catalogue), m_options(options), m_player(catalogue, m_queue, *this) {}

  int Run() {
    // Only this thread and its own helpers take the signals from here on.
    CSignalWatch signals(m_queue, kSignalMessage, [this](int signal) {
      if (CTerminalKeys* keys = m_keys.load())
        keys->Restore();
      std::_Exit(128 + signal);
    });
    CTerminalKeys keys(m_queue, kKeyMessage);
    m_keys = &keys;
    m_player.SetPassNotices(true);
    m_player.SetMode(m_options.mode.value_or(m_options.loops ? PlayMode::Once : PlayMode::Loop));
    m_player.SetAllAlbums(m_options.allAlbums);
    m_player.SetPlayEnding(m_options.playEnding);
    m_player.SetRepeat(m_options.loops.value_or(0));
    m_player.SetSpeed(m_options.speed);
    m_player.SetSelection(static_cast<std::int32_t>(m_options.album), static_cast<std::int32_t>(m_options.track));
    m_player.ChooseTrack();
    while (!m_exit) {
      const CMessageQueue::Message posted = m_queue.Take();
      if (posted.message == kKeyMessage)
        OnKey(static_cast<char>(posted.wParam));
      else if (posted.message == kSignalMessage)
        OnSignal(static_cast<int>(posted.wParam));
      else
        Handle(posted);
    }
    m_status.End();
    m_keys = nullptr;
    return *m_exit;
  }

private:
  void Handle(const CMessageQueue::Message& posted) {
    LRESULT result = 0;
    m_player.HandleMessage(posted.message, posted.wParam, posted.lParam, result);
  }

  void OnKey(char key) {
    switch (key) {
    case ' ': m_player.Pause(); break;
    case 'n': Steer([this] { m_player.Next(); }); break;
    case 'p': Steer([this] { m_player.Previous(); }); break;
    case 'r': Steer([this] { m_player.Play(); }); break;
    case 's':
      m_userStopped = true;
      m_player.Stop();
      break;
    case 'm': m_player.SetMode(NextMode(m_player.Mode())); break;
    case '+': m_player.SetSpeed(std::min(m_player.Speed() + kSpeedStep, kMaxSpeed)); break;
    case '-': m_player.SetSpeed(std::max(m_player.Speed() - kSpeedStep, kMinSpeed)); break;
    case 'q':
      m_player.Stop();
      m_exit = kExitOk;
      break;
    default: return;
    }
    Show();
  }

  // The selection follows the loaded piece, so that Play, Previous and
  // Next have one, as the window's lists have.
  template <class Command>
  void Steer(Command command) {
    m_userStopped = false;
    m_player.SetSelection(m_player.CurrentAlbum(), m_player.CurrentTrack());
    command();
  }

  void OnSignal(int signal) {
    if (signal == SIGTSTP) {
      m_status.Forget();
      m_keys.load()->Restore();
      CSignalWatch::Suspend();
      m_keys.load()->Resume();
      Show();
      return;
    }
    m_player.Stop();
    m_status.Show(Head() + " | stopped");
    m_exit = 128 + signal;
  }

  void OnStateChanged(PlayerState state) override {
    Show();
    // Where the window's playback ends, the command ends; a stop by key
    // waits for the next key.
    if (state == PlayerState::Stopped && m_started && !m_userStopped && !m_exit)
      m_exit = kExitOk;
    if (state == PlayerState::Intro || state == PlayerState::Loop)
      m_started = true;
  }

  void OnSelectionChanged(std::int32_t, std::int32_t, bool) override {}

  void OnError(const std::string& message) override {
    m_status.End();
    std::string text = message;
    const auto album = static_cast<std::uint32_t>(m_player.CurrentAlbum());
    if (message == "打开设备失败" && album < m_catalogue.AlbumCount())
      text += ": the default sound device cannot play " +
              FormatText(m_catalogue.GetAlbum(album).format, m_player.Speed());
    std::fprintf(stderr, "veltrano-cli: %s\n", text.c_str());
    // A failure outweighs the end of playback it may have caused.
    if (!m_exit || *m_exit == kExitOk)
      m_exit = kExitFailure;
  }

  void OnLoopPass(std::uint32_t) override { Show(); }

  // The piece loaded, or the one being loaded.
  std::string Head() const {
    const bool loading = m_player.State() == PlayerState::Loading && m_player.Selection().track >= 0;
    const Position at = loading ? m_player.Selection() : Position{m_player.CurrentAlbum(), m_player.CurrentTrack()};
    const auto album = static_cast<std::uint32_t>(at.album);
    const auto track = static_cast<std::uint32_t>(at.track);
    if (album >= m_catalogue.AlbumCount() || track >= m_catalogue.TrackCount(album))
      return "-";
    return std::to_string(album) + " " + DisplayText(m_catalogue.GetAlbum(album).name) + " / " +
           std::to_string(track) + " " + DisplayText(m_catalogue.GetTrack(album, track).name);
  }

  std::string StateText() const {
    const std::string pass = "loop " + std::to_string(m_player.LoopPass());
    const std::string loop =
        m_player.PlayingMode() == PlayMode::Loop ? pass : pass + " of " + std::to_string(std::max(m_player.Repeat(), 1u));
    switch (m_player.State()) {
    case PlayerState::Stopped: return "stopped";
    case PlayerState::Loading: return "loading";
    case PlayerState::Intro: return "intro";
    case PlayerState::Loop: return loop;
    case PlayerState::Paused: return "paused, " + (m_player.LoopPass() == 0 ? std::string("intro") : loop);
    }
    return "";
  }

  void Show() {
    m_status.Show(Head() + " | " + StateText() + " | " + NameOf(m_player.Mode()) + " | speed " +
                  std::to_string(m_player.Speed()) + " %");
  }

  const Catalogue& m_catalogue;
  const PlayOptions& m_options;
  // The queue outlives the player, whose device posts to it as it closes.
  CMessageQueue m_queue;
  CPlayer m_player;
  CStatusLine m_status;
  // Also read by the signal thread when it forces the end.
  std::atomic<CTerminalKeys*> m_keys = nullptr;
  bool m_started = false;
  bool m_userStopped = false;
  std::optional<int> m_exit;
};

} // namespace

int CliPlay(const std::vector<std::string>& args) {
  PathArguments split = SplitPathArguments(args, {"--loops", "--speed", "--mode"});
  if (split.problem)
    return Usage("", *split.problem);
  // Files, folders and playlists play from their first piece unless an
  // ALBUM index (not an option's value) is given.
  bool indexGiven = false;
  for (std::size_t i = 0; i < split.rest.size(); ++i) {
    const std::string& arg = split.rest[i];
    if (arg == "--loops" || arg == "--speed" || arg == "--mode")
      ++i;
    else if (ParseIndex(arg))
      indexGiven = true;
  }
  if (!split.paths.empty() && !indexGiven)
    split.rest.push_back("0");
  PlayOptions options;
  options.playEnding = split.playEnding.value_or(true);
  if (const std::optional<int> status = ParseOptions(split.rest, options))
    return *status;

  Catalogue catalogue;
  if (!split.paths.empty() && !AddPathAlbums(catalogue, split.paths))
    return kExitFailure;
  try {
    if (split.paths.empty())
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
  CPlayCommand command(catalogue, options);
  return command.Run();
}
