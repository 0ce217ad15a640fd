/*
 * Serves small file reads from 16384-byte blocks held in one mapped room. Read gives each piece
 * the version of its file, then works in passes: QueueBlocks queues what is not held, m_reads
 * fetches it, and CopyOut fills the callers' buffers. Version 0 sends a piece past the blocks,
 * straight into its own buffer. Blocks are keyed by version and index, so a changed file simply
 * stops matching its old blocks. These stay in the room until LetGo empties it.
 */
#include "platform/io/block_reads.h"

#include "platform/error.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

constexpr std::size_t kBlockBytes = 16384;
// 16 MiB: the data files of most catalogues whole.
constexpr std::size_t kBlocks = 1024;
constexpr std::size_t kRoomBytes = kBlockBytes * kBlocks;
// A piece not read into a block.
constexpr std::size_t kNoPiece = static_cast<std::size_t>(-1);

// Multiplying only one side keeps swapped pairs, such as (1, 2) and (2, 1), from hashing alike.
std::size_t Mix(std::uint64_t a, std::uint64_t b) { return std::hash<std::uint64_t>{}(a * 0x9E3779B97F4A7C15ULL ^ b); }

} // namespace

std::size_t CBlockReads::BlockHash::operator()(const BlockKey& key) const { return Mix(key.version, key.index); }

std::size_t CBlockReads::FileHash::operator()(const FileId& id) const { return Mix(id.device, id.inode); }

bool CBlockReads::Stamp::SameAs(const Stamp& other) const {
  return size == other.size && modified[0] == other.modified[0] && modified[1] == other.modified[1] &&
         changed[0] == other.changed[0] && changed[1] == other.changed[1];
}

CBlockReads::CBlockReads() {
  void* room = ::mmap(nullptr, kRoomBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED)
    return; // every piece is read as it is
  // Large pages: the room fills a page fault at a time otherwise.
  ::madvise(room, kRoomBytes, MADV_HUGEPAGE);
  // While this is null, VersionOf returns 0 for every file, so no block is ever looked up.
  m_room = static_cast<char*>(room);
}

CBlockReads::~CBlockReads() {
  if (m_room)
    ::munmap(m_room, kRoomBytes);
}

std::vector<std::size_t> CBlockReads::Read(std::span<const Piece> pieces) {
  const std::lock_guard lock(m_mutex);
  m_pieces.clear();
  m_read.assign(pieces.size(), 0);
  // Each file looked at once a read.
  std::vector<std::pair<const CDataFile*, std::uint64_t>> seen;
  for (const Piece& piece : pieces) {
    auto known = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == piece.file; });
    if (known == seen.end())
      known = seen.insert(seen.end(), {piece.file, VersionOf(*piece.file)});
    // A piece of at most one block's size touches two blocks at most, so it always fits an emptied
    // room.
    m_pieces.push_back({piece, piece.count <= kBlockBytes ? known->second : 0});
  }
  try {
    for (std::size_t first = 0; first < m_pieces.size();) {
      const std::size_t end = QueueBlocks(first);
      const std::vector<std::size_t>& got = m_reads.Run();
      // Counts come back in the order of the Add calls, which m_queued repeats entry for entry.
      for (std::size_t k = 0; k < m_queued.size(); ++k) {
        const auto& [key, piece] = m_queued[k];
        if (piece == kNoPiece)
          m_blocks.at(key).size = got[k];
        else
          m_read[piece] = got[k];
      }
      // Copied out before the next pass, which may empty the room and overwrite these blocks.
      for (std::size_t i = first; i < end; ++i)
        if (m_pieces[i].version != 0)
          m_read[i] = CopyOut(m_pieces[i]);
      first = end;
    }
  } catch (...) {
    // Blocks queued but not read would pass for the file's end.
    LetGo();
    throw;
  }
  return m_read;
}

std::uint64_t CBlockReads::VersionOf(const CDataFile& file) {
  if (!m_room)
    return 0;
  struct stat st {};
  if (::fstat(file.File().Get(), &st) != 0)
    throw CError(FailureKind::ReadFile, file.Path());
  // A device's contents change with no time to tell.
  if (!S_ISREG(st.st_mode))
    return 0;
  const Stamp now{static_cast<std::uint64_t>(st.st_size),
                  {st.st_mtim.tv_sec, st.st_mtim.tv_nsec},
                  {st.st_ctim.tv_sec, st.st_ctim.tv_nsec},
                  0};
  const auto [stamp, added] = m_stamps.try_emplace(FileId{st.st_dev, st.st_ino}, now);
  if (added || !stamp->second.SameAs(now)) {
    stamp->second = now;
    // Counting starts at 1, as 0 means not kept in blocks.
    stamp->second.version = ++m_versions;
  }
  return stamp->second.version;
}

std::size_t CBlockReads::QueueBlocks(std::size_t first) {
  m_queued.clear();
  for (std::size_t i = first; i < m_pieces.size(); ++i) {
    const auto& [piece, version] = m_pieces[i];
    if (piece.count == 0)
      continue;
    if (version == 0) {
      m_reads.Add(*piece.file, piece.offset, piece.buffer, piece.count);
      m_queued.push_back({{}, i});
      continue;
    }
    // Offset 16000 with count 1000 ends at byte 16999, so it needs blocks 0 and 1. The count is
    // not 0 here, or the subtraction could wrap at offset 0.
    const std::uint64_t from = piece.offset / kBlockBytes;
    const std::uint64_t to = (piece.offset + piece.count - 1) / kBlockBytes;
    std::size_t missing = 0;
    for (std::uint64_t b = from; b <= to; ++b)
      missing += m_blocks.contains({version, b}) ? 0 : 1;
    if (m_used + missing > kBlocks) {
      // The blocks queued are read first; then the room is cleared.
      if (i > first)
        return i;
      LetGo();
    }
    for (std::uint64_t b = from; b <= to; ++b) {
      const BlockKey key{version, b};
      // Entered with size 0 until the read is done; a later piece in the same block finds the
      // entry and queues nothing.
      const auto [block, added] = m_blocks.try_emplace(key, Block{m_room + m_used * kBlockBytes, 0});
      if (!added)
        continue;
      ++m_used;
      m_reads.Add(*piece.file, b * kBlockBytes, block->second.bytes, kBlockBytes);
      m_queued.push_back({key, kNoPiece});
    }
  }
  return m_pieces.size();
}

std::size_t CBlockReads::CopyOut(const Queued& queued) const {
  const Piece& piece = queued.piece;
  std::size_t done = 0;
  while (done < piece.count) {
    const std::uint64_t at = piece.offset + done;
    const Block& block = m_blocks.at({queued.version, at / kBlockBytes});
    const std::size_t within = at % kBlockBytes;
    // A short block ends the file.
    if (block.size <= within)
      break;
    // With 100 bytes in the last block, a piece of 50 starting at 90 gets 10, and the next round
    // stops.
    const std::size_t take = std::min(block.size - within, piece.count - done);
    std::memcpy(piece.buffer + done, block.bytes + within, take);
    done += take;
  }
  return done;
}

void CBlockReads::LetGo() {
  // The stamps stay, so unchanged files keep their versions.
  m_blocks.clear();
  m_used = 0;
}
