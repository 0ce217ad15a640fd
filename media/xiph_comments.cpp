/*
 * Parses a Vorbis comment list from bytes and appends one in the same layout, a 32-bit
 * little-endian length before each text. One offset runs through the whole parse, and a length
 * that does not fit ends it with nullopt.
 */
#include "media/xiph_comments.h"

#include <cstdint>

namespace {

std::optional<std::string> Text(std::span<const char> bytes, std::size_t& at) {
  // Needs at <= bytes.size(), or the unsigned subtraction wraps; comparing with what is left
  // avoids a sum that a huge length could overflow.
  if (bytes.size() - at < 4)
    return std::nullopt;
  std::uint32_t length = 0;
  // The last byte is the most significant: 05 01 00 00 gives 0x105, or 261.
  for (int i = 3; i >= 0; --i)
    length = length << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  at += 4;
  if (bytes.size() - at < length)
    return std::nullopt;
  std::string text(bytes.data() + at, length);
  at += length;
  return text;
}

void PutU32(std::vector<char>& out, std::size_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>(value >> (8 * i)));
}

void PutText(std::vector<char>& out, const std::string& text) {
  PutU32(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

} // namespace

std::optional<XiphComments> ReadXiphComments(std::span<const char> bytes, std::size_t& used) {
  std::size_t at = 0;
  XiphComments list;
  std::optional<std::string> vendor = Text(bytes, at);
  if (!vendor || bytes.size() - at < 4)
    return std::nullopt;
  list.vendor = std::move(*vendor);
  std::uint32_t count = 0;
  for (int i = 3; i >= 0; --i)
    count = count << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  at += 4;
  // Each comment takes at least its four length bytes: a count beyond that
  // is damage, not a reason to reserve memory.
  if (count > (bytes.size() - at) / 4)
    return std::nullopt;
  list.comments.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::optional<std::string> comment = Text(bytes, at);
    if (!comment)
      return std::nullopt;
    list.comments.push_back(std::move(*comment));
  }
  // Set only on success; bytes after the list are ignored, and this is where they begin.
  used = at;
  return list;
}

void AppendXiphComments(std::vector<char>& out, const XiphComments& list) {
  PutText(out, list.vendor);
  PutU32(out, list.comments.size());
  for (const std::string& comment : list.comments)
    PutText(out, comment);
}
