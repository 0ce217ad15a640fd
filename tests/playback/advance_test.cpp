// The advance by play mode and the Previous/Next step as tables: catalogue
// shape, loaded position, mode, the "全部专辑" toggle, the draws, and the
// position that follows.

#include "playback/advance.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

// A catalogue of albums with these numbers of tracks.
Catalogue Shape(const std::vector<int>& tracksPerAlbum) {
  Catalogue catalogue;
  for (const int tracks : tracksPerAlbum) {
    Album album;
    // The tracks are left default-constructed, since the tables tell positions apart by index
    // alone; a count of 0 gives an album without tracks.
    album.tracks.resize(static_cast<std::size_t>(tracks));
    catalogue.AppendAlbum(std::move(album));
  }
  return catalogue;
}

// Hands out the given draws in order; a draw more than given fails the test.
RandomDraw Draws(std::vector<std::uint32_t> values) {
  // The queue is held by a shared pointer because the returned callable outlives this function,
  // and because copies of it then take from one queue instead of each starting again at the first
  // draw.
  auto left = std::make_shared<std::deque<std::uint32_t>>(values.begin(), values.end());
  return [left]() -> std::uint32_t {
    if (left->empty()) {
      // The failure is recorded without ending the test, so a value must still be returned; 0
      // stands in, as front() on an empty deque is undefined.
      ADD_FAILURE() << "one draw too many";
      return 0;
    }
    const std::uint32_t value = left->front();
    left->pop_front();
    return value;
  };
}

// Both sides of a comparison go through this text, so a mismatch prints readably, as "1/2" against
// "nothing", and two empty results compare equal.
std::string Text(const std::optional<Position>& at) {
  return at ? std::to_string(at->album) + "/" + std::to_string(at->track) : "nothing";
}

constexpr std::optional<Position> kNothing = std::nullopt;

// Each row runs NextPiece once. In the random rows the expected index is the draw modulo the
// number of choices: draw 7 among 5 tracks gives track 2. With the toggle on, the first draw picks
// among the albums that have tracks and the second picks the track. For shape {0, 2, 0, 1} and
// draws {1, 0} the choices are albums 1 and 3, so 1 % 2 picks album 3, and 0 % 1 its track 0.
TEST(AdvanceTest, NextPieceByMode) {
  struct Case {
    const char* name;
    std::vector<int> shape;
    Position at;
    PlayMode mode;
    bool allAlbums;
    // Taken from the front in the order NextPiece asks. An empty list also states that the row
    // must not draw at all, since any draw then fails the test.
    std::vector<std::uint32_t> draws;
    // Empty when playback has nothing to go on to, either because of the mode or because no track
    // can be reached.
    std::optional<Position> next;
  };
  const Case cases[] = {
      // In order.
      {"order: the next track", {3}, {0, 0}, PlayMode::Sequential, false, {}, Position{0, 1}},
      {"order, toggle off: the last track is followed by the album's first",
       {2, 1},
       {0, 1},
       PlayMode::Sequential,
       false,
       {},
       Position{0, 0}},
      {"order, toggle on: the next album", {2, 1}, {0, 1}, PlayMode::Sequential, true, {}, Position{1, 0}},
      {"order, toggle on: from the last album the first",
       {2, 1},
       {1, 0},
       PlayMode::Sequential,
       true,
       {},
       Position{0, 0}},
      {"order, toggle on: an album without tracks is passed over",
       {1, 0, 1},
       {0, 0},
       PlayMode::Sequential,
       true,
       {},
       Position{2, 0}},
      {"order, toggle on: past the end and an album without tracks to the first",
       {1, 0},
       {0, 0},
       PlayMode::Sequential,
       true,
       {},
       Position{0, 0}},
      {"order, toggle on, from an album without tracks: the next with tracks",
       {0, 2},
       {0, 0},
       PlayMode::Sequential,
       true,
       {},
       Position{1, 0}},
      {"order, toggle off, from an album without tracks: nothing",
       {0, 2},
       {0, 0},
       PlayMode::Sequential,
       false,
       {},
       kNothing},
      {"order, toggle on, no album with tracks: nothing", {0, 0}, {0, 0}, PlayMode::Sequential, true, {}, kNothing},
      // At random.
      {"random, toggle off: a track of the loaded album", {3, 5}, {1, 0}, PlayMode::Random, false, {7}, Position{1, 2}},
      {"random may draw the loaded track again", {3}, {0, 1}, PlayMode::Random, false, {4}, Position{0, 1}},
      {"random, toggle on: the album first, then the track",
       {2, 3},
       {0, 0},
       PlayMode::Random,
       true,
       {1, 5},
       Position{1, 2}},
      {"random, toggle on: only albums with tracks are drawn",
       {0, 2, 0, 1},
       {1, 0},
       PlayMode::Random,
       true,
       {1, 0},
       Position{3, 0}},
      {"random, toggle on: the first album with tracks for draw 0",
       {0, 0, 4},
       {2, 0},
       PlayMode::Random,
       true,
       {0, 6},
       Position{2, 2}},
      {"random, toggle off, in an album without tracks: nothing",
       {0, 2},
       {0, 0},
       PlayMode::Random,
       false,
       {},
       kNothing},
      // The loop plays on.
      {"loop keeps the piece", {3, 3}, {1, 2}, PlayMode::Loop, true, {}, Position{1, 2}},
      {"once: nothing follows", {3, 3}, {1, 2}, PlayMode::Once, true, {}, kNothing},
  };
  for (const Case& c : cases) {
    // Names the row in each failure below, including one raised inside the draw callable while
    // NextPiece runs.
    SCOPED_TRACE(c.name);
    const Catalogue catalogue = Shape(c.shape);
    const auto next = NextPiece(catalogue, c.at, c.mode, c.allAlbums, Draws(c.draws));
    EXPECT_EQ(Text(next), Text(c.next));
  }
}

