#include "export/piece_export.h"

#include "catalogue/piece_layout.h"
#include "export/export_tags.h"
#include "export/export_track.h"
#include "export/pcm_frames.h"
#include "media/audio_file.h"
#include "platform/error.h"
#include "platform/io/data_file.h"
#include "platform/text/display_text.h"
#include "playback/audio_segments.h"
#include "playback/track_reader.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>

namespace {

ExportTags TagsOf(const Album& album, std::uint32_t track) {
  return {DisplayText(album.tracks[track].name), DisplayText(album.name), track + 1, std::nullopt};
}

// Bytes decoded at a time for a streamed piece: a whole number of the
// encoders' blocks, so that they are handed the same blocks as from memory.
std::size_t ChunkBytes(const PcmFormat& format, std::uint64_t limit) {
  const std::uint64_t block = std::uint64_t{CPcmFrames::kBlockFrames} * std::max<std::uint64_t>(format.nBlockAlign, 1);
  const std::uint64_t wanted = std::min<std::uint64_t>(limit, std::uint64_t{1} << 20);
  return static_cast<std::size_t>(std::max<std::uint64_t>(wanted / block, 1) * block);
}

// A piece too long to hold, written as WriteFilePiece writes it, its
// segments decoded as they are written and the loop again for each pass.
void StreamFilePiece(const Album& album, std::uint32_t track, const std::string& path,
                     const PieceExportChoice& choice) {
  const PieceLayout layout = LayoutOf(album, album.tracks[track]);
  const AudioSource& source = *album.tracks[track].source;
  const std::unique_ptr<CAudioDecoder> decoder = OpenAudioFile(source.path);
  const AudioInfo& info = decoder->Info();
  if (info.format != source.format || SplitPiece(info) != source.frames)
    throw CError(FailureKind::DecodeAudio, source.path, "changed since it was added");
  const std::uint64_t block = info.format.nBlockAlign;
  const std::size_t chunk = ChunkBytes(info.format, choice.decodedLimit);
  const PieceFrames& frames = source.frames;
  const bool ending = layout.frames.ending != 0 && choice.ending && !choice.loopable;
  const ExportSegment intro(*decoder, 0, frames.intro * block, chunk);
  const ExportSegment loop(*decoder, frames.intro, frames.loop * block, chunk);
  const ExportSegment end = ending || choice.split
                                ? ExportSegment(*decoder, frames.intro + frames.loop, frames.ending * block, chunk)
                                : ExportSegment();
  const std::uint32_t fade = ending ? 0 : choice.fade;
  const ExportSource piece{layout.format, intro, loop, end};
  if (choice.loopable)
    ExportLoopable(path, ExportSource(layout.format, intro, loop), choice.encode, TagsOf(album, track));
  else if (choice.encode.format == AudioFormat::kWav)
    ExportTrack(path, choice.split, choice.loops, fade, piece);
  else
    ExportEncoded(path, choice.split, choice.loops, fade, piece, choice.encode, TagsOf(album, track));
}

// Decodes a file's piece as the player does and writes it: intro, loop x N,
// then the file's ending, or the fade when the ending is not wanted or the
// loop runs to the file's end.
void WriteFilePiece(const Album& album, std::uint32_t track, const std::string& path, const PieceExportChoice& choice) {
  const AudioSource& source = *album.tracks[track].source;
  const std::uint64_t frames = source.frames.intro + source.frames.loop + source.frames.ending;
  if (source.format.nBlockAlign != 0 && frames > choice.decodedLimit / source.format.nBlockAlign) {
    StreamFilePiece(album, track, path, choice);
    return;
  }
  const PieceLayout layout = LayoutOf(album, album.tracks[track]);
  SegmentBuffers buffers;
  DecodeAudioSegments(*album.tracks[track].source, buffers);
  const bool ending = layout.frames.ending != 0 && choice.ending && !choice.loopable;
  const std::span<const char> endingBytes = ending || choice.split ? std::span<const char>(buffers[kEnding])
                                                                   : std::span<const char>();
  const std::uint32_t fade = ending ? 0 : choice.fade;
  const PcmPiece piece{layout.format, buffers[kIntro], buffers[kLoop], endingBytes};
  if (choice.loopable)
    ExportLoopable(path, piece, choice.encode, TagsOf(album, track));
  else if (choice.encode.format == AudioFormat::kWav)
    ExportTrack(path, choice.split, choice.loops, fade,
                ExportPiece{piece.format, piece.intro, piece.loop, piece.ending});
  else
    ExportEncoded(path, choice.split, choice.loops, fade, piece, choice.encode, TagsOf(album, track));
}

// Reads a catalogue line into memory as the loader does and writes it as
// FLAC or Ogg, or as a loopable file of any format, which starts as the
// player does: without the intro when the piece does not play it.
void EncodeLine(const Album& album, std::uint32_t track, const std::string& path, const PieceExportChoice& choice,
                const std::string& dir) {
  const Track& line = album.tracks[track];
  const PieceLayout layout = LayoutOf(album, line);
  SegmentBuffers buffers;
  ReadTrackSegments(line, layout.format.wBitsPerSample, buffers, dir);
  const bool withIntro = !choice.loopable || layout.introPlays;
  const PcmPiece piece{layout.format, withIntro ? std::span<const char>(buffers[kIntro]) : std::span<const char>(),
                       buffers[kLoop]};
  if (choice.loopable)
    ExportLoopable(path, piece, choice.encode, TagsOf(album, track));
  else
    ExportEncoded(path, choice.split, choice.loops, choice.fade, piece, choice.encode, TagsOf(album, track));
}

// A catalogue line as WAV: the unchanged bytes are copied from its data
// files, never held.
void CopyLine(const Album& album, std::uint32_t track, const std::string& path, const PieceExportChoice& choice,
              const std::string& dir) {
  const Track& line = album.tracks[track];
  const PieceLayout layout = LayoutOf(album, line);
  const char silence = SilenceByte(layout.format.wBitsPerSample);
  CDataFile introFile;
  CDataFile loopFile;
  OpenSegmentFile(introFile, line.file[kIntro], dir);
  CDataFile* loopSource = &introFile;
  if (line.file[kLoop] != line.file[kIntro]) {
    OpenSegmentFile(loopFile, line.file[kLoop], dir);
    loopSource = &loopFile;
  }
  const ExportSource piece{layout.format,
                           {introFile, line.offset[kIntro], line.length[kIntro], silence},
                           {*loopSource, line.offset[kLoop], line.length[kLoop], silence}};
  ExportTrack(path, choice.split, choice.loops, choice.fade, piece);
}

} // namespace

