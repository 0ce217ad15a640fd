/*
 * Writes a piece as WAV: one file per non-empty segment, one file with the loop repeated, faded
 * and followed by the ending, or one file with the loop marked in a "smpl" chunk. WriteSegment
 * takes a segment's bytes from a decoder, from memory or from a data file. The data size is worked
 * out and checked before a file is opened, and the bytes written afterwards have to add up to it.
 * FadeOut works on a buffer in place and can be told where in the fade the buffer starts, which
 * lets DecodeSegment fade a long loop chunk by chunk.
 */
#include "export/export_track.h"

#include "export/export_tags.h"
#include "export/wave_file.h"
#include "export/wave_limits.h"
#include "media/audio_decoder.h"
#include "media/loop_marks.h"
#include "platform/error.h"
#include "platform/io/data_file.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr std::uint32_t kFormatChunkSize = 16;
constexpr std::size_t kSilenceBlock = std::size_t{1} << 16;

__extension__ using Int128 = __int128;

// Lowest byte first, whatever the machine's own order: 44100 (0xAC44) in 4 bytes becomes 44 AC 00
// 00.
void PutLe(unsigned char* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::array<unsigned char, kFormatChunkSize> FormatBytes(const PcmFormat& format) {
  std::array<unsigned char, kFormatChunkSize> body{};
  PutLe(&body[0], format.wFormatTag, 2);
  PutLe(&body[2], format.nChannels, 2);
  PutLe(&body[4], format.nSamplesPerSec, 4);
  PutLe(&body[8], format.nAvgBytesPerSec, 4);
  PutLe(&body[12], format.nBlockAlign, 2);
  PutLe(&body[14], format.wBitsPerSample, 2);
  return body;
}

// Returns with the "data" chunk still open, so the caller's writes land in it; EndWave then closes
// the open chunk, the RIFF and the file, in that order.
void BeginWave(CWaveFile& file, const std::string& name, const PcmFormat& format, std::uint32_t dataSize) {
  const auto body = FormatBytes(format);
  file.Open(name);
  file.CreateRiff();
  file.CreateChunk("fmt ", kFormatChunkSize);
  file.Write(body.data(), body.size());
  file.AscendChunk();
  file.CreateChunk("data", dataSize);
}

void EndWave(CWaveFile& file) {
  file.AscendChunk();
  file.AscendRiff();
  file.Close();
}

std::int64_t ReadSample(const unsigned char* at, unsigned width) {
  std::uint64_t raw = 0;
  for (unsigned i = 0; i < width; ++i)
    raw |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  // Moves the sample's sign bit to bit 63 so that the shift back down copies it: three bytes FF FF
  // FF are shifted by 40 and come back as -1. A width of 0 would shift by 64, which is undefined;
  // FadeOut keeps the width within 1 to 4.
  const unsigned shift = 64 - 8 * width;
  return static_cast<std::int64_t>(raw << shift) >> shift;
}

void StoreSample(unsigned char* at, unsigned width, std::int64_t value) {
  const auto raw = static_cast<std::uint64_t>(value);
  for (unsigned i = 0; i < width; ++i)
    at[i] = static_cast<unsigned char>(raw >> (8 * i));
}

// sample x remaining / total, truncated toward zero. While the counter stays
// within 2^32 the product of a 32-bit sample and the counter fits 64 bits;
// beyond that it is formed wider.
std::int64_t Scale(std::int64_t sample, std::int64_t remaining, std::int64_t total) {
  constexpr std::int64_t kNarrow = std::int64_t{1} << 32;
  if (remaining <= kNarrow && remaining >= -kNarrow)
    return sample * remaining / total;
  return static_cast<std::int64_t>(static_cast<Int128>(sample) * remaining / total);
}

// Repeats one block instead of allocating the whole length: 150,000 bytes go out as 65,536, 65,536
// and 18,928. A count of 0 writes nothing.
void WriteSilence(CWaveFile& file, std::uint64_t count, char silence) {
  const std::vector<char> block(static_cast<std::size_t>(std::min<std::uint64_t>(count, kSilenceBlock)), silence);
  while (count > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, block.size()));
    file.Write(block.data(), n);
    count -= n;
  }
}

void WriteSegment(CWaveFile& file, const ExportSegment& segment) {
  if (segment.decoder != nullptr) {
    DecodeSegment(segment, segment.length, {}, 0,
                  [&file](std::span<const char> bytes) { file.Write(bytes.data(), bytes.size()); });
    return;
  }
  if (segment.file == nullptr) {
    file.Write(segment.bytes.data(), segment.bytes.size());
    return;
  }
  // When the data file yields fewer bytes than the segment claims, silence makes up the
  // difference, so the chunk still holds the size announced in BeginWave.
  const std::uint64_t copied = file.CopyFrom(*segment.file, segment.offset, segment.length);
  WriteSilence(file, segment.length - copied, segment.silence);
}

