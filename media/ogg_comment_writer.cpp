#include "media/ogg_comment_writer.h"

#include "media/ogg_pages.h"
#include "media/tag_output.h"
#include "media/xiph_comments.h"
#include "platform/error.h"
#include "platform/io/data_file.h"

#include <ogg/ogg.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<char>;

// Headers larger than this are damage, not comments worth holding.
constexpr std::size_t kMaxHeaders = 64 * 1024 * 1024;

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw CError(FailureKind::WriteTags, path, why);
}

struct StreamState {
  ogg_stream_state state{};
  explicit StreamState(int serial) { ogg_stream_init(&state, serial); }
  ~StreamState() { ogg_stream_clear(&state); }
  StreamState(const StreamState&) = delete;
  StreamState& operator=(const StreamState&) = delete;
  StreamState(StreamState&&) = delete;
  StreamState& operator=(StreamState&&) = delete;
};

// Whether the page's last packet ends on it (its last lacing value < 255).
bool EndsPacket(const ogg_page& page) {
  const int segments = page.header[26];
  return segments > 0 && page.header[27 + segments - 1] < 255;
}

void PutPage(CChunkFile& out, const ogg_page& page, const std::string& path) {
  PutBytes(out, page.header, static_cast<std::size_t>(page.header_len), path);
  PutBytes(out, page.body, static_cast<std::size_t>(page.body_len), path);
}

// The headers after the identification page as read from the file: the
// comment packet (and Vorbis's setup packet), and where they end.
struct OldHeaders {
  int serial = 0;
  std::vector<Bytes> packets;
  long pages = 0;
  std::uint64_t end = 0;
};

OldHeaders ReadHeaders(CDataFile& file, bool opus, CChunkFile& out, const std::string& path) {
  COggPageReader pages(file);
  ogg_page page;
  std::uint64_t junk = 0;
  if (pages.Next(page, junk) != COggPageReader::Step::kPage || !ogg_page_bos(&page) || ogg_page_packets(&page) != 1 ||
      !EndsPacket(page))
    Refuse(path, "its first page is damaged");
  OldHeaders headers;
  headers.serial = ogg_page_serialno(&page);
  PutPage(out, page, path);
  StreamState in(headers.serial);
  ogg_stream_pagein(&in.state, &page);
  ogg_packet packet;
  if (ogg_stream_packetout(&in.state, &packet) != 1)
    Refuse(path, "its first page is damaged");
  const std::size_t wanted = opus ? 1 : 2;
  std::size_t size = 0;
  while (headers.packets.size() < wanted) {
    const COggPageReader::Step step = pages.Next(page, junk);
    if (step != COggPageReader::Step::kPage)
      Refuse(path, "its header pages are damaged");
    if (ogg_page_serialno(&page) != headers.serial)
      Refuse(path, "another stream's pages lie among its headers");
    ++headers.pages;
    ogg_stream_pagein(&in.state, &page);
    for (int got; headers.packets.size() < wanted && (got = ogg_stream_packetout(&in.state, &packet)) != 0;) {
      if (got < 0)
        Refuse(path, "its header pages are damaged");
      headers.packets.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
    size += static_cast<std::size_t>(page.body_len);
    if (size > kMaxHeaders)
      Refuse(path, "its headers are too large");
  }
  // Audio begins on a page of its own.
  if (!EndsPacket(page) || ogg_stream_packetpeek(&in.state, nullptr) != 0)
    Refuse(path, "audio shares a page with its headers");
  headers.end = pages.Offset();
  return headers;
}

// The comment packet with the loop written in: its magic, the list, and
// whatever followed the list (Vorbis's framing bit, Opus's extra data).
Bytes TaggedPacket(const Bytes& packet, bool opus, const LoopSpan& loop, const std::string& path) {
  const std::string_view magic = opus ? std::string_view("OpusTags", 8) : std::string_view("\x03vorbis", 7);
  if (packet.size() < magic.size() || std::memcmp(packet.data(), magic.data(), magic.size()) != 0)
    Refuse(path, "its comment header is damaged");
  const std::span<const char> list(packet.data() + magic.size(), packet.size() - magic.size());
  std::size_t used = 0;
  std::optional<XiphComments> comments = ReadXiphComments(list, used);
  if (!comments)
    Refuse(path, "its comment header is damaged");
  comments->comments = WithLoopTags(comments->comments, loop);
  Bytes out(magic.begin(), magic.end());
  AppendXiphComments(out, *comments);
  out.insert(out.end(), list.begin() + static_cast<std::ptrdiff_t>(used), list.end());
  return out;
}

// Pages the new headers, numbered from 1 after the identification page;
// returns how many pages they took.
long PutHeaders(CChunkFile& out, int serial, std::vector<Bytes>& packets, const std::string& path) {
  StreamState stream(serial);
  // The identification page was page 0 and began the stream.
  stream.state.pageno = 1;
  stream.state.b_o_s = 1;
  stream.state.packetno = 1;
  for (Bytes& bytes : packets) {
    ogg_packet packet{};
    packet.packet = reinterpret_cast<unsigned char*>(bytes.data());
    packet.bytes = static_cast<long>(bytes.size());
    packet.granulepos = 0;
    packet.packetno = stream.state.packetno;
    if (ogg_stream_packetin(&stream.state, &packet) != 0)
      Refuse(path, "its headers cannot be paged");
  }
  long pages = 0;
  ogg_page page;
  while (ogg_stream_flush(&stream.state, &page) != 0) {
    PutPage(out, page, path);
    ++pages;
  }
  return pages;
}

// The pages after the headers; those of the stream renumbered by `shift`
// up to its last page, everything else as it was.
void PutRest(CDataFile& file, const OldHeaders& headers, long shift, CChunkFile& out, const std::string& path) {
  if (shift == 0) {
    CopyBytes(out, file, headers.end, file.Size() - headers.end, path);
    return;
  }
  COggPageReader pages(file, headers.end);
  ogg_page page;
  std::uint64_t junk = 0;
  bool ended = false;
  for (COggPageReader::Step step; (step = pages.Next(page, junk)) != COggPageReader::Step::kEnd;) {
    if (step == COggPageReader::Step::kJunk) {
      CopyBytes(out, file, pages.Offset() - junk, junk, path);
      continue;
    }
    if (ended || ogg_page_serialno(&page) != headers.serial) {
      PutPage(out, page, path);
      continue;
    }
    ended = ogg_page_eos(&page) != 0;
    Bytes header(page.header, page.header + page.header_len);
    const auto number = static_cast<std::uint32_t>(ogg_page_pageno(&page) + shift);
    for (int i = 0; i < 4; ++i)
      header[18 + static_cast<std::size_t>(i)] = static_cast<char>(number >> (8 * i));
    ogg_page renumbered = page;
    renumbered.header = reinterpret_cast<unsigned char*>(header.data());
    ogg_page_checksum_set(&renumbered);
    PutPage(out, renumbered, path);
  }
}

} // namespace

void RewriteOggComments(CDataFile& file, bool opus, const LoopSpan& loop, const std::string& path, CChunkFile& out) {
  OldHeaders headers = ReadHeaders(file, opus, out, path);
  headers.packets.front() = TaggedPacket(headers.packets.front(), opus, loop, path);
  const long pages = PutHeaders(out, headers.serial, headers.packets, path);
  PutRest(file, headers, pages - headers.pages, out, path);
}
