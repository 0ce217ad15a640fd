// veltrano-cli export: writes pieces as WAV exactly as the player's Save does.

#include "app/cli/cli_commands.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_paths.h"
#include "app/cli/cli_text.h"
#include "app/cli/standard_output.h"

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_reader.h"
#include "catalogue/piece_layout.h"
#include "export/encoded_export.h"
#include "export/export_track.h"
#include "export/piece_export.h"
#include "export/wave_limits.h"
#include "platform/error.h"
#include "platform/text/display_text.h"
#include "platform/text/failure_text.h"
#include "platform/text/ui_language.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

const char* const kExportUsage =
    "veltrano-cli export [-C DIR] ALBUM TRACK [-o PATH] [--split] [--loops N] [--fade S]\n"
    "                    [--format wav|flac|ogg] [--quality Q] [--loopable]\n"
    "veltrano-cli export [-C DIR] --all [ALBUM] [-o DIR] [--split] [--loops N] [--fade S]\n"
    "                    [--format wav|flac|ogg] [--quality Q] [--loopable]\n"
    "veltrano-cli export PATH... [ALBUM TRACK | --all [ALBUM]] [options]\n"
    "  Writes a piece of Veltrano.ini as WAV, as the player's Save button does. ALBUM and\n"
    "  TRACK are indexes from 0 as 'list' shows them. One file holds the intro, the loop\n"
    "  N times (1-5, default 1) and an S-second fade-out (0-5, default 3); --split writes\n"
    "  the intro and the loop as PATH0.wav and PATH1.wav instead. PATH is the output name\n"
    "  (an extension is replaced by .wav); it defaults to AABB, the album and track\n"
    "  numbers from 1, in the working directory. --all exports every track of the\n"
    "  catalogue, or of one album, into DIR, each named AABB (wider, e.g. AAABBB, for\n"
    "  the whole run when a number needs more than two digits); a failed track is\n"
    "  reported and the others are still written. A file of that name is replaced\n"
    "  only when the new one is complete. Exit status 1 when any export failed.\n"
    "  --format writes WAV (default), FLAC or Ogg Vorbis, named .wav, .flac or .ogg;\n"
    "  FLAC and Ogg files carry TITLE, ALBUM and TRACKNUMBER. --quality is FLAC's\n"
    "  compression level (0-8, default 5) or Vorbis's quality (-1 to 10, default 6).\n"
    "  --loopable writes one file of the intro once and the loop once with the loop\n"
    "  marked: a WAV 'smpl' chunk, or LOOPSTART and LOOPLENGTH (frames) in FLAC and\n"
    "  Ogg; it takes no --loops, --fade or --split.\n"
    "  PATHs (Ogg Vorbis, Opus, FLAC or WAV files, folders, .m3u/.m3u8 playlists) stand\n"
    "  in for Veltrano.ini, ALBUM and TRACK (default 0 0) counting their albums as 'list\n"
    "  PATH...' shows them. A file's piece is decoded as the player decodes it; after the\n"
    "  last loop comes the file's own ending, or the fade when --fade is given (a file\n"
    "  whose loop runs to its end fades as a catalogue's piece does); --split writes the\n"
    "  ending as PATH2.";

