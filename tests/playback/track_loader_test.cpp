// Choosing a track in the real player window, offscreen: what reached ALSA
// (intro, then the loop its repeat count), the rate at the chosen speed, the
// restart that reads nothing, and the messages of bad tracks.

#include "tests/playback/player_fixture.h"

#include "tests/support/paced_sink.h"

#include <filesystem>
#include <optional>

namespace {

using namespace playtest;

// Plays tracks from small catalogues and checks what came of them: the bytes and format of each
// opening of the device, or the message shown when a track cannot be loaded. Catalogue and
// listener are set up before the player, and captured streams are read after it is gone. Where the
// window advances by itself, the tests count Start notices: one more than the pieces of interest
// shows that these have played out.
class TrackLoaderTest : public GuiTest {};

TEST_F(TrackLoaderTest, ChosenTrackPlaysIntroThenLoopItsRepeatCount) {
  struct Case {
    const char* name;
    int channels;
    int bits;
    bool introAtZero;
    int repeat;
    // Passes of the loop expected for `repeat`; the two differ at 0, where the loop is still
    // played once.
    std::uint32_t passes;
  };
  const Case cases[] = {
      {"repeat 0 plays the loop once", 2, 16, false, 0, 1},      {"repeat 1 plays it once", 2, 16, false, 1, 1},
      {"repeat 3 plays it three times", 2, 16, false, 3, 3},     {"8-bit mono, repeat 3", 1, 8, false, 3, 3},
      {"an intro at offset 0 is not played", 2, 16, true, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataFile data("music.dat", 20000, 7);
    Piece piece;
    // Lengths that are no multiple of a period, so the seams fall mid-period.
    const std::size_t introAt = c.introAtZero ? 0 : 4;
    const std::string bgm = data.Bgm("One", introAt, 1012, 5000, 3004, &piece);
    WriteCatalogue(Section("A", data.Name(), c.channels, c.bits) + bgm);
    // With repeat 3 in 16 bits one playing is 1012 + 3 × 3004 = 10024 bytes; in the last case the
    // intro is left out and 2 × 3004 = 6008 remain.
    const std::vector<char> once = Played(piece, c.passes, !c.introAtZero);

    StreamCapture capture;
    {
      PostedCounter posted;
      CPlayerDlg player;
      RunDialog(player, [&](QDialog&) {
        // Set before the track is chosen, so that the first start already uses it; a first playing
        // with another count would break the comparison below.
        player.control<QLineEdit>(IDC_REPEAT)->setText(QString::number(c.repeat));
        Choose(player, IDC_ALBUM_LIST, 0);
        Choose(player, IDC_TRACK_LIST, 0);
        // The random advance draws the only track again: it restarts.
        ASSERT_TRUE(PumpUntil([&] { return posted.Count(Posted::Start) >= 2; }));
      });
    }
    const auto opens = capture.Opens();
    ASSERT_EQ(opens.size(), 1u) << "the restart does not reopen the device";
    EXPECT_EQ(opens[0].rate, 8000u);
    EXPECT_EQ(opens[0].channels, c.channels);
    EXPECT_EQ(opens[0].bits, c.bits);
    EXPECT_GE(opens[0].bytes.size(), once.size());
    // Closing the dialog can cut the second playing short, so the stream may end partway through a
    // copy; the size check above asks for one whole copy.
    EXPECT_TRUE(IsRepeatOf(opens[0].bytes, once)) << opens[0].bytes.size() << " bytes";
    EXPECT_TRUE(ui_test::TakeDismissed().empty());
  }
}

TEST_F(TrackLoaderTest, SpeedChangeTakesEffectAtTheNextPrepare) {
  const DataFile data("music.dat", 20000, 8);
  Piece piece;
  WriteCatalogue(Section("A", data.Name()) + data.Bgm("One", 100, 800, 2000, 1600, &piece));
  const std::vector<char> once = Played(piece, 1);

  StreamCapture capture;
  {
    CPlayerDlg player;
    PostedCounter posted([&](Posted message, int count) {
      if (message == Posted::Start && count == 1)
        SetSpeed(player, 150); // while the first piece plays
    });
    RunDialog(player, [&](QDialog&) {
      Choose(player, IDC_ALBUM_LIST, 0);
      Choose(player, IDC_TRACK_LIST, 0);
      // The first Start is at 100 %, the second needs the device at a new rate, and the third
      // finds that rate in place. Only the third can tell whether an unchanged speed reopens the
      // device.
      ASSERT_TRUE(PumpUntil([&] { return posted.Count(Posted::Start) >= 3; }));
    });
  }
  const auto opens = capture.Opens();
  ASSERT_EQ(opens.size(), 2u) << "reopened once, at the advance; the restart at 150 % keeps the device";
  EXPECT_EQ(opens[0].rate, 8000u);
  EXPECT_EQ(opens[0].bytes, once) << "the first piece played out whole at 100 %";
  // 8000 × 150 / 100 = 12000. Only the rate carries the speed, so the bytes stay the same.
  EXPECT_EQ(opens[1].rate, 12000u);
  EXPECT_GE(opens[1].bytes.size(), once.size());
  EXPECT_TRUE(IsRepeatOf(opens[1].bytes, once));
}

TEST_F(TrackLoaderTest, StopThenPlayRestartsFromTheIntroWithoutReadingTheFile) {
  const DataFile data("music.dat", 40000, 9);
  Piece piece;
  WriteCatalogue(Section("A", data.Name()) + data.Bgm("One", 400, 4000, 10000, 2400, &piece));
  CPacedSinkScope sink(PacedSinkOptions{.speed = 4});
  CPlayerDlg player;
  RunDialog(player, [&](QDialog&) {
    Click(player, IDC_LOOP);
    ASSERT_TRUE(ChooseTrack(player, 0, 0));
    // 4000 + 2400 + 1200 = 7600 bytes bring the stream to the middle of the loop's second pass.
    ASSERT_TRUE(sink.Log().WaitHeard(piece.intro.size() + piece.loop.size() + 1200));
    // The file goes while its piece is loaded, so a Play that opened it again would fail and not
    // bring the bytes expected below.
    std::filesystem::remove(data.Name());

    Click(player, IDC_STOP);
    const std::size_t stoppedAt = sink.Log().Heard().size();
    Click(player, IDC_PLAY);
    ASSERT_TRUE(PumpUntil([&] { return sink.Log().Heard().size() >= stoppedAt + Played(piece, 2).size(); }));
    const std::vector<char> heard = sink.Log().Heard();
    EXPECT_TRUE(StartsWith(heard, piece.intro));
    EXPECT_TRUE(IsRepeatOf({heard.begin() + static_cast<std::ptrdiff_t>(piece.intro.size()),
                            heard.begin() + static_cast<std::ptrdiff_t>(stoppedAt)},
                           piece.loop))
        << "the loop, cut where Stop came";
    // After the stop the stream starts over with the intro, 4000 + 2 × 2400 = 8800 bytes, with
    // nothing left of the cut pass before them.
    EXPECT_TRUE(StartsWith({heard.begin() + static_cast<std::ptrdiff_t>(stoppedAt), heard.end()}, Played(piece, 2)));
  });
  EXPECT_TRUE(ui_test::TakeDismissed().empty()) << "the deleted file was not opened again";
}

TEST_F(TrackLoaderTest, BadTracksShowTheirMessageAndTheWindowPlaysOn) {
  struct Case {
    const char* name;
    std::string section;
    std::string message;
  };
  const std::string pcm = "SAMPLE=8000\nCHANNEL=2\nBIT=16\n";
  // The messages say that the file could not be opened (打开文件), that it could not be read (读取文件),
  // or that the device could not be opened (打开设备). The last three cases name a file that exists,
  // so only the format is wrong. 4294967295 and 0xFFFFFFFF are the same length, the largest 32
  // bits can hold.
  const Case cases[] = {
      {"a missing data file, named as held", "[Bad]\nPATH=data\\missing.bin\n" + pcm + "BGM=x,4,100,200,100\n",
       "打开文件data\\missing.bin失败"},
      {"a directory as data file", "[Bad]\nPATH=.\n" + pcm + "BGM=x,4,100,200,100\n", "打开文件.失败"},
      {"an intro too long to hold", "[Bad]\nPATH=music.dat\n" + pcm + "BGM=x,4,4294967295,200,100\n",
       "读取文件music.dat失败"},
      {"a loop too long to hold", "[Bad]\nPATH=music.dat\n" + pcm + "BGM=x,4,100,200,0xFFFFFFFF\n",
       "读取文件music.dat失败"},
      {"12-bit samples", "[Bad]\nPATH=music.dat\nSAMPLE=8000\nCHANNEL=1\nBIT=12\nBGM=x,4,100,200,100\n",
       "打开设备失败"},
      {"no channels", "[Bad]\nPATH=music.dat\nSAMPLE=8000\nBIT=16\nBGM=x,4,100,200,100\n", "打开设备失败"},
      {"no sample rate", "[Bad]\nPATH=music.dat\nCHANNEL=2\nBIT=16\nBGM=x,4,100,200,100\n", "打开设备失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataFile data("music.dat", 8000, 10);
    Piece piece;
    WriteCatalogue(c.section + Section("Good", data.Name()) + data.Bgm("y", 8, 400, 1000, 800, &piece));
    const std::vector<char> once = Played(piece, 1);
    StreamCapture capture;
    {
      PostedCounter posted;
      CPlayerDlg player;
      RunDialog(player, [&](QDialog&) {
        Choose(player, IDC_ALBUM_LIST, 0);
        Choose(player, IDC_TRACK_LIST, 0);
        ASSERT_TRUE(PumpUntil([&] { return CPlayerDlgProbe::PreparesPending(player) == 0; }));
        const auto shown = TakeShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, "Veltrano");
        EXPECT_EQ(shown[0].text, c.message);
        EXPECT_FALSE(CPlayerDlgProbe::Loaded(player));
        EXPECT_TRUE(CPlayerDlgProbe::Stopping(player)) << "no start follows a failed load";

        // Nothing is loaded: Play does nothing; another track plays.
        Click(player, IDC_PLAY);
        EXPECT_EQ(CPlayerDlgProbe::PreparesPending(player), 0);
        Choose(player, IDC_ALBUM_LIST, 1);
        Choose(player, IDC_TRACK_LIST, 0);
        // The failed load gave no Start, so both counted here belong to the good track, and the
        // second shows that its first playing has ended.
        ASSERT_TRUE(PumpUntil([&] { return posted.Count(Posted::Start) >= 2; }));
      });
    }
    const std::vector<char> bytes = capture.Bytes();
    EXPECT_GE(bytes.size(), once.size());
    EXPECT_TRUE(IsRepeatOf(bytes, once));
    EXPECT_TRUE(ui_test::TakeDismissed().empty());
  }
}

TEST_F(TrackLoaderTest, SegmentsPastTheEndOfTheirFileLoadWithSilence) {
  struct Case {
    const char* name;
    int channels;
    int bits;
    char silence;
  };
  // Unsigned 8-bit samples rest at 0x80, signed 16-bit ones at 0.
  const Case cases[] = {{"8-bit", 1, 8, static_cast<char>(0x80)}, {"16-bit", 2, 16, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataFile data("music.dat", 6000, 11);
    Piece whole;
    Piece cut;
    // The second track has the first one's lengths: none of the first
    // piece's bytes may stay where its reads fell short.
    const std::string bgm = data.Bgm("whole", 100, 1000, 1200, 2000, &whole) + "BGM=cut,5500,1000,4294967295,2000\n";
    // The file ends at 6000, so the intro at 5500 gets 500 real bytes and 500 of silence; the loop
    // starts past the end and is silence throughout.
    cut.intro = data.Slice(5500, 500);
    cut.intro.resize(1000, c.silence);
    cut.loop.assign(2000, c.silence);
    WriteCatalogue(Section("A", data.Name(), c.channels, c.bits) + bgm);
    const std::vector<char> expected = Join({Played(whole, 1), Played(cut, 1)});

    StreamCapture capture;
    {
      PostedCounter posted;
      CPlayerDlg player;
      RunDialog(player, [&](QDialog&) {
        Click(player, IDC_SEQUENTIAL);
        Choose(player, IDC_ALBUM_LIST, 0);
        Choose(player, IDC_TRACK_LIST, 0);
        // The sequence is whole, cut, then whole again by the wrap, so the third Start shows that
        // the cut piece has played out.
        ASSERT_TRUE(PumpUntil([&] { return posted.Count(Posted::Start) >= 3; }));
      });
    }
    EXPECT_TRUE(StartsWith(capture.Bytes(), expected));
    EXPECT_TRUE(ui_test::TakeDismissed().empty()) << "a short read is no error";
  }
}

} // namespace
