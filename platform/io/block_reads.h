#pragma once

#include "platform/io/data_file.h"
#include "platform/io/read_batch.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

// Reads many small pieces of open files through whole blocks of them, kept
// from read to read: the seams of a catalogue lie near each other in its
// data files, and a block read once serves every later piece in it, where
// each small read costs the kernel as much as a block. The blocks are
// shared by the threads that read through them, one thread reading at a
// time, and a file is known by its identity, not by its descriptor. A
// file's blocks are read anew once its size or its times changed, as when
// it was shrunk or rewritten; pieces of files other than regular ones, and
// pieces larger than a block, are read as they are. When the blocks kept
// fill their room, they are all let go: a catalogue either comes back to its
// blocks often or hardly ever.
class CBlockReads final {
public:
  struct Piece {
    CDataFile* file;
    std::uint64_t offset;
    char* buffer;
    std::size_t count;
  };

  CBlockReads();
  ~CBlockReads();
  CBlockReads(const CBlockReads&) = delete;
  CBlockReads& operator=(const CBlockReads&) = delete;

  // Reads each piece into its buffer, until its count or its file's end;
  // the bytes read of each, in order. Throws CError naming the file on a
  // read error or when the file cannot be looked at.
  std::vector<std::size_t> Read(std::span<const Piece> pieces);

private:
  struct Queued {
    Piece piece;
    std::uint64_t version; // its file's as it is now; 0 when read as it is
  };
  struct Block {
    char* bytes;
    std::size_t size; // short at the file's end
  };
  struct BlockKey {
    std::uint64_t version;
    std::uint64_t index;
    friend bool operator==(const BlockKey&, const BlockKey&) = default;
  };
  struct BlockHash {
    std::size_t operator()(const BlockKey& key) const;
  };
  // A file as the system tells it apart, and as it was when last seen.
  struct FileId {
    std::uint64_t device;
    std::uint64_t inode;
    friend bool operator==(const FileId&, const FileId&) = default;
  };
  struct FileHash {
    std::size_t operator()(const FileId& id) const;
  };
  struct Stamp {
    std::uint64_t size;
    std::int64_t modified[2]; // seconds, nanoseconds
    std::int64_t changed[2];
    std::uint64_t version;
    [[nodiscard]] bool SameAs(const Stamp& other) const;
  };

  // The number of the file's contents as they are now, the same from read
  // to read while the file stays as it was; 0 when it is not kept in blocks.
  std::uint64_t VersionOf(const CDataFile& file);
  // Queues the blocks of pieces from `first` on that are not kept, as many
  // pieces as the room takes; the piece after the last taken.
  std::size_t QueueBlocks(std::size_t first);
  // The piece's bytes from its blocks; the count copied.
  std::size_t CopyOut(const Queued& queued) const;
  void LetGo();

  std::mutex m_mutex; // held while a thread reads
  std::vector<Queued> m_pieces;
  std::vector<std::size_t> m_read;
  std::unordered_map<BlockKey, Block, BlockHash> m_blocks;
  // What each read queued in this pass is for: a block, or a piece read
  // as it is (its index).
  std::vector<std::pair<BlockKey, std::size_t>> m_queued;
  std::unordered_map<FileId, Stamp, FileHash> m_stamps;
  std::uint64_t m_versions = 0;
  char* m_room = nullptr; // the blocks' bytes; none when it could not be mapped
  std::size_t m_used = 0;
  CReadBatch m_reads;
};