namespace {

// An empty optional means the option was not typed. CheckFormatOptions and ChoiceOf need that
// difference, so defaults are filled in later and not here.
struct ExportOptions {
  bool all = false;
  std::optional<std::uint32_t> album;
  std::optional<std::uint32_t> track;
  std::optional<std::string> output;
  bool split = false;
  std::optional<std::uint32_t> loops;
  std::optional<std::uint32_t> fade;
  bool loopable = false;
  AudioFormat format = AudioFormat::kWav;
  std::optional<double> quality;
  // Audio files, folders and playlists that stand in for Veltrano.ini.
  std::vector<std::string> paths;
};

constexpr std::uint32_t kDefaultLoops = 1;
constexpr std::uint32_t kDefaultFade = 3;
constexpr double kDefaultFlacLevel = 5;
constexpr double kDefaultVorbisQuality = 6;

// Returns the exit status so that a caller can report and leave in one statement. ExportOne and
// ExportAll use it for an index out of range too, which therefore exits with 2, not 1.
int UsageError(const std::string& what) {
  std::fprintf(stderr, "veltrano-cli export: %s (see veltrano-cli export --help)\n", what.c_str());
  return kExitUsage;
}

std::optional<AudioFormat> ParseFormat(const std::string& text) {
  if (text == "wav")
    return AudioFormat::kWav;
  if (text == "flac")
    return AudioFormat::kFlac;
  if (text == "ogg")
    return AudioFormat::kOgg;
  return std::nullopt;
}

// A decimal number with an optional sign and fraction, nothing else: the
// parser also takes "nan" and "inf", which no range check would catch.
std::optional<double> ParseQuality(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  // The fixed format knows no exponent: "1e3" stops at the 'e', so at is not end and the text is
  // refused, as is "5x".
  const auto [at, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (text.empty() || ec != std::errc() || at != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// What the format options allow beside each other and the other options.
std::optional<std::string> CheckFormatOptions(const ExportOptions& options) {
  // Tests whether the options were given, not their values: --loops 1 is refused beside --loopable
  // although 1 is the default.
  if (options.loopable && (options.loops || options.fade || options.split))
    return "--loopable takes no --loops, --fade or --split";
  if (!options.quality)
    return std::nullopt;
  const double q = *options.quality;
  switch (options.format) {
  case AudioFormat::kFlac:
    // The range is tested first, so the cast to int cannot overflow. The cast drops a fraction:
    // 5.5 becomes 5, differs from q and is refused.
    if (q < 0 || q > 8 || q != static_cast<int>(q))
      return "--quality takes a FLAC level from 0 to 8";
    return std::nullopt;
  case AudioFormat::kOgg:
    if (q < -1 || q > 10)
      return "--quality takes a Vorbis quality from -1 to 10";
    return std::nullopt;
  // Leaves the switch for the error below: a quality given with WAV is refused, even when --format
  // is simply missing, since WAV is the default.
  case AudioFormat::kWav: break;
  }
  return "--quality needs --format flac or ogg";
}

EncodeSettings Settings(const ExportOptions& options) {
  const bool flac = options.format == AudioFormat::kFlac;
  return {options.format, options.quality.value_or(flac ? kDefaultFlacLevel : kDefaultVorbisQuality)};
}

// Names the entries of kExportOptions by their position: kOutput is 0 as -o comes first there,
// kFade 7 as fade comes last. Both lists must change together, or TakeOption would store a value
// under the wrong option.
enum ExportOption { kOutput, kAll, kSplit, kLoopable, kFormat, kQuality, kLoops, kFade };
constexpr CliOption kExportOptions[] = {
    {nullptr, 'o', true}, {"all", 0, false},    {"split", 0, false}, {"loopable", 0, false},
    {"format", 0, true},  {"quality", 0, true}, {"loops", 0, true},  {"fade", 0, true},
};

// Takes one option's value; an error text when it is bad.
std::optional<std::string> TakeOption(const CliArgument& argument, ExportOptions& options) {
  const std::string& value = argument.value;
  switch (argument.option) {
  case kAll: options.all = true; return std::nullopt;
  case kSplit: options.split = true; return std::nullopt;
  case kLoopable: options.loopable = true; return std::nullopt;
  case kOutput: options.output = value; return std::nullopt;
  case kFormat: {
    const auto format = ParseFormat(value);
    if (!format)
      return "--format takes wav, flac or ogg";
    options.format = *format;
    return std::nullopt;
  }
  case kQuality:
    options.quality = ParseQuality(value);
    if (!options.quality)
      return "--quality takes a number";
    return std::nullopt;
  // kLoops and kFade share this branch. A new option needs a case of its own above, or its value
  // would be read as a number and stored as the fade.
  default: {
    const auto number = ParseIndex(value);
    const bool loops = argument.option == kLoops;
    // 0 is refused for --loops but taken for --fade; 6 is refused for both. An empty result of
    // ParseIndex is caught before the number is read.
    if (!number || *number < (loops ? 1U : 0U) || *number > 5)
      return loops ? "--loops takes a count from 1 to 5" : "--fade takes seconds from 0 to 5";
    (loops ? options.loops : options.fade) = number;
    return std::nullopt;
  }
  }
}

// Fills options from the arguments; an error text when they are not usable.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, ExportOptions& options) {
  const CliParse parse = ParseCommandLine(args, kExportOptions);
  CliOperands operands;
  // The arguments parsed are judged before parse.problem is looked at, so a bad value among them
  // is the error shown when the command line has both.
  for (const CliArgument& argument : parse.arguments) {
    if (argument.option != CliArgument::kOperand) {
      if (auto error = TakeOption(argument, options))
        return error;
    } else if (TakeOperand(argument.value, operands)) {
      return "unknown argument '" + argument.value + "'";
    }
  }
  if (parse.problem == CliProblem::MissingValue)
    return parse.word + " needs a value";
  if (parse.problem == CliProblem::UnknownOption)
    return "unknown argument '" + parse.word + "'";
  options.paths = std::move(operands.paths);
  std::vector<std::uint32_t>& indexes = operands.indexes;
  // Files are exported from their first piece unless an index is given.
  if (!options.paths.empty() && !options.all && indexes.empty())
    indexes = {0, 0};
  // With --all, one index may name the album: "--all 2" is fine, "--all 2 5" is not. Without it
  // exactly two are needed; for files given with no index, {0, 0} has been filled in above.
  const std::size_t wanted = options.all ? 1 : 2;
  if (indexes.size() > wanted || (!options.all && indexes.size() < 2))
    return options.all ? "--all takes at most an album" : "ALBUM and TRACK are needed";
  // From here on a run without --all has both album and track, which ExportOne dereferences
  // without a test.
  if (!indexes.empty())
    options.album = indexes[0];
  if (indexes.size() > 1)
    options.track = indexes[1];
  if (options.output && options.output->empty())
    return "-o needs a name";
  return CheckFormatOptions(options);
}

// Digits of the album and the track number in a piece's name.
struct NameWidths {
  int album = 2;
  int track = 2;
};

// Counts decimal digits by dividing until one is left: 120 becomes 12, then 1, which makes 3. Zero
// counts as one digit.
int Digits(std::uint32_t number) {
  int digits = 1;
  for (; number >= 10; number /= 10)
    ++digits;
  return digits;
}

// The player's proposed name: album and track numbered from 1.
std::string PieceName(std::uint32_t album, std::uint32_t track, NameWidths widths = {}) {
  // Pads with zeros on the left. A number wider than its field is kept whole; without the max, the
  // negative count would turn into a huge size_t.
  const auto padded = [](std::uint32_t number, int width) {
    const std::string digits = std::to_string(number);
    return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(digits.size()))), '0') + digits;
  };
  // Album 0, track 4 gives "0105"; with a track width of 3 it gives "01005".
  return padded(album + 1, widths.album) + padded(track + 1, widths.track);
}

