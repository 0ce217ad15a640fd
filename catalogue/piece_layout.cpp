/*
 * Reduces a catalogue line or an audio file to one PieceLayout in whole frames, then counts from
 * that layout alone how many frames play or are shown, so the counting need not know where the
 * piece came from.
 */
#include "catalogue/piece_layout.h"

#include <algorithm>

PieceLayout LayoutOf(const Album& album, const Track& track) {
  PieceLayout layout;
  if (track.source) {
    layout.format = track.source->format;
    layout.frames = track.source->frames;
    layout.introPlays = layout.frames.intro != 0;
    layout.loops = layout.frames.loop != 0;
    return layout;
  }
  layout.format = album.format;
  // A trailing part of a frame is never played.
  const std::uint32_t block = album.format.nBlockAlign;
  // With 4-byte frames, 1003 bytes give 250 frames; a zero block gives 0 instead of a division by
  // zero.
  const auto frames = [block](std::uint32_t bytes) { return block == 0 ? 0 : std::uint64_t{bytes / block}; };
  layout.frames = {frames(track.length[kIntro]), frames(track.length[kLoop]), 0};
  layout.introPlays = track.offset[kIntro] != 0;
  layout.loops = true;
  return layout;
}

std::optional<std::uint64_t> PlayedFrames(const PieceLayout& layout, std::uint32_t passes, bool ending) {
  if (layout.loops && passes == LOOP_ENDLESS)
    return std::nullopt;
  // Zero passes count as one; without a loop this adds nothing, whatever `passes` says.
  const std::uint64_t loop = layout.loops ? layout.frames.loop * std::max<std::uint32_t>(passes, 1) : 0;
  return (layout.introPlays ? layout.frames.intro : 0) + loop + (ending ? layout.frames.ending : 0);
}

std::uint64_t LengthFrames(const PieceLayout& layout, std::uint32_t passes, bool ending) {
  if (passes == LOOP_ENDLESS)
    return PlayedFrames(layout, 1, false).value_or(0);
  return PlayedFrames(layout, passes, ending).value_or(0);
}
