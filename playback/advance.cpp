#include "playback/advance.h"

namespace {

std::uint32_t Tracks(const Catalogue& catalogue, std::int32_t album) {
  return catalogue.TrackCount(static_cast<std::uint32_t>(album));
}

// The next track in list order, wrapping into the next album when allowed.
std::optional<Position> NextInOrder(const Catalogue& catalogue, Position at, bool allAlbums) {
  const std::uint32_t count = Tracks(catalogue, at.album);
  if (count == 0)
    return std::nullopt;
  at.track = static_cast<std::int32_t>((static_cast<std::uint32_t>(at.track) + 1) % count);
  if (at.track == 0 && allAlbums)
    at.album = static_cast<std::int32_t>((static_cast<std::uint32_t>(at.album) + 1) % catalogue.AlbumCount());
  return at;
}

// Only albums that have a track can be drawn; with none, nothing plays on.
std::optional<Position> Draw(const Catalogue& catalogue, Position at, bool allAlbums, const RandomDraw& draw) {
  if (allAlbums) {
    std::uint32_t withTracks = 0;
    for (std::uint32_t i = 0; i < catalogue.AlbumCount(); ++i)
      withTracks += catalogue.TrackCount(i) != 0 ? 1 : 0;
    if (withTracks == 0)
      return std::nullopt;
    std::uint32_t drawn = draw() % withTracks;
    std::uint32_t album = 0;
    for (; catalogue.TrackCount(album) == 0 || drawn-- != 0; ++album) {
    }
    at.album = static_cast<std::int32_t>(album);
  }
  const std::uint32_t count = Tracks(catalogue, at.album);
  if (count == 0)
    return std::nullopt;
  at.track = static_cast<std::int32_t>(draw() % count);
  return at;
}

} // namespace

std::optional<Position> NextPiece(const Catalogue& catalogue, Position at, PlayMode mode, bool allAlbums,
                                  const RandomDraw& draw) {
  switch (mode) {
  case PlayMode::Loop: return at;
  case PlayMode::Random: return Draw(catalogue, at, allAlbums, draw);
  case PlayMode::Once: return std::nullopt;
  case PlayMode::Sequential: break;
  }
  return NextInOrder(catalogue, at, allAlbums);
}

std::optional<Position> StepPiece(const Catalogue& catalogue, Position at, int direction, bool allAlbums) {
  if (direction > 0)
    return NextInOrder(catalogue, at, allAlbums);
  if (at.track > 0) {
    --at.track;
    return at;
  }
  if (allAlbums)
    at.album = at.album == 0 ? static_cast<std::int32_t>(catalogue.AlbumCount()) - 1 : at.album - 1;
  // An album without tracks leaves no track to select.
  at.track = static_cast<std::int32_t>(Tracks(catalogue, at.album)) - 1;
  return at;
}