// One width for every name of a run, wide enough for its largest numbers,
// so that album 10 track 111 and album 101 track 11 never share a name.
NameWidths RunWidths(const Catalogue& catalogue, std::uint32_t first, std::uint32_t last) {
  std::uint32_t tracks = 0;
  for (std::uint32_t a = first; a < last; ++a)
    tracks = std::max(tracks, catalogue.TrackCount(a));
  // last is one past the last index, which is also the largest album number as counted from 1: 100
  // albums give last 100 and three digits.
  return {std::max(2, Digits(last)), std::max(2, Digits(tracks))};
}

// The choices of the options, as the window's Save box makes them: a file's
// ending follows the last loop unless a fade is asked for.
PieceExportChoice ChoiceOf(const ExportOptions& options) {
  PieceExportChoice choice;
  choice.encode = Settings(options);
  choice.split = options.split;
  choice.loops = options.loops.value_or(kDefaultLoops);
  choice.fade = options.fade.value_or(kDefaultFade);
  // fade holds 3 even when --fade was not given, so it cannot show whether a fade was wanted; this
  // flag does. --fade 0 still turns the ending off.
  choice.ending = !options.fade;
  choice.loopable = options.loopable;
  return choice;
}

// The files a run wrote, by name and by the file they are, so that no later
// track of the run replaces one: not by the same name, nor through a
// symbolic link or a file system that folds names.
class CWrittenFiles final {
public:
  // The name that would replace an earlier file, and that file; nullopt
  // when none of names would.
  [[nodiscard]] std::optional<std::pair<std::string, std::string>> Taken(const std::vector<std::string>& names) const {
    for (const auto& name : names) {
      if (m_names.count(name) != 0)
        return std::pair{name, name};
      struct stat st {};
      // stat follows symbolic links, so a link is judged by the file it leads to. A name that does
      // not exist yet cannot hold an earlier file and is passed over.
      if (::stat(name.c_str(), &st) != 0)
        continue;
      // Device and inode number together identify a file, whatever name leads to it: on a file
      // system that folds case, "A.wav" and "a.wav" give the same pair.
      if (const auto at = m_files.find({st.st_dev, st.st_ino}); at != m_files.end())
        return std::pair{name, at->second};
    }
    return std::nullopt;
  }

