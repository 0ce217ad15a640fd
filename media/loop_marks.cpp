/*
 * Tells an audio file's container from its first bytes, and reads and writes a loop in two forms:
 * Vorbis comments and the body of a WAV smpl chunk. Tags go from FindTags, which picks a winner
 * per family, through Number to the range checks in ParseLoopTags; a chunk goes through PlayedLoop
 * to SamplerLoop. Both paths end in a LoopSpan and refuse one that is too short. The writers turn
 * a span back into each form's own end: LOOPEND is one past the last frame, the chunk holds the
 * last frame itself.
 */
#include "media/loop_marks.h"

#include "platform/error.h"
#include "platform/io/data_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace {

// The sizes are compared first, as std::equal reads as many characters from b as a holds. The
// casts keep toupper defined for bytes above 0x7F where char is signed.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

std::string_view NameOf(std::string_view comment) { return comment.substr(0, comment.find('=')); }

// Text without '=' is no tag: NameOf would return the whole of it, and a bare LOOPSTART would pass
// for a name.
bool Named(std::string_view comment, std::initializer_list<std::string_view> names) {
  if (comment.find('=') == std::string_view::npos)
    return false;
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view name) { return SameName(NameOf(comment), name); });
}

// Returns a view into the caller's text, which has to outlive it.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// One loop tag as read: the canonical name for messages and the value.
struct Tag {
  std::string name;
  std::string value;
};

// The winner among `names` (the first comment of the first name present)
// and the comments of those names whose value differs from it.
struct TagFamily {
  std::optional<Tag> winner;
  std::vector<std::string> losers;
};

// The order of `names` counts before the order in the file: with LOOP_START=20 ahead of
// LOOPSTART=10, LOOPSTART wins and LOOP_START=20 is the loser. Values are compared as trimmed
// text, so the winner's own comment is not listed, while 010 beside 10 is.
TagFamily FindTags(const std::vector<std::string>& comments, std::initializer_list<std::string_view> names) {
  TagFamily family;
  for (const std::string_view name : names) {
    if (auto value = CommentValue(comments, name)) {
      family.winner = Tag{std::string(name), std::move(*value)};
      break;
    }
  }
  if (!family.winner)
    return family;
  const std::string_view won = Trimmed(family.winner->value);
  for (const std::string& comment : comments) {
    if (Named(comment, names) && Trimmed(std::string_view(comment).substr(comment.find('=') + 1)) != won)
      family.losers.push_back(comment);
  }
  return family;
}

// An absent tag passes through as nullopt; one that is there must be digits to its end. " 441 "
// gives 441, while 44.1 stops at the dot and throws, as does a value past 64 bits.
std::optional<std::uint64_t> Number(const std::optional<Tag>& tag, const std::string& path) {
  if (!tag)
    return std::nullopt;
  const std::string_view digits = Trimmed(tag->value);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars takes no '+' and reads "-1" as a number: digits only.
  if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits.front())) || error != std::errc() ||
      end != digits.data() + digits.size())
    throw CError(FailureKind::LoopTag, path, tag->name + "=" + tag->value);
  return value;
}

// FindTags lists losers only after it found a winner, so `winner` can be read here once the list
// is not empty.
void NoteLosers(std::string& conflict, const TagFamily& family) {
  if (family.losers.empty())
    return;
  if (!conflict.empty())
    conflict += "; ";
  for (std::size_t i = 0; i < family.losers.size(); ++i)
    conflict += (i ? ", " : "") + family.losers[i];
  conflict += " (" + family.winner->name + "=" + std::string(Trimmed(family.winner->value)) + " used)";
}

void RefuseShort(const LoopSpan& loop, std::uint32_t rate, const std::string& path) {
  // Rounds up to whole frames: 44100 Hz gives 44.1, so 45 frames; 48000 Hz gives 48.
  // kMinLoopMicroseconds is 64 bits wide, which keeps the product from overflowing.
  const std::uint64_t minimum = (kMinLoopMicroseconds * rate + 999999) / 1000000;
  if (loop.length >= minimum)
    return;
  throw CError(FailureKind::LoopTooShort, path,
               std::to_string(loop.length) + (loop.length == 1 ? " frame at " : " frames at ") + std::to_string(rate) +
                   " Hz");
}

// Little-endian, built from the highest byte down: 44 AC 00 00 gives 44100. Without the unsigned
// cast a byte of 0x80 or more could be sign-extended and set the bits above it.
std::uint32_t U32(const char* p) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(p[i]);
  return value;
}

