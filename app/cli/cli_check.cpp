// veltrano-cli check: what is wrong with Veltrano.ini, without playing it.

#include "app/cli/cli_commands.h"

#include "analysis/album_check_pool.h"
#include "analysis/catalogue_check.h"
#include "app/cli/cli_paths.h"
#include "app/cli/cli_text.h"
#include "app/cli/file_check.h"
#include "app/cli/standard_output.h"
#include "catalogue/catalogue_reader.h"
#include "platform/error.h"
#include "platform/text/failure_text.h"
#include "platform/text/ui_language.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

const char* const kCheckUsage =
    "veltrano-cli check [-C DIR] [--json]\n"
    "veltrano-cli check PATH... [--json]\n"
    "  Reads Veltrano.ini as the player does and checks every track without playing it:\n"
    "  missing-file, past-end, partial-frame, unplayable-format, intro-skipped, seam-click,\n"
    "  short-loop. Prints one line per problem, ALBUM.TRACK name: kind: detail (indexes from\n"
    "  0 as list shows them); --json prints {\"problems\":[...],\"tracks\":N}. Exit status 0\n"
    "  when nothing is wrong, 1 when anything is (or the catalogue cannot be read).\n"
    "  PATHs (Ogg Vorbis, Opus, FLAC or WAV files, folders, .m3u/.m3u8 playlists) are\n"
    "  checked in place of Veltrano.ini: each file is decoded whole and found as play\n"
    "  finds it; loop-past-end, loop-tags-disagree, loop-tags-conflict, empty-loop,\n"
    "  short-loop, bad-loop-tag, seam-click, decode-error (damaged or truncated, a FLAC\n"
    "  CRC or MD5 that fails), unplayable-format and the like; a file left out is shown as\n"
    "  PATH: kind: message.";

namespace {

// Writes a line such as "2.0 Theme: seam-click: ..." from album 2, track 0. The track number
// indexes album.tracks unchecked, so the problem must come from a check of this same album.
void AppendTextProblem(std::string& out, const Album& album, const CheckProblem& p) {
  AppendNumber(out, p.album);
  out += '.';
  AppendNumber(out, p.track);
  out += ' ';
  AppendText(out, album.tracks[p.track].name);
  out += ": ";
  out += CheckKindName(p.kind);
  out += ": ";
  AppendText(out, p.detail);
  out += '\n';
}

void AppendJsonProblem(std::string& out, const Album& album, const CheckProblem& p) {
  out += "{\"album\":";
  AppendNumber(out, p.album);
  out += ",\"track\":";
  AppendNumber(out, p.track);
  out += ",\"name\":";
  AppendJsonString(out, album.tracks[p.track].name);
  out += ",\"segment\":";
  // A problem tied to no segment shows null; a segment other than kIntro is shown as the loop.
  out += p.segment ? (*p.segment == kIntro ? "\"intro\"" : "\"loop\"") : "null";
  out += ",\"kind\":\"";
  out += CheckKindName(p.kind);
  out += "\",\"detail\":";
  AppendJsonString(out, p.detail);
  out += '}';
}

// Checks each album as the reader closes its section and prints its
// problems at once, so a large catalogue is never held whole.
class CCheckPrinter final {
public:
  // The array opened here is closed by Finish, so the JSON is complete only once Finish has run.
  explicit CCheckPrinter(bool json) : m_json(json) {
    if (m_json)
      m_out = "{\"problems\":[";
  }
  // m_print captures this, so a copied printer would go on printing into the one it was copied
  // from.
  CCheckPrinter(const CCheckPrinter&) = delete;
  CCheckPrinter& operator=(const CCheckPrinter&) = delete;

  // Albums are checked while the catalogue is read, and printed in its order.
  void OnAlbum(Album&& album) {
    m_pool.Add(std::move(album));
    m_pool.Deliver(m_print, false);
  }

  // Prints the albums still being checked.
  void Drain() { m_pool.Deliver(m_print, true); }

  // Runs once, after the last Drain: an album printed later would land behind the closing bracket.
  // In text mode the error is not written here; CliCheck puts it on stderr.
  void Finish(const std::optional<std::string>& error) {
    if (m_json) {
      m_out += "],\"tracks\":";
      AppendNumber(m_out, m_tracks);
      if (error) {
        m_out += ",\"error\":";
        AppendJsonString(m_out, *error);
      }
      m_out += "}\n";
    }
    Flush();
  }

  // Speaks for the problems found, not for a catalogue that could not be read; CliCheck tests that
  // apart.
  [[nodiscard]] bool Clean() const { return m_count == 0; }

private:
  // Called through m_print for an album whose check is done. Its tracks are counted even when it
  // has no problems, since the total covers what was checked.
  void Print(const Album& album, const std::vector<CheckProblem>& problems) {
    m_tracks += album.tracks.size();
    for (const CheckProblem& p : problems) {
      // m_count runs on across albums, so the first problem of a later album still gets its comma,
      // and the very first of the run gets none.
      if (m_json && m_count > 0)
        m_out += ',';
      if (m_json)
        AppendJsonProblem(m_out, album, p);
      else
        AppendTextProblem(m_out, album, p);
      ++m_count;
    }
    Flush();
  }