void WritePiece(const Album& album, std::uint32_t track, const std::string& path, const PieceExportChoice& choice,
                const std::string& dir) {
  if (album.tracks[track].source)
    WriteFilePiece(album, track, path, choice);
  else if (choice.encode.format != AudioFormat::kWav || choice.loopable)
    EncodeLine(album, track, path, choice, dir);
  else
    CopyLine(album, track, path, choice, dir);
}

std::vector<std::string> WrittenPieceFiles(const Album& album, std::uint32_t track, const std::string& path,
                                           const PieceExportChoice& choice) {
  const std::string_view extension = FileExtension(choice.encode.format);
  if (!choice.split || choice.loopable)
    return {SingleFileName(path, extension)};
  const Track& piece = album.tracks[track];
  // A catalogue line's segments are counted in bytes: one of a part of a
  // frame is still written.
  const std::array<std::uint64_t, 3> sizes = piece.source ? std::array<std::uint64_t, 3>{piece.source->frames.intro,
                                                                                         piece.source->frames.loop,
                                                                                         piece.source->frames.ending}
                                                          : std::array<std::uint64_t, 3>{piece.length[kIntro],
                                                                                         piece.length[kLoop], 0};
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    if (sizes[static_cast<std::size_t>(i)] != 0)
      names.push_back(SplitFileName(path, i, extension));
  }
  return names;
}