  // Call this after the files are written: stat must find them, or only their names would be
  // remembered. emplace keeps the first name recorded for a file, which is the one Taken reports.
  void Add(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      m_names.insert(name);
      struct stat st {};
      if (::stat(name.c_str(), &st) == 0)
        m_files.emplace(std::pair{st.st_dev, st.st_ino}, name);
    }
  }

private:
  std::set<std::string> m_names;
  std::map<std::pair<dev_t, ino_t>, std::string> m_files;
};

// Why the track cannot be exported in the chosen format; nullopt when it
// can. A catalogue's tracks share their album's format, a file's its own.
std::optional<std::string> FormatProblem(const Album& a, std::uint32_t album, const Track& t,
                                         const ExportOptions& options) {
  const PcmFormat format = LayoutOf(a, t).format;
  const bool wave = options.format == AudioFormat::kWav;
  std::string problem;
  if (wave) {
    problem = WaveFormatProblem(format);
  } else {
    const std::optional<Failure> refusal = EncodeProblem(format, Settings(options));
    problem = refusal ? FailureText(*refusal, UiLanguage()) : std::string();
  }
  if (problem.empty())
    return std::nullopt;
  // A track with a source is named by its file, others by the album, whose number is the index
  // from 0 that the user types.
  const std::string what = t.source ? DisplayText(t.source->path)
                                    : "album " + std::to_string(album) + " \"" + DisplayText(a.name) + "\"";
  return what + (wave ? ": a WAV cannot hold its format: " : ": ") + problem;
}

// Exports one piece as the window's Save does; the message on failure.
std::optional<std::string> ExportPieceAt(const Catalogue& catalogue, std::uint32_t album, std::uint32_t track,
                                         const std::string& path, const ExportOptions& options) {
  // album and track are not tested here: ExportOne checks them first and ExportAll loops within
  // the counts.
  const Album& a = catalogue.GetAlbum(album);
  if (auto problem = FormatProblem(a, album, a.tracks[track], options))
    return problem;
  try {
    // A CError becomes this track's message, so ExportAll can go on with the next one. Exceptions
    // of other types pass through.
    WritePiece(a, track, path, ChoiceOf(options));
  } catch (const CError& e) {
    return MessageOf(e);
  }
  return std::nullopt;
}

void ReportFailure(const std::string& path, const std::string& error) {
  std::fprintf(stderr, "veltrano-cli: %s: %s\n", DisplayText(path).c_str(), error.c_str());
}

int ExportOne(const Catalogue& catalogue, const ExportOptions& options) {
  const std::uint32_t album = *options.album;
  const std::uint32_t track = *options.track;
  if (album >= catalogue.AlbumCount())
    return UsageError("no album " + std::to_string(album));
  if (track >= catalogue.TrackCount(album))
    return UsageError("album " + std::to_string(album) + " has no track " + std::to_string(track));
  const std::string path = options.output.value_or(PieceName(album, track));
  if (const auto error = ExportPieceAt(catalogue, album, track, path, options)) {
    ReportFailure(path, *error);
    return kExitFailure;
  }
  for (const auto& name : WrittenPieceFiles(catalogue.GetAlbum(album), track, path, ChoiceOf(options)))
    WriteOut(name + "\n");
  return kExitOk;
}

