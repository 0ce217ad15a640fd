#pragma once

#include "platform/io/data_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Reads many small pieces of open files at once: queued, then read with one
// system call for the lot (io_uring) where the system allows it, else one
// pread each. Each piece reads until its count or its file's end.
class CReadBatch final {
public:
  CReadBatch();
  ~CReadBatch();
  CReadBatch(const CReadBatch&) = delete;
  CReadBatch& operator=(const CReadBatch&) = delete;

  // Queues `count` bytes of `file` from `offset` into `buffer`; the file and
  // the buffer must stay until Run.
  void Add(CDataFile& file, std::uint64_t offset, char* buffer, std::size_t count);
  // Reads every piece queued and empties the queue; the bytes read of each,
  // in the order they were queued. Throws CError naming the file on a read
  // error.
  const std::vector<std::size_t>& Run();

private:
  struct Piece {
    CDataFile* file;
    std::uint64_t offset;
    char* buffer;
    std::size_t count;
  };
  // The pieces from `first` on, as many as the ring takes, read by the
  // kernel; false when it cannot.
  bool RunShared(std::size_t first, std::size_t count);
  // The same, the ring left for good when a read fails.
  bool RunSharedOrDrop(std::size_t first, std::size_t count);
  void DropRing();

  struct Ring;
  std::unique_ptr<Ring> m_ring; // none when the system refuses io_uring
  std::vector<Piece> m_pieces;
  std::vector<std::size_t> m_read;
};
