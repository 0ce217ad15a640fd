// veltrano-cli export: writes pieces as WAV exactly as the player's Save does.

#include "app/cli/cli_commands.h"

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_reader.h"
#include "export/export_track.h"
#include "platform/error.h"
#include "playback/track_reader.h"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <new>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

const char* const kExportUsage =
    "veltrano-cli export [-C DIR] ALBUM TRACK [-o PATH] [--split] [--loops N] [--fade S]\n"
    "veltrano-cli export [-C DIR] --all [ALBUM] [-o DIR] [--split] [--loops N] [--fade S]\n"
    "  Writes a piece of Veltrano.ini as WAV, as the player's Save button does. ALBUM and\n"
    "  TRACK are indexes from 0 as 'list' shows them. One file holds the intro, the loop\n"
    "  N times (1-5, default 1) and an S-second fade-out (0-5, default 3); --split writes\n"
    "  the intro and the loop as PATH0.wav and PATH1.wav instead. PATH is the output name\n"
    "  (an extension is replaced by .wav); it defaults to AABB, the album and track\n"
    "  numbers from 1, in the working directory. --all exports every track of the\n"
    "  catalogue, or of one album, into DIR, each named AABB; a failed track is reported\n"
    "  and the others are still written. Exit status 1 when any export failed.";

namespace {

struct ExportOptions {
  bool all = false;
  std::optional<std::uint32_t> album;
  std::optional<std::uint32_t> track;
  std::optional<std::string> output;
  bool split = false;
  std::uint32_t loops = 1;
  std::uint32_t fade = 3;
};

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

// Fills options from the arguments; an error text when they are not usable.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, ExportOptions& options) {
  std::vector<std::uint32_t> indexes;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue = arg == "-o" || arg == "--loops" || arg == "--fade";
    if (takesValue && i + 1 >= args.size())
      return arg + " needs a value";
    if (arg == "--all") {
      options.all = true;
    } else if (arg == "--split") {
      options.split = true;
    } else if (arg == "-o") {
      options.output = args[++i];
    } else if (arg == "--loops" || arg == "--fade") {
      const auto value = ParseIndex(args[++i]);
      const bool loops = arg == "--loops";
      if (!value || *value < (loops ? 1U : 0U) || *value > 5)
        return loops ? "--loops takes a count from 1 to 5" : "--fade takes seconds from 0 to 5";
      (loops ? options.loops : options.fade) = *value;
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
  return std::nullopt;
}

// The player's proposed name: album and track numbered from 1.
std::string PieceName(std::uint32_t album, std::uint32_t track) {
  char name[32];
  std::snprintf(name, sizeof name, "%02u%02u", album + 1, track + 1);
  return name;
}

// The files ExportTrack writes for a piece, in order.
std::vector<std::string> WrittenFiles(const std::string& path, bool split, const SegmentBuffers& buffers) {
  if (!split)
    return {SingleFileName(path)};
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    if (!buffers[static_cast<std::size_t>(i)].empty())
      names.push_back(SplitFileName(path, i));
  }
  return names;
}

// Reads one piece as the loader does and exports it; the message on failure.
// The buffers are reused from piece to piece.
std::optional<std::string> ExportPieceAt(const Catalogue& catalogue, std::uint32_t album, std::uint32_t track,
                                         const std::string& path, const ExportOptions& options,
                                         SegmentBuffers& buffers, std::vector<std::string>& written) {
  const Album& a = catalogue.GetAlbum(album);
  try {
    ReadTrackSegments(a.tracks[track], a.format.wBitsPerSample, buffers);
    const ExportPiece piece{a.format, buffers[kIntro], buffers[kLoop]};
    ExportTrack(path, options.split, options.loops, options.fade, piece);
  } catch (const CError& e) {
    return std::string(e.what());
  }
  written = WrittenFiles(path, options.split, buffers);
  return std::nullopt;
}

int ExportOne(const Catalogue& catalogue, const ExportOptions& options) {
  const std::uint32_t album = *options.album;
  const std::uint32_t track = *options.track;
  if (album >= catalogue.AlbumCount())
    return UsageError("no album " + std::to_string(album));
  if (track >= catalogue.TrackCount(album))
    return UsageError("album " + std::to_string(album) + " has no track " + std::to_string(track));
  const std::string path = options.output.value_or(PieceName(album, track));
  SegmentBuffers buffers;
  std::vector<std::string> written;
  if (const auto error = ExportPieceAt(catalogue, album, track, path, options, buffers, written)) {
    std::fprintf(stderr, "veltrano-cli: %s: %s\n", path.c_str(), error->c_str());
    return kExitFailure;
  }
  for (const auto& name : written)
    std::printf("%s\n", name.c_str());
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
  SegmentBuffers buffers;
  std::uint32_t done = 0;
  std::uint32_t failed = 0;
  for (std::uint32_t a = first; a < last; ++a) {
    for (std::uint32_t t = 0; t < catalogue.TrackCount(a); ++t) {
      const std::string name = PieceName(a, t);
      if (progress)
        std::fprintf(stderr, "\r[%u/%u] %s\033[K", done + 1, total, name.c_str());
      std::vector<std::string> written;
      if (const auto error = ExportPieceAt(catalogue, a, t, dir + name, options, buffers, written)) {
        ++failed;
        std::fprintf(stderr, "%sveltrano-cli: %s%s: %s\n", progress ? "\r\033[K" : "", dir.c_str(), name.c_str(),
                     error->c_str());
      }
      ++done;
    }
  }
  if (progress)
    std::fprintf(stderr, "\r\033[K");
  std::printf("%u of %u tracks exported, %u failed\n", total - failed, total, failed);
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
    std::fprintf(stderr, "veltrano-cli: %s\n", e.what());
    return kExitFailure;
  }
  return options.all ? ExportAll(catalogue, options) : ExportOne(catalogue, options);
}
