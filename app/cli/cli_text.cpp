/*
 * Appends catalogue text, numbers and formats to a caller's string, in a JSON form and a plain
 * form. Both text forms get their decoded text from Shown, then copy stretches of ordinary bytes
 * whole and break off only at a byte that needs an escape. Both format forms walk the one table
 * from FormatFields, which keeps their names and order alike.
 */
#include "app/cli/cli_text.h"

#include "platform/error.h"
#include "platform/text/display_text.h"
#include "platform/text/failure_text.h"
#include "platform/text/ui_language.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Names and paths decoded for display. A path repeats from track to track,
// so the last one decoded is kept.
const std::string& Shown(std::string_view bytes) {
  // The reference returned keeps its text only until a call with other bytes, so a caller finishes
  // with one text before asking for the next. The test for an empty lastShown makes the very first
  // call decode even when bytes is empty.
  static std::string lastBytes;
  static std::string lastShown;
  if (bytes != lastBytes || lastShown.empty()) {
    lastBytes = bytes;
    lastShown = DisplayText(bytes);
  }
  return lastShown;
}

void AppendHexEscape(std::string& out, const char* prefix, unsigned char u) {
  out += prefix;
  out += kHex[u >> 4];
  out += kHex[u & 0xF];
}

// The six format fields by name, in the order both forms print them.
std::array<std::pair<const char*, std::uint32_t>, 6> FormatFields(const PcmFormat& f) {
  return {{{"format_tag", f.wFormatTag},
           {"channels", f.nChannels},
           {"rate", f.nSamplesPerSec},
           {"byte_rate", f.nAvgBytesPerSec},
           {"block_align", f.nBlockAlign},
           {"bits", f.wBitsPerSample}}};
}

} // namespace

void AppendNumber(std::string& out, std::uint64_t value) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so to_chars cannot run out of
  // room.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void AppendJsonString(std::string& out, std::string_view bytes) {
  const std::string& shown = Shown(bytes);
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto u = static_cast<unsigned char>(shown[i]);
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 sequences whole. Without the cast to
    // unsigned, a platform with signed char would see them as negative and escape them.
    if (u >= 0x20 && u != '"' && u != '\\')
      continue;
    // run marks the first byte not yet copied: for a"b the quote at i = 1 copies a and moves run
    // to 2, and the append after the loop adds b.
    out.append(shown, run, i - run);
    run = i + 1;
    switch (u) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: AppendHexEscape(out, "\\u00", u);
    }
  }
  out.append(shown, run);
  out += '"';
}

void AppendText(std::string& out, std::string_view bytes) {
  const std::string& shown = Shown(bytes);
  std::size_t run = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto u = static_cast<unsigned char>(shown[i]);
    if (u >= 0x20 && u != 0x7F)
      continue;
    out.append(shown, run, i - run);
    run = i + 1;
    AppendHexEscape(out, "\\x", u);
  }
  out.append(shown, run);
}

void AppendTextString(std::string& out, std::string_view bytes) {
  out += '"';
  AppendText(out, bytes);
  out += '"';
}

void AppendJsonFormat(std::string& out, const PcmFormat& f) {
  char separator = '{';
  for (const auto& [name, value] : FormatFields(f)) {
    out += separator;
    out += '"';
    out += name;
    out += "\":";
    AppendNumber(out, value);
    separator = ',';
  }
  out += '}';
}

void AppendTextFormat(std::string& out, const PcmFormat& f) {
  for (const auto& [name, value] : FormatFields(f)) {
    out += ' ';
    out += name;
    out += '=';
    AppendNumber(out, value);
  }
}

bool UnknownArgument(const char* command, const char* usage, const std::string& word) {
  std::fprintf(stderr, "veltrano-cli %s: unknown argument '%s'\n%s\n", command, DisplayText(word).c_str(), usage);
  return false;
}

std::string MessageOf(const CError& error) { return FailureText(error.failure(), UiLanguage()); }
