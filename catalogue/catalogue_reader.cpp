#include "catalogue/catalogue_reader.h"

#include "catalogue/catalogue_text.h"
#include "platform/error.h"

#include <cstddef>
#include <utility>

namespace {

constexpr const char* kFileName = "Veltrano.ini";

constexpr std::size_t kNone = std::string_view::npos;
constexpr char kLf = '\n';
constexpr char kBackslash = '\\';

// The cursor searches. Each gives kNone when nothing is found or when the
// search starts at or past the end, so a cursor can never leave the text.
std::size_t FindChar(std::string_view text, std::size_t from, char c) {
  return from >= text.size() ? kNone : text.find(c, from);
}
// The first position from `from` whose character satisfies `match`. A plain
// loop over a predicate: the generic set searches test each character
// against the whole set, several times slower on a large catalogue.
template <typename Match>
std::size_t FindIf(std::string_view text, std::size_t from, Match match) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (match(text[i]))
      return i;
  }
  return kNone;
}
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSectionOrComment(char c) { return c == ';' || c == '['; }
bool IsKeyEnd(char c) { return c == '=' || IsBlank(c); }
bool IsLineContent(char c) { return !IsBlank(c) && c != kLf; }
bool IsNotBlank(char c) { return !IsBlank(c); }
// T[from .. to), to the end of the text when `to` is kNone.
std::string_view Run(std::string_view text, std::size_t from, std::size_t to) {
  return to == kNone ? text.substr(from) : text.substr(from, to - from);
}
// Guards `pos + 1` against kNone before a search starts from it.
std::size_t Next(std::size_t pos) { return pos == kNone ? kNone : pos + 1; }

// One section while it is read: the album and what its lines gathered.
struct Section {
  Album album;
  std::uint32_t samplesPerSec = 0;
  std::uint16_t channels = 0;
  std::uint16_t bitsPerSample = 0;
  std::string path;
};

void AddTrack(Section& section, std::string_view value) {
  const std::vector<std::string> fields = SplitFields(value, ',');
  if (fields.size() != 5 && fields.size() != 6)
    throw CError(FailureKind::BgmFields);
  Track track;
  track.name = fields[0];
  std::size_t number = 1;
  if (fields.size() == 6) {
    // The join keeps its backslash for the rest of the section. With no
    // path at all the file name stands alone.
    if (!section.path.empty() && section.path.back() != kBackslash)
      section.path += kBackslash;
    track.file[kIntro] = section.path + fields[1];
    number = 2;
  } else {
    track.file[kIntro] = section.path;
  }
  track.file[kLoop] = track.file[kIntro];
  track.offset[kIntro] = ParseNumber(fields[number]);
  track.length[kIntro] = ParseNumber(fields[number + 1]);
  track.offset[kLoop] = ParseNumber(fields[number + 2]);
  track.length[kLoop] = ParseNumber(fields[number + 3]);
  section.album.tracks.push_back(std::move(track));
}

void Dispatch(Section& section, std::string_view key, std::string_view value) {
  if (key == "PATH")
    section.path = value;
  else if (key == "SAMPLE")
    section.samplesPerSec = ParseNumber(value);
  else if (key == "CHANNEL")
    section.channels = static_cast<std::uint16_t>(ParseNumber(value));
  else if (key == "BIT")
    section.bitsPerSample = static_cast<std::uint16_t>(ParseNumber(value));
  else if (key == "BGM")
    AddTrack(section, value);
}

void CloseSection(Section& section, const AlbumSink& onAlbum) {
  section.album.format = CompleteFormat(section.samplesPerSec, section.channels, section.bitsPerSample);
  onAlbum(std::move(section.album));
}