int ExportAll(const Catalogue& catalogue, const ExportOptions& options) {
  if (options.album && *options.album >= catalogue.AlbumCount())
    return UsageError("no album " + std::to_string(*options.album));
  // With --all the output is a directory: "out" becomes "out/", so a name is "out/0101". Empty
  // stays empty, which leaves the names in the working directory; a slash added there would point
  // at the root.
  std::string dir = options.output.value_or("");
  if (!dir.empty() && dir.back() != '/')
    dir += '/';
  const std::uint32_t first = options.album.value_or(0);
  const std::uint32_t last = options.album ? first + 1 : catalogue.AlbumCount();
  std::uint32_t total = 0;
  for (std::uint32_t a = first; a < last; ++a)
    total += catalogue.TrackCount(a);
  // The progress line redraws itself with control codes, which make sense on a terminal but would
  // clutter a log, so it is off when stderr is redirected.
  const bool progress = ::isatty(STDERR_FILENO) != 0;
  const NameWidths widths = RunWidths(catalogue, first, last);
  CWrittenFiles written;
  std::uint32_t done = 0;
  std::uint32_t failed = 0;
  for (std::uint32_t a = first; a < last; ++a) {
    for (std::uint32_t t = 0; t < catalogue.TrackCount(a); ++t) {
      const std::string path = dir + PieceName(a, t, widths);
      // "\r" goes back to the start of the line and "\033[K" erases what a longer name before has
      // left behind.
      if (progress)
        std::fprintf(stderr, "\r[%u/%u] %s\033[K", done + 1, total, DisplayText(path).c_str());
      // The names are worked out before the export, since Taken must refuse the track before
      // anything is replaced.
      const std::vector<std::string> names = WrittenPieceFiles(catalogue.GetAlbum(a), t, path, ChoiceOf(options));
      std::optional<std::string> error;
      // A clash is handled as a failure of this track: it is not written, gets reported and makes
      // the run exit with 1.
      if (const auto taken = written.Taken(names))
        error = DisplayText(taken->first) + " would replace " + DisplayText(taken->second) +
                ", written before in this run";
      else
        error = ExportPieceAt(catalogue, a, t, path, options);
      ++done;
      if (!error) {
        // Only what was written is remembered; the names of a failed track stay open to later
        // ones.
        written.Add(names);
        continue;
      }
      ++failed;
      if (progress)
        std::fprintf(stderr, "\r\033[K");
      ReportFailure(path, *error);
    }
  }
  if (progress)
    std::fprintf(stderr, "\r\033[K");
  // Three 32-bit numbers take at most 30 characters and the fixed text 30, so 96 is enough with
  // the closing zero.
  char summary[96];
  std::snprintf(summary, sizeof summary, "%u of %u tracks exported, %u failed\n", total - failed, total, failed);
  WriteOut(summary);
  return failed == 0 ? kExitOk : kExitFailure;
}

} // namespace

int CliExport(const std::vector<std::string>& args) {
  ExportOptions options;
  if (const auto error = ParseOptions(args, options))
    return UsageError(*error);
  Catalogue catalogue;
  // A PATH left out was told; the rest is exported, and the run still fails.
  bool pathsFailed = false;
  if (!options.paths.empty()) {
    PathAlbums read = ReadPathsTelling(options.paths);
    if (read.albums.empty())
      return kExitFailure;
    pathsFailed = !read.failures.empty();
    for (Album& album : read.albums)
      catalogue.AppendAlbum(std::move(album));
  } else {
    try {
      ReadCatalogue(catalogue);
    } catch (const CError& e) {
      std::fprintf(stderr, "veltrano-cli: %s\n", MessageOf(e).c_str());
      return kExitFailure;
    }
  }
  const int status = options.all ? ExportAll(catalogue, options) : ExportOne(catalogue, options);
  // Turns success into failure when a path was left out, but keeps another status: a usage error
  // stays 2.
  return status == kExitOk && pathsFailed ? kExitFailure : status;
}