void PutU32(char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<char>(value >> (8 * i));
}

// Loop types and play counts of the chunk.
constexpr std::uint32_t kForward = 0;
constexpr std::uint32_t kEndless = 0;
constexpr std::uint32_t kUnityNote = 60;

// The loops the body holds whole, however many it claims.
std::size_t LoopCount(std::span<const char> body) {
  // The count at offset 28 is only a claim: 5 loops claimed in a body of 84 bytes give (84 - 36) /
  // 24 = 2. The body must hold the 36 header bytes, or the subtraction wraps; callers test that
  // first.
  return std::min<std::size_t>(U32(body.data() + 28), (body.size() - kSamplerHeaderSize) / kSampleLoopSize);
}

// The index of the loop a player takes: the first forward one without end,
// else the first forward one.
std::optional<std::size_t> PlayedLoop(std::span<const char> body, bool endlessOnly) {
  const std::size_t loops = LoopCount(body);
  // The first pass takes a forward loop only if its play count is 0, the second takes any forward
  // loop. With endlessOnly the second pass is left out.
  for (const bool endless : {true, false}) {
    if (!endless && endlessOnly)
      break;
    for (std::size_t i = 0; i < loops; ++i) {
      const char* loop = body.data() + kSamplerHeaderSize + i * kSampleLoopSize;
      if (U32(loop + 4) == kForward && (!endless || U32(loop + 20) == kEndless))
        return i;
    }
  }
  return std::nullopt;
}

// Start and last frame are cut to 32 bits, so the loop has to satisfy FitsSampler. Start 100 with
// length 300 is stored as 100 and 399.
void PutLoop(char* at, std::uint32_t cue, const LoopSpan& loop) {
  const std::array<std::uint32_t, 6> fields{
      cue, kForward, static_cast<std::uint32_t>(loop.start), static_cast<std::uint32_t>(loop.start + loop.length - 1),
      0,   kEndless};
  for (std::size_t i = 0; i < fields.size(); ++i)
    PutU32(at + 4 * i, fields[i]);
}

// A length of 0 is ruled out first, as the subtraction would wrap for an empty loop at frame 0.
// The last frame is what counts, so a loop ending on frame 4294967295 still fits.
bool FitsSampler(const LoopSpan& loop) {
  return loop.length > 0 && loop.start + loop.length - 1 <= std::numeric_limits<std::uint32_t>::max();
}

// An ID3v2 tag's size, header included, from its first ten bytes.
std::uint64_t Id3Size(const char* head) {
  std::uint64_t size = 0;
  // Seven bits count in each size byte: 00 00 02 01 is 2 * 128 + 1 = 257, with the header 267.
  for (std::size_t i = 6; i < 10; ++i)
    size = size << 7 | (static_cast<unsigned char>(head[i]) & 0x7F);
  // A footer repeats the header at the end.
  const bool footer = (static_cast<unsigned char>(head[5]) & 0x10) != 0;
  return size + 10 + (footer ? 10 : 0);
}

} // namespace

SniffedAudio SniffAudio(CDataFile& file) {
  // An Ogg page header of 27 bytes, up to 255 lacing values, then the codec.
  std::array<char, 27 + 255 + 8> head{};
  const std::size_t got = file.ReadAt(0, head.data(), head.size());
  // Matches only within the bytes read, so a short file cannot match on the unread rest of `head`.
  const auto at = [&](std::size_t offset, std::string_view magic) {
    return got >= offset + magic.size() && std::memcmp(head.data() + offset, magic.data(), magic.size()) == 0;
  };
  if (at(0, "RIFF") && at(8, "WAVE"))
    return {AudioContainer::Wave, 0};
  if (at(0, "fLaC"))
    return {AudioContainer::Flac, 0};
  if (at(0, "ID3") && got >= 10) {
    // An ID3v2 tag may stand before MP3 audio too, so only "fLaC" right behind it settles the
    // matter; otherwise the result is Unknown.
    const std::uint64_t skip = Id3Size(head.data());
    std::array<char, 4> magic{};
    if (file.ReadAt(skip, magic.data(), magic.size()) == magic.size() && std::memcmp(magic.data(), "fLaC", 4) == 0)
      return {AudioContainer::Flac, skip};
  }
  // The first page of an Ogg stream holds the codec's identification header.
  if (at(0, "OggS") && got > 27) {
    // Byte 26 counts the lacing values between page header and packet: with one, the packet starts
    // at 28. It starts at 282 at most, which leaves the 8 bytes the longest signature needs.
    const std::size_t packet = 27 + static_cast<unsigned char>(head[26]);
    if (at(packet, "\x01vorbis"))
      return {AudioContainer::Vorbis, 0};
    if (at(packet, "OpusHead"))
      return {AudioContainer::Opus, 0};
  }
  return {};
}

