// veltrano-cli export: writes pieces as WAV exactly as the player's Save does.

#include "app/cli/cli_commands.h"
#include "app/cli/cli_text.h"
#include "app/cli/standard_output.h"

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_reader.h"
#include "export/encoded_export.h"
#include "export/export_track.h"
#include "export/wave_limits.h"
#include "platform/error.h"
#include "platform/io/data_file.h"
#include "platform/text/display_text.h"
#include "platform/text/failure_text.h"
#include "platform/text/ui_language.h"
#include "playback/track_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    "  Ogg; it takes no --loops, --fade or --split.";

namespace {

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
};

constexpr std::uint32_t kDefaultLoops = 1;
constexpr std::uint32_t kDefaultFade = 3;
constexpr double kDefaultFlacLevel = 5;
constexpr double kDefaultVorbisQuality = 6;

int UsageError(const std::string& what) {
  std::fprintf(stderr, "veltrano-cli export: %s (see veltrano-cli export --help)\n", what.c_str());
  return kExitUsage;
}

// A plain decimal number: digits only, no sign, no blanks.
std::optional<std::uint32_t> ParseIndex(const std::string& text) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || at != end)
    return std::nullopt;
  return value;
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
  const auto [at, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (text.empty() || ec != std::errc() || at != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// What the format options allow beside each other and the other options.
std::optional<std::string> CheckFormatOptions(const ExportOptions& options) {
  if (options.loopable && (options.loops || options.fade || options.split))
    return "--loopable takes no --loops, --fade or --split";
  if (!options.quality)
    return std::nullopt;
  const double q = *options.quality;
  switch (options.format) {
  case AudioFormat::kFlac:
    if (q < 0 || q > 8 || q != static_cast<int>(q))
      return "--quality takes a FLAC level from 0 to 8";
    return std::nullopt;
  case AudioFormat::kOgg:
    if (q < -1 || q > 10)
      return "--quality takes a Vorbis quality from -1 to 10";
    return std::nullopt;
  case AudioFormat::kWav:
    break;
  }
  return "--quality needs --format flac or ogg";
}

EncodeSettings Settings(const ExportOptions& options) {
  const bool flac = options.format == AudioFormat::kFlac;
  return {options.format, options.quality.value_or(flac ? kDefaultFlacLevel : kDefaultVorbisQuality)};
}

// Fills options from the arguments; an error text when they are not usable.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, ExportOptions& options) {
  std::vector<std::uint32_t> indexes;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue =
        arg == "-o" || arg == "--loops" || arg == "--fade" || arg == "--format" || arg == "--quality";
    if (takesValue && i + 1 >= args.size())
      return arg + " needs a value";
    if (arg == "--all") {
      options.all = true;
    } else if (arg == "--split") {
      options.split = true;
    } else if (arg == "--loopable") {
      options.loopable = true;
    } else if (arg == "--format") {
      const auto format = ParseFormat(args[++i]);
      if (!format)
        return "--format takes wav, flac or ogg";
      options.format = *format;
    } else if (arg == "--quality") {
      options.quality = ParseQuality(args[++i]);
      if (!options.quality)
        return "--quality takes a number";
    } else if (arg == "-o") {
      options.output = args[++i];
    } else if (arg == "--loops" || arg == "--fade") {
      const auto value = ParseIndex(args[++i]);
      const bool loops = arg == "--loops";
      if (!value || *value < (loops ? 1U : 0U) || *value > 5)
        return loops ? "--loops takes a count from 1 to 5" : "--fade takes seconds from 0 to 5";
      (loops ? options.loops : options.fade) = value;
    } else if (const auto index = ParseIndex(arg)) {
      indexes.push_back(*index);
    } else {
      return "unknown argument '" + arg + "'";
    }
  }
  const std::size_t wanted = options.all ? 1 : 2;
  if (indexes.size() > wanted || (!options.all && indexes.size() < 2))
    return options.all ? "--all takes at most an album" : "ALBUM and TRACK are needed";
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

int Digits(std::uint32_t number) {
  int digits = 1;
  for (; number >= 10; number /= 10)
    ++digits;
  return digits;
}

// The player's proposed name: album and track numbered from 1.
std::string PieceName(std::uint32_t album, std::uint32_t track, NameWidths widths = {}) {
  const auto padded = [](std::uint32_t number, int width) {
    const std::string digits = std::to_string(number);
    return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(digits.size()))), '0') + digits;
  };
  return padded(album + 1, widths.album) + padded(track + 1, widths.track);
}

// One width for every name of a run, wide enough for its largest numbers,
// so that album 10 track 111 and album 101 track 11 never share a name.
NameWidths RunWidths(const Catalogue& catalogue, std::uint32_t first, std::uint32_t last) {
  std::uint32_t tracks = 0;
  for (std::uint32_t a = first; a < last; ++a)
    tracks = std::max(tracks, catalogue.TrackCount(a));
  return {std::max(2, Digits(last)), std::max(2, Digits(tracks))};
}

// The files an export writes for a piece, in order.
std::vector<std::string> WrittenFiles(const std::string& path, const ExportOptions& options, const Track& track) {
  const std::string_view extension = FileExtension(options.format);
  if (!options.split)
    return {SingleFileName(path, extension)};
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    if (track.length[static_cast<std::size_t>(i)] != 0)
      names.push_back(SplitFileName(path, i, extension));
  }
  return names;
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
      if (::stat(name.c_str(), &st) != 0)
        continue;
      if (const auto at = m_files.find({st.st_dev, st.st_ino}); at != m_files.end())
        return std::pair{name, at->second};
    }
    return std::nullopt;
  }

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

