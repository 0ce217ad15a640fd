#pragma once

#include "catalogue/catalogue.h"

#include <cstdint>
#include <functional>
#include <optional>

// What follows when a piece's loop has played: "随机", "依次", "循环", or
// (on the command line) nothing.
enum class PlayMode { Random, Sequential, Loop, Once };

// A place in the catalogue. The track may name none (-1), or lie past the
// end of an album without tracks: the lists then show no track.
struct Position {
  std::int32_t album = 0;
  std::int32_t track = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// The random source: a number from 0 to RAND_MAX; the advance takes it
// modulo what it draws from.
using RandomDraw = std::function<std::uint32_t()>;

// The piece that follows the loaded one (`at`) when its loop has played, by
// the mode: random draws the album first (among those with tracks, when
// `allAlbums`), then the track; sequential takes the next track, wrapping
// within the album, or into the next album with tracks when `allAlbums`.
// Nothing when nothing can follow (no track to draw, an album without
// tracks and the toggle off, once).
// Loop mode keeps `at`: the loop plays on.
std::optional<Position> NextPiece(const Catalogue& catalogue, Position at, PlayMode mode, bool allAlbums,
                                  const RandomDraw& draw);

// Previous (direction < 0) or Next (> 0) from the loaded piece, in list
// order whatever the mode; with `allAlbums` albums without tracks are passed
// over, and nothing follows when no album has a track. Without it, Next on
// an album without tracks gives nothing, and Previous on a first track goes
// to the last track of the same album.
std::optional<Position> StepPiece(const Catalogue& catalogue, Position at, int direction, bool allAlbums);