// The segment's first size bytes in a buffer of their own, for the fade.
std::vector<char> FadeCopy(const ExportSegment& loop, std::size_t size) {
  std::vector<char> copy;
  try {
    // Filled with silence first, so that bytes a short read leaves untouched fade as silence.
    copy.assign(size, loop.silence);
  } catch (const std::bad_alloc&) {
    throw CError(FailureKind::WriteChunk, "data");
  }
  if (loop.file == nullptr) {
    std::copy_n(loop.bytes.begin(), size, copy.begin());
    return copy;
  }
  loop.file->Seek(loop.offset);
  loop.file->Read(copy.data(), size);
  return copy;
}

} // namespace

std::string ExportBaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = path.rfind('.');
  // A dot in a folder's name is no extension: "music.v2/song" stays whole, while
  // "out/song.one.wav" becomes "out/song.one".
  if (dot == std::string::npos || dot < nameStart)
    return path;
  return path.substr(0, dot);
}

// "out/song.flac" with segment 1 and extension ".wav" gives "out/song1.wav".
std::string SplitFileName(const std::string& path, int segment, std::string_view extension) {
  return ExportBaseName(path) + std::to_string(segment) + std::string(extension);
}

std::string SingleFileName(const std::string& path, std::string_view extension) {
  return ExportBaseName(path) + std::string(extension);
}

std::uint64_t FadeBytes(const ExportSource& piece, std::uint32_t fadeSeconds) {
  // Widened before multiplying, so a long fade cannot wrap at 32 bits. Ten seconds at 176,400
  // bytes a second want 1,764,000 bytes; a loop of 1,000,000 caps that at its own size.
  const std::uint64_t wanted = std::uint64_t{fadeSeconds} * piece.format.nAvgBytesPerSec;
  return std::min<std::uint64_t>(piece.loop.Size(), wanted);
}

std::uint64_t SingleDataSize(const ExportSource& piece, std::uint32_t loopCount, std::uint32_t fadeSeconds) {
  return piece.intro.Size() + std::uint64_t{loopCount} * piece.loop.Size() + FadeBytes(piece, fadeSeconds) +
         piece.ending.Size();
}

// Scales frame k by (total - k) / total, counted from the fade's start. For 2 seconds at 44,100 Hz
// total is 88,200: frame 0 is unchanged and frame 44,100 is halved. A loop shorter than the fade
// therefore stops before reaching silence.
void FadeOut(char* copy, std::size_t size, const PcmFormat& format, std::uint32_t fadeSeconds,
             std::uint64_t firstFrame) {
  const std::uint64_t frames = std::uint64_t{fadeSeconds} * format.nSamplesPerSec;
  const std::uint64_t align = format.nBlockAlign;
  const unsigned width = format.wBitsPerSample / 8U;
  // A zero-length fade, or a sample width outside 1 to 4 bytes, leaves the buffer as it is.
  if (frames == 0 || frames > std::numeric_limits<std::int64_t>::max() || align == 0 || width == 0 || width > 4)
    return;
  const auto total = static_cast<std::int64_t>(frames);
  // WAV keeps 8-bit samples unsigned with silence at 128.
  const std::int64_t bias = format.wBitsPerSample == 8 ? 128 : 0;
  auto* bytes = reinterpret_cast<unsigned char*>(copy);
  for (std::uint64_t k = 0; k * align < size; ++k) {
    const std::int64_t remaining = total - static_cast<std::int64_t>(firstFrame + k);
    for (std::uint64_t ch = 0; ch < format.nChannels; ++ch) {
      const std::uint64_t at = k * align + ch * width;
      if (at + width > size)
        break;
      // An 8-bit sample is scaled around its midpoint: 200 becomes 72, half of that is 36, and 164
      // is stored.
      const std::int64_t sample = bias != 0 ? std::int64_t{bytes[at]} - bias : ReadSample(bytes + at, width);
      StoreSample(bytes + at, width, Scale(sample, remaining, total) + bias);
    }
  }
}

