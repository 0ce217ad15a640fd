#include "platform/io/read_batch.h"

#include <liburing.h>

#include <algorithm>
#include <memory>

namespace {

// Pieces a ring holds: a few albums' seams.
constexpr unsigned kRingEntries = 256;

} // namespace

struct CReadBatch::Ring {
  io_uring ring{};
};

CReadBatch::CReadBatch() {
  auto ring = std::make_unique<Ring>();
  if (io_uring_queue_init(kRingEntries, &ring->ring, 0) == 0)
    m_ring = std::move(ring);
}

CReadBatch::~CReadBatch() { DropRing(); }

void CReadBatch::Add(CDataFile& file, std::uint64_t offset, char* buffer, std::size_t count) {
  m_pieces.push_back({&file, offset, buffer, count});
}

const std::vector<std::size_t>& CReadBatch::Run() {
  // Emptied even when a read fails.
  struct Empty {
    std::vector<Piece>& pieces;
    ~Empty() { pieces.clear(); }
  } empty{m_pieces};
  m_read.assign(m_pieces.size(), 0);
  for (std::size_t first = 0; first < m_pieces.size(); first += kRingEntries) {
    const std::size_t count = std::min<std::size_t>(kRingEntries, m_pieces.size() - first);
    if (m_ring && RunSharedOrDrop(first, count))
      continue;
    // The kernel took none or not all: every piece of these is read again,
    // one pread each, from now on.
    DropRing();
    for (std::size_t i = first; i < first + count; ++i) {
      const Piece& p = m_pieces[i];
      m_read[i] = p.file->ReadAt(p.offset, p.buffer, p.count);
    }
  }
  return m_read;
}

bool CReadBatch::RunSharedOrDrop(std::size_t first, std::size_t count) {
  try {
    return RunShared(first, count);
  } catch (...) {
    // Answers left in the ring would be taken for the next batch's.
    DropRing();
    throw;
  }
}

bool CReadBatch::RunShared(std::size_t first, std::size_t count) {
  io_uring& ring = m_ring->ring;
  for (std::size_t i = first; i < first + count; ++i) {
    const Piece& p = m_pieces[i];
    io_uring_sqe* sqe = io_uring_get_sqe(&ring);
    if (!sqe)
      return false;
    io_uring_prep_read(sqe, p.file->File().Get(), p.buffer, static_cast<unsigned>(p.count), p.offset);
    io_uring_sqe_set_data64(sqe, i);
  }
  if (io_uring_submit_and_wait(&ring, static_cast<unsigned>(count)) != static_cast<int>(count))
    return false;
  for (std::size_t seen = 0; seen < count; ++seen) {
    io_uring_cqe* cqe = nullptr;
    if (io_uring_wait_cqe(&ring, &cqe) != 0)
      return false;
    const auto i = static_cast<std::size_t>(io_uring_cqe_get_data64(cqe));
    const int res = cqe->res;
    io_uring_cqe_seen(&ring, cqe);
    const Piece& p = m_pieces[i];
    // A piece the kernel left short or refused is read as a pread reads it:
    // to its count or the file's end, or a failure named.
    const auto got = static_cast<std::size_t>(std::max(res, 0));
    m_read[i] = got == p.count || res == 0 ? got : got + p.file->ReadAt(p.offset + got, p.buffer + got, p.count - got);
  }
  return true;
}

void CReadBatch::DropRing() {
  if (!m_ring)
    return;
  io_uring_queue_exit(&m_ring->ring);
  m_ring.reset();
}
