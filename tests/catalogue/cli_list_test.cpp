// veltrano-cli list run as users run it, on catalogues in a temporary directory.

#include "tests/support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

struct Result {
  // The exit code of the command, or -1 when it did not exit normally, for instance when a signal
  // ended it.
  int status = -1;
  std::string out;
  std::string err;
};

// Binary mode keeps the bytes as the command wrote them. A file that cannot be opened gives an
// empty string.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class CliListTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string dir = (fs::temp_directory_path() / "veltrano-cli-list-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    m_dir = dir;
    // The catalogue gets a folder of its own, so the captured out and err files next to it are not
    // in the directory the command reads.
    fs::create_directory(m_dir / "cat");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // The paths are in single quotes for the shell, but args is not: the shell splits it into words,
  // and an empty args adds no argument.
  Result RunList(const std::string& args) {
    const std::string command = std::string("'") + VELTRANO_CLI + "' list -C '" + (m_dir / "cat").string() + "' " +
                                args + " >'" + (m_dir / "out").string() + "' 2>'" + (m_dir / "err").string() + "'";
    const int raw = std::system(command.c_str());
    Result r;
    // std::system returns a wait status, not the exit code, so the code has to be extracted before
    // it is compared.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(m_dir / "out");
    r.err = Slurp(m_dir / "err");
    return r;
  }

  fs::path m_dir;
};

// These two stand in the ini column for a missing file and for a directory. Each begins with a
// control byte, so neither equals the text of a real case, not even the empty one. They are
// compared by content, since ini is a std::string.
constexpr const char* kNoFile = "\x01no file";
constexpr const char* kDirectory = "\x01directory";