// With no album to choose from, the result must be found before any number is drawn: the empty
// list of draws would report even one.
TEST(AdvanceTest, RandomAcrossAlbumsWithoutAnyTrackGivesNothing) {
  const Catalogue catalogue = Shape({0, 0});
  EXPECT_EQ(Text(NextPiece(catalogue, {0, 0}, PlayMode::Random, true, Draws({}))), "nothing");
}

// The step takes neither a play mode nor draws. With the toggle off it wraps inside the loaded
// album; with it on it runs through the whole catalogue, wraps at both ends and passes over albums
// without tracks. Going back enters an album at its last track: from 2/0 the step skips album 1
// and lands on 0/2.
TEST(AdvanceTest, PreviousAndNextAtAlbumEdges) {
  struct Case {
    const char* name;
    Position at;
    bool allAlbums;
    // +1 for Next, -1 for Previous.
    int direction;
    std::optional<Position> next;
  };
  // Albums: 0 with three tracks, 1 without tracks, 2 with two.
  const Case cases[] = {
      {"Next within the album", {0, 1}, false, +1, Position{0, 2}},
      {"Prev within the album", {0, 2}, false, -1, Position{0, 1}},
      {"Next on the last track, toggle off: the album's first", {0, 2}, false, +1, Position{0, 0}},
      {"Prev on the first track, toggle off: the album's last", {2, 0}, false, -1, Position{2, 1}},
      {"Next on the last album's last track, toggle on: the first album", {2, 1}, true, +1, Position{0, 0}},
      {"Prev on the first album's first track, toggle on: the last album's last", {0, 0}, true, -1, Position{2, 1}},
      {"Next passes over an album without tracks", {0, 2}, true, +1, Position{2, 0}},
      {"Prev passes over an album without tracks", {2, 0}, true, -1, Position{0, 2}},
      {"Next from an album without tracks: the next with tracks", {1, 0}, true, +1, Position{2, 0}},
      {"Next from an album without tracks, toggle off: nothing", {1, 0}, false, +1, kNothing},
  };
  // One constant catalogue serves all rows, so no row can change what a later one sees.
  const Catalogue catalogue = Shape({3, 0, 2});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(StepPiece(catalogue, c.at, c.direction, c.allAlbums)), Text(c.next));
  }
}

} // namespace
