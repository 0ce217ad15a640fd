// veltrano-cli find-loop as a user would run it: on rips exported from the
// demo, whose section then plays in the player, on rips made in the test,
// raw and through a lossy round trip, and on files with nothing to find.

#include "catalogue/catalogue_reader.h"
#include "playback/track_reader.h"
#include "tests/analysis/cli_run.h"
#include "tests/analysis/rip_synth.h"
#include "tools/demo_writer.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using cli::Slurp;
using cli::Spit;
namespace fs = std::filesystem;
using rip::Layout;

class CliFindLoopTest : public cli::CTempDirTest {};

struct Found {
  std::uint64_t introOffset = 0;
  std::uint64_t introLength = 0;
  std::uint64_t loopOffset = 0;
  std::uint64_t loopLength = 0;
  std::uint64_t introFrames = 0;
  std::uint64_t loopFrames = 0;
  double confidence = 0;
};

// The number after `key` in find-loop --json.
double After(const std::string& json, const std::string& key) {
  const std::size_t at = json.find(key);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << key << " in " << json;
    return 0;
  }
  return std::stod(json.substr(at + key.size()));
}

Found Parse(const std::string& json) {
  Found f;
  f.introOffset = static_cast<std::uint64_t>(After(json, "\"intro\":{\"offset\":"));
  f.introLength = static_cast<std::uint64_t>(
      After(json, "\"intro\":{\"offset\":" + std::to_string(f.introOffset) + ",\"length\":"));
  f.loopOffset = static_cast<std::uint64_t>(After(json, "\"loop\":{\"offset\":"));
  f.loopLength = static_cast<std::uint64_t>(
      After(json, "\"loop\":{\"offset\":" + std::to_string(f.loopOffset) + ",\"length\":"));
  f.introFrames = static_cast<std::uint64_t>(After(json, "\"frames\":{\"intro\":"));
  f.loopFrames = static_cast<std::uint64_t>(
      After(json, "\"frames\":{\"intro\":" + std::to_string(f.introFrames) + ",\"loop\":"));
  f.confidence = After(json, "\"confidence\":");
  return f;
}

// The catalogue of the working directory and a track's bytes as the player
// loads them.
class CWorkingDirectory final {
public:
  explicit CWorkingDirectory(const fs::path& dir) : m_old(fs::current_path()) { fs::current_path(dir); }
  ~CWorkingDirectory() { fs::current_path(m_old); }
  CWorkingDirectory(const CWorkingDirectory&) = delete;
  CWorkingDirectory& operator=(const CWorkingDirectory&) = delete;

private:
  fs::path m_old;
};

SegmentBuffers Load(const fs::path& dir, std::uint32_t album, std::uint32_t track) {
  const CWorkingDirectory here(dir);
  Catalogue catalogue;
  ReadCatalogue(catalogue);
  SegmentBuffers buffers;
  ReadTrackSegments(catalogue.GetTrack(album, track), catalogue.GetAlbum(album).format.wBitsPerSample, buffers);
  return buffers;
}

std::string Bytes(const ByteBuffer& b) { return {b.begin(), b.end()}; }