// `format` matters only for the fade, so WriteSegment passes an empty one with 0 seconds; the
// frame size comes from the decoder itself.
void DecodeSegment(const ExportSegment& segment, std::uint64_t size, const PcmFormat& format, std::uint32_t fadeSeconds,
                   const ChunkSink& sink) {
  // Nothing to read, and the frame past the file's last is not one to seek.
  if (size == 0)
    return;
  const std::uint64_t block = segment.decoder->Info().format.nBlockAlign;
  std::vector<char> chunk;
  try {
    // Rounded down to whole frames but at least one, so a chunk never splits a frame: 65,536 bytes
    // with 6-byte frames become 65,532.
    chunk.resize(std::max<std::size_t>(segment.chunk / block, 1) * block);
  } catch (const std::bad_alloc&) {
    throw CError(FailureKind::WriteChunk, "data");
  }
  segment.decoder->Seek(segment.offset);
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - done));
    // Rounded up, since the decoder delivers whole frames: for a final 10 bytes of 4-byte frames
    // it reads 3 frames, and the sink gets the first 10 bytes.
    segment.decoder->ReadExactly(chunk.data(), (bytes + block - 1) / block);
    // Chunks before the last are full, so `done` is a multiple of the frame size and the fade
    // carries on at the exact frame.
    if (fadeSeconds != 0)
      FadeOut(chunk.data(), bytes, format, fadeSeconds, done / block);
    sink(std::span<const char>(chunk.data(), bytes));
    done += bytes;
  }
}

void ExportTrack(const std::string& path, bool split, std::uint32_t loopCount, std::uint32_t fadeSeconds,
                 const ExportSource& piece) {
  if (split) {
    const std::array<const ExportSegment*, 3> segments{&piece.intro, &piece.loop, &piece.ending};
    // Every file is checked before the first is made.
    std::array<std::uint32_t, 3> sizes{};
    for (std::size_t i = 0; i < segments.size(); ++i)
      sizes[i] = CheckWaveOutput(piece.format, segments[i]->Size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
      // Skipped without renumbering: a piece with no ending gets files 0 and 1.
      if (sizes[i] == 0)
        continue;
      CWaveFile file;
      BeginWave(file, SplitFileName(path, static_cast<int>(i)), piece.format, sizes[i]);
      WriteSegment(file, *segments[i]);
      EndWave(file);
    }
    return;
  }
  // Covers the intro, the full passes, the fade and the ending, which are the writes below;
  // changing one without SingleDataSize would make the header's size wrong.
  const std::uint32_t size = CheckWaveOutput(piece.format, SingleDataSize(piece, loopCount, fadeSeconds));
  const auto fadeBytes = static_cast<std::size_t>(FadeBytes(piece, fadeSeconds));
  CWaveFile file;
  BeginWave(file, SingleFileName(path), piece.format, size);
  WriteSegment(file, piece.intro);
  for (std::uint32_t n = 0; n < loopCount; ++n)
    WriteSegment(file, piece.loop);
  // The faded part comes on top of `loopCount` full passes. A decoded loop is faded as it streams;
  // others are copied first, so the source stays unfaded.
  if (fadeBytes > 0 && piece.loop.decoder != nullptr) {
    DecodeSegment(piece.loop, fadeBytes, piece.format, fadeSeconds,
                  [&file](std::span<const char> bytes) { file.Write(bytes.data(), bytes.size()); });
  } else if (fadeBytes > 0) {
    std::vector<char> fade = FadeCopy(piece.loop, fadeBytes);
    FadeOut(fade.data(), fade.size(), piece.format, fadeSeconds);
    file.Write(fade.data(), fade.size());
  }
  WriteSegment(file, piece.ending);
  EndWave(file);
}

void ExportLoopableWave(const std::string& path, const PcmFormat& format, std::span<const char> partialIntro,
                        std::span<const char> partialLoop) {
  // Whole frames only, as the player plays them: the "smpl" marks count frames.
  ExportLoopableWave(path, format, ExportSegment(WholeFrames(format, partialIntro)),
                     ExportSegment(WholeFrames(format, partialLoop)));
}

void ExportLoopableWave(const std::string& path, const PcmFormat& format, const ExportSegment& intro,
                        const ExportSegment& loop) {
  const std::uint64_t dataSize = intro.Size() + loop.Size();
  const LoopSpan marks = format.nBlockAlign == 0
                             ? LoopSpan{}
                             : LoopSpan{intro.Size() / format.nBlockAlign, loop.Size() / format.nBlockAlign};
  // The "smpl" chunk after the data counts in the RIFF size too.
  const std::vector<char> sampler = SamplerBody(format.nSamplesPerSec, marks);
  // Chunks start on even offsets, so odd data takes one pad byte, and the 8 bytes are the "smpl"
  // chunk's id and size: 1001 data bytes count as 1010 plus the sampler body.
  CheckWaveOutput(format, dataSize + (dataSize & 1) + 8 + sampler.size());
  CWaveFile file;
  BeginWave(file, SingleFileName(path), format, static_cast<std::uint32_t>(dataSize));
  WriteSegment(file, intro);
  WriteSegment(file, loop);
  // "smpl" stands beside "data", not inside it, so the data chunk is closed first; EndWave then
  // closes "smpl".
  file.AscendChunk();
  file.CreateChunk("smpl", static_cast<std::uint32_t>(sampler.size()));
  file.Write(sampler.data(), sampler.size());
  EndWave(file);
}
