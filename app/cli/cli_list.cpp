// veltrano-cli list: shows Veltrano.ini as the player reads it.

#include "app/cli/cli_commands.h"

#include "app/cli/cli_paths.h"
#include "app/cli/cli_text.h"
#include "app/cli/standard_output.h"
#include "catalogue/catalogue_reader.h"
#include "platform/error.h"
#include "platform/text/failure_text.h"
#include "platform/text/ui_language.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

// Turns albums and their tracks into JSON or indented text and writes them to standard output.
// CliList picks the input: the paths given as arguments, or else the catalogue. Both routes hand
// albums one at a time to a CListPrinter, which builds each with the Append functions and flushes
// it. Finish must follow the last album, on failure too, because it closes the JSON object.
const char* const kListUsage =
    "veltrano-cli list [-C DIR] [--json]\n"
    "veltrano-cli list PATH... [--json]\n"
    "  Lists the albums and tracks of Veltrano.ini as the player reads them: per album its\n"
    "  index, name and PCM format, per track its index, name, and the file, offset and\n"
    "  length of its intro and its loop. Names and paths are shown as UTF-8 (GB18030 text\n"
    "  is converted). --json prints one JSON object instead, with \"error\" when reading\n"
    "  failed. Albums read before a failure are still listed; the message goes to stderr\n"
    "  and the exit status is 1. PATHs (Ogg Vorbis, Opus, FLAC or WAV files, folders,\n"
    "  .m3u/.m3u8 playlists) are listed in place of Veltrano.ini: per track its file, the\n"
    "  file's format and the frames of its intro, loop and ending; a file that cannot be\n"
    "  read is named on stderr and the others are still listed.";

namespace {

// The array order is fixed as intro, then loop: an intro of 0 and a loop of 4096 give [0,4096].
void AppendJsonPair(std::string& out, const std::array<std::uint32_t, 2>& pair) {
  out += '[';
  AppendNumber(out, pair[kIntro]);
  out += ',';
  AppendNumber(out, pair[kLoop]);
  out += ']';
}

// A piece from an audio file: where it is, what it decodes to, and the
// frames of its intro, loop and ending.
void AppendJsonSource(std::string& out, const AudioSource& source) {
  // The leading comma continues the object that AppendJsonTrack opened with the track's name.
  out += ",\"source\":{\"path\":";
  AppendJsonString(out, source.path);
  out += ",\"format\":";
  AppendJsonFormat(out, source.format);
  out += ",\"frames\":{\"intro\":";
  AppendNumber(out, source.frames.intro);
  out += ",\"loop\":";
  AppendNumber(out, source.frames.loop);
  out += ",\"ending\":";
  AppendNumber(out, source.frames.ending);
  // The three braces close frames, source and the track itself, so the caller must not add
  // another.
  out += "}}}";
}

void AppendTextSource(std::string& out, const AudioSource& source) {
  out += "    source ";
  AppendTextString(out, source.path);
  out += '\n';
  out += "    format";
  AppendTextFormat(out, source.format);
  out += '\n';
  out += "    frames intro ";
  AppendNumber(out, source.frames.intro);
  out += " loop ";
  AppendNumber(out, source.frames.loop);
  out += " ending ";
  AppendNumber(out, source.frames.ending);
  out += '\n';
}

void AppendJsonTrack(std::string& out, const Track& track) {
  out += "{\"name\":";
  AppendJsonString(out, track.name);
  // A track with a source takes its place and lengths from there; its file, offset and length
  // fields are not printed in either form.
  if (track.source) {
    AppendJsonSource(out, *track.source);
    return;
  }
  out += ",\"file\":[";
  AppendJsonString(out, track.file[kIntro]);
  out += ',';
  AppendJsonString(out, track.file[kLoop]);
  out += "],\"offset\":";
  AppendJsonPair(out, track.offset);
  out += ",\"length\":";
  AppendJsonPair(out, track.length);
  out += '}';
}

// The label carries its own indentation and trailing spaces, which keeps the intro and loop lines
// in step.
void AppendTextSegment(std::string& out, const char* label, const Track& track, std::size_t segment) {
  out += label;
  AppendTextString(out, track.file[segment]);
  out += " offset ";
  AppendNumber(out, track.offset[segment]);
  out += " length ";
  AppendNumber(out, track.length[segment]);
  out += '\n';
}

void AppendJsonAlbum(std::string& out, const Album& album) {
  out += "{\"name\":";
  AppendJsonString(out, album.name);
  out += ",\"format\":";
  AppendJsonFormat(out, album.format);
  out += ",\"tracks\":[";
  for (std::size_t j = 0; j < album.tracks.size(); ++j) {
    if (j > 0)
      out += ',';
    AppendJsonTrack(out, album.tracks[j]);
  }
  out += "]}";
}

void AppendTextAlbum(std::string& out, std::uint32_t index, const Album& album) {
  out += "album ";
  AppendNumber(out, index);
  out += ' ';
  AppendTextString(out, album.name);
  out += '\n';
  out += "  format";
  AppendTextFormat(out, album.format);
  out += '\n';
  for (std::size_t j = 0; j < album.tracks.size(); ++j) {
    const Track& track = album.tracks[j];
    out += "  track ";
    AppendNumber(out, static_cast<std::uint32_t>(j));
    out += ' ';
    AppendTextString(out, track.name);
    out += '\n';
    if (track.source) {
      AppendTextSource(out, *track.source);
      continue;
    }
    AppendTextSegment(out, "    intro ", track, kIntro);
    AppendTextSegment(out, "    loop  ", track, kLoop);
  }
}

// Prints each album as the reader closes its section, so that a large
// catalogue is never held whole: what was read before a failure is out
// already when the failure comes.
class CListPrinter final {
public:
  explicit CListPrinter(bool json) : m_json(json) {
    // The opening stays in m_out until the first Flush, so it goes out together with the first
    // album, or with the closing when there is none.
    if (m_json)
      m_out = "{\"albums\":[";
  }
  CListPrinter(const CListPrinter&) = delete;
  CListPrinter& operator=(const CListPrinter&) = delete;

