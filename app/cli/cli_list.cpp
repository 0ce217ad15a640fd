// veltrano-cli list: shows Veltrano.ini as the player reads it.

#include "app/cli/cli_commands.h"

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_reader.h"
#include "platform/error.h"
#include "platform/text/display_text.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

const char* const kListUsage =
    "veltrano-cli list [-C DIR] [--json]\n"
    "  Lists the albums and tracks of Veltrano.ini as the player reads them: per album its\n"
    "  index, name and PCM format, per track its index, name, and the file, offset and\n"
    "  length of its intro and its loop. Names and paths are shown as UTF-8 (GB18030 text\n"
    "  is converted). --json prints one JSON object instead, with \"error\" when reading\n"
    "  failed. Albums read before a failure are still listed; the message goes to stderr\n"
    "  and the exit status is 1.";

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendNumber(std::string& out, std::uint32_t value) { out += std::to_string(value); }

// A name or path as JSON: decoded for display, then every byte JSON does not
// allow raw (quote, backslash, control characters, NUL) escaped.
void AppendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  for (const char c : DisplayText(bytes)) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (u < 0x20) {
        out += "\\u00";
        out += kHex[u >> 4];
        out += kHex[u & 0xF];
      } else {
        out += c;
      }
    }
  }
  out += '"';
}

// A name or path for people: decoded for display and quoted, so that
// trailing blanks show; control characters appear as \xNN.
void AppendTextString(std::string& out, std::string_view bytes) {
  out += '"';
  for (const char c : DisplayText(bytes)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendJsonPair(std::string& out, const std::array<std::uint32_t, 2>& pair) {
  out += '[';
  AppendNumber(out, pair[kIntro]);
  out += ',';
  AppendNumber(out, pair[kLoop]);
  out += ']';
}

void AppendJsonFormat(std::string& out, const WAVEFORMATEX& f) {
  out += "{\"wFormatTag\":";
  AppendNumber(out, f.wFormatTag);
  out += ",\"nChannels\":";
  AppendNumber(out, f.nChannels);
  out += ",\"nSamplesPerSec\":";
  AppendNumber(out, f.nSamplesPerSec);
  out += ",\"nAvgBytesPerSec\":";
  AppendNumber(out, f.nAvgBytesPerSec);
  out += ",\"nBlockAlign\":";
  AppendNumber(out, f.nBlockAlign);
  out += ",\"wBitsPerSample\":";
  AppendNumber(out, f.wBitsPerSample);
  out += '}';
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

std::string FormatJson(const Catalogue& catalogue, const std::string* error) {
  std::string out = "{\"albums\":[";
  for (std::uint32_t i = 0; i < catalogue.AlbumCount(); ++i) {
    const Album& album = catalogue.GetAlbum(i);
    if (i > 0)
      out += ',';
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
  out += ']';
  if (error) {
    out += ",\"error\":";
    AppendJsonString(out, *error);
  }
  out += "}\n";
  return out;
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

std::string FormatText(const Catalogue& catalogue) {
  std::string out;
  for (std::uint32_t i = 0; i < catalogue.AlbumCount(); ++i) {
    const Album& album = catalogue.GetAlbum(i);
    const WAVEFORMATEX& f = album.format;
    out += "album ";
    AppendNumber(out, i);
    out += ' ';
    AppendTextString(out, album.name);
    out += "\n  format wFormatTag=" + std::to_string(f.wFormatTag) + " nChannels=" + std::to_string(f.nChannels) +
           " nSamplesPerSec=" + std::to_string(f.nSamplesPerSec) +
           " nAvgBytesPerSec=" + std::to_string(f.nAvgBytesPerSec) + " nBlockAlign=" + std::to_string(f.nBlockAlign) +
           " wBitsPerSample=" + std::to_string(f.wBitsPerSample) + '\n';
    for (std::size_t j = 0; j < album.tracks.size(); ++j) {
      const Track& track = album.tracks[j];
      out += "  track " + std::to_string(j) + ' ';
      AppendTextString(out, track.name);
      out += '\n';
      AppendTextSegment(out, "    intro ", track, kIntro);
      AppendTextSegment(out, "    loop  ", track, kLoop);
    }
  }
  return out;
}

} // namespace

int CliList(const std::vector<std::string>& args) {
  bool json = false;
  for (const auto& arg : args) {
    if (arg != "--json") {
      std::fprintf(stderr, "veltrano-cli list: unknown argument '%s'\n%s\n", arg.c_str(), kListUsage);
      return kExitUsage;
    }
    json = true;
  }
  Catalogue catalogue;
  std::string error;
  bool failed = false;
  try {
    ReadCatalogue(catalogue);
  } catch (const CError& e) {
    error = e.what();
    failed = true;
  }
  const std::string out = json ? FormatJson(catalogue, failed ? &error : nullptr) : FormatText(catalogue);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  if (failed) {
    std::fprintf(stderr, "veltrano-cli: %s\n", error.c_str());
    return kExitFailure;
  }
  return kExitOk;
}