TEST_F(CliFindLoopTest, ADemoPieceExportedAsARipComesBackAsItsOwnIntroAndLoop) {
  WriteDemo(m_dir / "demo");
  const struct {
    std::uint32_t album;
    std::uint32_t track;
    std::size_t frame;
    bool endsUnlikeItsLoop;
  } pieces[] = {{0, 0, 1, false}, {0, 1, 1, false}, {1, 0, 4, false}, {1, 1, 4, true}, {2, 0, 6, true}};
  for (const auto& p : pieces) {
    SCOPED_TRACE(testing::Message() << "piece " << p.album << "." << p.track);
    const fs::path dir = m_dir / ("rip" + std::to_string(p.album) + std::to_string(p.track));
    fs::create_directory(dir);
    const cli::Result exported = Run("export -C " + Quoted(m_dir / "demo") + " " + std::to_string(p.album) + " " +
                                     std::to_string(p.track) + " -o " + Quoted(dir / "rip.wav") +
                                     " --loops 2 --fade 5");
    ASSERT_EQ(exported.status, 0) << exported.err;
    const SegmentBuffers own = Load(m_dir / "demo", p.album, p.track);
    const std::size_t introFrames = own[kIntro].size() / p.frame;

    const cli::Result json = Run("find-loop --json " + Quoted(dir / "rip.wav"));
    ASSERT_EQ(json.status, 0) << json.err;
    const Found f = Parse(json.out);
    EXPECT_EQ(f.loopFrames * p.frame, own[kLoop].size());
    EXPECT_EQ(f.confidence, 1.0);
    // Where the intro ends as the loop does, the repetition (and so the
    // loop) begins earlier: each frame from there on equals the one a loop on.
    const std::string rip = Slurp(dir / "rip.wav");
    ASSERT_LE(f.introFrames, introFrames);
    const std::size_t from = 44 + f.introFrames * p.frame;
    const std::size_t shared = (introFrames - f.introFrames) * p.frame;
    EXPECT_EQ(rip.compare(from, shared, rip, from + own[kLoop].size(), shared), 0);
    if (f.introFrames > 0) {
      EXPECT_NE(rip.compare(from - p.frame, p.frame, rip, from - p.frame + own[kLoop].size(), p.frame), 0);
    }
    if (p.endsUnlikeItsLoop) {
      EXPECT_EQ(f.introFrames, introFrames) << "this piece's intro ends unlike its loop";
    }

    // The printed section, saved beside the rip, plays it looped.
    const cli::Result text = Run("find-loop " + Quoted(dir / "rip.wav") + " --name Piece");
    ASSERT_EQ(text.status, 0) << text.err;
    Spit(dir / "Veltrano.ini", text.out);
    EXPECT_EQ(Run("check -C " + Quoted(dir)).status, 0);
    const cli::Result list = Run("list --json -C " + Quoted(dir));
    EXPECT_NE(
        list.out.find("\"tracks\":[{\"name\":\"Piece\",\"file\":[\".\\\\rip.wav\",\".\\\\rip.wav\"],\"offset\":[" +
                      std::to_string(f.introOffset) + "," + std::to_string(f.loopOffset) + "]"),
        std::string::npos)
        << list.out;
    const SegmentBuffers loaded = Load(dir, 0, 0);
    EXPECT_EQ(Bytes(loaded[kIntro]), rip.substr(44, f.introFrames * p.frame));
    EXPECT_EQ(Bytes(loaded[kLoop]), rip.substr(from, own[kLoop].size()));
    if (f.introFrames == introFrames) {
      EXPECT_TRUE(Bytes(loaded[kIntro]) == Bytes(own[kIntro]));
      EXPECT_TRUE(Bytes(loaded[kLoop]) == Bytes(own[kLoop]));
    }
  }
}

