// veltrano-cli export of loop-tagged audio files: what each written file
// holds, compared with the reference decoders' samples cut at the tags.

#include "tests/export/encoded_check.h"
#include "tests/support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace audiofix;

struct Result {
  int status = -1;
  std::string err;
};

class CliFilesExportTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string dir = (fs::temp_directory_path() / "veltrano-export-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    m_dir = dir;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  Result Run(const std::string& args) {
    const std::string command = "cd '" + m_dir.string() + "' && '" + VELTRANO_CLI + "' export " + args +
                                " >/dev/null 2>'" + (m_dir / "err").string() + "'";
    const int raw = std::system(command.c_str());
    const std::vector<char> err = ReadBytes(m_dir / "err");
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(err.begin(), err.end())};
  }

  fs::path m_dir;
};

std::string Bytes(const std::vector<char>& bytes, std::size_t from, std::size_t count) {
  return {bytes.data() + from, count};
}

std::string AsString(const std::vector<char>& bytes) { return {bytes.begin(), bytes.end()}; }

// Intro 1000 frames, loop 3000, ending 2000 of a stereo 16-bit file.
constexpr std::size_t kIntro = 1000;
constexpr std::size_t kLoop = 3000;
constexpr std::size_t kEnding = 2000;
constexpr std::size_t kBlock = 4;
const std::vector<std::string> kTags{"LOOPSTART=1000", "LOOPLENGTH=3000", "TITLE=Rip"};

// The piece a file's reference decode gives: intro, loop x loops, ending.
std::string Expected(const std::vector<char>& decoded, int loops, bool ending = true) {
  std::string out = Bytes(decoded, 0, kIntro * kBlock);
  for (int i = 0; i < loops; ++i)
    out += Bytes(decoded, kIntro * kBlock, kLoop * kBlock);
  if (ending)
    out += Bytes(decoded, (kIntro + kLoop) * kBlock, kEnding * kBlock);
  return out;
}

TEST_F(CliFilesExportTest, WritesIntroLoopsAndTheFilesEndingInEveryFormat) {
  MakeWave(m_dir / "src.wav", 8000, 2, 16, 0.75);
  for (const std::string container : {"flac", "ogg", "wav"}) {
    SCOPED_TRACE(container);
    Encoded source;
    if (container == "wav") {
      source = Encode("wav", m_dir / "src.wav", 8000, 2, 16);
      AddSampler(source.file, {{kIntro, kIntro + kLoop - 1, 0}});
    } else {
      source = Encode(container, m_dir / "src.wav", 8000, 2, 16, kTags);
    }
    const std::string file = source.file.filename().string();
    ASSERT_EQ(source.decoded.size(), (kIntro + kLoop + kEnding) * kBlock);

    ASSERT_EQ(Run(file + " --loops 2 -o out.wav").status, 0);
    EXPECT_TRUE(SameBytes(AsString(WaveData(m_dir / "out.wav")), Expected(source.decoded, 2)));

    ASSERT_EQ(Run(file + " --loops 3 --format flac -o out").status, 0);
    EXPECT_TRUE(SameBytes(FlacDecodedData((m_dir / "out.flac").string()), Expected(source.decoded, 3)));

    // Vorbis is lossy: the length tells the ending is there.
    ASSERT_EQ(Run(file + " --format ogg -o out").status, 0);
    EXPECT_EQ(DecodeVorbis((m_dir / "out.ogg").string()).frames, static_cast<std::int64_t>(kIntro + kLoop + kEnding));

    // With --fade the fade takes the ending's place: one second, cut at the
    // loop's length.
    ASSERT_EQ(Run(file + " --fade 1 -o faded.wav").status, 0);
    const std::vector<char> faded = WaveData(m_dir / "faded.wav");
    ASSERT_EQ(faded.size(), (kIntro + 2 * kLoop) * kBlock);
    EXPECT_TRUE(SameBytes(Bytes(faded, 0, (kIntro + kLoop) * kBlock), Expected(source.decoded, 1, false)));

    // Split: the ending is a file of its own.
    ASSERT_EQ(Run(file + " --split -o part").status, 0);
    EXPECT_TRUE(SameBytes(AsString(WaveData(m_dir / "part2.wav")),
                          Bytes(source.decoded, (kIntro + kLoop) * kBlock, kEnding * kBlock)));

    // Loopable: intro and loop once, the loop marked where the tags said.
    ASSERT_EQ(Run(file + " --loopable -o loopable.wav").status, 0);
    EXPECT_TRUE(SameBytes(AsString(WaveData(m_dir / "loopable.wav")), Expected(source.decoded, 1, false)));
    const std::optional<SndfileLoop> loop = ReadSndfileLoop((m_dir / "loopable.wav").string());
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->start, kIntro);
    EXPECT_EQ(loop->end, kIntro + kLoop);
  }
}

TEST_F(CliFilesExportTest, ABadFileIsNamedAndNothingIsWritten) {
  WriteBytes(m_dir / "bad.flac", std::vector<char>(64, 'x'));
  MakeWave(m_dir / "src.wav", 8000, 1, 16, 0.5);
  const Encoded good = Encode("flac", m_dir / "src.wav", 8000, 1, 16, {"LOOPSTART=10", "LOOPLENGTH=abc"});
  for (const std::string name : {"bad.flac", "src.flac"}) {
    SCOPED_TRACE(name);
    const Result r = Run(name + " -o out.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(m_dir / "out.wav"));
  }
  // The other files of a folder are still exported, and the run fails.
  fs::create_directory(m_dir / "album");
  fs::copy(m_dir / "bad.flac", m_dir / "album" / "a.flac");
  fs::copy(m_dir / "src.wav", m_dir / "album" / "b.wav");
  const Result r = Run("album --all -o .");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("a.flac"), std::string::npos) << r.err;
  EXPECT_EQ(WaveData(m_dir / "0101.wav"), WaveData(m_dir / "src.wav"));
}

} // namespace
