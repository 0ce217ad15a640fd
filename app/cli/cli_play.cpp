// veltrano-cli play: the player core on the command line. It plays a piece
// as the window does (the intro once, then the loop N times or without
// end) and goes on by the play mode; keys from a terminal steer it.

#include "app/cli/cli_commands.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_paths.h"
#include "app/cli/signal_watch.h"
#include "app/cli/terminal_keys.h"

#include "catalogue/catalogue.h"
#include "platform/audio/output_choice.h"
#include "platform/audio/wave_device.h"
#include "platform/text/display_text.h"
#include "platform/text/failure_text.h"
#include "platform/text/ui_language.h"
#include "playback/player_service.h"
#include "playback/player_settings.h"
#include "playback/post_queue.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

const char* const kPlayUsage =
    "veltrano-cli play [-C DIR] ALBUM [TRACK] [--loops N] [--speed P] [--mode once|order|random|loop]\n"
    "                  [--all-albums] [--ending play|skip] [--output OUTPUT]\n"
    "veltrano-cli play PATH... [ALBUM [TRACK]] [options]\n"
    "  Plays a piece of Veltrano.ini on the sound OUTPUT as the player does: the\n"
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
    "  say; after the last pass a file's ending plays unless --ending skip is given.\n"
    "  OUTPUT (over VELTRANO_OUTPUT; default auto) is auto, pipewire, pulse, alsa or\n"
    "  alsa:DEVICE: auto takes PipeWire when it answers, else PulseAudio, else ALSA's\n"
    "  default, and says which on the first state; an output named that cannot be had\n"
    "  is a failure (status 1). While the sound server is away the piece waits for it.";

