// veltrano-cli export --format, --quality and --loopable as users run them.

#include "tests/export/cli_child.h"
#include "tests/export/encoded_check.h"
#include "tests/export/wave_check.h"
#include "tests/support/pattern.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstring>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Album 0, named 森林 in GBK, 16-bit stereo at 8000 Hz: track 0 (夜曲 in GBK)
// has an intro of 100 frames, track 1 an intro at offset 0, which the player
// skips, and a loop of 1000 frames.
constexpr const char* kCatalogue =
    "[\xC9\xAD\xC1\xD6]\n"
    "PATH=bgm.dat\n"
    "SAMPLE=8000\nCHANNEL=2\nBIT=16\n"
    "BGM=\xD2\xB9\xC7\xFA,16,400,416,4000\n"
    "BGM=Second,0,400,416,4000\n";
// The catalogue holds these names in GBK, while the tags are expected in UTF-8. TRACKNUMBER counts
// from 1, although the command line counts from 0.
constexpr const char* kTrack0Tags = "TITLE=夜曲\nALBUM=森林\nTRACKNUMBER=1\n";

class CliFormatsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // 4416 bytes reach exactly to the end of both loops, which start at 416 and are 4000 long.
    const std::vector<char> data = Pattern(4416, 7);
    m_data.assign(data.begin(), data.end());
    WriteBytes(m_dir / "bgm.dat", m_data);
    WriteBytes(m_dir / "Veltrano.ini", kCatalogue);
  }

  Result Run(const std::string& args) {
    const std::string command = std::string("'") + VELTRANO_CLI + "' export -C '" + m_dir.Path().string() + "' " +
                                args + " >'" + m_dir / "out" + "' 2>'" + m_dir / "err" + "'";
    const int raw = std::system(command.c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadBytes(m_dir / "out"), ReadBytes(m_dir / "err")};
    // Both capture files go before returning, since the tests compare the whole directory's
    // listing.
    std::filesystem::remove(m_dir / "out");
    std::filesystem::remove(m_dir / "err");
    return r;
  }

  // The audio bytes veltrano-cli writes as WAV with these arguments.
  std::string WaveData(const std::string& args) {
    const Result r = Run(args + " -o twin.wav");
    std::string wave = ReadBytes(m_dir / "twin.wav");
    std::filesystem::remove(m_dir / "twin.wav");
    // The audio is taken to start after a 44 byte header. A failed or short run yields a text that
    // cannot equal the decoded audio, so the comparison fails instead of matching two empty
    // strings.
    return r.status == 0 && wave.size() >= 44 ? wave.substr(44) : "(no wave)";
  }

  // At 4 bytes a frame, the 400 bytes from offset 16 are 100 frames of intro and the 4000 from 416
  // are 1000 frames of loop.
  [[nodiscard]] std::string Intro() const { return m_data.substr(16, 400); }
  [[nodiscard]] std::string Loop() const { return m_data.substr(416, 4000); }

  TempDir m_dir;
  std::string m_data;
};

