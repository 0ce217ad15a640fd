#include "export/wave_file.h"

#include "platform/error.h"
#include "tests/export/wave_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;

struct WriterCase {
  const char* name;
  WAVEFORMATEX format;
  std::string data;
  std::optional<std::uint32_t> declared; // the "data" size given at creation, when not data.size()
  std::string expected;                  // whole file; empty: ExpectedWave(format, data)
};

void WriteInCallOrder(const std::string& path, const WriterCase& c) {
  CWaveFile file;
  file.Open(path);
  file.CreateRiff();
  file.CreateChunk("fmt ", 16);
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
  const WriterCase cases[] = {
      {"no audio bytes: 44 bytes, RIFF size 36", PcmFormat(1, 8000, 8), "", {},
       std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data\0\0\0\0", 44)},
      {"three bytes: pad byte, RIFF size 40, 48 bytes", PcmFormat(1, 8000, 8), "\x01\x80\xff", {},
       std::string("RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data\x03\0\0\0"
                   "\x01\x80\xff\0",
                   48)},
      {"16-bit stereo", PcmFormat(2, 44100, 16), std::string("\x01\x02\x03\x04\xfe\xff\x00\x80", 8), {}, ""},
      {"24-bit mono, odd", PcmFormat(1, 48000, 24), std::string("\x01\x02\x03\xff\xfe\x7f\x00\x00\x80", 9), {}, ""},
      {"fewer bytes than declared: the size is fixed up", PcmFormat(1, 22050, 16), std::string("\x10\x00\x20\x00", 4), 1000, ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "out.wav";
    WriteInCallOrder(path, c);
    EXPECT_EQ(ReadBytes(path), c.expected.empty() ? ExpectedWave(c.format, c.data) : c.expected);
    EXPECT_EQ(AudioToolComplaints(path), "");
    EXPECT_EQ(SoxReadBack(path), c.data);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.wav"});
  }
}

TEST(WaveFileTest, OpenFailsWhereNoFileCanBeMade) {
  struct Case {
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"directory does not exist", "missing/out.wav"},
      {"name of an existing directory", "taken"},
      {"empty path", ""},
  };
  TempDir dir;
  fs::create_directory(dir.Path() / "taken");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CWaveFile file;
    const std::string path = *c.path == '\0' ? std::string() : dir / c.path;
    try {
      file.Open(path);
      ADD_FAILURE() << "opened";
    } catch (const CError& e) {
      EXPECT_STREQ(e.what(), "mmioOpen(create)失败)");
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"taken"});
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
    file.CreateChunk("data", 4);
    file.Write("abcd", 4);
    EXPECT_EQ(ReadBytes(path), "old contents");
    // Destroyed unfinished, as when an exception passes.
  }
  EXPECT_EQ(ReadBytes(path), "old contents");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.wav"});

  const WriterCase c{"", PcmFormat(1, 8000, 8), "xyz", {}, ""};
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
    file.Close();
    ADD_FAILURE() << "closed";
  } catch (const CError& e) {
    EXPECT_STREQ(e.what(), "退出RIFF块(WAVE)失败");
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"late.wav"});
  EXPECT_TRUE(fs::is_directory(path));
}

} // namespace
