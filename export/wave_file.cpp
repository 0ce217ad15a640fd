/*
 * Wraps CChunkFile and turns its failures into CErrors that name the failed step, with the
 * sub-chunk's identifier where one is involved. m_riffChunk and m_subChunk carry each chunk's
 * descriptor from creation to its Ascend; there is one sub-chunk descriptor, so a sub-chunk must
 * be ascended before the next CreateChunk overwrites it. m_isOpen settles whether Close commits
 * the file or the destructor discards it.
 */
#include "export/wave_file.h"

#include "export/wave_limits.h"
#include "platform/error.h"
#include "platform/io/data_file.h"

#include <cerrno>
#include <sstream>

namespace {

constexpr std::uint32_t kInitialRiffSize = 24;

// Blanks fill an identifier shorter than four characters.
ChunkId ChunkIdOf(std::string_view id) {
  char c[4] = {' ', ' ', ' ', ' '};
  // Characters past the fourth are ignored.
  for (std::size_t i = 0; i < 4 && i < id.size(); ++i)
    c[i] = id[i];
  return MakeChunkId(c[0], c[1], c[2], c[3]);
}

} // namespace

CWaveFile::~CWaveFile() {
  if (m_isOpen)
    m_chunkFile.Discard();
}

void CWaveFile::Open(const std::string& path) {
  if (!m_chunkFile.Create(path))
    throw CError(CreateFailure(errno));
  // Set only once Create has succeeded, so a failed Open leaves the destructor nothing to discard.
  m_isOpen = true;
}

void CWaveFile::CreateRiff() {
  m_riffChunk.cksize = kInitialRiffSize;
  m_riffChunk.fccType = MakeChunkId('W', 'A', 'V', 'E');
  if (!m_chunkFile.CreateChunk(m_riffChunk, kCreateRiff))
    throw CError(FailureKind::CreateRiff);
}

void CWaveFile::CreateChunk(std::string_view id, std::uint32_t size) {
  m_subChunk.ckid = ChunkIdOf(id);
  m_subChunk.cksize = size;
  if (!m_chunkFile.CreateChunk(m_subChunk, 0))
    throw CError(FailureKind::CreateChunk, std::string(id));
}

void CWaveFile::Write(const void* bytes, std::size_t count) {
  if (!m_chunkFile.Write(bytes, count))
    throw CError(FailureKind::WriteChunk, std::string(SubChunkId()));
}

// A source that ends early is no error here: the caller must compare the returned count with the
// one it asked for.
std::uint64_t CWaveFile::CopyFrom(const CDataFile& source, std::uint64_t offset, std::uint64_t count) {
  std::uint64_t copied = 0;
  switch (m_chunkFile.CopyFrom(source.File(), offset, count, copied)) {
  case CChunkFile::CopyResult::kCopied: return copied;
  case CChunkFile::CopyResult::kReadFailed: throw CError(FailureKind::ReadFile, source.Path());
  case CChunkFile::CopyResult::kWriteFailed: break;
  }
  throw CError(FailureKind::WriteChunk, std::string(SubChunkId()));
}

void CWaveFile::AscendChunk() {
  if (!m_chunkFile.Ascend(m_subChunk))
    throw CError(FailureKind::AscendChunk, std::string(SubChunkId()));
}

void CWaveFile::AscendRiff() {
  if (!m_chunkFile.Ascend(m_riffChunk))
    throw CError(FailureKind::AscendRiff);
}

void CWaveFile::Close() {
  if (!m_isOpen)
    return;
  // Cleared before Commit, so a commit that throws is not followed by a Discard from the
  // destructor, and a second Close does nothing.
  m_isOpen = false;
  // A file that cannot be closed or put in place is the RIFF chunk's failure.
  if (!m_chunkFile.Commit())
    throw CError(FailureKind::AscendRiff);
}

std::string CWaveFile::SubChunkId() const {
  const ChunkId id = m_subChunk.ckid;
  // The identifier is unpacked from its lowest byte up.
  return {static_cast<char>(id & 0xFF), static_cast<char>((id >> 8) & 0xFF), static_cast<char>((id >> 16) & 0xFF),
          static_cast<char>((id >> 24) & 0xFF)};
}