TEST_F(CliFindLoopTest, PrintsTheSectionAndTheJson) {
  const Layout l{8000, 2, 16};
  const std::string pcm = rip::Pcm(rip::Rip(rip::Music(31, 1001, l), rip::SeamlessLoop(32, 12000, l), 2, 4000, l), l);
  Spit(m_dir / "song.wav", rip::Wave(pcm, l));
  Spit(m_dir / "song.raw", pcm);
  const std::string noIntro = rip::Pcm(rip::Rip({}, rip::SeamlessLoop(33, 9000, l), 2, 4000, l), l);
  Spit(m_dir / "loop only.wav", rip::Wave(noIntro, l));
  const struct {
    const char* what;
    std::string args;
    std::string out;
  } cases[] = {
      {"WAV", "find-loop " + Quoted(m_dir / "song.wav"),
       "[song]\nPATH=.\nSAMPLE=8000\nCHANNEL=2\nBIT=16\nBGM=song, song.wav, 44, 4004, 4048, 48000\n"},
      {"WAV named", "find-loop --name 'Boss Theme' " + Quoted(m_dir / "song.wav"),
       "[Boss Theme]\nPATH=.\nSAMPLE=8000\nCHANNEL=2\nBIT=16\nBGM=Boss Theme, song.wav, 44, 4004, 4048, 48000\n"},
      {"JSON", "find-loop --json -C " + Quoted(m_dir) + " song.wav",
       "{\"file\":\"song.wav\",\"format\":{\"format_tag\":1,\"channels\":2,\"rate\":8000,"
       "\"byte_rate\":32000,\"block_align\":4,\"bits\":16},\"intro\":{\"offset\":44,\"length\":4004},"
       "\"loop\":{\"offset\":4048,\"length\":48000},\"frames\":{\"intro\":1001,\"loop\":12000},\"confidence\":1.0000}\n"},
      {"raw", "find-loop --rate 8000 --channels 2 --bits 16 " + Quoted(m_dir / "song.raw"),
       "[song]\nPATH=.\nSAMPLE=8000\nCHANNEL=2\nBIT=16\n"
       "; the intro starts at byte 0, which the player takes for no intro: it plays the loop only\n"
       "BGM=song, song.raw, 0, 4004, 4004, 48000\n"},
      {"no intro", "find-loop " + Quoted(m_dir / "loop only.wav"),
       "[loop only]\nPATH=.\nSAMPLE=8000\nCHANNEL=2\nBIT=16\n; no intro: the loop starts at the first frame\n"
       "BGM=loop only, loop only.wav, 0, 0, 44, 36000\n"},
      {"no intro, JSON", "find-loop --json " + Quoted(m_dir / "loop only.wav"),
       "\"intro\":{\"offset\":0,\"length\":0},\"loop\":{\"offset\":44,\"length\":36000},"
       "\"frames\":{\"intro\":0,\"loop\":9000},\"confidence\":1.0000}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const cli::Result r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with(c.out)) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// Names a BGM line cannot carry as they are: the reader would skip the
// blank, split at the separator, or take '\' for a directory.
TEST_F(CliFindLoopTest, RefusesFileNamesTheCatalogueCannotCarry) {
  const Layout l{8000, 1, 16};
  const std::string wave = rip::Wave(rip::Pcm(rip::Rip({}, rip::SeamlessLoop(61, 9000, l), 2, 0, l), l), l);
  for (const char* name : {" lead.wav", "\tlead.wav", "back\\slash.wav", "a,b.wav", "a;b.wav", "[a].wav"}) {
    SCOPED_TRACE(name);
    Spit(m_dir / name, wave);
    const cli::Result r = Run("find-loop -C " + Quoted(m_dir) + " '" + name + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("veltrano-cli find-loop: a BGM line cannot name '") + name +
                         "' (, ; [ ] \\ in the name, or a blank before it): rename it\n");
  }
  // A name that only ends in blanks, or holds them inside, is carried.
  Spit(m_dir / "lead .wav", wave);
  EXPECT_EQ(Run("find-loop -C " + Quoted(m_dir) + " 'lead .wav'").status, 0);
}

TEST_F(CliFindLoopTest, SaysWhenThereIsNothingToFindOrTheFileIsNotPcm) {
  const Layout l{8000, 1, 16};
  Spit(m_dir / "once.wav", rip::Wave(rip::Pcm(rip::Music(41, 40000, l), l), l));
  Spit(m_dir / "silence.wav", rip::Wave(std::string(80000, '\0'), l));
  std::string floatWave = rip::Wave(std::string(8000, '\0'), l);
  floatWave[20] = 3;
  Spit(m_dir / "float.wav", floatWave);
  Spit(m_dir / "music.ogg", "OggS" + std::string(1000, '\x01'));
  const struct {
    const char* what;
    std::string args;
    int status;
    std::string err;
  } cases[] = {
      {"music that never repeats", "once.wav", 1, "veltrano-cli find-loop: no repetition found in once.wav\n"},
      {"silence", "silence.wav", 1, "veltrano-cli find-loop: no repetition found in silence.wav\n"},
      {"float samples", "float.wav", 2,
       "veltrano-cli find-loop: float.wav is not a PCM WAV file: it holds no integer PCM (format tag 3); for raw "
       "PCM give --rate, --channels and --bits\n"},
      {"not WAV", "music.ogg", 2,
       "veltrano-cli find-loop: music.ogg is not a PCM WAV file: it is not a RIFF/WAVE file; for raw PCM give "
       "--rate, --channels and --bits\n"},
      {"no such file", "gone.wav", 1, "veltrano-cli find-loop: 打开文件gone.wav失败\n"},
      {"a directory", ".", 1, "veltrano-cli find-loop: 打开文件.失败\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const cli::Result r = Run("find-loop -C " + Quoted(m_dir) + " " + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  for (const char* bad : {"", "a.wav b.wav", "a.wav --rate 8000", "a.raw --rate 8000 --channels 1 --bits 12",
                          "a.raw --rate x --channels 1 --bits 8", "a.wav --name 'a, b'", "a.wav --frobnicate",
                          "a.wav --name ' '", "a.wav --name ' lead'", "a.wav --name ''"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Run(std::string("find-loop ") + bad).status, 2);
  }
}

// The rip through Ogg Vorbis and back: no sample is what it was, yet the
// loop is found within a few frames, with a confidence below 1.
TEST_F(CliFindLoopTest, ALossyRoundTripIsFoundWithinAFewFrames) {
  if (std::system("command -v oggenc >/dev/null && command -v oggdec >/dev/null") != 0)
    GTEST_SKIP() << "oggenc and oggdec (vorbis-tools) are needed";
  const Layout l{44100, 2, 16};
  const std::size_t intro = 22051;
  const std::size_t loop = 110250;
  Spit(m_dir / "rip.wav",
       rip::Wave(rip::Pcm(rip::Rip(rip::Music(51, intro, l), rip::SeamlessLoop(52, loop, l), 2, 44100, l), l), l));
  ASSERT_EQ(std::system(("oggenc -Q -q 3 -o " + Quoted(m_dir / "rip.ogg") + " " + Quoted(m_dir / "rip.wav") +
                         " && oggdec -Q -o " + Quoted(m_dir / "lossy.wav") + " " + Quoted(m_dir / "rip.ogg"))
                            .c_str()),
            0);
  const cli::Result r = Run("find-loop --json " + Quoted(m_dir / "lossy.wav"));
  ASSERT_EQ(r.status, 0) << r.err;
  const Found f = Parse(r.out);
  // Late by a few frames at most, never early: a late start is the same
  // loop turned a little, an early one plays the intro's end every pass.
  EXPECT_GE(f.introFrames, intro);
  EXPECT_LE(f.introFrames, intro + 16);
  EXPECT_NEAR(static_cast<double>(f.loopFrames), static_cast<double>(loop), 2.0);
  EXPECT_LT(f.confidence, 1.0);
  EXPECT_GE(f.confidence, 0.9);
}

// The output of a shell command.
std::string Output(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0;)
    out.append(chunk, got);
  return out;
}

// find-loop --tag in each format: the loop the finder reports is the one
// the tags (or the smpl chunk) read back by other programs hold, the samples
// decoded before and after are the same, and the title stays.
TEST_F(CliFindLoopTest, TagWritesTheLoopIntoTheFileAndKeepsItsAudio) {
  const Layout l{44100, 2, 16};
  Spit(m_dir / "rip.wav",
       rip::Wave(rip::Pcm(rip::Rip(rip::Music(71, 22050, l), rip::SeamlessLoop(72, 88200, l), 2, 22050, l), l), l));
  const std::string wav = Quoted(m_dir / "rip.wav");
  const struct {
    const char* file;
    std::string encode;
    std::string decode; // to stdout
    std::string tags;   // the tags, one a line, to stdout
  } cases[] = {
      {"rip.flac", "flac -s -T TITLE=Keep -o @ " + wav, "flac -s -d -c @", "metaflac --export-tags-to=- @"},
      {"rip.ogg", "oggenc -Q -q 6 -t Keep -o @ " + wav, "oggdec -Q -R -o - @", "vorbiscomment -l @"},
      {"rip.opus", "opusenc --quiet --title Keep " + wav + " @", "opusdec --quiet --rate 48000 --no-dither @ -",
       "opusinfo @"},
      {"rip.wav", "true", "sox @ -t raw -", "sndfile-info @"},
  };
  const auto with = [](std::string command, const fs::path& file) {
    const std::size_t at = command.find('@');
    return at == std::string::npos ? command : command.replace(at, 1, "'" + file.string() + "'");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = m_dir / c.file;
    ASSERT_EQ(std::system((with(c.encode, file) + " 2>/dev/null").c_str()), 0);
    const std::string before = Output(with(c.decode, file) + " 2>/dev/null");
    const cli::Result r = Run("find-loop --tag --json " + Quoted(file));
    ASSERT_EQ(r.status, 0) << r.err;
    const Found f = Parse(r.out.substr(0, r.out.find("\"frames\"")) +
                          "\"intro\":{\"offset\":0,\"length\":0},"
                          "\"loop\":{\"offset\":0,\"length\":0}," +
                          r.out.substr(r.out.find("\"frames\"")));
    const std::string tags = Output(with(c.tags, file) + " 2>&1");
    if (std::string(c.file) == "rip.wav") {
      EXPECT_NE(tags.find("Start : " + std::to_string(f.introFrames) +
                          "  End : " + std::to_string(f.introFrames + f.loopFrames - 1)),
                std::string::npos)
          << tags;
    } else {
      EXPECT_NE(tags.find("LOOPSTART=" + std::to_string(f.introFrames)), std::string::npos) << tags;
      EXPECT_NE(tags.find("LOOPLENGTH=" + std::to_string(f.loopFrames)), std::string::npos) << tags;
      EXPECT_NE(tags.find("=Keep"), std::string::npos) << tags;
    }
    // Found where the rip loops (Opus at 48 kHz): from 0.5 s on, or a little
    // later, which is the same loop turned.
    const double rate = std::string(c.file) == "rip.opus" ? 48000 : 44100;
    EXPECT_GE(static_cast<double>(f.introFrames), rate / 2 - 32);
    EXPECT_LE(static_cast<double>(f.introFrames), rate * 3 / 4);
    EXPECT_NEAR(static_cast<double>(f.loopFrames), rate * 2, 4);
    const std::string after = Output(with(c.decode, file) + " 2>/dev/null");
    EXPECT_TRUE(after == before) << "the audio changed";
    // The player reads the loop from the file now.
    EXPECT_NE(Run("list " + Quoted(file))
                  .out.find("frames intro " + std::to_string(f.introFrames) + " loop " + std::to_string(f.loopFrames)),
              std::string::npos);
  }
}

// Nothing is written when no sure loop is found or the new file cannot be
// made: the file stays byte for byte as it was.
TEST_F(CliFindLoopTest, TagLeavesTheFileAsItWasOnFailure) {
  const Layout l{44100, 2, 16};
  Spit(m_dir / "once.wav", rip::Wave(rip::Pcm(rip::Music(73, 88200, l), l), l));
  Spit(m_dir / "rip.wav",
       rip::Wave(rip::Pcm(rip::Rip(rip::Music(74, 22050, l), rip::SeamlessLoop(75, 88200, l), 2, 0, l), l), l));
  Spit(m_dir / "text.ogg", "not audio at all");
  const struct {
    const char* what;
    std::string args;
    std::string err;
  } cases[] = {
      {"no loop", "once.wav", "no repetition found in once.wav"},
      {"not audio", "text.ogg", "text.ogg"},
      // A file size limit below the file's size fails the new file's write.
      {"cannot write", "rip.wav", "rip.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = m_dir / c.args;
    const std::string original = Slurp(file);
    const std::string limit = std::string(c.what) == "cannot write" ? "ulimit -f 64; " : "";
    const std::string command = "cd " + Quoted(m_dir) + " && " + limit + "'" + VELTRANO_CLI + "' find-loop --tag " +
                                c.args + " 2>&1";
    const std::string out = Output(command);
    EXPECT_NE(out.find(c.err), std::string::npos) << out;
    EXPECT_TRUE(Slurp(file) == original) << "the file changed";
    EXPECT_EQ(fs::directory_iterator(m_dir) == fs::directory_iterator(), false);
  }
  // No copy is left beside the files.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(m_dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"once.wav", "rip.wav", "text.ogg"}));
}

// --tag on a read-only file, a file with another name and a FLAC behind an
// ID3v2 tag: refused unless forced, the other name left with the old bytes
// and said so, the ID3v2 tag kept byte for byte.
TEST_F(CliFindLoopTest, TagMindsPermissionsLinksAndId3) {
  const Layout l{44100, 2, 16};
  Spit(m_dir / "rip.wav",
       rip::Wave(rip::Pcm(rip::Rip(rip::Music(81, 22050, l), rip::SeamlessLoop(82, 88200, l), 2, 22050, l), l), l));
  ASSERT_EQ(std::system(("flac -s -f -o " + Quoted(m_dir / "rip.flac") + " " + Quoted(m_dir / "rip.wav")).c_str()), 0);
  const std::string flac = Slurp(m_dir / "rip.flac");
  const std::string id3 = std::string("ID3\x03\0\0\0\0\0\x14", 10) + std::string(20, '\0');
  const struct {
    const char* what;
    std::string bytes;
    std::string args;
    int status;
    std::string err; // a part of stderr
    bool tagged;
  } cases[] = {
      {"read-only", flac, "", 1, "t.flac is read-only; nothing written (--force writes it anyway)", false},
      {"read-only, forced", flac, " --force", 0, "", true},
      {"another name", flac, "", 0, "t.flac had 1 other name (hard links): the tagged file replaces this name only",
       true},
      {"after an ID3v2 tag", id3 + flac, "", 0, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = m_dir / "t.flac";
    const fs::path other = m_dir / "other.flac";
    fs::remove(file);
    fs::remove(other);
    Spit(file, c.bytes);
    const std::string what = c.what;
    if (what.starts_with("read-only"))
      fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (what == "another name")
      fs::create_hard_link(file, other);
    const cli::Result r = Run("find-loop --tag " + Quoted(file) + c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    const std::string after = Slurp(file);
    EXPECT_EQ(after != c.bytes, c.tagged);
    if (what == "another name") {
      EXPECT_TRUE(Slurp(other) == c.bytes) << "the other name changed";
    }
    if (what.starts_with("read-only")) {
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    if (what == "after an ID3v2 tag") {
      EXPECT_EQ(after.substr(0, id3.size()), id3);
    }
    if (c.tagged) {
      EXPECT_NE(Run("list " + Quoted(file)).out.find(" loop 88200"), std::string::npos);
    }
  }
}

// A rip cut short the moment find-loop opens it (a download or a copy
// restarted over it): whenever the cut lands, find-loop answers as on the
// whole file or fails with a message, where a mapping of the file lost its
// pages under the search and ended the program.
TEST_F(CliFindLoopTest, ARipCutShortWhileItIsSearchedEndsInAnAnswerOrAMessage) {
  const Layout l{44100, 2, 16};
  rip::Samples samples = rip::Rip(rip::Music(91, 66150, l), rip::SeamlessLoop(92, 352800, l), 2, 44100, l);
  // A few steps of noise: no two passes are identical, so the search by
  // correlation runs a while after the file is opened.
  std::uint32_t x = 93;
  for (double& v : samples) {
    x = x * 1664525U + 1013904223U;
    v += static_cast<double>(x >> 8) / 16777216.0 * 2e-4 - 1e-4;
  }
  const std::string wave = rip::Wave(rip::Pcm(samples, l), l);
  Spit(m_dir / "whole.wav", wave);
  const cli::Result whole = Run("find-loop --json -C " + Quoted(m_dir) + " whole.wav");
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::string answer = whole.out;
  answer.replace(answer.find("whole.wav"), 9, "rip.wav");

  Spit(m_dir / "rip.wav", wave);
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (m_dir / "rip.wav").c_str(), IN_OPEN), 0);
  const std::string command = "cd " + Quoted(m_dir) + " && '" + VELTRANO_CLI + "' find-loop --json rip.wav >out 2>err";
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  alignas(inotify_event) char event[sizeof(inotify_event) + 256];
  EXPECT_GT(::read(watch, event, sizeof event), 0);
  // Most often cut while the search runs; when the cut lands makes no
  // difference to what is expected.
  ::usleep(50000);
  fs::resize_file(m_dir / "rip.wav", 0);
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(watch);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  const std::string out = Slurp(m_dir / "out");
  const std::string err = Slurp(m_dir / "err");
  if (WEXITSTATUS(status) == 0) {
    EXPECT_EQ(out, answer);
  } else {
    EXPECT_EQ(out, "");
    EXPECT_TRUE(err.starts_with("veltrano-cli find-loop: ")) << err;
  }
}

} // namespace
