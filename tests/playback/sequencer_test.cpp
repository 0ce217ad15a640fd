// The sequencer through the real player window, offscreen: the advance by
// play mode, Previous and Next at the edges, Pause, requests that pile up,
// and a stress of switches while the device's notices are in flight.

#include "tests/playback/player_fixture.h"

#include "tests/support/paced_sink.h"

#include <QCoreApplication>

#include <random>

namespace {

using namespace playtest;

// Works the real player window from a function given to RunDialog and compares the bytes heard
// with the pieces its mode and clicks should give. The tests write the catalogue first, then set
// up the output they listen to, and only then create the player. A paced sink lets a test wait
// until a given number of bytes has been heard before it acts; a capture is read once the player
// is gone. The helpers take a heard stream apart where its length depends on timing.
class SequencerTest : public GuiTest {};

// Whole passes of `loop` from `at` on; `at` moves behind them.
int WholePasses(const std::vector<char>& heard, std::size_t& at, const std::vector<char>& loop) {
  // The loop must not be empty: it would match without moving `at`, and the count would never end.
  // A partial or damaged pass stops the count and leaves `at` on its first byte, so the caller can
  // compare on from there.
  int passes = 0;
  while (at + loop.size() <= heard.size() &&
         std::equal(loop.begin(), loop.end(), heard.begin() + static_cast<std::ptrdiff_t>(at))) {
    at += loop.size();
    ++passes;
  }
  return passes;
}

std::vector<char> From(const std::vector<char>& bytes, std::size_t at) {
  // An offset past the end gives an empty result instead of an invalid iterator.
  return {bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at, bytes.size())), bytes.end()};
}