// Reads the section whose '[' is at `p`, closes it, and returns the position
// of the next section's '[', or kNone when the reading ends.
std::size_t ReadSection(std::string_view text, std::size_t p, const AlbumSink& onAlbum) {
  Section section;
  const std::size_t nameEnd = FindChar(text, p + 1, ']');
  // Without a ']' there is no place to resume the scan from.
  if (nameEnd == kNone)
    throw CError(FailureKind::CatalogueFormat);
  section.album.name = Run(text, p + 1, nameEnd);
  // The character after ']' stands for the header's line end: not examined.
  p = nameEnd + 1;
  for (;;) {
    p = FindIf(text, p + 1, IsLineContent);
    if (p == kNone)
      break;
    if (text[p] == '[') {
      CloseSection(section, onAlbum);
      return p;
    }
    if (text[p] == ';') {
      p = FindChar(text, p, kLf);
      if (p == kNone)
        break;
      continue;
    }
    // Neither search stops at a line end: a line without '=' runs on into
    // the lines after it.
    const std::size_t keyEnd = FindIf(text, p, IsKeyEnd);
    const std::size_t equals = keyEnd == kNone ? kNone : FindChar(text, keyEnd, '=');
    const std::size_t value = FindIf(text, Next(equals), IsNotBlank);
    if (value == kNone)
      break;
    const std::size_t lineEnd = FindChar(text, value, kLf);
    Dispatch(section, Run(text, p, keyEnd), Run(text, value, lineEnd));
    p = lineEnd;
    if (p == kNone)
      break;
  }
  CloseSection(section, onAlbum);
  return kNone;
}

// The first '[' outside comments of the lines before the first section.
std::size_t FindFirstSection(std::string_view text) {
  std::size_t p = FindIf(text, 0, IsSectionOrComment);
  while (p != kNone && text[p] == ';')
    p = FindIf(text, FindChar(text, p, kLf), IsSectionOrComment);
  return p;
}

} // namespace

void ParseCatalogue(std::string_view text, const AlbumSink& onAlbum) {
  std::size_t p = FindFirstSection(text);
  if (p == kNone)
    throw CError(FailureKind::CatalogueFormat);
  while (p != kNone)
    p = ReadSection(text, p, onAlbum);
}

void ParseCatalogue(std::string_view text, Catalogue& catalogue) {
  ParseCatalogue(text, [&catalogue](Album&& album) { catalogue.AppendAlbum(std::move(album)); });
}

void ReadCatalogue(const AlbumSink& onAlbum, const std::string& dir) {
  const std::string path = dir.empty() ? std::string(kFileName) : dir + "/" + kFileName;
  const std::string text = ReadCatalogueText(path.c_str());
  ParseCatalogue(text, onAlbum);
}

void ReadCatalogue(Catalogue& catalogue, const std::string& dir) {
  ReadCatalogue([&catalogue](Album&& album) { catalogue.AppendAlbum(std::move(album)); }, dir);
}

std::vector<std::string> SplitFields(std::string_view value, char delimiter) {
  const auto isField = [delimiter](char c) { return !IsBlank(c) && c != delimiter; };
  std::vector<std::string> fields;
  fields.reserve(6);
  std::size_t pos = 0;
  for (;;) {
    const std::size_t start = FindIf(value, pos, isField);
    if (start == kNone)
      return fields;
    const std::size_t end = FindChar(value, start, delimiter);
    fields.emplace_back(Run(value, start, end));
    if (end == kNone)
      return fields;
    pos = end;
  }
}

std::uint32_t ParseNumber(std::string_view field) {
  // Unsigned 32-bit arithmetic wraps by definition: the value modulo 2^32.
  std::uint32_t value = 0;
  if (field.size() >= 2 && field[0] == '0' && field[1] == 'x') {
    for (std::size_t i = 2; i < field.size(); ++i) {
      const char c = field[i];
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9')
        digit = static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      else
        break;
      value = value * 16 + digit;
    }
    return value;
  }
  std::size_t i = field.find_first_not_of(" \t\n\r\v\f");
  if (i == kNone)
    return 0;
  const bool negative = field[i] == '-';
  if (field[i] == '+' || field[i] == '-')
    ++i;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
    value = value * 10 + static_cast<std::uint32_t>(field[i] - '0');
  return negative ? 0U - value : value;
}
