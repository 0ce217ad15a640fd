/*
 * Turns a piece's intro, loop and ending into FLAC or Ogg Vorbis files, and hands a loopable WAV
 * over to ExportLoopableWave. ExportEncoded lays the piece out as a list of parts; EncodeParts
 * adds up their sizes, opens an encoder with the resulting frame count, feeds it the parts in
 * order and closes it. ExportLoopable writes intro and loop once and puts the loop's place in the
 * tags. Parts from memory are views, so their bytes must stay alive until the encoder is closed.
 */
#include "export/encoded_export.h"

#include "export/export_track.h"
#include "export/flac_file.h"
#include "export/ogg_file.h"
#include "platform/error.h"

#include <array>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace {

using Parts = std::vector<std::span<const char>>;

// A part of a file: a segment, or the fade made from the loop's first
// `size` bytes.
struct Part {
  ExportSegment segment;
  // May be less than the segment's own size: a fade part covers just the start of the loop.
  std::uint64_t size = 0;
  std::uint32_t fadeSeconds = 0;
};

// Any format but FLAC gets the Ogg encoder, so ExportLoopable deals with WAV before coming here.
// The cast drops a level's fraction: 5.9 becomes 5.
std::unique_ptr<CAudioEncoder> MakeEncoder(const EncodeSettings& settings) {
  if (settings.format == AudioFormat::kFlac)
    return std::make_unique<CFlacFile>(static_cast<unsigned>(settings.quality));
  return std::make_unique<COggFile>(settings.quality);
}

// Encodes the parts one after the other into one file.
void EncodeFile(const std::string& name, const PcmFormat& format, const Parts& parts, const EncodeSettings& settings,
                const ExportTags& tags) {
  std::uint64_t bytes = 0;
  for (const auto& part : parts)
    bytes += part.size();
  const auto encoder = MakeEncoder(settings);
  encoder->Open(name, format, format.nBlockAlign == 0 ? 0 : bytes / format.nBlockAlign, tags);
  for (const auto& part : parts)
    encoder->Write(part);
  encoder->Close();
}

// Encodes the parts one after the other into one file; a decoded part is
// fed in its chunks.
void EncodeParts(const std::string& name, const PcmFormat& format, const std::vector<Part>& parts,
                 const EncodeSettings& settings, const ExportTags& tags) {
  // Open wants the frame count before the first Write, so the sizes are summed ahead: 400,000 and
  // 600,000 bytes of 4-byte frames announce 250,000 frames.
  std::uint64_t bytes = 0;
  for (const auto& part : parts)
    bytes += part.size;
  const auto encoder = MakeEncoder(settings);
  encoder->Open(name, format, format.nBlockAlign == 0 ? 0 : bytes / format.nBlockAlign, tags);
  for (const auto& part : parts) {
    // A memory part is cut to its `size`; a decoded one passes its fade length on, where 0 leaves
    // the samples as they are.
    if (part.segment.decoder != nullptr)
      DecodeSegment(part.segment, part.size, format, part.fadeSeconds,
                    [&encoder](std::span<const char> chunk) { encoder->Write(chunk); });
    else
      encoder->Write(part.segment.bytes.first(static_cast<std::size_t>(part.size)));
  }
  encoder->Close();
}

// For a loop held in memory: fades a copy, since the loop's bytes are a read-only view. FadeBytes
// caps the size at the loop's length, so the copied range stays within it.
std::vector<char> FadeSection(const ExportSource& piece, std::uint32_t fadeSeconds) {
  const auto size = static_cast<std::size_t>(FadeBytes(piece, fadeSeconds));
  std::vector<char> fade;
  try {
    fade.assign(piece.loop.bytes.begin(), piece.loop.bytes.begin() + static_cast<std::ptrdiff_t>(size));
  } catch (const std::bad_alloc&) {
    throw CError(FailureKind::WriteChunk, "data");
  }
  FadeOut(fade.data(), fade.size(), piece.format, fadeSeconds);
  return fade;
}

} // namespace

std::string_view FileExtension(AudioFormat format) {
  switch (format) {
  case AudioFormat::kFlac: return ".flac";
  case AudioFormat::kOgg: return ".ogg";
  case AudioFormat::kWav: break;
  }
  return ".wav";
}

