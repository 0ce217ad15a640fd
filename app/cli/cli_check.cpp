// veltrano-cli check: what is wrong with Veltrano.ini, without playing it.

#include "app/cli/cli_commands.h"

#include "analysis/catalogue_check.h"
#include "app/cli/cli_text.h"
#include "app/cli/standard_output.h"
#include "catalogue/catalogue_reader.h"
#include "platform/error.h"

#include <cstdio>
#include <optional>
#include <string>

const char* const kCheckUsage =
    "veltrano-cli check [-C DIR] [--json]\n"
    "  Reads Veltrano.ini as the player does and checks every track without playing it:\n"
    "  missing-file, past-end, partial-frame, unplayable-format, intro-skipped, seam-click,\n"
    "  short-loop. Prints one line per problem, ALBUM.TRACK name: kind: detail (indexes from\n"
    "  0 as list shows them); --json prints {\"problems\":[...],\"tracks\":N}. Exit status 0\n"
    "  when nothing is wrong, 1 when anything is (or the catalogue cannot be read).";

namespace {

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
  explicit CCheckPrinter(bool json) : m_json(json) {
    if (m_json)
      m_out = "{\"problems\":[";
  }
  CCheckPrinter(const CCheckPrinter&) = delete;
  CCheckPrinter& operator=(const CCheckPrinter&) = delete;

  void OnAlbum(const Album& album) {
    m_problems.clear();
    m_check.CheckAlbum(album, m_albums++, m_problems);
    m_tracks += album.tracks.size();
    for (const CheckProblem& p : m_problems) {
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

  [[nodiscard]] bool Clean() const { return m_count == 0; }

private:
  void Flush() {
    WriteOut(m_out);
    m_out.clear();
  }

  bool m_json;
  CCatalogueCheck m_check;
  std::vector<CheckProblem> m_problems;
  std::uint32_t m_albums = 0;
  std::uint64_t m_tracks = 0;
  std::uint64_t m_count = 0;
  std::string m_out;
};

} // namespace

int CliCheck(const std::vector<std::string>& args) {
  bool json = false;
  if (!TakeJsonOption(args, "check", kCheckUsage, json))
    return kExitUsage;
  CCheckPrinter printer(json);
  std::optional<std::string> error;
  try {
    ReadCatalogue([&printer](Album&& album) { printer.OnAlbum(album); });
  } catch (const CError& e) {
    error = MessageOf(e);
  }
  printer.Finish(error);
  if (error)
    std::fprintf(stderr, "veltrano-cli: %s\n", error->c_str());
  return error || !printer.Clean() ? kExitFailure : kExitOk;
}
