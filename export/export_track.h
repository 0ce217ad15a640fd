#pragma once

#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>

class CAudioDecoder;
class CDataFile;

// One segment's bytes as the export sees them, only read: held in memory
// (the window's loaded piece), length bytes of an open data file from
// offset on, copied without passing through memory, whose part past the
// file's end is silence, or length bytes decoded from frame `offset` of an
// audio file, chunk bytes at a time, for a piece too long to hold.
struct ExportSegment {
  ExportSegment() = default;
  ExportSegment(const char* data, std::size_t size) : bytes(data, size) {}
  template <std::ranges::contiguous_range Bytes>
  ExportSegment(const Bytes& range) : bytes(std::ranges::data(range), std::ranges::size(range)) {}
  ExportSegment(CDataFile& source, std::uint64_t start, std::uint64_t count, char silenceByte)
      : file(&source), offset(start), length(count), silence(silenceByte) {}
  ExportSegment(CAudioDecoder& source, std::uint64_t firstFrame, std::uint64_t count, std::size_t chunkBytes)
      : decoder(&source), offset(firstFrame), length(count), chunk(chunkBytes) {}

  [[nodiscard]] std::uint64_t Size() const { return file != nullptr || decoder != nullptr ? length : bytes.size(); }

  std::span<const char> bytes;
  CDataFile* file = nullptr;
  CAudioDecoder* decoder = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  char silence = 0;
  std::size_t chunk = 0;
};

// The loaded piece as the window holds it: the album's format and the
// byte buffers, only read; an audio file's piece may have an ending.
struct ExportPiece {
  PcmFormat format;
  std::span<const char> intro;
  std::span<const char> loop;
  std::span<const char> ending{};
};

// The piece as the WAV export takes it: the album's format, the intro and
// the loop, from memory or straight from the data file, and the ending an
// audio file's piece has after its loop (empty for a catalogue line).
struct ExportSource {
  ExportSource(const PcmFormat& pieceFormat, const ExportSegment& introBytes, const ExportSegment& loopBytes,
               const ExportSegment& endingBytes = {})
      : format(pieceFormat), intro(introBytes), loop(loopBytes), ending(endingBytes) {}
  ExportSource(const ExportPiece& piece)
      : format(piece.format), intro(piece.intro), loop(piece.loop), ending(piece.ending) {}

  PcmFormat format;
  ExportSegment intro;
  ExportSegment loop;
  ExportSegment ending;
};

// The path without the extension of its file name: the last '.' behind the
// last '/' and what follows it are dropped.
std::string ExportBaseName(const std::string& path);

// The names ExportTrack writes: "%s%d.wav" per segment when split, else
// "%s.wav", from the base name of path; other formats put their extension
// in place of ".wav".
std::string SplitFileName(const std::string& path, int segment, std::string_view extension = ".wav");
std::string SingleFileName(const std::string& path, std::string_view extension = ".wav");

// Fade bytes D = min(L, S x nAvgBytesPerSec) and the data size
// I + N x L + D + E (E the ending) of the one-file form, all in 64 bits.
std::uint64_t FadeBytes(const ExportSource& piece, std::uint32_t fadeSeconds);
std::uint64_t SingleDataSize(const ExportSource& piece, std::uint32_t loopCount, std::uint32_t fadeSeconds);

// Scales a copy of the loop's first bytes into a linear fade-out over
// T = S x nSamplesPerSec frames: frame k by (T - k) / T, product in 64 bits,
// truncated toward zero. 8-bit samples are unsigned and fade toward 128. A
// sample is touched only when it lies wholly inside the copy; samples wider
// than 4 bytes, and formats with no frames to step, are left as they are.
// A copy that starts at the fade's frame firstFrame is scaled as that part
// of the whole.
void FadeOut(char* copy, std::size_t size, const PcmFormat& format, std::uint32_t fadeSeconds,
             std::uint64_t firstFrame = 0);

using ChunkSink = std::function<void(std::span<const char> bytes)>;

// Hands a decoded segment's first `size` bytes to sink in its chunks, faded
// as FadeOut fades them when fadeSeconds is not 0. Throws the decoder's
// CError, or WriteChunk "data" when there is no room for a chunk.
void DecodeSegment(const ExportSegment& segment, std::uint64_t size, const PcmFormat& format, std::uint32_t fadeSeconds,
                   const ChunkSink& sink);

// Writes the piece as WAV: split, the intro, the loop and the ending as
// "%s0.wav", "%s1.wav" and "%s2.wav" (an empty segment gets no file);
// otherwise one "%s.wav" holding the intro, the loop loopCount times, a
// fade-out of fadeSeconds made from the loop's start, then the ending. A
// piece that ends as its file does is given fadeSeconds 0. A format or a size no WAV can hold is refused before any
// file is made or any byte read (CheckWaveOutput). Throws CError with the
// writer's message; files finished before a failure stay, the failing one
// never appears.
void ExportTrack(const std::string& path, bool split, std::uint32_t loopCount, std::uint32_t fadeSeconds,
                 const ExportSource& piece);

// Writes "%s.wav" holding the intro once and the loop once, and after the
// data a "smpl" chunk marking the loop to repeat without end. A partial last
// frame of either segment is left out, as the player leaves it. Throws CError
// as ExportTrack does; the loop must hold a frame.
void ExportLoopableWave(const std::string& path, const PcmFormat& format, std::span<const char> intro,
                        std::span<const char> loop);
// The same for segments of whole frames, in memory or decoded as written.
void ExportLoopableWave(const std::string& path, const PcmFormat& format, const ExportSegment& intro,
                        const ExportSegment& loop);
