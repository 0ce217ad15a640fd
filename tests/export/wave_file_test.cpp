/*
 * Tests CWaveFile by what it leaves on disk: the bytes, the directory entries, and the type, mode
 * and owner of the target. WriteInCallOrder drives one complete file through the calls in their
 * required nesting, and the tests of interrupted or failing writes make part of that sequence
 * themselves. Expected bytes come from ExpectedWave or are spelled out, and refusals are
 * recognised by catching CError. Work happens in a fresh TempDir, so listing it shows whether
 * anything besides the target stayed behind.
 */
#include "export/wave_file.h"

#include "platform/error.h"
#include "tests/export/wave_check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace {

namespace fs = std::filesystem;

// WriteInCallOrder uses only format, data and declared; name and expected serve the table test and
// stay empty elsewhere.
struct WriterCase {
  const char* name;
  PcmFormat format;
  std::string data;
  std::optional<std::uint32_t> declared; // the "data" size given at creation, when not data.size()
  std::string expected;                  // whole file; empty: ExpectedWave(format, data)
};

void WriteInCallOrder(const std::string& path, const WriterCase& c) {
  CWaveFile file;
  file.Open(path);
  file.CreateRiff();
  file.CreateChunk("fmt ", 16);
  // With no data ExpectedWave is just the 44-byte header. The fmt body starts at 20, after the
  // RIFF header (12) and the chunk header (8), and is 16 bytes long, so nothing depends on how
  // PcmFormat lies in memory.
  const std::string body = ExpectedWave(c.format, "").substr(20, 16);
  file.Write(body.data(), body.size());
  file.AscendChunk();
  file.CreateChunk("data", c.declared.value_or(static_cast<std::uint32_t>(c.data.size())));
  // Two writes, so the size comes from the position and not from one call.
  const std::size_t half = c.data.size() / 2;
  file.Write(c.data.data(), half);
  file.Write(c.data.data() + half, c.data.size() - half);
  file.AscendChunk();
  file.AscendRiff();
  file.Close();
}

TEST(WaveFileTest, WritesRiffWaveWithFormatAndDataChunks) {
  // The first two cases spell out the whole file, so they do not lean on ExpectedWave. Literals
  // with zero bytes need an explicit length, or the string would end at the first one. In the last
  // case 1000 bytes are declared and 4 written, and the finished file must say 4, with RIFF size
  // 40.
  const WriterCase cases[] = {
      {"no audio bytes: 44 bytes, RIFF size 36",
       WaveFormatOf(1, 8000, 8),
       "",
       {},
       std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data\0\0\0\0", 44)},
      {"three bytes: pad byte, RIFF size 40, 48 bytes",
       WaveFormatOf(1, 8000, 8),
       "\x01\x80\xff",
       {},
       std::string("RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data\x03\0\0\0"
                   "\x01\x80\xff\0",
                   48)},
      {"16-bit stereo", WaveFormatOf(2, 44100, 16), std::string("\x01\x02\x03\x04\xfe\xff\x00\x80", 8), {}, ""},
      {"24-bit mono, odd", WaveFormatOf(1, 48000, 24), std::string("\x01\x02\x03\xff\xfe\x7f\x00\x00\x80", 9), {}, ""},
      {"fewer bytes than declared: the size is fixed up", WaveFormatOf(1, 22050, 16),
       std::string("\x10\x00\x20\x00", 4), 1000, ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share this name, so from the second one on the writer also replaces an existing
    // file.
    const std::string path = dir / "out.wav";
    WriteInCallOrder(path, c);
    EXPECT_EQ(ReadBytes(path), c.expected.empty() ? ExpectedWave(c.format, c.data) : c.expected);
    EXPECT_EQ(AudioToolComplaints(path), "");
    EXPECT_EQ(SoxReadBack(path), c.data);
    // Comes after the tool checks, whose capture files are gone by then, so an extra name here
    // would be a leftover.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.wav"});
  }
}

TEST(WaveFileTest, OpenFailsWhereNoFileCanBeMade) {
  struct Case {
    const char* name;
    const char* path;
    const char* reason;
  };
  const Case cases[] = {
      {"directory does not exist", "missing/out.wav", "No such file or directory"},
      {"name of an existing directory", "taken", "Is a directory"},
      {"empty path", "", "No such file or directory"},
      // Replacing the link would lose it; there is no file behind it to write.
      {"a loop of symbolic links", "loop", "Too many levels of symbolic links"},
  };
  TempDir dir;
  fs::create_directory(dir.Path() / "taken");
  // The target is relative to the link's own directory, so the link points to itself.
  fs::create_symlink("loop", dir.Path() / "loop");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CWaveFile file;
    // An empty path must be passed on as it is, because joining it to the directory would name the
    // directory instead.
    const std::string path = *c.path == '\0' ? std::string() : dir / c.path;
    try {
      file.Open(path);
      ADD_FAILURE() << "opened";
    } catch (const CError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("mmioOpen(create)失败): ") + c.reason);
    }
    // A refused Open must leave no new entry, and the link must still be a link rather than a file
    // put in its place.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"loop", "taken"}));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "loop"));
  }
}

