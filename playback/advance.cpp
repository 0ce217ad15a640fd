#include "playback/advance.h"

namespace {

std::uint32_t Tracks(const Catalogue& catalogue, std::int32_t album) {
  return catalogue.TrackCount(static_cast<std::uint32_t>(album));
}

// The nearest album with tracks after (direction > 0) or before `album`,
// wrapping round, `album` itself last; none when no album has a track.
std::optional<std::int32_t> AlbumWithTracks(const Catalogue& catalogue, std::int32_t album, int direction) {
  const std::uint32_t count = catalogue.AlbumCount();
  for (std::uint32_t step = 1; step <= count; ++step) {
    const std::uint32_t offset = direction > 0 ? step : count - step % count;
    const std::uint32_t candidate = (static_cast<std::uint32_t>(album) + offset) % count;
    if (catalogue.TrackCount(candidate) != 0)
      return static_cast<std::int32_t>(candidate);
  }
  return std::nullopt;
}

// The next track in list order, wrapping into the next album with tracks
// when allowed: an album without tracks is passed over, as the draw passes
// it over.
std::optional<Position> NextInOrder(const Catalogue& catalogue, Position at, bool allAlbums) {
  const std::uint32_t count = Tracks(catalogue, at.album);
  if (count != 0 && static_cast<std::uint32_t>(at.track) + 1 < count)
    return Position{at.album, at.track + 1};
  if (!allAlbums)
    return count == 0 ? std::nullopt : std::optional<Position>(Position{at.album, 0});
  const std::optional<std::int32_t> album = AlbumWithTracks(catalogue, at.album, +1);
  if (!album)
    return std::nullopt;
  return Position{*album, 0};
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
  if (allAlbums) {
    const std::optional<std::int32_t> album = AlbumWithTracks(catalogue, at.album, -1);
    if (!album)
      return std::nullopt;
    at.album = *album;
  }
  // Without the toggle an album without tracks leaves no track to select.
  at.track = static_cast<std::int32_t>(Tracks(catalogue, at.album)) - 1;
  return at;
}