// Why none of the album's tracks can be exported; nullopt when they can.
std::optional<std::string> AlbumProblem(const Catalogue& catalogue, std::uint32_t album, const ExportOptions& options) {
  const Album& a = catalogue.GetAlbum(album);
  const bool wave = options.format == AudioFormat::kWav;
  std::string problem;
  if (wave) {
    problem = WaveFormatProblem(a.format);
  } else {
    const std::optional<Failure> refusal = EncodeProblem(a.format, Settings(options));
    problem = refusal ? FailureText(*refusal, UiLanguage()) : std::string();
  }
  if (problem.empty())
    return std::nullopt;
  return "album " + std::to_string(album) + " \"" + DisplayText(a.name) +
         (wave ? "\": a WAV cannot hold its format: " : "\": ") + problem;
}

// Reads the piece into memory as the loader does and writes it as FLAC or
// Ogg, or as a loopable file of any format. A loopable file starts as the
// player does: without the intro when its offset is 0.
void EncodePieceAt(const Album& a, std::uint32_t track, const std::string& path, const ExportOptions& options) {
  const Track& t = a.tracks[track];
  SegmentBuffers buffers;
  ReadTrackSegments(t, a.format.wBitsPerSample, buffers);
  const bool withIntro = !options.loopable || t.offset[kIntro] != 0;
  const PcmPiece piece{a.format, withIntro ? std::span<const char>(buffers[kIntro]) : std::span<const char>(),
                       buffers[kLoop]};
  const ExportTags tags{DisplayText(t.name), DisplayText(a.name), track + 1, std::nullopt};
  if (options.loopable)
    ExportLoopable(path, piece, Settings(options), tags);
  else
    ExportEncoded(path, options.split, options.loops.value_or(kDefaultLoops), options.fade.value_or(kDefaultFade),
                  piece, Settings(options), tags);
}

// Exports one piece straight from its data file: the unchanged bytes are
// copied, never held. The message on failure.
std::optional<std::string> ExportPieceAt(const Catalogue& catalogue, std::uint32_t album, std::uint32_t track,
                                         const std::string& path, const ExportOptions& options) {
  if (auto problem = AlbumProblem(catalogue, album, options))
    return problem;
  const Album& a = catalogue.GetAlbum(album);
  const Track& t = a.tracks[track];
  const char silence = SilenceByte(a.format.wBitsPerSample);
  try {
    if (options.format != AudioFormat::kWav || options.loopable) {
      EncodePieceAt(a, track, path, options);
      return std::nullopt;
    }
    CDataFile introFile;
    CDataFile loopFile;
    OpenSegmentFile(introFile, t.file[kIntro]);
    CDataFile* loopSource = &introFile;
    if (t.file[kLoop] != t.file[kIntro]) {
      OpenSegmentFile(loopFile, t.file[kLoop]);
      loopSource = &loopFile;
    }
    const ExportSource piece{a.format,
                             {introFile, t.offset[kIntro], t.length[kIntro], silence},
                             {*loopSource, t.offset[kLoop], t.length[kLoop], silence}};
    ExportTrack(path, options.split, options.loops.value_or(kDefaultLoops), options.fade.value_or(kDefaultFade),
                piece);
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
  for (const auto& name : WrittenFiles(path, options, catalogue.GetAlbum(album).tracks[track]))
    WriteOut(name + "\n");
  return kExitOk;
}

int ExportAll(const Catalogue& catalogue, const ExportOptions& options) {
  if (options.album && *options.album >= catalogue.AlbumCount())
    return UsageError("no album " + std::to_string(*options.album));
  std::string dir = options.output.value_or("");
  if (!dir.empty() && dir.back() != '/')
    dir += '/';
  const std::uint32_t first = options.album.value_or(0);
  const std::uint32_t last = options.album ? first + 1 : catalogue.AlbumCount();
  std::uint32_t total = 0;
  for (std::uint32_t a = first; a < last; ++a)
    total += catalogue.TrackCount(a);
  const bool progress = ::isatty(STDERR_FILENO) != 0;
  const NameWidths widths = RunWidths(catalogue, first, last);
  CWrittenFiles written;
  std::uint32_t done = 0;
  std::uint32_t failed = 0;
  for (std::uint32_t a = first; a < last; ++a) {
    for (std::uint32_t t = 0; t < catalogue.TrackCount(a); ++t) {
      const std::string path = dir + PieceName(a, t, widths);
      if (progress)
        std::fprintf(stderr, "\r[%u/%u] %s\033[K", done + 1, total, DisplayText(path).c_str());
      const std::vector<std::string> names = WrittenFiles(path, options, catalogue.GetAlbum(a).tracks[t]);
      std::optional<std::string> error;
      if (const auto taken = written.Taken(names))
        error = DisplayText(taken->first) + " would replace " + DisplayText(taken->second) + ", written before in this run";
      else
        error = ExportPieceAt(catalogue, a, t, path, options);
      ++done;
      if (!error) {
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
  try {
    ReadCatalogue(catalogue);
  } catch (const CError& e) {
    std::fprintf(stderr, "veltrano-cli: %s\n", MessageOf(e).c_str());
    return kExitFailure;
  }
  return options.all ? ExportAll(catalogue, options) : ExportOne(catalogue, options);
}