TEST(WaveFileTest, ExistingFileIsReplacedOnlyByAFinishedFile) {
  TempDir dir;
  const std::string path = dir / "keep.wav";
  WriteBytes(path, "old contents");
  {
    CWaveFile file;
    file.Open(path);
    file.CreateRiff();
    // There is no fmt chunk here, since this part looks only at what happens to the old file and
    // not at valid audio.
    file.CreateChunk("data", 4);
    file.Write("abcd", 4);
    // Checked while the writer is still open: the new bytes must not show under the target name
    // before the file is finished.
    EXPECT_EQ(ReadBytes(path), "old contents");
    // Destroyed unfinished, as when an exception passes.
  }
  EXPECT_EQ(ReadBytes(path), "old contents");
  // The abandoned attempt must have cleaned up after itself by the time the writer is destroyed.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.wav"});

  // The same path then goes through a complete run, which shows that the abandoned one does not
  // stand in the way of a later replacement.
  const WriterCase c{"", WaveFormatOf(1, 8000, 8), "xyz", {}, ""};
  WriteInCallOrder(path, c);
  EXPECT_EQ(ReadBytes(path), ExpectedWave(c.format, c.data));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.wav"});
}

TEST(WaveFileTest, FileThatCannotBePutInPlaceFailsTheRiffChunk) {
  TempDir dir;
  const std::string path = dir / "late.wav";
  CWaveFile file;
  file.Open(path);
  file.CreateRiff();
  file.CreateChunk("data", 2);
  file.Write("ab", 2);
  file.AscendChunk();
  file.AscendRiff();
  // A non-empty directory took the name meanwhile: the rename must fail.
  fs::create_directories(dir.Path() / "late.wav" / "inside");
  try {
    // The target is put in place only here, so this is where the error must appear, although its
    // text names the RIFF chunk. Creating a directory under that name just before would itself
    // have failed had a file already been there.
    file.Close();
    ADD_FAILURE() << "closed";
  } catch (const CError& e) {
    EXPECT_STREQ(e.what(), "退出RIFF块(WAVE)失败");
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"late.wav"});
  EXPECT_TRUE(fs::is_directory(path));
}