// Splits at the first '=', so a value may hold more of them. The value comes back untrimmed.
std::optional<std::string> CommentValue(const std::vector<std::string>& comments, std::string_view name) {
  for (const std::string& comment : comments) {
    const std::size_t equals = comment.find('=');
    if (equals != std::string::npos && SameName(std::string_view(comment).substr(0, equals), name))
      return comment.substr(equals + 1);
  }
  return std::nullopt;
}

LoopReading ParseLoopTags(const std::vector<std::string>& comments, std::uint64_t frames, std::uint32_t rate,
                          const std::string& path) {
  const TagFamily startTags = FindTags(comments, {"LOOPSTART", "LOOP_START"});
  const TagFamily lengthTags = FindTags(comments, {"LOOPLENGTH"});
  const TagFamily endTags = FindTags(comments, {"LOOPEND", "LOOP_END"});
  const std::optional<Tag>& startTag = startTags.winner;
  const std::optional<Tag>& lengthTag = lengthTags.winner;
  const std::optional<Tag>& endTag = endTags.winner;
  const std::optional<std::uint64_t> start = Number(startTag, path);
  // Without a start the other tags are not even parsed, so a malformed LOOPLENGTH alone raises no
  // error.
  if (!start)
    return {};
  const std::optional<std::uint64_t> length = Number(lengthTag, path);
  const std::optional<std::uint64_t> end = Number(endTag, path);
  if (*start >= frames)
    throw CError(FailureKind::LoopPastEnd, path, startTag->name + "=" + startTag->value);
  // The order is tested first so that *end - *start cannot wrap, and subtracting avoids the
  // overflow that start + length could have. Start 100 and length 300 agree only with end 400.
  if (length && end && (*end < *start || *end - *start != *length))
    throw CError(FailureKind::LoopTagsDisagree, path);
  std::uint64_t span = frames - *start;
  if (length) {
    if (*length > frames - *start)
      throw CError(FailureKind::LoopPastEnd, path, lengthTag->name + "=" + lengthTag->value);
    span = *length;
  } else if (end) {
    if (*end > frames)
      throw CError(FailureKind::LoopPastEnd, path, endTag->name + "=" + endTag->value);
    if (*end <= *start)
      throw CError(FailureKind::LoopTag, path, endTag->name + "=" + endTag->value);
    span = *end - *start;
  }
  // Only LOOPLENGTH=0 leads here: the start lies before the end of the audio and a lone LOOPEND
  // lies after the start. So lengthTag is set.
  if (span == 0)
    throw CError(FailureKind::LoopTag, path, lengthTag->name + "=" + lengthTag->value);
  LoopReading reading{LoopSpan{*start, span}, {}};
  RefuseShort(*reading.loop, rate, path);
  NoteLosers(reading.conflict, startTags);
  NoteLosers(reading.conflict, lengthTags);
  NoteLosers(reading.conflict, endTags);
  return reading;
}

std::vector<std::string> WithLoopTags(const std::vector<std::string>& comments, const LoopSpan& loop) {
  const std::string start = std::to_string(loop.start);
  const std::string length = std::to_string(loop.length);
  const std::string end = std::to_string(loop.start + loop.length);
  const std::array<std::pair<std::string_view, const std::string*>, 5> tags{{
      {"LOOPSTART", &start},
      {"LOOP_START", &start},
      {"LOOPLENGTH", &length},
      {"LOOPEND", &end},
      {"LOOP_END", &end},
  }};
  // Indexed like `tags`: the checks after the loop rely on 0 being LOOPSTART and 2 LOOPLENGTH.
  // Each spelling is tracked by itself, so a list with just LOOP_START keeps it and gains
  // LOOPSTART.
  std::array<bool, tags.size()> seen{};
  std::vector<std::string> out;
  out.reserve(comments.size() + 2);
  for (const std::string& comment : comments) {
    const auto tag = std::find_if(tags.begin(), tags.end(), [&](const auto& t) { return Named(comment, {t.first}); });
    if (tag == tags.end()) {
      out.push_back(comment);
      continue;
    }
    const auto index = static_cast<std::size_t>(tag - tags.begin());
    if (seen[index])
      continue;
    seen[index] = true;
    out.push_back(std::string(NameOf(comment)) + "=" + *tag->second);
  }
  if (!seen[0])
    out.push_back("LOOPSTART=" + start);
  if (!seen[2])
    out.push_back("LOOPLENGTH=" + length);
  return out;
}

