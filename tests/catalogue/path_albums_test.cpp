// Albums from paths: folders, playlists and files in turn; names from tags
// or files; every bad path a failure naming it while the rest is kept.

#include "catalogue/path_albums.h"
#include "catalogue/playlist_file.h"

#include "tests/support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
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

// Files named in a row go by the folder of the first one taken, not of one
// that failed before it.
TEST_F(PathAlbumsTest, LooseFilesAreNamedByTheFirstFileTaken) {
  Flac("Night Songs/c.flac", "-T TITLE=C");
  WriteBytes(At("empty/bad.flac"), {'n', 'o'});
  const PathAlbums read = ReadPathAlbums({At("gone/x.flac"), At("empty/bad.flac"), At("Night Songs/c.flac")});
  ASSERT_EQ(read.albums.size(), 1u);
  EXPECT_EQ(read.albums[0].name, "Night Songs");
  EXPECT_EQ(read.failures.size(), 2u);
}

// A name is the file it names: a backslash is part of a name, given or in
// a playlist.
TEST_F(PathAlbumsTest, BackslashesArePartOfTheName) {
  Flac("a\\b.flac", "-T TITLE=AB");
  Flac("music\\one.flac", "-T TITLE=One");
  WriteBytes(At("slashes.m3u"), {'m', 'u', 's', 'i', 'c', '\\', 'o', 'n', 'e', '.', 'f', 'l', 'a', 'c', '\n'});
  const PathAlbums read = ReadPathAlbums({At("a\\b.flac"), At("slashes.m3u")});
  EXPECT_TRUE(read.failures.empty());
  ASSERT_EQ(read.albums.size(), 2u);
  EXPECT_EQ(Names(read.albums[0]), (std::vector<std::string>{"AB"}));
  EXPECT_EQ(read.albums[1].tracks.at(0).source->path, At("music\\one.flac"));
}

// A playlist is read only when it is a regular file of at most 1 MiB, and
// never waited on; one that names nothing, or only an empty folder, is named
// as an empty folder is.
TEST_F(PathAlbumsTest, PlaylistsThatCannotBeReadOrNameNothingAreNamed) {
  ASSERT_EQ(::mkfifo(At("fifo.m3u").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", At("zero.m3u8"));
  fs::create_symlink("fifo.m3u", At("link.m3u"));
  const auto write = [&](const std::string& name, const std::string& text) {
    WriteBytes(At(name), {text.begin(), text.end()});
  };
  write("big.m3u", std::string(kPlaylistLimit + 1, '#'));
  write("full.m3u", std::string(kPlaylistLimit, '#'));
  write("blank.m3u", "");
  write("comments.m3u", "\xEF\xBB\xBF#EXTM3U\r\n  \r\n#EXTINF:1,x\r\n");
  write("quiet.m3u", "empty\n");
  write("outer.m3u", "blank.m3u\n");
  struct Case {
    const char* playlist;
    Failure failure;
  };
  const Case cases[] = {
      {"fifo.m3u", {FailureKind::OpenFile, At("fifo.m3u"), {}}},
      {"link.m3u", {FailureKind::OpenFile, At("link.m3u"), {}}},
      {"zero.m3u8", {FailureKind::OpenFile, At("zero.m3u8"), {}}},
      {"big.m3u", {FailureKind::PlaylistTooLarge, At("big.m3u"), {}}},
      {"full.m3u", {FailureKind::PlaylistEmpty, At("full.m3u"), {}}},
      {"blank.m3u", {FailureKind::PlaylistEmpty, At("blank.m3u"), {}}},
      {"comments.m3u", {FailureKind::PlaylistEmpty, At("comments.m3u"), {}}},
      {"quiet.m3u", {FailureKind::FolderWithoutAudio, At("empty"), {}}},
      {"outer.m3u", {FailureKind::PlaylistEmpty, At("blank.m3u"), {}}},
  };
  Flac("b.flac", "-T TITLE=B");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playlist);
    const PathAlbums read = ReadPathAlbums({At(c.playlist), At("b.flac")});
    EXPECT_EQ(read.failures, std::vector<Failure>{c.failure});
    ASSERT_EQ(read.albums.size(), 1u);
    EXPECT_EQ(Names(read.albums[0]), (std::vector<std::string>{"B"}));
  }
}

} // namespace
