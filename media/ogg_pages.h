#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <memory>

class CDataFile;

// Ogg pages read from a file one at a time, every byte accounted for: a
// page, or a run of bytes that is no page (damage, or the cut-off rest of a
// file), in the order they lie.
class COggPageReader final {
public:
  explicit COggPageReader(CDataFile& file, std::uint64_t from = 0);
  ~COggPageReader();
  COggPageReader(const COggPageReader&) = delete;
  COggPageReader& operator=(const COggPageReader&) = delete;
  COggPageReader(COggPageReader&&) = delete;
  COggPageReader& operator=(COggPageReader&&) = delete;

  enum class Step { kPage, kJunk, kEnd };
  // The next page (into `page`, valid until the next call) or run of junk
  // bytes (`junk` of them). Throws CError (ReadFile) when reading fails.
  Step Next(ogg_page& page, std::uint64_t& junk);
  // Where the next step begins in the file.
  [[nodiscard]] std::uint64_t Offset() const { return m_offset; }

private:
  CDataFile& m_file;
  std::uint64_t m_read = 0;
  std::uint64_t m_offset = 0;
  ogg_sync_state m_sync{};
};

// Whether the last whole page of an Ogg file ends a stream (its
// end-of-stream flag set): a file cut short or damaged at its end has none.
bool OggEndsWell(CDataFile& file);
