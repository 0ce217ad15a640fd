/*
 * Appends bytes to the copy being written and turns a failed write or copy into a CError that
 * names the path.
 */
#include "media/tag_output.h"

#include "platform/error.h"
#include "platform/io/chunk_file.h"
#include "platform/io/data_file.h"

#include <cerrno>
#include <cstring>

void WriteFailed(const std::string& path) {
  // Saved first, since later calls may change errno; when it is 0, EIO is reported so that the
  // message still names an error.
  const int error = errno;
  throw CError(FailureKind::WriteTags, path, std::strerror(error != 0 ? error : EIO));
}

void PutBytes(CChunkFile& out, const void* bytes, std::size_t count, const std::string& path) {
  if (!out.Write(bytes, count))
    WriteFailed(path);
}

void CopyBytes(CChunkFile& out, const CDataFile& file, std::uint64_t offset, std::uint64_t count,
               const std::string& path) {
  std::uint64_t copied = 0;
  const CChunkFile::CopyResult result = out.CopyFrom(file.File(), offset, count, copied);
  if (result == CChunkFile::CopyResult::kReadFailed)
    throw CError(FailureKind::ReadFile, path);
  if (result == CChunkFile::CopyResult::kWriteFailed)
    WriteFailed(path);
  if (copied != count)
    throw CError(FailureKind::ReadFile, path, "the file changed while it was read");
}
