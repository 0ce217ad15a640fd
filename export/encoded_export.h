#pragma once

#include "export/export_tags.h"
#include "export/export_track.h"
#include "platform/failure.h"
#include "platform/types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class AudioFormat { kWav, kFlac, kOgg };

// A piece held in memory: the album's format, the intro's and the loop's
// bytes, and the ending an audio file's piece has after its loop.
struct PcmPiece {
  PcmFormat format;
  std::span<const char> intro;
  std::span<const char> loop;
  std::span<const char> ending{};
};

// The format a file is written in and, for the compressed ones, how hard:
// FLAC's compression level 0 to 8 or Vorbis's quality -1 to 10.
struct EncodeSettings {
  AudioFormat format = AudioFormat::kWav;
  double quality = 0;
};

// ".wav", ".flac" or ".ogg".
std::string_view FileExtension(AudioFormat format);

// The message the format's encoder refuses this PCM format with, or empty
// when it takes it: what to say before any byte is read.
std::optional<Failure> EncodeProblem(const PcmFormat& format, const EncodeSettings& settings);

// As ExportTrack, in FLAC or Ogg Vorbis (the ending too): the same files under the format's
// extension, decoded the same samples (Vorbis: the same length), and in each
// the tags. Throws CError; the failing file never appears.
void ExportEncoded(const std::string& path, bool split, std::uint32_t loopCount, std::uint32_t fadeSeconds,
                   const PcmPiece& piece, const EncodeSettings& settings, const ExportTags& tags);
// The same for a piece whose segments are in memory or decoded as they are
// written; a catalogue line's data files are not read here.
void ExportEncoded(const std::string& path, bool split, std::uint32_t loopCount, std::uint32_t fadeSeconds,
                   const ExportSource& piece, const EncodeSettings& settings, const ExportTags& tags);

// One file "%s" + extension holding the intro once and the loop once, the
// loop marked for endless play: in a WAV by a "smpl" chunk, in FLAC and Ogg
// by the comments LOOPSTART and LOOPLENGTH. Throws CError when the loop holds
// no whole frame, as for any failure of the writer.
void ExportLoopable(const std::string& path, const PcmPiece& piece, const EncodeSettings& settings,
                    const ExportTags& tags);
// The same for a piece of whole frames whose segments are decoded as they
// are written.
void ExportLoopable(const std::string& path, const ExportSource& piece, const EncodeSettings& settings,
                    const ExportTags& tags);