TEST_F(SequencerTest, SequentialAdvanceWrapsWithinTheAlbumOrAcrossAlbums) {
  struct Case {
    const char* name;
    std::vector<int> tracksPerAlbum;
    bool allAlbums;
    int startAlbum;
    int startTrack;
    std::vector<std::pair<int, int>> pieces; // album, track, in the order heard
  };
  const Case cases[] = {
      {"toggle off: the last track is followed by the album's first", {2, 1}, false, 0, 1, {{0, 1}, {0, 0}}},
      {"toggle on: the next album, and from the last album the first", {2, 1}, true, 0, 1, {{0, 1}, {1, 0}, {0, 0}}},
      {"toggle on, into an album without tracks: the piece plays again from its intro",
       {1, 0},
       true,
       0,
       0,
       {{0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataFile data("music.dat", 40000, 20);
    std::string ini;
    std::vector<std::vector<Piece>> pieces(c.tracksPerAlbum.size());
    // Tracks lie back to back, 1600 bytes each: album 0 at 4 and 1604, the first of album 1 at
    // 3204. Offset 0 is avoided because an intro there is not played.
    std::size_t at = 4;
    for (std::size_t a = 0; a < c.tracksPerAlbum.size(); ++a) {
      ini += Section("Album" + std::to_string(a), data.Name());
      for (int t = 0; t < c.tracksPerAlbum[a]; ++t) {
        Piece piece;
        ini += data.Bgm("t" + std::to_string(t), at, 600, at + 600, 1000, &piece);
        pieces[a].push_back(piece);
        at += 1600;
      }
    }
    WriteCatalogue(ini);
    std::vector<std::vector<char>> parts;
    for (const auto& [album, track] : c.pieces)
      parts.push_back(Played(pieces[static_cast<std::size_t>(album)][static_cast<std::size_t>(track)], 1));
    const std::vector<char> expected = Join(parts);

    StreamCapture capture;
    {
      PostedCounter posted;
      CPlayerDlg player;
      RunDialog(player, [&](QDialog&) {
        Click(player, IDC_SEQUENTIAL);
        if (c.allAlbums)
          Click(player, IDC_ALL_ALBUMS);
        Choose(player, IDC_ALBUM_LIST, c.startAlbum);
        Choose(player, IDC_TRACK_LIST, c.startTrack);
        // Left alone, a piece starts only when the one before has ended, so one Start more than
        // the listed pieces means the last of them has played out. A failed ASSERT leaves only
        // this lambda; the checks after the dialog still run.
        ASSERT_TRUE(PumpUntil([&] { return posted.Count(Posted::Start) > static_cast<int>(c.pieces.size()); }));
      });
    }
    EXPECT_TRUE(StartsWith(capture.Bytes(), expected));
    EXPECT_TRUE(ui_test::TakeDismissed().empty());
  }
}

TEST_F(SequencerTest, LeavingLoopModeEndsTheEndlessLoopOnAWholePassAndAdvances) {
  struct Case {
    const char* name;
    std::size_t heardBeforeSwitch; // past the intro's 8000 bytes or not
    int minPasses;
  };
  // The first case switches at 8000 + 3200 + 800 = 12000 bytes, halfway through the third pass,
  // which must still be played out. In the second the loop has not begun and must be heard once.
  // Both are lower bounds, as more may play before the click takes effect.
  const Case cases[] = {
      {"during the loop", 8000 + 2 * 1600 + 800, 3},
      {"while the intro still plays", 800, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataFile data("music.dat", 40000, 21);
    Piece first;
    Piece second;
    // The intro outlasts what the device writes ahead into the sink.
    WriteCatalogue(Section("A", data.Name()) + data.Bgm("first", 4, 8000, 8004, 1600, &first) +
                   data.Bgm("second", 10000, 800, 11000, 1600, &second));
    CPacedSinkScope sink(PacedSinkOptions{.speed = 4});
    CPlayerDlg player;
    RunDialog(player, [&](QDialog&) {
      Click(player, IDC_LOOP);
      ASSERT_TRUE(ChooseTrack(player, 0, 0));
      ASSERT_TRUE(sink.Log().WaitHeard(c.heardBeforeSwitch));
      Click(player, IDC_SEQUENTIAL);
      ASSERT_TRUE(
          PumpUntil([&] { return CPlayerDlgProbe::CurTrack(player) == 1 && CPlayerDlgProbe::Settled(player); }, 5000))
          << "the loop never ended";
      // The second piece follows the first's whole passes; the window keeps
      // handling messages meanwhile, as the piece may already be under way.
      ASSERT_TRUE(PumpUntil([&] {
        const std::vector<char> now = sink.Log().Heard();
        // How many passes the first loop gets is not known beforehand, so each poll counts them
        // anew. With three, `next` is 8000 + 4800 = 12800, and the wait ends at 15200 bytes.
        std::size_t next = first.intro.size();
        WholePasses(now, next, first.loop);
        return now.size() >= next + second.intro.size() + second.loop.size();
      }));
    });
    const std::vector<char> heard = sink.Log().Heard();
    ASSERT_TRUE(StartsWith(heard, first.intro));
    std::size_t at = first.intro.size();
    // WholePasses moves `at` behind the last whole pass, where the next check begins, so this must
    // come first. Had the loop been cut partway, `at` would stand on the cut pass and the second
    // piece would not match.
    EXPECT_GE(WholePasses(heard, at, first.loop), c.minPasses);
    EXPECT_TRUE(StartsWith(From(heard, at), Played(second, 1))) << "the next piece follows a whole pass";
    EXPECT_TRUE(ui_test::TakeDismissed().empty());
  }
}

TEST_F(SequencerTest, PreviousAndNextAtAlbumEdges) {
  enum Button { kPrev = IDC_PREV, kNext = IDC_NEXT };
  struct Case {
    const char* name;
    int album, track;
    bool allAlbums;
    int browse; // an album chosen in the list before the click, or -1
    Button button;
    // The lists and the loaded piece are checked apart, since browsing moves the first without the
    // second: the last case ends with album 2 shown and no track selected (-1), while track 1 of
    // album 0 stays loaded.
    int albumSel, trackSel; // the lists afterwards
    int curAlbum, curTrack; // the loaded piece afterwards
    const char* message;
  };
  // Albums: 0 with three tracks, 1 without tracks, 2 with two.
  const Case cases[] = {
      {"Next within the album", 0, 1, false, -1, kNext, 0, 2, 0, 2, nullptr},
      {"Prev within the album", 0, 2, false, -1, kPrev, 0, 1, 0, 1, nullptr},
      {"Next on the last track, toggle off: the album's first", 0, 2, false, -1, kNext, 0, 0, 0, 0, nullptr},
      {"Prev on the first track, toggle off: the album's last", 2, 0, false, -1, kPrev, 2, 1, 2, 1, nullptr},
      {"Next on the last album's last track, toggle on: the first album", 2, 1, true, -1, kNext, 0, 0, 0, 0, nullptr},
      {"Prev on the first album's first track, toggle on: the last album's last", 0, 0, true, -1, kPrev, 2, 1, 2, 1,
       nullptr},
      // An album without tracks is passed over, as the random draw does.
      {"Next past an album without tracks", 0, 2, true, -1, kNext, 2, 0, 2, 0, nullptr},
      {"Prev past an album without tracks", 2, 0, true, -1, kPrev, 0, 2, 0, 2, nullptr},
      {"Next while another album is only browsed does nothing", 0, 1, false, 2, kNext, 2, -1, 0, 1, nullptr},
  };
  const DataFile data("music.dat", 40000, 22);
  std::string ini = Section("A", data.Name());
  for (int t = 0; t < 3; ++t)
    ini += data.Bgm("a" + std::to_string(t), 0, 400, 1000 + 2000 * static_cast<std::size_t>(t), 1600);
  ini += Section("Empty", data.Name()) + Section("C", data.Name());
  for (int t = 0; t < 2; ++t)
    ini += data.Bgm("c" + std::to_string(t), 0, 400, 9000 + 2000 * static_cast<std::size_t>(t), 1600);
  WriteCatalogue(ini);

  CPacedSinkScope sink;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPlayerDlg player;
    RunDialog(player, [&](QDialog&) {
      Click(player, IDC_LOOP); // nothing advances by itself
      ASSERT_TRUE(ChooseTrack(player, c.album, c.track));
      if (c.allAlbums)
        Click(player, IDC_ALL_ALBUMS);
      if (c.browse >= 0)
        Choose(player, IDC_ALBUM_LIST, c.browse);
      Click(player, c.button);
      ASSERT_TRUE(PumpUntil([&] { return CPlayerDlgProbe::Settled(player); }));
      EXPECT_EQ(Combo(player, IDC_ALBUM_LIST)->currentIndex(), c.albumSel);
      EXPECT_EQ(Combo(player, IDC_TRACK_LIST)->currentIndex(), c.trackSel);
      EXPECT_EQ(CPlayerDlgProbe::CurAlbum(player), c.curAlbum);
      EXPECT_EQ(CPlayerDlgProbe::CurTrack(player), c.curTrack);
    });
    const auto shown = ui_test::TakeDismissed();
    if (c.message) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, c.message);
    } else {
      EXPECT_TRUE(shown.empty());
    }
  }
}

TEST_F(SequencerTest, RandomAcrossAlbumsDrawsOnlyAlbumsWithTracks) {
  const DataFile data("music.dat", 8000, 23);
  Piece piece;
  // Albums 0 and 2 have no tracks, so album 1 is the only one a draw may land on. No mode button
  // is clicked: the test rests on the window opening in random mode.
  WriteCatalogue(Section("E1", data.Name()) + Section("A", data.Name()) + data.Bgm("only", 100, 400, 600, 400, &piece) +
                 Section("E2", data.Name()));
  CPacedSinkScope sink(PacedSinkOptions{.speed = 16});
  PostedCounter posted;
  CPlayerDlg player;
  RunDialog(player, [&](QDialog&) {
    Click(player, IDC_ALL_ALBUMS);
    Choose(player, IDC_ALBUM_LIST, 1);
    Choose(player, IDC_TRACK_LIST, 0);
    // Nineteen of the twenty starts are advances. If empty albums took part in an even draw among
    // three, missing them each time would have a chance of (1/3)^19.
    ASSERT_TRUE(PumpUntil([&] { return posted.Count(Posted::Start) >= 20; }));
    EXPECT_EQ(CPlayerDlgProbe::CurAlbum(player), 1);
    EXPECT_EQ(Combo(player, IDC_ALBUM_LIST)->currentIndex(), 1);
  });
  const std::vector<char> heard = sink.Log().Heard();
  EXPECT_GE(heard.size(), 15 * Played(piece, 1).size());
  EXPECT_TRUE(IsRepeatOf(heard, Played(piece, 1)));
  EXPECT_TRUE(ui_test::TakeDismissed().empty());
}

TEST_F(SequencerTest, PauseHoldsTheStreamMidBufferAndResumesWhereItStood) {
  const DataFile data("music.dat", 40000, 24);
  Piece piece;
  WriteCatalogue(Section("A", data.Name()) + data.Bgm("one", 100, 2000, 4000, 8000, &piece));
  CPacedSinkScope sink(PacedSinkOptions{.speed = 2});
  CPlayerDlg player;
  RunDialog(player, [&](QDialog&) {
    Click(player, IDC_LOOP);
    ASSERT_TRUE(ChooseTrack(player, 0, 0));
    // The pause comes once 2000 + 4000 = 6000 bytes are heard, about the middle of the loop's
    // first pass, so a resume from the start of the loop or of the piece would show in the stream.
    ASSERT_TRUE(sink.Log().WaitHeard(piece.intro.size() + piece.loop.size() / 2));
    Click(player, IDC_PAUSE);
    EXPECT_TRUE(CPlayerDlgProbe::Paused(player));
    const std::size_t pausedAt = sink.Log().Heard().size();
    QTest::qWait(50); // nothing may be heard meanwhile; how long is immaterial
    EXPECT_EQ(sink.Log().Heard().size(), pausedAt);
    Click(player, IDC_PAUSE);
    EXPECT_FALSE(CPlayerDlgProbe::Paused(player));
    // Another 8000 bytes make a whole loop, so the stream also reaches the next seam after the
    // resume.
    ASSERT_TRUE(sink.Log().WaitHeard(pausedAt + piece.loop.size()));
  });
  const std::vector<char> heard = sink.Log().Heard();
  ASSERT_TRUE(StartsWith(heard, piece.intro));
  EXPECT_TRUE(IsRepeatOf(From(heard, piece.intro.size()), piece.loop)) << "no gap, no repeat at the pause";
}

TEST_F(SequencerTest, RequestsThatPileUpStartOnlyTheLast) {
  const DataFile data("music.dat", 40000, 25);
  std::string ini = Section("A", data.Name());
  std::vector<Piece> pieces(3);
  // With the intro offset at 0 no intro is played, so the streams expected below hold loops only.
  // These lie at 1000, 4000 and 7000, 2000 bytes each, without overlap.
  for (std::size_t t = 0; t < 3; ++t)
    ini += data.Bgm("t" + std::to_string(t), 0, 400, 1000 + 3000 * t, 2000, &pieces[t]);
  WriteCatalogue(ini);

  {
    SCOPED_TRACE("Next clicked twice");
    CPacedSinkScope sink(PacedSinkOptions{.speed = 4});
    CPlayerDlg player;
    RunDialog(player, [&](QDialog&) {
      Click(player, IDC_LOOP);
      ASSERT_TRUE(ChooseTrack(player, 0, 0));
      Click(player, IDC_NEXT);
      Click(player, IDC_NEXT); // counts from the loaded track as well
      ASSERT_TRUE(PumpUntil([&] { return CPlayerDlgProbe::Settled(player); }));
      // Two steps taken one after the other would have ended on track 2.
      EXPECT_EQ(CPlayerDlgProbe::CurTrack(player), 1);
      const std::size_t soFar = sink.Log().Heard().size();
      ASSERT_TRUE(sink.Log().WaitHeard(soFar + 2 * pieces[1].loop.size()));
    });
    EXPECT_TRUE(ui_test::TakeDismissed().empty()) << "started once";
  }

  {
    SCOPED_TRACE("a track chosen just after the loop ended");
    CPacedSinkScope sink(PacedSinkOptions{.speed = 4});
    CPlayerDlg player;
    // Declared after the player its callback refers to, so it is destroyed first. The count limits
    // the choice to the first Done; without it each later end of a piece would choose track 2
    // again.
    PostedCounter posted([&](Posted message, int count) {
      // The loop's notice is queued; the user's choice comes behind it.
      if (message == Posted::Done && count == 1)
        Choose(player, IDC_TRACK_LIST, 2);
    });
    RunDialog(player, [&](QDialog&) {
      Click(player, IDC_SEQUENTIAL);
      Choose(player, IDC_ALBUM_LIST, 0);
      Choose(player, IDC_TRACK_LIST, 0);
      ASSERT_TRUE(
          PumpUntil([&] { return sink.Log().Heard().size() >= pieces[0].loop.size() + pieces[2].loop.size(); }));
      ASSERT_TRUE(PumpUntil([&] { return posted.Count(Posted::Start) >= 2; }));
    });
    // The sequential advance alone would play track 1 next. The choice made while its notice waits
    // must win, so loop 2 follows loop 0 directly, with no byte of loop 1 between them.
    EXPECT_TRUE(StartsWith(sink.Log().Heard(), Join({pieces[0].loop, pieces[2].loop}))) << "the user's choice plays";
    EXPECT_TRUE(ui_test::TakeDismissed().empty());
  }
}

// Splits the stream into runs, each the start of an intro or a loop, cut
// only on a whole frame; false at the first byte that starts none of them.
bool IsMadeOfWholePieces(const std::vector<char>& stream, const std::vector<std::vector<char>>& segments,
                         std::size_t frame, std::size_t& failedAt) {
  std::size_t at = 0;
  while (at < stream.size()) {
    // The segment that matches longest from here is taken, as another may share its first bytes by
    // chance. A segment cut short by a switch counts with the part that was heard.
    std::size_t best = 0;
    for (const auto& segment : segments) {
      std::size_t n = 0;
      while (n < segment.size() && at + n < stream.size() && stream[at + n] == segment[n])
        ++n;
      // A cut frame is a torn buffer; only the stream's end may cut one.
      if (n < segment.size() && at + n < stream.size())
        n -= n % frame;
      // With a frame of 4, a match of 10 bytes that ends inside both segment and stream counts as
      // 8. The next run must then begin at that frame boundary, so the 2 odd bytes cannot be
      // passed over; less than one frame counts as 0.
      best = std::max(best, n);
    }
    if (best == 0) {
      failedAt = at;
      return false;
    }
    at += best;
  }
  return true;
}

TEST_F(SequencerTest, StressOfSwitchesWhileNoticesAreInFlight) {
  const DataFile data("music.dat", 60000, 26);
  std::string ini;
  std::vector<std::vector<char>> segments;
  std::size_t at = 4;
  for (int album = 0; album < 2; ++album) {
    ini += Section("Album" + std::to_string(album), data.Name());
    for (int t = 0; t < 3 - album; ++t) {
      Piece piece;
      const std::size_t intro = 400 + 200 * static_cast<std::size_t>(t);
      const std::size_t loop = 800 + 400 * static_cast<std::size_t>(t + album);
      ini += data.Bgm("t" + std::to_string(t), at, intro, at + intro, loop, &piece);
      // Each track adds its intro, then its loop. Album 0 has three tracks and album 1 two, so
      // track t of album 0 is at 2t and 2t + 1, and track t of album 1 at 6 + 2t and 7 + 2t.
      segments.push_back(piece.intro);
      segments.push_back(piece.loop);
      at += intro + loop;
    }
  }
  WriteCatalogue(ini);

  CPacedSinkScope sink(PacedSinkOptions{.speed = 8});
  std::mt19937 random(5);
  // The standard fixes the numbers mt19937 gives for a seed, but not the results of its
  // distributions; a plain remainder gives the same picks with every library. `count` must be
  // above 0.
  const auto pick = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
  const int modes[] = {IDC_RANDOM, IDC_SEQUENTIAL, IDC_LOOP};
  {
    CPlayerDlg player;
    RunDialog(player, [&](QDialog&) {
      Choose(player, IDC_ALBUM_LIST, 0);
      Choose(player, IDC_TRACK_LIST, 0);
      for (int step = 0; step < 500; ++step) {
        // Half of the twenty outcomes choose a track. The album list is not touched in this loop,
        // so the other album is reached only by Next, Prev or an advance while the toggle is on.
        const int action = pick(20);
        if (action < 10) {
          if (const int count = Combo(player, IDC_TRACK_LIST)->count(); count > 0)
            Choose(player, IDC_TRACK_LIST, pick(count));
        } else if (action < 12) {
          Click(player, IDC_STOP);
          Click(player, IDC_PLAY);
        } else if (action < 15) {
          Click(player, pick(2) == 0 ? IDC_NEXT : IDC_PREV);
        } else if (action < 16) {
          Click(player, IDC_PAUSE);
        } else if (action < 18) {
          Click(player, modes[pick(3)]);
        } else if (action < 19) {
          Click(player, IDC_ALL_ALBUMS);
        } else {
          SetSpeed(player, 25 * (1 + pick(8)));
        }
        QCoreApplication::processEvents();
        if (step % 8 == 0)
          QTest::qWait(1); // let pieces end and their notices come in
      }
      ASSERT_TRUE(PumpUntil([&] { return CPlayerDlgProbe::Settled(player); }));
      EXPECT_TRUE(ui_test::TakeDismissed().empty()) << "no stale notice advanced, nothing started twice";

      // Afterwards the window plays a chosen piece as on the first day.
      Click(player, IDC_LOOP);
      // Stop comes before the count is read, so that the bytes past `stoppedAt` belong to the
      // piece chosen next.
      Click(player, IDC_STOP);
      const std::size_t stoppedAt = sink.Log().Heard().size();
      ASSERT_TRUE(ChooseTrack(player, 1, 1));
      // Segments 8 and 9 are track 1 of album 1: an intro of 400 + 200 = 600 bytes and a loop of
      // 800 + 2 × 400 = 1600, so 3800 bytes are awaited. A speed left over from the steps changes
      // the rate, not these bytes.
      ASSERT_TRUE(sink.Log().WaitHeard(stoppedAt + segments[8].size() + 2 * segments[9].size()));
      EXPECT_TRUE(StartsWith(From(sink.Log().Heard(), stoppedAt), Join({segments[8], segments[9], segments[9]})));
    }); // the dialog goes while its loop plays
  }
  const std::vector<char> heard = sink.Log().Heard();
  std::size_t failedAt = 0;
  EXPECT_TRUE(IsMadeOfWholePieces(heard, segments, 4, failedAt))
      << "stray bytes at " << failedAt << " of " << heard.size();
}

} // namespace