// What the target was, it stays: its permission bits and owner, a link
// with the file it points to replaced, a FIFO or a device never replaced.
TEST(WaveFileTest, TargetKeepsItsModeOwnerAndLinks) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> setUp; // makes "out.wav" and what it leads to
    const char* written;                       // the file that holds the new bytes; "" when refused
    mode_t mode;                               // its permission bits afterwards
    std::vector<std::string> entries;          // the directory's entries afterwards
  };
  // The mode is set after writing because the umask filters the mode a file is created with.
  const auto old = [](const TempDir& dir, const std::string& name, mode_t mode) {
    WriteBytes(dir / name, "old");
    ::chmod((dir / name).c_str(), mode);
  };
  // The umask can only be read by setting it, so it is changed and put back at once. With a mask
  // of 022 a new file is expected to have mode 0644.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const Case cases[] = {
      {"new file: the mode of a new file", [](const TempDir&) {}, "out.wav", 0666 & ~mask, {"out.wav"}},
      {"mode 0600 stays 0600", [&](const TempDir& d) { old(d, "out.wav", 0600); }, "out.wav", 0600, {"out.wav"}},
      {"mode 0751 with set-group-id stays",
       [&](const TempDir& d) { old(d, "out.wav", 02751); },
       "out.wav",
       02751,
       {"out.wav"}},
      {"a link: the file it points to is replaced",
       [&](const TempDir& d) {
         old(d, "real.wav", 0640);
         fs::create_symlink("real.wav", d / "out.wav");
       },
       "real.wav",
       0640,
       {"out.wav", "real.wav"}},
      {"a link to a link into another directory",
       [&](const TempDir& d) {
         fs::create_directory(d.Path() / "sub");
         old(d, "sub/real.wav", 0604);
         // Each link is resolved from its own directory: out.wav leads to sub/hop.wav, and
         // "real.wav" there means sub/real.wav. Looking for it beside out.wav would miss the file.
         fs::create_symlink("sub/hop.wav", d / "out.wav");
         fs::create_symlink("real.wav", d / "sub/hop.wav");
       },
       "sub/real.wav",
       0604,
       {"out.wav", "sub"}},
      {"a link to a name not there yet: the name is made",
       [&](const TempDir& d) { fs::create_symlink("made.wav", d / "out.wav"); },
       "made.wav",
       0666 & ~mask,
       {"made.wav", "out.wav"}},
      {"a FIFO is never replaced",
       [](const TempDir& d) { ::mkfifo((d / "out.wav").c_str(), 0600); },
       "",
       0,
       {"out.wav"}},
  };
  const WriterCase c{"", WaveFormatOf(1, 8000, 8), "xyz", {}, ""};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    k.setUp(dir);
    // Both outcomes are checked against the table: a write that succeeds where refusal was
    // expected fails in the try block, and an unexpected refusal fails in the handler with its
    // message.
    try {
      WriteInCallOrder(dir / "out.wav", c);
      EXPECT_NE(*k.written, '\0') << "written";
    } catch (const CError& e) {
      EXPECT_EQ(*k.written, '\0') << e.what();
    }
    EXPECT_EQ(dir.Entries(), k.entries);
    struct stat out {};
    // lstat looks at the entry itself; stat would follow a link and hide whether it was still one.
    ASSERT_EQ(::lstat((dir / "out.wav").c_str(), &out), 0);
    if (*k.written == '\0') {
      EXPECT_TRUE(S_ISFIFO(out.st_mode));
      // The FIFO has no bytes to compare, and opening it for reading would block with no writer at
      // the other end.
      continue;
    }
    // out.wav must still be a link exactly when the bytes were expected in another file.
    EXPECT_EQ(S_ISLNK(out.st_mode), std::string(k.written) != "out.wav");
    EXPECT_EQ(ReadBytes(dir / k.written), ExpectedWave(c.format, c.data));
    struct stat st {};
    ASSERT_EQ(::lstat((dir / k.written).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask takes in the set-id and sticky bits, so 02751 is compared whole and losing
    // set-group-id would show.
    EXPECT_EQ(st.st_mode & 07777, k.mode);
  }
}

TEST(WaveFileTest, ReplacedFileKeepsItsOwnerWhereWeMaySetIt) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root may give a file to another owner";
  TempDir dir;
  const std::string path = dir / "theirs.wav";
  WriteBytes(path, "old");
  // As the test runs as root here, a replacement that was merely created anew would belong to user
  // 0 and fail the checks below.
  ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
  ::chmod(path.c_str(), 0640);
  WriteInCallOrder(path, {"", WaveFormatOf(1, 8000, 8), "xyz", {}, ""});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321U);
  EXPECT_EQ(st.st_gid, 8765U);
  // The mode is checked together with the ownership, so giving the file away must not cost it its
  // permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640U);
}

} // namespace