  void Flush() {
    WriteOut(m_out);
    m_out.clear();
  }

  bool m_json;
  const CAlbumCheckPool::Sink m_print = [this](const Album& album, const std::vector<CheckProblem>& problems) {
    Print(album, problems);
  };
  CAlbumCheckPool m_pool;
  std::uint64_t m_tracks = 0;
  std::uint64_t m_count = 0;
  std::string m_out;
};

// A file's problem as check shows it: under its track when it was taken,
// else under the path alone.
struct FileTrack {
  // The numbers count from 0. piece points into the album list of CheckPaths and must not outlive
  // it.
  std::uint32_t album = 0;
  std::uint32_t track = 0;
  const Track* piece = nullptr;
};

// at is null for a path that was left out: text then names the path in place of the number and
// name, and JSON gives null for album, track and name. "file" is filled either way.
void AppendFileProblem(std::string& out, bool json, const std::string& file, const FileTrack* at,
                       const FileProblem& p) {
  if (!json) {
    if (at) {
      AppendNumber(out, at->album);
      out += '.';
      AppendNumber(out, at->track);
      out += ' ';
      AppendText(out, at->piece->name);
    } else {
      AppendText(out, file);
    }
    out += ": ";
    out += p.kind;
    out += ": ";
    out += p.detail;
    out += '\n';
    return;
  }
  out += "{\"album\":";
  if (at)
    AppendNumber(out, at->album);
  else
    out += "null";
  out += ",\"track\":";
  if (at)
    AppendNumber(out, at->track);
  else
    out += "null";
  out += ",\"name\":";
  if (at)
    AppendJsonString(out, at->piece->name);
  else
    out += "null";
  out += ",\"file\":";
  AppendJsonString(out, file);
  out += ",\"segment\":";
  // The segment is derived from the kind: a seam click is put in the loop, other kinds get null.
  // The string_view makes this a comparison of text.
  out += std::string_view(p.kind) == "seam-click" ? "\"loop\"" : "null";
  out += ",\"kind\":\"";
  out += p.kind;
  out += "\",\"detail\":";
  AppendJsonString(out, p.detail);
  out += '}';
}

// Paths that could not be read come first, without a track, then the tracks album by album. Either
// sort counts as a problem and makes the exit status 1.
int CheckPaths(const std::vector<std::string>& paths, bool json) {
  // The failures are shown as problems, not told apart.
  const PathAlbums read = ReadPathAlbums(paths);
  std::string out = json ? "{\"problems\":[" : "";
  std::uint64_t count = 0;
  std::uint64_t tracks = 0;
  const auto add = [&](const std::string& file, const FileTrack* at, const FileProblem& problem) {
    if (json && count > 0)
      out += ',';
    AppendFileProblem(out, json, file, at, problem);
    ++count;
  };
  for (const Failure& failure : read.failures)
    add(failure.subject, nullptr, {FailureCheckKind(failure), FailureText(failure, UiLanguage())});
  for (std::uint32_t a = 0; a < read.albums.size(); ++a) {
    const Album& album = read.albums[a];
    // tracks goes up with t but is not reset, so it ends as the total over the albums: two albums
    // of 3 and 4 tracks give 7.
    for (std::uint32_t t = 0; t < album.tracks.size(); ++t, ++tracks) {
      const FileTrack at{a, t, &album.tracks[t]};
      const AudioSource& source = *album.tracks[t].source;
      for (const FileProblem& problem : CheckFilePiece(source))
        add(source.path, &at, problem);
    }
    WriteOut(out);
    out.clear();
  }
  if (json) {
    out += "],\"tracks\":";
    AppendNumber(out, tracks);
    out += "}\n";
  }
  WriteOut(out);
  return count == 0 ? kExitOk : kExitFailure;
}

} // namespace

int CliCheck(const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> paths;
  if (!ParseJsonAndPaths(args, "check", kCheckUsage, json, paths))
    return kExitUsage;
  if (!paths.empty())
    return CheckPaths(paths, json);
  CCheckPrinter printer(json);
  std::optional<std::string> error;
  try {
    ReadCatalogue([&printer](Album&& album) { printer.OnAlbum(std::move(album)); });
    // OnAlbum may leave albums in the pool, and Finish would then close the report without them.
    printer.Drain();
  } catch (const CError& e) {
    error = MessageOf(e);
    // The albums read before the catalogue failed are still shown; a check
    // that failed among them comes first (after one, nothing more is shown).
    try {
      printer.Drain();
    } catch (const CError& first) {
      error = MessageOf(first);
    }
  }
  // Reached after a failure too, so that the JSON is closed and holds the error.
  printer.Finish(error);
  if (error)
    std::fprintf(stderr, "veltrano-cli: %s\n", error->c_str());
  return error || !printer.Clean() ? kExitFailure : kExitOk;
}