// A failure must show in three places: exit status 1, the message on stderr, and in JSON an
// "error" member after the albums read so far. The JSON therefore stays complete even when the
// reading stops, as in the second case, where album a is listed and b is dropped.
TEST_F(CliListTest, PrintsTheCatalogueAndTheFailure) {
  const struct {
    const char* what;
    std::string ini;
    const char* args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"JSON: a GB18030 name decoded, quote, control bytes and NUL escaped",
       std::string("[\xC9\xBD\xBC\xE4]\nPATH=D:\\dir\nSAMPLE=44100\nCHANNEL=2\nBIT=16\n"
                   "BGM=\"q\"\x01\tx\0y ,f.raw,1,2,3,4\n"sv),
       "--json", 0,
       "{\"albums\":[{\"name\":\"山间\",\"format\":{\"format_tag\":1,\"channels\":2,\"rate\":44100,"
       "\"byte_rate\":176400,\"block_align\":4,\"bits\":16},\"tracks\":[{\"name\":"
       "\"\\\"q\\\"\\u0001\\tx\\u0000y \",\"file\":[\"D:\\\\dir\\\\f.raw\",\"D:\\\\dir\\\\f.raw\"],"
       "\"offset\":[1,3],\"length\":[2,4]}]}]}\n",
       ""},
      {"JSON: the albums before a failure, then the error", "[a]\nBGM=n,1,2,3,4\n[b]\nBGM=m,1\n", "--json", 1,
       "{\"albums\":[{\"name\":\"a\",\"format\":{\"format_tag\":1,\"channels\":0,\"rate\":0,"
       "\"byte_rate\":0,\"block_align\":0,\"bits\":0},\"tracks\":[{\"name\":\"n\","
       "\"file\":[\"\",\"\"],\"offset\":[1,3],\"length\":[2,4]}]}],\"error\":\"Bgm字段格式不正确\"}\n",
       "veltrano-cli: Bgm字段格式不正确\n"},
      {"JSON: no Veltrano.ini", kNoFile, "--json", 1, "{\"albums\":[],\"error\":\"打开Veltrano.ini失败\"}\n",
       "veltrano-cli: 打开Veltrano.ini失败\n"},
      {"JSON: a directory named Veltrano.ini", kDirectory, "--json", 1,
       "{\"albums\":[],\"error\":\"打开Veltrano.ini失败\"}\n", "veltrano-cli: 打开Veltrano.ini失败\n"},
      {"JSON: an empty file", "", "--json", 1, "{\"albums\":[],\"error\":\"Veltrano.ini格式错\"}\n",
       "veltrano-cli: Veltrano.ini格式错\n"},
      {"text: quoted names show trailing blanks and control bytes",
       "[Town]\r\nPATH=D:\\Music\r\nCHANNEL=1\r\nBIT=8\r\nSAMPLE=8000\r\nBGM=Market ,m\x7F.raw,0,10,10,20\r\n", "", 0,
       "album 0 \"Town\"\n"
       "  format format_tag=1 channels=1 rate=8000 byte_rate=8000 block_align=1 bits=8\n"
       "  track 0 \"Market \"\n"
       "    intro \"D:\\Music\\m\\x7f.raw\" offset 0 length 10\n"
       "    loop  \"D:\\Music\\m\\x7f.raw\" offset 10 length 20\n",
       ""},
      {"an unknown argument is bad usage", "[a]\n", "--bogus", 2, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case may have left a directory under this name, which could not be opened for
    // writing as a file.
    fs::remove_all(m_dir / "cat" / "Veltrano.ini");
    if (c.ini == kDirectory)
      fs::create_directory(m_dir / "cat" / "Veltrano.ini");
    else if (c.ini != kNoFile)
      std::ofstream(m_dir / "cat" / "Veltrano.ini", std::ios::binary) << c.ini;
    const Result r = RunList(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    // Bad usage has no fixed text in the table: stderr only has to contain the synopsis line,
    // while stdout must still be empty.
    if (c.status != 2)
      EXPECT_EQ(r.err, c.err);
    else
      EXPECT_NE(r.err.find("veltrano-cli list [-C DIR] [--json]"), std::string::npos) << r.err;
  }
}

TEST_F(CliListTest, HelpExplainsTheCommand) {
  const Result r = RunList("--help");
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 matches only at the start, so the synopsis must be the first line of the
  // output.
  EXPECT_EQ(r.out.rfind("veltrano-cli list [-C DIR] [--json]\n", 0), 0U) << r.out;
}

// Files, folders and playlists in place of Veltrano.ini: each track's file,
// the format it decodes to and its frames; a bad file named on stderr while
// the others are listed.
TEST_F(CliListTest, ListsAudioFilesWithTheirSource) {
  const fs::path album = m_dir / "Album";
  fs::create_directory(album);
  audiofix::MakeWave(album / "b.wav", 8000, 1, 16, 0.5);
  // The source for the FLAC file stays outside Album, or it would be listed as a track too.
  audiofix::MakeWave(m_dir / "src.wav", 8000, 2, 16, 0.5);
  // Half a second at 8000 Hz is 4000 frames. The tags put the loop at 1000 with a length of 2000,
  // so the listing must show intro 1000, loop 2000 and ending 4000 - 3000 = 1000. b.wav has no
  // loop tags and is all intro.
  const fs::path tagged = audiofix::Encode("flac", m_dir / "src.wav", 8000, 2, 16,
                                           {"LOOPSTART=1000", "LOOPLENGTH=2000", "TITLE=Night"})
                              .file;
  // The name a.flac puts this track ahead of b.wav in the listing, while its title comes from the
  // TITLE tag.
  fs::rename(tagged, album / "a.flac");
  std::ofstream(album / "c.ogg") << "not audio";
  // The cd lets the arguments be relative, so the output holds "Album/a.flac" and not the random
  // temporary path. It happens in the child shell and leaves the test's own directory alone.
  const std::string command = "cd '" + m_dir.string() + "' && '" + VELTRANO_CLI + "' list ";
  const auto run = [&](const std::string& args) {
    Result r;
    const int raw = std::system((command + args + " >out 2>err").c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(m_dir / "out");
    r.err = Slurp(m_dir / "err");
    return r;
  };
  const Result text = run("Album");
  // One bad file makes the status 1 even though both good tracks are listed in full.
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out,
            "album 0 \"Album\"\n"
            "  format format_tag=1 channels=2 rate=8000 byte_rate=32000 block_align=4 bits=16\n"
            "  track 0 \"Night\"\n"
            "    source \"Album/a.flac\"\n"
            "    format format_tag=1 channels=2 rate=8000 byte_rate=32000 block_align=4 bits=16\n"
            "    frames intro 1000 loop 2000 ending 1000\n"
            "  track 1 \"b\"\n"
            "    source \"Album/b.wav\"\n"
            "    format format_tag=1 channels=1 rate=8000 byte_rate=16000 block_align=2 bits=16\n"
            "    frames intro 4000 loop 0 ending 0\n");
  EXPECT_EQ(text.err, "veltrano-cli: 文件Album/c.ogg不是可播放的音频\n");
  // Naming the file itself leaves c.ogg out of the run, so the status is 0. The album is still
  // named after the folder, and its format is that of the track: 2 channels of 16 bits give block
  // align 4, and 8000 * 4 = 32000 bytes per second.
  const Result json = run("Album/a.flac --json");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"albums\":[{\"name\":\"Album\",\"format\":{\"format_tag\":1,\"channels\":2,\"rate\":8000,"
            "\"byte_rate\":32000,\"block_align\":4,\"bits\":16},\"tracks\":[{\"name\":\"Night\",\"source\":"
            "{\"path\":\"Album/a.flac\",\"format\":{\"format_tag\":1,\"channels\":2,\"rate\":8000,"
            "\"byte_rate\":32000,\"block_align\":4,\"bits\":16},\"frames\":{\"intro\":1000,\"loop\":2000,"
            "\"ending\":1000}}}]}]}\n");
  // A word that names nothing is a PATH that cannot be read.
  const Result none = run("Album/none.flac");
  EXPECT_EQ(none.status, 1);
  // The message differs from the one for c.ogg: this file cannot be opened, while that one opens
  // but holds no audio.
  EXPECT_EQ(none.err, "veltrano-cli: 打开文件Album/none.flac失败\n");
}

} // namespace
