// veltrano-cli list: shows Veltrano.ini as the player reads it.

#include "app/cli/cli_commands.h"

#include "app/cli/cli_text.h"
#include "app/cli/standard_output.h"
#include "catalogue/catalogue_reader.h"
#include "platform/error.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

const char* const kListUsage =
    "veltrano-cli list [-C DIR] [--json]\n"
    "  Lists the albums and tracks of Veltrano.ini as the player reads them: per album its\n"
    "  index, name and PCM format, per track its index, name, and the file, offset and\n"
    "  length of its intro and its loop. Names and paths are shown as UTF-8 (GB18030 text\n"
    "  is converted). --json prints one JSON object instead, with \"error\" when reading\n"
    "  failed. Albums read before a failure are still listed; the message goes to stderr\n"
    "  and the exit status is 1.";

namespace {

void AppendJsonPair(std::string& out, const std::array<std::uint32_t, 2>& pair) {
  out += '[';
  AppendNumber(out, pair[kIntro]);
  out += ',';
  AppendNumber(out, pair[kLoop]);
  out += ']';
}

void AppendJsonTrack(std::string& out, const Track& track) {
  out += "{\"name\":";
  AppendJsonString(out, track.name);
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
    if (m_json)
      m_out = "{\"albums\":[";
  }
  CListPrinter(const CListPrinter&) = delete;
  CListPrinter& operator=(const CListPrinter&) = delete;

  void OnAlbum(const Album& album) {
    if (m_json) {
      if (m_count > 0)
        m_out += ',';
      AppendJsonAlbum(m_out, album);
    } else {
      AppendTextAlbum(m_out, m_count, album);
    }
    ++m_count;
    Flush();
  }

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
    m_out.clear();
  }

  bool m_json;
  std::uint32_t m_count = 0;
  std::string m_out;
};

} // namespace

int CliList(const std::vector<std::string>& args) {
  bool json = false;
  if (!TakeJsonOption(args, "list", kListUsage, json))
    return kExitUsage;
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