  void OnAlbum(const Album& album) {
    if (m_json) {
      // The comma goes before an album, not after it, since the printer can't know whether another
      // will come. Two albums and then a failure give {"albums":[ with the first, a comma with the
      // second, then ],"error":"..."}.
      if (m_count > 0)
        m_out += ',';
      AppendJsonAlbum(m_out, album);
    } else {
      // m_count is still the number of albums printed before this one, so the index shown starts
      // at 0.
      AppendTextAlbum(m_out, m_count, album);
    }
    ++m_count;
    Flush();
  }

  // Call it once, after the last OnAlbum. A null error means success; in text form the error is
  // not printed here, so reporting it is left to the caller.
  void Finish(const std::string* error) {
    if (m_json) {
      m_out += ']';
      if (error) {
        m_out += ",\"error\":";
        AppendJsonString(m_out, *error);
      }
      m_out += "}\n";
    }
    Flush();
  }

private:
  void Flush() {
    WriteOut(m_out);
    // Without this the next Flush would write the same text again.
    m_out.clear();
  }

  bool m_json;
  std::uint32_t m_count = 0;
  std::string m_out;
};

// Unlike the catalogue route, all paths are read before the first album is printed. One failure is
// enough for kExitFailure, though the albums that were read are still listed.
int ListPaths(const std::vector<std::string>& paths, bool json) {
  const PathAlbums read = ReadPathsTelling(paths);
  CListPrinter printer(json);
  for (const Album& album : read.albums)
    printer.OnAlbum(album);
  if (read.failures.empty()) {
    printer.Finish(nullptr);
    return kExitOk;
  }
  // The JSON has a single error member, so only the first failure goes into it.
  const std::string first = FailureText(read.failures.front(), UiLanguage());
  printer.Finish(&first);
  return kExitFailure;
}

} // namespace

int CliList(const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> paths;
  if (!ParseJsonAndPaths(args, "list", kListUsage, json, paths))
    return kExitUsage;
  if (!paths.empty())
    return ListPaths(paths, json);
  // Made outside the try block so that the handler can finish the same JSON object the albums were
  // written to.
  CListPrinter printer(json);
  try {
    ReadCatalogue([&printer](Album&& album) { printer.OnAlbum(album); });
  } catch (const CError& e) {
    const std::string error = MessageOf(e);
    printer.Finish(&error);
    std::fprintf(stderr, "veltrano-cli: %s\n", error.c_str());
    return kExitFailure;
  }
  printer.Finish(nullptr);
  return kExitOk;
}
