#pragma once

#include "media/loop_marks.h"
#include "platform/pcm_format.h"
#include "platform/types.h"

#include <cstdint>
#include <optional>
#include <string>

// What an audio file holds, as it is decoded for playing.
struct AudioInfo {
  // The decoded PCM: 8-bit unsigned or 16-, 24-, 32-bit signed,
  // little-endian, channels interleaved in WAV order.
  PcmFormat format{};
  std::uint64_t frames = 0;
  // Absent: the file has no loop and plays once, whole.
  std::optional<LoopSpan> loop;
  // Loop tags that named another loop and were not used; empty if none.
  std::string loopConflict;
  // The TITLE and ALBUM comments (or a WAV's INAM and IPRD), empty if none.
  std::string title;
  std::string album;
};

// A file's audio cut at its loop, in frames: the intro before the loop,
// the loop, and the ending after it. Without a loop everything is intro.
struct PieceFrames {
  std::uint64_t intro = 0;
  std::uint64_t loop = 0;
  std::uint64_t ending = 0;

  friend bool operator==(const PieceFrames&, const PieceFrames&) = default;
};

[[nodiscard]] PieceFrames SplitPiece(const AudioInfo& info);
