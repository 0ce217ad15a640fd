// Albums from paths: folders, playlists and files in turn; names from tags
// or files; every bad path a failure naming it while the rest is kept.

#include "catalogue/path_albums.h"

#include "tests/support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace audiofix;

std::vector<std::string> Names(const Album& album) {
  std::vector<std::string> names;
  for (const Track& track : album.tracks)
    names.push_back(track.name);
  return names;
}

class PathAlbumsTest : public testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("veltrano-paths-" + std::to_string(::getpid()));
    fs::create_directories(m_dir / "Night Songs");
    fs::create_directories(m_dir / "empty");
    MakeWave(m_dir / "src.wav", 8000, 1, 16, 0.05);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string At(const std::string& name) const { return (m_dir / name).string(); }
  // A FLAC copy of the source with the given -T tags.
  void Flac(const std::string& name, const std::string& tags = "") const {
    Shell("flac -s -f " + tags + " -o '" + At(name) + "' '" + At("src.wav") + "'");
  }

  fs::path m_dir;
};

TEST_F(PathAlbumsTest, AFolderIsOneAlbumInNameOrderNamedByItsTagsOrFiles) {
  Flac("Night Songs/b.flac", "-T TITLE=Second -T LOOPSTART=10 -T LOOPLENGTH=100");
  Flac("Night Songs/a.flac");
  fs::copy_file(At("src.wav"), At("Night Songs/c.WAV"));
  WriteBytes(At("Night Songs/cover.jpg"), {'x'});
  WriteBytes(At("Night Songs/notes.txt"), {'x'});
  const PathAlbums read = ReadPathAlbums({At("Night Songs")});
  EXPECT_TRUE(read.failures.empty());
  ASSERT_EQ(read.albums.size(), 1u);
  EXPECT_EQ(read.albums[0].name, "Night Songs");
  EXPECT_EQ(Names(read.albums[0]), (std::vector<std::string>{"a", "Second", "c"}));
  const Track& tagged = read.albums[0].tracks[1];
  ASSERT_TRUE(tagged.source);
  EXPECT_EQ(tagged.source->path, At("Night Songs/b.flac"));
  EXPECT_EQ(tagged.source->frames, (PieceFrames{10, 100, 400 - 110}));
  EXPECT_EQ(tagged.source->format.nSamplesPerSec, 8000u);
  EXPECT_EQ(read.albums[0].tracks[0].source->frames, (PieceFrames{400, 0, 0}));

  Flac("Night Songs/a.flac", "-T ALBUM=Tagged");
  EXPECT_EQ(ReadPathAlbums({At("Night Songs") + "/"}).albums.at(0).name, "Tagged");
}

// Relative entries from the playlist's folder, comments and blank lines
// passed over, CRLF line ends; missing entries and a playlist naming itself
// (directly or through another) are failures, the rest plays.
TEST_F(PathAlbumsTest, APlaylistIsOneAlbumOfItsEntries) {
  Flac("Night Songs/a.flac", "-T TITLE=A");
  Flac("b.flac", "-T TITLE=B");
  const std::string list = "#EXTM3U\r\n#EXTINF:1,x\r\nNight Songs/a.flac\r\n\r\nmissing.ogg\r\n" + At("b.flac") +
                           "\r\nmix.m3u8\r\nother.m3u\r\n";
  WriteBytes(At("mix.m3u8"), {list.begin(), list.end()});
  const std::string other = "b.flac\nmix.m3u8\n";
  WriteBytes(At("other.m3u"), {other.begin(), other.end()});
  const PathAlbums read = ReadPathAlbums({At("mix.m3u8")});
  ASSERT_EQ(read.albums.size(), 1u);
  EXPECT_EQ(read.albums[0].name, "mix");
  EXPECT_EQ(Names(read.albums[0]), (std::vector<std::string>{"A", "B", "B"}));
  const std::vector<Failure> failures{{FailureKind::OpenFile, At("missing.ogg"), {}},
                                      {FailureKind::PlaylistSelf, At("mix.m3u8"), {}},
                                      {FailureKind::PlaylistSelf, At("mix.m3u8"), {}}};
  EXPECT_EQ(read.failures, failures);
}

// Files named in a row are one album; a folder or playlist between them
// starts another. Whatever cannot be taken is named and left out.
TEST_F(PathAlbumsTest, FilesInARowAreOneAlbumAndBadPathsAreNamed) {
  Flac("a.flac", "-T TITLE=A");
  Flac("b.flac", "-T TITLE=B -T LOOPSTART=x");
  Flac("Night Songs/c.flac", "-T TITLE=C");
  WriteBytes(At("text.ogg"), {'n', 'o'});
  WriteBytes(At("empty/readme.txt"), {'n', 'o'});
  const PathAlbums read = ReadPathAlbums(
      {At("a.flac"), At("b.flac"), At("text.ogg"), At("gone.flac"), At("Night Songs"), At("a.flac"), At("empty")});
  ASSERT_EQ(read.albums.size(), 3u);
  EXPECT_EQ(Names(read.albums[0]), (std::vector<std::string>{"A"}));
  EXPECT_EQ(read.albums[0].name, m_dir.filename().string());
  EXPECT_EQ(Names(read.albums[1]), (std::vector<std::string>{"C"}));
  EXPECT_EQ(Names(read.albums[2]), (std::vector<std::string>{"A"}));
  ASSERT_EQ(read.failures.size(), 4u);
  EXPECT_EQ(read.failures[0].kind, FailureKind::LoopTag);
  EXPECT_EQ(read.failures[0].subject, At("b.flac"));
  EXPECT_EQ(read.failures[1], (Failure{FailureKind::NotAudio, At("text.ogg"), {}}));
  EXPECT_EQ(read.failures[2], (Failure{FailureKind::OpenFile, At("gone.flac"), {}}));
  EXPECT_EQ(read.failures[3], (Failure{FailureKind::FolderWithoutAudio, At("empty"), {}}));
}

} // namespace
