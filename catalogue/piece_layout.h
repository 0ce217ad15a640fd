#pragma once

#include "catalogue/catalogue.h"
#include "media/audio_info.h"
#include "platform/types.h"

#include <cstdint>
#include <optional>

// What a piece is, decided in this one place for everything that plays,
// counts, shows, exports or checks it: the format it plays in (a file's
// own, a catalogue line's album's), its intro, loop and ending in whole
// frames, whether its intro is played and whether it has a loop.
struct PieceLayout {
  PcmFormat format{};
  PieceFrames frames;
  // A catalogue line plays its intro only when it lies past the data
  // file's start; a file plays the intro it has.
  bool introPlays = false;
  // A catalogue line always loops (one whose loop holds no whole frame is
  // refused when loaded); a file loops where its tags say.
  bool loops = false;

  friend bool operator==(const PieceLayout&, const PieceLayout&) = default;
};

[[nodiscard]] PieceLayout LayoutOf(const Album& album, const Track& track);

// The frames a piece sends to the output: its intro when played, the loop
// `passes` times (0 plays it once, as 1 does), then the ending when asked
// for; none when the loop is endless (LOOP_ENDLESS).
[[nodiscard]] std::optional<std::uint64_t> PlayedFrames(const PieceLayout& layout, std::uint32_t passes, bool ending);

// The length a piece is shown with: the frames it plays, and when its loop
// is endless (LOOP_ENDLESS) its intro and one pass of the loop, the part
// that repeats shown once; an endless loop never reaches an ending.
[[nodiscard]] std::uint64_t LengthFrames(const PieceLayout& layout, std::uint32_t passes, bool ending);