// The listing a test expects: the export's files together with the two inputs, sorted to match the
// directory's listing.
std::vector<std::string> WithCatalogue(std::vector<std::string> files) {
  files.insert(files.end(), {"Veltrano.ini", "bgm.dat"});
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(CliFormatsTest, FlacAndOggAreNamedAsWavesAndTaggedWithDecodedNames) {
  struct Case {
    const char* args;
    const char* out;
    std::vector<std::string> files;
  };
  // A .wav ending given with -o is replaced by the format's own, and split parts put their digit
  // before the ending. Quality 4.5 shows that Ogg takes fractions, which FLAC refuses further
  // down.
  const Case cases[] = {
      {"0 0 --format flac", "0101.flac\n", {"0101.flac"}},
      {"0 0 --format flac --quality 0 --loops 2 --fade 0 -o sub/take.wav", "sub/take.flac\n", {"sub/take.flac"}},
      {"0 0 --format ogg -o sub/x.wav", "sub/x.ogg\n", {"sub/x.ogg"}},
      {"0 0 --format ogg --quality 4.5 --split -o s", "s0.ogg\ns1.ogg\n", {"s0.ogg", "s1.ogg"}},
      {"0 0 --format wav --split", "01010.wav\n01011.wav\n", {"01010.wav", "01011.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::filesystem::create_directory(m_dir.Path() / "sub");
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // Compared while the output is still there, so a leftover temporary file would show up beside
    // it.
    EXPECT_EQ(m_dir.Files(), WithCatalogue(c.files));
    for (const auto& name : c.files) {
      if (name.ends_with(".flac")) {
        EXPECT_EQ(FlacTags(m_dir / name), kTrack0Tags);
      } else if (name.ends_with(".ogg")) {
        EXPECT_EQ(OggTags(m_dir / name), kTrack0Tags);
      }
      std::filesystem::remove(m_dir / name);
    }
    std::filesystem::remove(m_dir.Path() / "sub");
  }
  // The FLAC holds what the WAV export holds, sample for sample.
  ASSERT_EQ(Run("0 0 --format flac --loops 3 --fade 1").status, 0);
  // WaveData runs the export a second time with the same loops and fade, so both files must come
  // from the same samples. FLAC is lossless, which allows an exact comparison.
  EXPECT_TRUE(SameBytes(FlacDecodedData(m_dir / "0101.flac"), WaveData("0 0 --loops 3 --fade 1")));
}

TEST_F(CliFormatsTest, AllCountsEveryFormat) {
  for (const char* format : {"wav", "flac", "ogg"}) {
    SCOPED_TRACE(format);
    const std::string extension = std::string(".") + format;
    std::filesystem::create_directory(m_dir.Path() / "all");
    const Result r = Run(std::string("--all -o all --format ") + format);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2 of 2 tracks exported, 0 failed\n");
    // Each format runs in a fresh directory; files kept from the one before would break the exact
    // listing.
    EXPECT_EQ(m_dir.Files(), WithCatalogue({"all/0101" + extension, "all/0102" + extension}));
    std::filesystem::remove_all(m_dir.Path() / "all");
  }
}

TEST_F(CliFormatsTest, LoopableFilesLoopExactlyTheLoop) {
  struct Case {
    const char* args;
    const char* name;
    std::string introBytes; // what precedes the loop in the file
  };
  const Case cases[] = {
      {"0 0 --loopable --format flac", "0101.flac", Intro()},
      {"0 1 --loopable --format flac", "0102.flac", ""},
      {"0 0 --loopable --format ogg", "0101.ogg", Intro()},
      {"0 1 --loopable --format ogg", "0102.ogg", ""},
      {"0 0 --loopable", "0101.wav", Intro()},
      {"0 1 --loopable --format wav", "0102.wav", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.name) + "\n");
    const std::string path = m_dir / c.name;
    // Track 0 has 400 / 4 = 100 intro frames, giving LOOPSTART=100. Track 1 has none, giving
    // LOOPSTART=0.
    const std::size_t introFrames = c.introBytes.size() / 4;
    const std::string name = std::string(c.name).starts_with("0101") ? "TITLE=夜曲\n" : "TITLE=Second\n";
    // Only track 0 has an intro here, so a count other than 0 also picks its track number.
    const std::string tags = name + "ALBUM=森林\nTRACKNUMBER=" + (introFrames != 0 ? "1" : "2") +
                             "\nLOOPSTART=" + std::to_string(introFrames) + "\nLOOPLENGTH=1000\n";
    if (std::string(c.name).ends_with(".flac")) {
      EXPECT_EQ(FlacTags(path), tags);
      const std::string decoded = FlacDecodedData(path);
      // The file must end where the loop ends, with no second pass and no fade. The next check
      // cuts the decoded audio at the tagged frames, as a player following the tags would.
      EXPECT_TRUE(SameBytes(decoded, c.introBytes + Loop()));
      EXPECT_TRUE(SameBytes(decoded.substr(introFrames * 4, 1000 * 4), Loop()));
    } else if (std::string(c.name).ends_with(".ogg")) {
      EXPECT_EQ(OggTags(path), tags);
      // Vorbis is lossy, so the length is compared in place of the samples.
      EXPECT_EQ(DecodeVorbis(path).frames, static_cast<std::int64_t>(introFrames + 1000));
    } else {
      const auto loop = ReadSndfileLoop(path);
      ASSERT_TRUE(loop.has_value());
      EXPECT_EQ(loop->start, introFrames);
      // The end read back is exclusive: 100 intro frames and 1000 loop frames give 1100.
      EXPECT_EQ(loop->end, introFrames + 1000);
      EXPECT_EQ(AudioToolComplaints(path), "");
    }
    std::filesystem::remove(path);
  }
}

// An intro that ends in part of a frame: the player drops that part and
// plays the loop from its first byte, and so must the file, where the loop
// mark counts whole frames.
TEST_F(CliFormatsTest, LoopableFilesDropPartialFramesAsThePlayerDoes) {
  WriteBytes(m_dir / "Veltrano.ini",
             "[a]\nPATH=bgm.dat\nSAMPLE=8000\nCHANNEL=2\nBIT=16\n"
             "BGM=Odd,16,401,417,3999\n");
  // The intro's 401 bytes hold 100 whole frames and 1 spare byte; the loop's 3999 hold 999 frames
  // and 3 spare. The file therefore joins 400 bytes from offset 16 to 3996 from offset 417.
  const std::string played = m_data.substr(16, 400) + m_data.substr(417, 3996);
  for (const char* format : {"wav", "flac"}) {
    SCOPED_TRACE(format);
    const std::string name = std::string("0101.") + format;
    const Result r = Run(std::string("0 0 --loopable --format ") + format);
    ASSERT_EQ(r.status, 0) << r.err;
    if (std::string(format) == "flac") {
      EXPECT_TRUE(SameBytes(FlacDecodedData(m_dir / name), played));
      EXPECT_EQ(FlacTags(m_dir / name), "TITLE=Odd\nALBUM=a\nTRACKNUMBER=1\nLOOPSTART=100\nLOOPLENGTH=999\n");
    } else {
      EXPECT_TRUE(SameBytes(SoxReadBack(m_dir / name), played));
      const auto loop = ReadSndfileLoop(m_dir / name);
      ASSERT_TRUE(loop.has_value());
      EXPECT_EQ(loop->start, 100U);
      // 100 + 999 frames. Counting the dropped part of a frame would shift the mark off the loop.
      EXPECT_EQ(loop->end, 1099U);
    }
  }
}

TEST_F(CliFormatsTest, RefusedCombinationsWriteNothing) {
  // --loopable excludes --loops, --fade and --split even with values that are fine on their own.
  // Quality needs a format that has one, so it is refused for the default WAV. NaN compares false
  // with every bound, so a test for "too small or too large" alone would let it through.
  const char* const cases[] = {
      "0 0 --loopable --loops 2",
      "0 0 --loopable --fade 0",
      "0 0 --loopable --split",
      "--all --loopable --loops 1",
      "0 0 --format mp3",
      "0 0 --format",
      "0 0 --format flac --quality 9",
      "0 0 --format flac --quality -1",
      "0 0 --format flac --quality 2.5",
      "0 0 --format ogg --quality 11",
      "0 0 --format ogg --quality -1.5",
      "0 0 --quality 5",
      "0 0 --format ogg --quality abc",
      "0 0 --format ogg --quality",
      "0 0 --format ogg --quality nan",
      "0 0 --format ogg --quality -nan",
      "0 0 --format ogg --quality NaN",
      "0 0 --format ogg --quality inf",
      "0 0 --format flac --quality nan",
  };
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
    EXPECT_EQ(m_dir.Files(), WithCatalogue({}));
  }
  // The ends of the ranges are taken.
  for (const char* args : {"0 0 --format ogg --quality -1", "0 0 --format ogg --quality 10",
                           "0 0 --format flac --quality 8", "0 0 --quality 0 --format flac"}) {
    // One case gives --quality before --format, so the range must not depend on the order of the
    // options.
    SCOPED_TRACE(args);
    EXPECT_EQ(Run(args).status, 0);
  }
}

// A size limit fails the encoder's write, a signal ends the run: either way
// the directory stays as it was, the target untouched.
TEST_F(CliFormatsTest, LimitsAndSignalsLeaveNothingBehind) {
  WriteBytes(m_dir / "0101.flac", "old");
  WriteBytes(m_dir / "0101.ogg", "old");
  // Taken after the old targets are written, so it lists them too; a leftover temporary file would
  // make a later listing differ.
  const std::vector<std::string> before = m_dir.Files();
  struct Case {
    const char* format;
    rlim_t limit;
    const char* err;
  };
  const Case limited[] = {
      {"flac", 100, "veltrano-cli: 0101: 写入FLAC数据失败\n"},
      {"flac", 6000, "veltrano-cli: 0101: 写入FLAC数据失败\n"},
      {"ogg", 100, "veltrano-cli: 0101: 写入Ogg数据失败\n"},
      {"ogg", 5000, "veltrano-cli: 0101: 写入Ogg数据失败\n"},
  };
  // The log needs a directory of its own, or it would appear in the listing compared with before.
  TempDir logs;
  for (const auto& c : limited) {
    SCOPED_TRACE(std::string(c.format) + " limited to " + std::to_string(c.limit));
    CliLimits limits;
    limits.fileSize = c.limit;
    // The size limit holds for this file as well; the expected messages are shorter than the
    // smallest limit of 100 bytes.
    limits.stderrPath = logs / "err";
    CCliChild child({"export", "-C", m_dir.Path().string(), "0", "0", "--loops", "5", "--format", c.format}, limits);
    const int status = child.Wait();
    // Passing the limit raises SIGXFSZ, which by default ends the process. A normal exit with
    // status 1 shows that the program outlived the signal and reported the failed write.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(ReadBytes(logs / "err"), c.err);
    EXPECT_EQ(m_dir.Files(), before);
    EXPECT_EQ(ReadBytes(m_dir / "0101.flac"), "old");
  }
  // 8 MB of noise five times over: long enough to encode to be caught part-way.
  const std::vector<char> noise = Pattern(std::size_t{8} << 20, 9);
  WriteBytes(m_dir / "bgm.dat", std::string(noise.begin(), noise.end()));
  // The intro has length 0, and the loop of 8388608 bytes is the whole 8 MiB file.
  WriteBytes(m_dir / "Veltrano.ini", "[Big]\nPATH=bgm.dat\nSAMPLE=44100\nCHANNEL=2\nBIT=16\nBGM=Long,16,0,0,8388608\n");
  // SIGKILL cannot be caught, so no cleanup code runs in the program; the directory must be
  // unchanged all the same.
  for (const int signal : {SIGKILL, SIGTERM}) {
    for (const char* format : {"flac", "ogg"}) {
      SCOPED_TRACE(std::string(format) + ", " + strsignal(signal));
      bool caught = false;
      // The export may finish before the signal lands. Such an attempt proves nothing and is
      // repeated, up to five times.
      for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        CCliChild child({"export", "-C", m_dir.Path().string(), "0", "0", "--loops", "5", "--format", format}, {});
        if (!child.WaitForPartialFile(m_dir.Path().string())) {
          // The child ended before a partial file was seen; it is reaped here and the next attempt
          // starts.
          child.Wait();
          continue;
        }
        ::kill(child.Pid(), signal);
        const int status = child.Wait();
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
          continue;
        caught = true;
        // The status must name the signal itself: a program that caught SIGTERM and then exited
        // normally would fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
      }
      EXPECT_TRUE(caught);
      EXPECT_EQ(m_dir.Files(), before);
      EXPECT_EQ(ReadBytes(m_dir / "0101.ogg"), "old");
    }
  }
}

