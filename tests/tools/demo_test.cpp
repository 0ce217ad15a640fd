// The demo: loops that repeat without a seam, and a catalogue whose every
// segment lies in its data file.

#include "catalogue/catalogue_reader.h"
#include "tools/demo_score.h"
#include "tools/demo_synth.h"
#include "tools/demo_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// Renders the loop once with its tails wrapped and three times in a row without wrapping, then
// compares the loop with the middle pass. The first pass would lack the tails of a pass before it;
// the middle one has them, as a repeated loop does.
TEST(DemoSynth, LoopRepeatedEqualsAContinuousPerformance) {
  constexpr int kRate = 8000; // whole frames per beat at every tempo used here
  for (const auto* pieces : {&RetroPieces(), &StudioPieces(), &NightPieces()}) {
    const PieceScore& piece = pieces->front();
    SCOPED_TRACE(piece.name);
    const std::int64_t period = SegmentFrames(piece, true, kRate);
    const std::vector<Note> once = ScoreNotes(piece, true, kRate);
    std::vector<Note> thrice;
    for (int pass = 0; pass < 3; ++pass) {
      for (Note note : once) {
        note.start += pass * period;
        thrice.push_back(note);
      }
    }
    const Frames loop = Mix(once, period, kRate, true);
    const Frames performance = Mix(thrice, 3 * period, kRate, false);
    double worst = 0;
    for (std::size_t i = 0; i < loop.size(); ++i) {
      // Both buffers are interleaved stereo, so loop.size() floats are exactly one period and the
      // index starts at the second pass.
      worst = std::max(worst, std::fabs(static_cast<double>(loop[i]) - performance[loop.size() + i]));
    }
    // Samples depend on the frame within the note, not on the place in the mix. The two buffers
    // differ only by the order in which floats were added, which the bound allows for.
    EXPECT_LT(worst, 1e-4);
  }
}

TEST(DemoWriter, EverySegmentLiesInItsDataFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("veltrano-demo-" + std::to_string(::getpid()));
  WriteDemo(dir);
  // The reader is given no path, so the demo's directory is made current while it reads and the
  // old one is restored before the checks.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  Catalogue catalogue;
  ReadCatalogue(catalogue);
  std::filesystem::current_path(previous);

  struct Expected {
    const char* name;
    std::uint32_t rate;
    std::uint16_t channels, bits;
    std::uint32_t tracks;
  };
  const Expected albums[] = {
      {"复古像素", 22050, 1, 8, 2},
      {"Studio Demo", 44100, 2, 16, 2},
      {"Night Drive", 48000, 2, 24, 1},
  };
  // Asserted, not expected: the loop indexes the expected albums by the catalogue's count.
  ASSERT_EQ(catalogue.AlbumCount(), std::size(albums));
  for (std::uint32_t a = 0; a < catalogue.AlbumCount(); ++a) {
    const Album& album = catalogue.GetAlbum(a);
    const Expected& expected = albums[a];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(album.name, expected.name);
    EXPECT_EQ(album.format.nSamplesPerSec, expected.rate);
    EXPECT_EQ(album.format.nChannels, expected.channels);
    EXPECT_EQ(album.format.wBitsPerSample, expected.bits);
    ASSERT_EQ(album.tracks.size(), expected.tracks);
    for (const Track& track : album.tracks) {
      SCOPED_TRACE(track.name);
      std::string file = track.file[0];
      std::replace(file.begin(), file.end(), '\\', '/');
      const auto size = std::filesystem::file_size(dir / file);
      EXPECT_NE(track.offset[0], 0u) << "an intro at offset 0 would not be played";
      EXPECT_EQ(track.offset[1], track.offset[0] + track.length[0]) << "the loop follows its intro";
      // Added in 64 bits, so that a large offset and length cannot wrap round and pass.
      EXPECT_LE(std::uint64_t{track.offset[1]} + track.length[1], size);
      EXPECT_GT(track.length[1], 0u);
      EXPECT_EQ(track.length[0] % album.format.nBlockAlign, 0u);
      EXPECT_EQ(track.length[1] % album.format.nBlockAlign, 0u);
    }
  }
  std::filesystem::remove_all(dir);
}

} // namespace
