#include "playback/track_reader.h"

#include "platform/error.h"
#include "platform/io/data_file.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

// A segment of 2 GiB or more is refused as unallocatable: no real piece is
// that long, and holding one would only fill memory with silence.
constexpr std::uint32_t kMaxSegmentLength = 0x7FFFFFFF;

// The size of a transparent huge page on x86-64 and 4 KiB-page arm64.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Room for a segment longer than the buffer holds.
void MakeRoom(ByteBuffer& buffer, std::uint32_t length) {
  if (length <= buffer.capacity())
    return;
  MakeSegmentRoom(buffer, length);
}

void ReadSegment(CDataFile& file, std::uint32_t offset, std::uint32_t length, char silence, ByteBuffer& buffer) {
  if (length > kMaxSegmentLength)
    throw CError(FailureKind::ReadFile, file.Path());
  try {
    MakeRoom(buffer, length);
    buffer.resize(length);
  } catch (const std::bad_alloc&) {
    throw CError(FailureKind::ReadFile, file.Path());
  } catch (const std::length_error&) {
    throw CError(FailureKind::ReadFile, file.Path());
  }
  file.Seek(offset);
  const std::size_t got = file.Read(buffer.data(), length);
  // Never let a short read leave the previous piece's bytes in the buffer.
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), silence);
}

} // namespace

void MakeSegmentRoom(ByteBuffer& buffer, std::size_t bytes) {
  buffer.clear();
  buffer.shrink_to_fit();
  buffer.reserve(bytes);
}

void* AllocateSegmentBytes(std::size_t bytes) {
  if (bytes < kHugePage)
    return ::operator new(bytes);
  if (bytes > std::numeric_limits<std::size_t>::max() - kHugePage)
    throw std::bad_alloc();
  // A refusal of huge pages only costs the time of the small ones.
  const std::size_t whole = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* room = ::operator new (whole, std::align_val_t{kHugePage});
  ::madvise(room, whole, MADV_HUGEPAGE);
  return room;
}

void FreeSegmentBytes(void* room, std::size_t bytes) noexcept {
  if (bytes < kHugePage)
    ::operator delete(room);
  else
    ::operator delete (room, std::align_val_t{kHugePage});
}

void OpenSegmentFile(CDataFile& file, const std::string& path, const std::string& dir) {
  // Relative paths start at the catalogue's directory; the message names
  // the path as the catalogue gives it.
  const bool relative = !dir.empty() && !path.starts_with('/');
  const std::string joined = relative ? dir + "/" + path : path;
  if (!file.Open(joined, ToSystemPath(joined)))
    throw CError(FailureKind::OpenFile, path);
}

char SilenceByte(std::uint16_t bitsPerSample) { return bitsPerSample == 8 ? static_cast<char>(0x80) : 0; }

void ReadTrackSegments(const Track& track, std::uint16_t bitsPerSample, SegmentBuffers& buffers,
                       const std::string& dir) {
  const char silence = SilenceByte(bitsPerSample);
  CDataFile file;
  OpenSegmentFile(file, track.file[kIntro], dir);
  ReadSegment(file, track.offset[kIntro], track.length[kIntro], silence, buffers[kIntro]);
  if (track.file[kLoop] != track.file[kIntro]) {
    file.Close();
    OpenSegmentFile(file, track.file[kLoop], dir);
  }
  ReadSegment(file, track.offset[kLoop], track.length[kLoop], silence, buffers[kLoop]);
  ByteBuffer().swap(buffers[kEnding]);
}