namespace {

// What the command's one thread handles in turn: the player's messages,
// keys typed on the terminal and signals taken.
struct KeyTyped {
  char key = 0;
};
struct SignalTaken {
  int signal = 0;
};
using CommandMessage = std::variant<PlayerMessage, KeyTyped, SignalTaken>;

// The player's queue is the command's own.
class CCommandQueue final : public CPlayerQueue {
public:
  void Post(const PlayerMessage& message) override { m_values.Post(message); }
  void Post(const CommandMessage& message) { m_values.Post(message); }
  CommandMessage Take() { return m_values.Take(); }

private:
  CPostQueue<CommandMessage> m_values;
};

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

struct PlayOptions {
  std::uint32_t album = 0;
  std::uint32_t track = 0;
  std::optional<std::uint32_t> loops;
  std::int32_t speed = kSpeedRange.normal;
  std::optional<PlayMode> mode;
  bool allAlbums = false;
  bool playEnding = true;
  std::optional<OutputChoice> output;
  // Audio files, folders and playlists that stand in for Veltrano.ini.
  std::vector<std::string> paths;
};

int Usage(const char* problem, const std::string& what) {
  const std::string_view usage(kPlayUsage);
  std::fprintf(stderr, "veltrano-cli play: %s%s\nUsage: %.*s\n", problem, what.c_str(),
               static_cast<int>(usage.find('\n')), usage.data());
  return kExitUsage;
}

enum PlayOption { kLoops, kSpeed, kMode, kAllAlbums, kEnding, kOutput };
constexpr CliOption kPlayOptions[] = {
    {"loops", 0, true},       {"speed", 0, true},  {"mode", 0, true},
    {"all-albums", 0, false}, {"ending", 0, true}, {"output", 0, true},
};

// Takes one option's value; returns an exit status when it is bad.
std::optional<int> TakeOption(const CliArgument& argument, PlayOptions& options) {
  const std::string& text = argument.value;
  switch (argument.option) {
  case kAllAlbums: options.allAlbums = true; return std::nullopt;
  case kOutput:
    options.output = ParseOutputChoice(text);
    if (!options.output)
      return Usage("bad output (auto, pipewire, pulse, alsa or alsa:DEVICE): ", text);
    return std::nullopt;
  case kEnding:
    if (text != "play" && text != "skip")
      return Usage("bad ending (play or skip): ", text);
    options.playEnding = text == "play";
    return std::nullopt;
  case kMode:
    options.mode = ModeOfWord(text);
    if (!options.mode)
      return Usage("bad mode (once, order, random or loop): ", text);
    return std::nullopt;
  case kLoops: {
    const std::optional<std::uint32_t> value = ParseIndex(text);
    if (!value || *value == LOOP_ENDLESS)
      return Usage("bad loop count: ", text);
    options.loops = *value;
    return std::nullopt;
  }
  default: {
    const std::optional<std::uint32_t> value = ParseIndex(text);
    if (!value || !IsSpeed(*value))
      return Usage("bad speed (25 to 200 in steps of 25): ", text);
    options.speed = static_cast<std::int32_t>(*value);
    return std::nullopt;
  }
  }
}

// Fills options from the arguments; returns an exit status on bad usage.
std::optional<int> ParseOptions(const std::vector<std::string>& args, PlayOptions& options) {
  const CliParse parse = ParseCommandLine(args, kPlayOptions);
  CliOperands operands;
  for (const CliArgument& argument : parse.arguments) {
    if (argument.option != CliArgument::kOperand) {
      if (const std::optional<int> status = TakeOption(argument, options))
        return status;
      continue;
    }
    if (const std::optional<std::string> problem = TakeOperand(argument.value, operands))
      return Usage(problem->c_str(), "");
  }
  options.paths = std::move(operands.paths);
  std::vector<std::uint32_t>& indexes = operands.indexes;
  if (parse.problem != CliProblem::None)
    return Usage(parse.problem == CliProblem::MissingValue ? "missing value after " : "unknown option: ", parse.word);
  // Files play from their first piece unless an index is given.
  if (indexes.empty() && !options.paths.empty())
    indexes.push_back(0);
  if (indexes.empty() || indexes.size() > 2)
    return Usage(indexes.empty() ? "needs ALBUM" : "too many indexes", "");
  options.album = indexes[0];
  options.track = indexes.size() > 1 ? indexes[1] : 0;
  return std::nullopt;
}

std::string FormatText(const PcmFormat& format, std::int32_t speed) {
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

// The command's front end on the player service: the service's news become
// the status line, keys and signals become its commands.
class CPlayCommand final : private CPlayerObserver {
public:
  CPlayCommand() { m_service.Subscribe(*this); }
  ~CPlayCommand() { m_service.Unsubscribe(*this); }
  CPlayCommand(const CPlayCommand&) = delete;
  CPlayCommand& operator=(const CPlayCommand&) = delete;

  // Reads the catalogue; the failure is told and an exit status returned.
  std::optional<int> Open(const std::string& dir) {
    const std::optional<Failure> failure = m_service.OpenCatalogue(dir);
    if (!failure)
      return std::nullopt;
    Tell(*failure);
    return kExitFailure;
  }

  // Albums of files, folders and playlists; each one left out is told (and
  // fails the command when it ends), and when nothing could be read the
  // command fails at once.
  std::optional<int> Add(const std::vector<std::string>& paths) {
    for (const Failure& failure : m_service.AddAlbums(paths)) {
      Tell(failure);
      m_pathsFailed = true;
    }
    if (m_service.GetCatalogue().AlbumCount() != 0)
      return std::nullopt;
    return kExitFailure;
  }

  [[nodiscard]] const Catalogue& GetCatalogue() const { return m_service.GetCatalogue(); }
  [[nodiscard]] bool PathsFailed() const { return m_pathsFailed; }

  int Run(const PlayOptions& options) {
    // Only this thread and its own helpers take the signals from here on.
    CSignalWatch signals([this](int signal) { m_queue.Post(SignalTaken{signal}); },
                         [this](int signal) {
                           if (CTerminalKeys* keys = m_keys.load())
                             keys->Restore();
                           std::_Exit(128 + signal);
                         });
    CTerminalKeys keys([this](char key) { m_queue.Post(KeyTyped{key}); });
    m_keys = &keys;
    if (options.output)
      CWaveDevice::SetOutputChoice(options.output);
    const std::optional<OutputChoice> output = options.output ? options.output : OutputChoiceFromEnvironment();
    m_autoOutput = output && output->kind == OutputChoice::Kind::Auto;
    m_service.SetPassNotices(true);
    m_service.SetMode(options.mode.value_or(options.loops ? PlayMode::Once : PlayMode::Loop));
    m_service.SetAllAlbums(options.allAlbums);
    m_service.SetPlayEnding(options.playEnding);
    m_service.SetRepeat(options.loops.value_or(0));
    m_service.SetSpeed(options.speed);
    m_service.ChoosePiece(static_cast<std::int32_t>(options.album), static_cast<std::int32_t>(options.track));
    while (!m_exit) {
      std::visit(Overloaded{
                     [this](const PlayerMessage& message) { m_service.Handle(message); },
                     [this](KeyTyped typed) { OnKey(typed.key); },
                     [this](SignalTaken taken) { OnSignal(taken.signal); },
                 },
                 m_queue.Take());
    }
    m_status.End();
    m_keys = nullptr;
    return *m_exit;
  }

private:
  void OnKey(char key) {
    const PlayerSettings settings = m_service.Settings();
    switch (key) {
    case ' ': m_service.TogglePause(); break;
    case 'n': Steer([this] { m_service.Next(); }); break;
    case 'p': Steer([this] { m_service.Previous(); }); break;
    case 'r': Steer([this] { m_service.Play(); }); break;
    case 's':
      m_userStopped = true;
      m_service.Stop();
      break;
    case 'm': m_service.SetMode(NextMode(settings.mode)); break;
    case '+': m_service.SetSpeed(StepSpeed(settings.speed, +1)); break;
    case '-': m_service.SetSpeed(StepSpeed(settings.speed, -1)); break;
    case 'q':
      m_service.Stop();
      m_exit = kExitOk;
      break;
    default: return;
    }
    Show();
  }

  // The selection follows the playing piece in the service, so Play,
  // Previous and Next act on it; a stop by key is over once one is given.
  template <class Command>
  void Steer(Command command) {
    m_userStopped = false;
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
    m_service.Stop();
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

  void Tell(const Failure& failure) const {
    std::fprintf(stderr, "veltrano-cli: %s\n", FailureText(failure, m_language).c_str());
  }

  void OnFailure(const Failure& failure) override {
    m_status.End();
    std::string text = FailureText(failure, m_language);
    const NowPlaying now = m_service.Now();
    if (failure.kind == FailureKind::OpenDevice &&
        static_cast<std::uint32_t>(now.piece.album) < GetCatalogue().AlbumCount())
      text += " (the piece: " + FormatText(now.layout.format, m_service.Settings().speed) + ")";
    std::fprintf(stderr, "veltrano-cli: %s\n", text.c_str());
    // A failure outweighs the end of playback it may have caused.
    if (!m_exit || *m_exit == kExitOk)
      m_exit = kExitFailure;
  }

  void OnLoopPass(std::uint32_t) override { Show(); }
  void OnOutputWaiting(bool) override { Show(); }

  // The piece loaded, or the one being loaded.
  std::string Head() const {
    const bool loading = m_service.State() == PlayerState::Loading && m_service.Selection().track >= 0;
    const Position at = loading ? m_service.Selection() : m_service.Now().piece;
    const auto album = static_cast<std::uint32_t>(at.album);
    const auto track = static_cast<std::uint32_t>(at.track);
    const Catalogue& catalogue = GetCatalogue();
    if (album >= catalogue.AlbumCount() || track >= catalogue.TrackCount(album))
      return "-";
    return std::to_string(album) + " " + DisplayText(catalogue.GetAlbum(album).name) + " / " + std::to_string(track) +
           " " + DisplayText(catalogue.GetTrack(album, track).name);
  }

  std::string StateText() {
    const NowPlaying now = m_service.Now();
    const std::string pass = "loop " + std::to_string(now.pass);
    const std::string loop = now.passes ? pass + " of " + std::to_string(*now.passes) : pass;
    const std::string waiting = now.outputWaiting ? "waiting for the sound server, " : "";
    switch (now.state) {
    case PlayerState::Stopped: return "stopped";
    case PlayerState::Loading: return "loading";
    case PlayerState::Intro: return waiting + "intro" + OutputTaken();
    case PlayerState::Loop: return waiting + loop + OutputTaken();
    case PlayerState::Paused: return "paused, " + waiting + (now.pass == 0 ? std::string("intro") : loop);
    }
    return "";
  }

  // The output auto took, on the first state that plays.
  std::string OutputTaken() {
    if (!m_autoOutput || m_outputTold)
      return {};
    m_outputTold = true;
    return ", on " + m_service.Now().output;
  }

  void Show() {
    const PlayerSettings settings = m_service.Settings();
    m_status.Show(Head() + " | " + StateText() + " | " + std::string(NameOf(settings.mode).word) + " | speed " +
                  std::to_string(settings.speed) + " %");
  }

  // The failure texts in the language the window would speak.
  const TextLanguage m_language = UiLanguage();
  // The queue outlives the service, whose device posts to it as it closes.
  CCommandQueue m_queue;
  CPlayerService m_service{m_queue};
  CStatusLine m_status;
  // Also read by the signal thread when it forces the end.
  std::atomic<CTerminalKeys*> m_keys = nullptr;
  bool m_started = false;
  bool m_userStopped = false;
  bool m_pathsFailed = false;
  bool m_autoOutput = false;
  bool m_outputTold = false;
  std::optional<int> m_exit;
};

} // namespace

int CliPlay(const std::string& dir, const std::vector<std::string>& args) {
  PlayOptions options;
  if (const std::optional<int> status = ParseOptions(args, options))
    return *status;

  CPlayCommand command;
  if (const std::optional<int> status = options.paths.empty() ? command.Open(dir) : command.Add(options.paths))
    return *status;
  const Catalogue& catalogue = command.GetCatalogue();
  if (options.album >= catalogue.AlbumCount())
    return Usage("no such album: ",
                 std::to_string(options.album) + " (Veltrano.ini has " + std::to_string(catalogue.AlbumCount()) + ")");
  if (options.track >= catalogue.TrackCount(options.album))
    return Usage("no such track: ", std::to_string(options.track) + " (album " + std::to_string(options.album) +
                                        " has " + std::to_string(catalogue.TrackCount(options.album)) + ")");
  const int status = command.Run(options);
  return status == kExitOk && command.PathsFailed() ? kExitFailure : status;
}
