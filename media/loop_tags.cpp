/*
 * Finds the loop that a list of Vorbis comments names. ParseLoopTags picks one tag each for start,
 * length and end through FindTag, turns them into numbers, and checks them against one another and
 * against the length of the audio before it builds a LoopSpan. A missing tag travels as nullopt,
 * while an unusable value ends in a CError. Of several comments with one name the first counts,
 * and the others are passed over without a message.
 */
#include "media/loop_tags.h"

#include "platform/error.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The first of the names present, as "NAME=value" for messages.
std::optional<std::pair<std::string, std::string>> FindTag(const std::vector<std::string>& comments,
                                                           std::initializer_list<std::string_view> names) {
  // The outer loop runs over the names, so LOOPSTART wins even over a LOOP_START that stands
  // before it in the file.
  for (const std::string_view name : names) {
    if (auto value = CommentValue(comments, name))
      return std::pair{std::string(name), std::move(*value)};
  }
  return std::nullopt;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> Number(const std::optional<std::pair<std::string, std::string>>& tag,
                                    const std::string& path) {
  if (!tag)
    return std::nullopt;
  // Space around the value is allowed, space inside is not: "12 34" stops after 12 and throws.
  const std::string_view digits = Trimmed(tag->second);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars takes no '+' and reads "-1" as a number: digits only.
  if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits.front())) || error != std::errc() ||
      end != digits.data() + digits.size())
    throw CError(FailureKind::LoopTag, path, tag->first + "=" + tag->second);
  return value;
}

} // namespace

std::optional<std::string> CommentValue(const std::vector<std::string>& comments, std::string_view name) {
  for (const std::string& comment : comments) {
    const std::size_t equals = comment.find('=');
    // A comment without '=' is skipped. The first '=' ends the name, so the value may hold others.
    if (equals != std::string::npos && SameName(std::string_view(comment).substr(0, equals), name))
      return comment.substr(equals + 1);
  }
  return std::nullopt;
}

std::optional<LoopSpan> ParseLoopTags(const std::vector<std::string>& comments, std::uint64_t frames,
                                      const std::string& path) {
  const auto startTag = FindTag(comments, {"LOOPSTART", "LOOP_START"});
  const auto lengthTag = FindTag(comments, {"LOOPLENGTH"});
  const auto endTag = FindTag(comments, {"LOOPEND", "LOOP_END"});
  const std::optional<std::uint64_t> start = Number(startTag, path);
  if (!start)
    return std::nullopt;
  const std::optional<std::uint64_t> length = Number(lengthTag, path);
  const std::optional<std::uint64_t> end = Number(endTag, path);
  if (*start >= frames)
    throw CError(FailureKind::LoopPastEnd, path, startTag->first + "=" + startTag->second);
  // End 150 with start 200 is caught by the first comparison, before the unsigned subtraction
  // could wrap.
  if (length && end && (*end < *start || *end - *start != *length))
    throw CError(FailureKind::LoopTagsDisagree, path);
  std::uint64_t span = frames - *start;
  if (length) {
    if (*length > frames - *start)
      throw CError(FailureKind::LoopPastEnd, path, lengthTag->first + "=" + lengthTag->second);
    span = *length;
  } else if (end) {
    // LOOPEND is exclusive, so it may equal `frames`: of 1000 frames, start 400 and end 1000 give
    // a span of 600.
    if (*end > frames)
      throw CError(FailureKind::LoopPastEnd, path, endTag->first + "=" + endTag->second);
    if (*end <= *start)
      throw CError(FailureKind::LoopTag, path, endTag->first + "=" + endTag->second);
    span = *end - *start;
  }
  // Reached only with LOOPLENGTH=0, as the other ways to a span leave at least one frame;
  // lengthTag is therefore set.
  if (span == 0)
    throw CError(FailureKind::LoopTag, path, lengthTag->first + "=" + lengthTag->second);
  return LoopSpan{*start, span};
}
