// Reading a track's intro and loop from its data files: the bytes of each
// slice, silence where the file ends early, and the messages of files that
// cannot be opened or lengths that cannot be held.

#include "playback/track_reader.h"

#include "platform/error.h"
#include "tests/support/pattern.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writes two small files of known bytes into a scratch directory, makes it the current one, and
// has ReadTrackSegments fill an intro and a loop buffer from them by relative name. The expected
// slices are cut from the same vectors the files were written from, so no reading code is shared
// between the two sides. The failure test runs on the same fixture and compares the text of the
// CError that is thrown.
std::vector<char> Slice(const std::vector<char>& bytes, std::size_t at, std::size_t length) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + length)};
}

// The length must not be below the size of bytes, since resize would then cut data instead of
// adding silence.
std::vector<char> Padded(std::vector<char> bytes, std::size_t length, char silence) {
  bytes.resize(length, silence);
  return bytes;
}

class TrackReaderTest : public testing::Test {
protected:
  // The old directory is saved before the switch so TearDown can restore it, and the process id
  // keeps test processes running side by side apart. "sub" has to exist before Write, because an
  // ofstream creates no directories.
  void SetUp() override {
    m_previous = fs::current_path();
    m_dir = fs::temp_directory_path() / ("veltrano-reader-" + std::to_string(::getpid()));
    fs::create_directories(m_dir / "sub");
    fs::current_path(m_dir);
    Write("one.dat", m_one);
    Write("sub/two.dat", m_two);
  }
  // Steps out of the scratch directory before deleting it, so the process is not left in a
  // directory that is gone.
  void TearDown() override {
    fs::current_path(m_previous);
    fs::remove_all(m_dir);
  }
  static void Write(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  const std::vector<char> m_one = Pattern(3000, 1);
  const std::vector<char> m_two = Pattern(2000, 2);

private:
  fs::path m_previous;
  fs::path m_dir;
};

TEST_F(TrackReaderTest, ReadsEachSegmentFromItsFile) {
  struct Case {
    const char* name;
    Track track;
    std::uint16_t bits;
    std::vector<char> intro;
    std::vector<char> loop;
  };
  const char x80 = static_cast<char>(0x80);
  // Each track lists its files, then the offsets, then the lengths, intro first. An intro of 300
  // bytes at 2900 finds 100 in the 3000-byte file and gets 200 of silence; a loop at 4000 starts
  // past the end and is silence throughout.
  const Case cases[] = {
      {"one file for both",
       {"", {"one.dat", "one.dat"}, {10, 1000}, {500, 800}},
       16,
       Slice(m_one, 10, 500),
       Slice(m_one, 1000, 800)},
      {"a file each, '\\' taken as '/'",
       {"", {"one.dat", "sub\\two.dat"}, {0, 100}, {300, 400}},
       16,
       Slice(m_one, 0, 300),
       Slice(m_two, 100, 400)},
      {"an empty intro", {"", {"one.dat", "one.dat"}, {5, 5}, {0, 64}}, 8, {}, Slice(m_one, 5, 64)},
      {"8-bit past the end: 0x80",
       {"", {"one.dat", "one.dat"}, {2900, 4000}, {300, 50}},
       8,
       Padded(Slice(m_one, 2900, 100), 300, x80),
       std::vector<char>(50, x80)},
      {"16-bit past the end: 0",
       {"", {"one.dat", "one.dat"}, {2990, 0xFFFFFFFF}, {40, 16}},
       16,
       Padded(Slice(m_one, 2990, 10), 40, 0),
       std::vector<char>(16, 0)},
  };
  const auto bytes = [](const ByteBuffer& buffer) { return std::vector<char>(buffer.begin(), buffer.end()); };
  for (const Case& c : cases) {
    // What a previous piece left in the buffers must not show through,
    // whether a buffer shrinks to the new piece or grows to it.
    for (const std::size_t stale : {5000, 8}) {
      SCOPED_TRACE(std::string(c.name) + ", stale buffers of " + std::to_string(stale));
      SegmentBuffers buffers{ByteBuffer(stale, 'X'), ByteBuffer(stale, 'Y')};
      ReadTrackSegments(c.track, c.bits, buffers);
      EXPECT_EQ(bytes(buffers[kIntro]), c.intro);
      EXPECT_EQ(bytes(buffers[kLoop]), c.loop);
    }
  }
}

TEST_F(TrackReaderTest, FailuresNameTheFileAsHeld) {
  struct Case {
    const char* name;
    Track track;
    std::string message;
  };
  // The messages keep the backslash of the track. In the last two rows the files exist, so the
  // length alone makes the read fail.
  const Case cases[] = {
      {"no intro file", {"", {"sub\\none.dat", "one.dat"}, {0, 0}, {1, 1}}, "打开文件sub\\none.dat失败"},
      {"no loop file", {"", {"one.dat", "gone.dat"}, {0, 0}, {1, 1}}, "打开文件gone.dat失败"},
      {"a directory", {"", {"sub", "sub"}, {0, 0}, {1, 1}}, "打开文件sub失败"},
      {"an intro that cannot be held", {"", {"one.dat", "one.dat"}, {0, 0}, {0xFFFFFFFF, 1}}, "读取文件one.dat失败"},
      {"a loop that cannot be held",
       {"", {"one.dat", "sub\\two.dat"}, {0, 0}, {1, 0x80000000}},
       "读取文件sub\\two.dat失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SegmentBuffers buffers;
    try {
      ReadTrackSegments(c.track, 16, buffers);
      ADD_FAILURE() << "no error";
    } catch (const CError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

} // namespace