std::optional<Failure> EncodeProblem(const PcmFormat& format, const EncodeSettings& settings) {
  if (settings.format == AudioFormat::kFlac)
    return CFlacFile::Refusal(format);
  if (settings.format == AudioFormat::kOgg)
    return COggFile::Refusal(format, settings.quality);
  return std::nullopt;
}

void ExportEncoded(const std::string& path, bool split, std::uint32_t loopCount, std::uint32_t fadeSeconds,
                   const PcmPiece& piece, const EncodeSettings& settings, const ExportTags& tags) {
  ExportEncoded(path, split, loopCount, fadeSeconds, ExportPiece{piece.format, piece.intro, piece.loop, piece.ending},
                settings, tags);
}

void ExportEncoded(const std::string& path, bool split, std::uint32_t loopCount, std::uint32_t fadeSeconds,
                   const ExportSource& piece, const EncodeSettings& settings, const ExportTags& tags) {
  const std::string_view extension = FileExtension(settings.format);
  if (split) {
    const std::array<const ExportSegment*, 3> segments{&piece.intro, &piece.loop, &piece.ending};
    for (int i = 0; i < static_cast<int>(segments.size()); ++i) {
      const ExportSegment& segment = *segments[static_cast<std::size_t>(i)];
      // An empty segment makes no file but keeps its number: with no intro, the loop is still
      // segment 1.
      if (segment.Size() != 0)
        EncodeParts(SplitFileName(path, i, extension), piece.format, {{segment, segment.Size()}}, settings, tags);
    }
    return;
  }
  // The fade of a loop in memory is made whole before the file is begun, as
  // it always was; a decoded loop's is made chunk by chunk as it is written.
  std::vector<char> fade;
  std::vector<Part> parts{{piece.intro, piece.intro.Size()}};
  for (std::uint32_t n = 0; n < loopCount; ++n)
    parts.push_back({piece.loop, piece.loop.Size()});
  // The fade starts the loop once more after the full passes, so a `loopCount` of 2 gives two
  // whole passes and then a fading third.
  if (piece.loop.decoder != nullptr) {
    parts.push_back({piece.loop, FadeBytes(piece, fadeSeconds), fadeSeconds});
  } else {
    // `fade` is declared outside this branch because the part holds a view of it that EncodeParts
    // reads later.
    fade = FadeSection(piece, fadeSeconds);
    parts.push_back({ExportSegment(fade), fade.size()});
  }
  parts.push_back({piece.ending, piece.ending.Size()});
  EncodeParts(SingleFileName(path, extension), piece.format, parts, settings, tags);
}

void ExportLoopable(const std::string& path, const PcmPiece& whole, const EncodeSettings& settings,
                    const ExportTags& tags) {
  // The player drops a segment's last partial frame: so does the file, or the
  // loop would start a few bytes past its mark.
  const PcmPiece piece{whole.format, WholeFrames(whole.format, whole.intro), WholeFrames(whole.format, whole.loop)};
  const LoopSpan marks = LoopMarksOf(piece.format, piece.intro, piece.loop);
  // A loop shorter than one frame, or a zero block size, gives length 0 and is turned down before
  // a file is made.
  if (marks.length == 0)
    throw CError(FailureKind::LoopEmpty);
  if (settings.format == AudioFormat::kWav) {
    ExportLoopableWave(path, piece.format, piece.intro, piece.loop);
    return;
  }
  ExportTags marked = tags;
  marked.loop = marks;
  EncodeFile(SingleFileName(path, FileExtension(settings.format)), piece.format, {piece.intro, piece.loop}, settings,
             marked);
}

void ExportLoopable(const std::string& path, const ExportSource& piece, const EncodeSettings& settings,
                    const ExportTags& tags) {
  const std::uint64_t block = piece.format.nBlockAlign;
  // With 4-byte frames, an intro of 400,000 bytes and a loop of 1,000,000 give start 100,000 and
  // length 250,000.
  const LoopSpan marks = block == 0 ? LoopSpan{} : LoopSpan{piece.intro.Size() / block, piece.loop.Size() / block};
  if (marks.length == 0)
    throw CError(FailureKind::LoopEmpty);
  if (settings.format == AudioFormat::kWav) {
    ExportLoopableWave(path, piece.format, piece.intro, piece.loop);
    return;
  }
  ExportTags marked = tags;
  marked.loop = marks;
  EncodeParts(SingleFileName(path, FileExtension(settings.format)), piece.format,
              {{piece.intro, piece.intro.Size()}, {piece.loop, piece.loop.Size()}}, settings, marked);
}
