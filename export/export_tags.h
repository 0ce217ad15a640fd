#pragma once

#include "media/loop_marks.h"
#include "platform/types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What an encoded file says of its piece besides the audio: names as UTF-8,
// the track's number from 1, and the loop when the file is loopable.
struct ExportTags {
  std::string title;
  std::string album;
  std::uint32_t trackNumber = 0;
  std::optional<LoopSpan> loop;
};

// Where the loop lies in a file that holds intro ‖ loop once, in whole frames
// from the file's start; a trailing part of a frame counts as none.
LoopSpan LoopMarksOf(const PcmFormat& format, std::span<const char> intro, std::span<const char> loop);

// The bytes up to the last whole frame: what the player plays of a segment.
std::span<const char> WholeFrames(const PcmFormat& format, std::span<const char> bytes);

// The Vorbis comments of a file, "NAME=value": TITLE, ALBUM, TRACKNUMBER,
// and LOOPSTART and LOOPLENGTH when the loop is marked.
std::vector<std::string> VorbisComments(const ExportTags& tags);
