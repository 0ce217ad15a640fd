#include "export/piece_export.h"

#include "media/audio_decoder.h"
#include "media/audio_file.h"
#include "platform/error.h"
#include "playback/player.h"
#include "tests/support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using audiofix::ReadBytes;

// An export holds no more decoded sound than the player does.
static_assert(PieceExportChoice{}.decodedLimit == CPlayer::kDefaultDecodedLimit);

// A file's piece as the catalogue adds it: its format and its split from
// its own loop marks.
Album AlbumOf(const fs::path& file) {
  const auto decoder = OpenAudioFile(file.string());
  const AudioInfo& info = decoder->Info();
  Track track;
  track.name = "Night";
  track.source = AudioSource{file.string(), info.format, SplitPiece(info)};
  return {"Demo", {track}, info.format};
}

// An Ogg file's pages without their stream serial and the checksum that
// covers it: each file gets a serial of its own by chance.
std::vector<char> WithoutSerials(std::vector<char> bytes) {
  for (std::size_t at = 0; at + 27 <= bytes.size();) {
    if (std::string_view(&bytes[at], 4) != "OggS")
      return bytes;
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 14), 4, 0);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 22), 4, 0);
    const std::size_t segments = static_cast<unsigned char>(bytes[at + 26]);
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments && at + 27 + i < bytes.size(); ++i)
      body += static_cast<unsigned char>(bytes[at + 27 + i]);
    at += 27 + segments + body;
  }
  return bytes;
}

// What WritePiece refuses the choice with, or empty when it writes.
std::string Refusal(const Album& album, const std::string& path, const PieceExportChoice& choice) {
  try {
    WritePiece(album, 0, path, choice);
  } catch (const CError& error) {
    return error.what();
  }
  return {};
}

std::size_t SplitFiles(const Album& album) {
  const PieceFrames& frames = album.tracks[0].source->frames;
  return (frames.intro != 0 ? 1U : 0U) + (frames.loop != 0 ? 1U : 0U) + (frames.ending != 0 ? 1U : 0U);
}

struct Way {
  const char* name;
  bool split;
  std::uint32_t loops;
  std::uint32_t fade;
  bool ending;
  bool loopable = false;
};

// Loops with a fade shorter and longer than the loop, loops into the
// file's ending, the parts in files of their own, and the loop marked.
constexpr Way kWays[] = {
    {"fade", false, 2, 1, false}, {"long-fade", false, 3, 4, false},     {"ending", false, 2, 1, true},
    {"split", true, 1, 0, true},  {"loopable", false, 1, 3, true, true},
};

struct Target {
  const char* name;
  EncodeSettings encode;
};

const Target kTargets[] = {
    {"wav", {AudioFormat::kWav, 0}},
    {"flac", {AudioFormat::kFlac, 5}},
    {"ogg", {AudioFormat::kOgg, 3}},
};

class PieceExportTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("veltrano-piece-export-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Exports the piece held whole and decoded chunk by chunk (a limit far
  // below its size, chunks of one encoder block) and compares every file.
  void ExpectStreamedAsWhole(const Album& album) {
    for (const Target& target : kTargets) {
      for (const Way& way : kWays) {
        SCOPED_TRACE(std::string(target.name) + " " + way.name);
        PieceExportChoice choice;
        choice.encode = target.encode;
        choice.split = way.split;
        choice.loops = way.loops;
        choice.fade = way.fade;
        choice.ending = way.ending;
        choice.loopable = way.loopable;
        const std::string stem = std::string(target.name) + "-" + way.name;
        const std::string whole = (m_dir / ("whole-" + stem + ".x")).string();
        const std::string streamed = (m_dir / ("streamed-" + stem + ".x")).string();
        const std::string wholeRefusal = Refusal(album, whole, choice);
        choice.decodedLimit = 1;
        EXPECT_EQ(Refusal(album, streamed, choice), wholeRefusal);
        if (!wholeRefusal.empty()) {
          EXPECT_FALSE(fs::exists(WrittenPieceFiles(album, 0, streamed, choice)[0]));
          continue;
        }
        const std::vector<std::string> wholeFiles = WrittenPieceFiles(album, 0, whole, choice);
        const std::vector<std::string> streamedFiles = WrittenPieceFiles(album, 0, streamed, choice);
        ASSERT_EQ(wholeFiles.size(), way.split && !way.loopable ? SplitFiles(album) : 1U);
        for (std::size_t i = 0; i < wholeFiles.size(); ++i) {
          const std::vector<char> expected = WithoutSerials(ReadBytes(wholeFiles[i]));
          EXPECT_GT(expected.size(), 1000U);
          EXPECT_TRUE(expected == WithoutSerials(ReadBytes(streamedFiles[i]))) << streamedFiles[i];
        }
      }
    }
  }

  fs::path m_dir;
};

// 5 000 intro frames, a loop of 12 000 and an ending of 7 000 at 8 kHz:
// each part spans several chunks, the fade one or all of the loop.
TEST_F(PieceExportTest, StreamedWritesTheBytesOfTheWholePiece) {
  const fs::path wav = m_dir / "tone.wav";
  audiofix::MakeWave(wav, 8000, 2, 16, 3.0);
  const fs::path flacSource = m_dir / "tagged.wav";
  fs::copy_file(wav, flacSource);
  audiofix::AddSampler(wav, {{5000, 16999, 0}});
  const Album fromWave = AlbumOf(wav);
  ASSERT_EQ(fromWave.tracks[0].source->frames, (PieceFrames{5000, 12000, 7000}));
  ExpectStreamedAsWhole(fromWave);

  // The same marks as tags of the compressed formats, each decoder sought
  // its own way (Opus at 48 kHz: the same frames, a longer ending).
  for (const char* container : {"flac", "ogg", "opus"}) {
    SCOPED_TRACE(container);
    const audiofix::Encoded encoded = audiofix::Encode(container, flacSource, 8000, 2, 16,
                                                       {"LOOPSTART=5000", "LOOPLENGTH=12000"});
    const Album album = AlbumOf(encoded.file);
    const PieceFrames& frames = album.tracks[0].source->frames;
    ASSERT_EQ(frames.intro, 5000U);
    ASSERT_EQ(frames.loop, 12000U);
    ASSERT_NE(frames.ending, 0U);
    ExpectStreamedAsWhole(album);
  }
}

// A file without loop marks is all intro: nothing to loop or fade, and no
// loop to mark.
TEST_F(PieceExportTest, StreamedWritesAFileWithoutLoopMarks) {
  const fs::path wav = m_dir / "plain.wav";
  audiofix::MakeWave(wav, 8000, 1, 24, 2.0);
  const Album album = AlbumOf(wav);
  ASSERT_EQ(album.tracks[0].source->frames, (PieceFrames{16000, 0, 0}));
  ExpectStreamedAsWhole(album);
}

} // namespace