std::uint32_t SamplePeriod(std::uint32_t rate) {
  constexpr std::uint64_t kNanosecondsPerSecond = 1000000000;
  if (rate == 0)
    return 0;
  // Adding half the rate before dividing rounds to nearest: 44100 Hz gives 22675.7, so 22676.
  return static_cast<std::uint32_t>((kNanosecondsPerSecond + rate / 2) / rate);
}

std::optional<LoopSpan> SamplerLoop(std::span<const char> body, std::uint64_t frames, std::uint32_t rate,
                                    const std::string& path) {
  if (body.size() < kSamplerHeaderSize)
    return std::nullopt;
  const std::optional<std::size_t> index = PlayedLoop(body, false);
  if (!index)
    return std::nullopt;
  const char* loop = body.data() + kSamplerHeaderSize + *index * kSampleLoopSize;
  const std::uint64_t start = U32(loop + 8);
  const std::uint64_t end = U32(loop + 12);
  const std::string detail = "smpl " + std::to_string(start) + ".." + std::to_string(end);
  if (end < start)
    throw CError(FailureKind::LoopTag, path, detail);
  if (end >= frames)
    throw CError(FailureKind::LoopPastEnd, path, detail);
  // The chunk's end is inclusive: 100..399 is 300 frames. That is also why an end equal to
  // `frames` is refused above.
  const LoopSpan span{start, end - start + 1};
  RefuseShort(span, rate, path);
  return span;
}

std::vector<char> SamplerBody(std::uint32_t rate, const LoopSpan& loop) {
  std::vector<char> body(kSamplerHeaderSize + kSampleLoopSize);
  // Manufacturer, product, sample period, unity note, pitch fraction, SMPTE
  // format and offset, loop count, sampler data size; then the loop.
  const std::array<std::uint32_t, 9> fields{0, 0, SamplePeriod(rate), kUnityNote, 0, 0, 0, 1, 0};
  // Nine fields of 4 bytes fill the 36 header bytes, and the count of 1 lands at offset 28, where
  // LoopCount reads it.
  for (std::size_t i = 0; i < fields.size(); ++i)
    PutU32(body.data() + 4 * i, fields[i]);
  PutLoop(body.data() + kSamplerHeaderSize, 0, loop);
  return body;
}

std::optional<std::vector<char>> SamplerWithLoop(std::span<const char> body, std::uint32_t rate, const LoopSpan& loop) {
  if (!FitsSampler(loop))
    return std::nullopt;
  if (body.size() < kSamplerHeaderSize)
    return SamplerBody(rate, loop);
  std::vector<char> out(body.begin(), body.end());
  // Only an endless loop is overwritten, and it keeps its cue id. A finite one stays, and
  // SamplerLoop still picks the new loop, since it prefers endless ones.
  if (const std::optional<std::size_t> index = PlayedLoop(body, true)) {
    char* at = out.data() + kSamplerHeaderSize + *index * kSampleLoopSize;
    PutLoop(at, U32(at), loop);
    return out;
  }
  // A new loop after the ones there, with a cue id of its own.
  const std::size_t loops = LoopCount(body);
  std::uint32_t cue = 0;
  for (std::size_t i = 0; i < loops; ++i)
    cue = std::max(cue, U32(body.data() + kSamplerHeaderSize + i * kSampleLoopSize) + 1);
  // Right behind the last whole loop, so bytes that follow the loops move up by 24.
  const auto at = static_cast<std::ptrdiff_t>(kSamplerHeaderSize + loops * kSampleLoopSize);
  std::array<char, kSampleLoopSize> record{};
  PutLoop(record.data(), cue, loop);
  out.insert(out.begin() + at, record.begin(), record.end());
  // Counts the loops held, not those claimed: 5 claimed with 2 held becomes 3.
  PutU32(out.data() + 28, static_cast<std::uint32_t>(loops + 1));
  return out;
}
