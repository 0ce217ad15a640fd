#pragma once

#include "catalogue/catalogue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

class CDataFile;

// Room of at least `bytes` for a segment's bytes. Room of a huge page or
// more starts on a huge page and ends on one, marked for huge pages: each
// page of a fresh buffer is faulted in on its first write, and faulting it
// in 4 KiB at a time costs a third of the time of decoding Vorbis into it.
// Throws std::bad_alloc.
void* AllocateSegmentBytes(std::size_t bytes);
// Gives back room from AllocateSegmentBytes(bytes).
void FreeSegmentBytes(void* room, std::size_t bytes) noexcept;

// Leaves the bytes a vector grows by uninitialised: a segment's bytes are
// read over them at once, so filling them with zeros first is wasted work.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  explicit UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
      throw std::bad_array_new_length();
    return static_cast<T*>(AllocateSegmentBytes(count * sizeof(T)));
  }
  void deallocate(T* room, std::size_t count) noexcept { FreeSegmentBytes(room, count * sizeof(T)); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// The bytes of one segment.
using ByteBuffer = std::vector<char, UninitialisedAllocator<char>>;

// The byte buffers of a loaded piece, indexed by segment: the intro, the
// loop and (for a piece from an audio file) its ending.
using SegmentBuffers = std::array<ByteBuffer, 3>;

// Reads a track's intro and loop from its data file(s) into buffers (the
// ending left empty), each
// resized to its segment's length, with one seek and one read per segment.
// A long segment gets fresh room on huge pages where the system gives them.
// The same open file serves both segments when their paths are equal. A read
// that reaches the end of the file is not an error: the part no read reached
// holds silence for the album's sample width (0x80 for 8-bit, else 0).
// Throws CError: "打开文件" path "失败" when a file cannot be opened; a read
// error or a length that cannot be held in memory names the file.
// Relative paths are taken from `dir` (empty: the current directory).
void ReadTrackSegments(const Track& track, std::uint16_t bitsPerSample, SegmentBuffers& buffers,
                       const std::string& dir = {});

// Opens a track's data file; throws CError "打开文件" path "失败" (the path
// decoded for display) when it cannot.
void OpenSegmentFile(CDataFile& file, const std::string& path, const std::string& dir = {});

// Lets the buffer's bytes go and makes room for `bytes` (on huge pages
// where the system gives them, see AllocateSegmentBytes). Throws
// std::bad_alloc or std::length_error.
void MakeSegmentRoom(ByteBuffer& buffer, std::size_t bytes);

// Silence byte of a sample width: WAV 8-bit samples are unsigned.
char SilenceByte(std::uint16_t bitsPerSample);
