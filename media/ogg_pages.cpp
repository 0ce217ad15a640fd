#include "media/ogg_pages.h"

#include "platform/io/data_file.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::size_t kReadSize = 65536;
// The largest page: a 27-byte header, 255 lacing values, 255 × 255 bytes.
constexpr std::uint64_t kMaxPage = 27 + 255 + 255 * 255;
constexpr std::uint64_t kShortLook = 8192;

} // namespace

COggPageReader::COggPageReader(CDataFile& file, std::uint64_t from) : m_file(file), m_read(from), m_offset(from) {
  ogg_sync_init(&m_sync);
}

COggPageReader::~COggPageReader() { ogg_sync_clear(&m_sync); }

COggPageReader::Step COggPageReader::Next(ogg_page& page, std::uint64_t& junk) {
  for (;;) {
    const long seek = ogg_sync_pageseek(&m_sync, &page);
    if (seek > 0) {
      m_offset += static_cast<std::uint64_t>(seek);
      return Step::kPage;
    }
    if (seek < 0) {
      junk = static_cast<std::uint64_t>(-seek);
      m_offset += junk;
      return Step::kJunk;
    }
    char* buffer = ogg_sync_buffer(&m_sync, kReadSize);
    const std::size_t got = m_file.ReadAt(m_read, buffer, kReadSize);
    m_read += got;
    ogg_sync_wrote(&m_sync, static_cast<long>(got));
    if (got == 0) {
      // What is left is a page cut short.
      junk = m_read - m_offset;
      m_offset = m_read;
      return junk > 0 ? Step::kJunk : Step::kEnd;
    }
  }
}

bool OggEndsWell(CDataFile& file) {
  const std::uint64_t size = file.Size();
  // Most last pages are small: a short look first, the longest page's
  // worth when the short one does not end on a whole page. Bytes after the
  // last whole page (a tag some tools append) do not count against it.
  for (const std::uint64_t window : {kShortLook, kMaxPage}) {
    COggPageReader pages(file, size - std::min(size, window));
    std::optional<bool> ended;
    bool junkAfter = false;
    ogg_page page;
    std::uint64_t junk = 0;
    for (COggPageReader::Step step; (step = pages.Next(page, junk)) != COggPageReader::Step::kEnd;) {
      junkAfter = step == COggPageReader::Step::kJunk;
      if (!junkAfter)
        ended = ogg_page_eos(&page) != 0;
    }
    if ((ended && !junkAfter) || window >= size || window == kMaxPage)
      return ended.value_or(false);
  }
  return false;
}