// A format the encoder cannot take is refused before the data file is
// opened (it does not exist here); --all goes on with the other albums.
TEST_F(CliFormatsTest, FormatsTheEncoderRefusesFailBeforeReading) {
  // The added album has index 1. Its 18 bytes are a single frame of 9 channels at 2 bytes each,
  // and FLAC allows at most 8 channels.
  WriteBytes(m_dir / "Veltrano.ini",
             std::string(kCatalogue) + "[Wide]\nPATH=gone.dat\nSAMPLE=8000\nCHANNEL=9\nBIT=16\nBGM=Nine,0,18,18,18\n");
  struct Case {
    const char* args;
    const char* out;
    const char* err;
  };
  // The Ogg case is the counterpart: that encoder takes 9 channels, so the run gets as far as the
  // missing data file and fails there.
  const Case cases[] = {
      {"1 0 --format flac", "", "veltrano-cli: 0201: album 1 \"Wide\": FLAC编码器不接受此格式: 8000 Hz, 9声道, 16位\n"},
      {"--all -o all --format flac", "2 of 3 tracks exported, 1 failed\n",
       "veltrano-cli: all/0201: album 1 \"Wide\": FLAC编码器不接受此格式: 8000 Hz, 9声道, 16位\n"},
      {"1 0 --format ogg --loopable", "", "veltrano-cli: 0201: 打开文件gone.dat失败\n"},
  };
  std::filesystem::create_directory(m_dir.Path() / "all");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // What remains is from the --all case: the two tracks of the first album. The refused album left
  // no file in any case.
  EXPECT_EQ(m_dir.Files(), WithCatalogue({"all/0101.flac", "all/0102.flac"}));
}

} // namespace
