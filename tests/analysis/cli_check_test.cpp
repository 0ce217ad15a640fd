// veltrano-cli check on catalogues with one track of each problem, on the
// demo, and on the demo with a loop point moved.

#include "tests/analysis/cli_run.h"
#include "tests/analysis/rip_synth.h"
#include "tools/demo_writer.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cli::Spit;
namespace fs = std::filesystem;
using rip::Layout;

class CliCheckTest : public cli::CTempDirTest {};

// "A.T name: kind" of every problem line, in order.
std::vector<std::string> Kinds(const std::string& out) {
  std::vector<std::string> kinds;
  std::istringstream in(out);
  for (std::string text; std::getline(in, text);) {
    const std::size_t name = text.find(": ");
    const std::size_t kind = name == std::string::npos ? name : text.find(": ", name + 2);
    const bool numbered = !text.empty() && text[0] >= '0' && text[0] <= '9';
    kinds.push_back(numbered && kind != std::string::npos ? text.substr(0, kind) : "unexpected line: " + text);
  }
  return kinds;
}

TEST_F(CliCheckTest, FindsEachProblemAndNoOther) {
  const Layout l{44100, 2, 16};
  const std::size_t frame = l.FrameBytes();
  // The intro, a seamless loop of two seconds turned so that its seam lies
  // inside the music, and a loop of 100 frames of one 441 Hz period.
  const std::string intro = rip::Pcm(rip::Music(20, 4410, l), l);
  rip::Samples loop = rip::SeamlessLoop(21, 88200, l);
  std::rotate(loop.begin(), loop.begin() + 9000 * 2, loop.end());
  const std::string loopPcm = rip::Pcm(loop, l);
  rip::Samples tone;
  for (int i = 0; i < 100; ++i)
    tone.insert(tone.end(), 2, 0.3 * std::sin(2 * M_PI * i / 100.0));
  const std::string data = std::string(64, 'H') + intro + loopPcm + rip::Pcm(tone, l);
  Spit(m_dir / "data.bin", data);
  fs::create_directory(m_dir / "sub");
  ASSERT_EQ(::mkfifo((m_dir / "pipe.raw").c_str(), 0600), 0);

  const std::size_t I = intro.size();
  const std::size_t L = loopPcm.size();
  const std::size_t loopAt = 64 + I;
  const std::size_t toneAt = loopAt + L;
  auto bgm = [](std::size_t a, std::size_t b, std::size_t c, std::size_t d) {
    return std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + ", " + std::to_string(d) + "\n";
  };
  const std::string ini =
      "[Good]\nPATH=data.bin\nSAMPLE=44100\nCHANNEL=2\nBIT=16\n"
      "BGM=clean, " +
      bgm(64, I, loopAt, L) + "BGM=skipped, " + bgm(0, I, loopAt, L) + "BGM=partial, " + bgm(64, I, loopAt, L + 2) +
      "BGM=moved, " + bgm(64, I, loopAt + 3 * frame, L - 3 * frame) + "BGM=beyond, " +
      bgm(data.size() - 100, I, loopAt, L) + "BGM=short, " + bgm(64, I, toneAt, 100 * frame) +
      "[Files]\nPATH=.\nSAMPLE=44100\nCHANNEL=2\nBIT=16\n"
      "BGM=gone, gone.raw, " +
      bgm(64, I, loopAt, L) + "BGM=directory, sub, " + bgm(64, I, loopAt, L) + "BGM=fifo, pipe.raw, " +
      bgm(64, I, loopAt, L) +
      "[Odd]\nPATH=data.bin\nSAMPLE=44100\nCHANNEL=2\nBIT=12\n"
      "BGM=twelve bits, " +
      bgm(64, I, loopAt, L);
  Spit(m_dir / "Veltrano.ini", ini);

  const cli::Result text = Run("check -C " + Quoted(m_dir));
  EXPECT_EQ(text.status, 1) << text.err;
  const std::vector<std::string> expected = {
      "0.1 skipped: intro-skipped",  "0.2 partial: partial-frame", "0.3 moved: seam-click",
      "0.4 beyond: past-end",        "0.5 short: short-loop",      "1.0 gone: missing-file",
      "1.1 directory: missing-file", "1.2 fifo: missing-file",     "2.0 twelve bits: unplayable-format",
  };
  EXPECT_EQ(Kinds(text.out), expected) << text.out;
  EXPECT_NE(text.out.find("1.1 directory: missing-file: cannot open .\\sub: a directory\n"), std::string::npos);
  EXPECT_NE(text.out.find("0.2 partial: partial-frame: loop length " + std::to_string(L + 2) +
                          " is not a multiple of the block align 4: the last 2 bytes are never heard\n"),
            std::string::npos);

  const cli::Result json = Run("check --json -C " + Quoted(m_dir));
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out.rfind("{\"problems\":[{\"album\":0,\"track\":1,\"name\":\"skipped\",\"segment\":\"intro\","
                           "\"kind\":\"intro-skipped\",\"detail\":\"intro offset 0 with length " +
                               std::to_string(I) + ": the player plays the loop only\"},",
                           0),
            0U)
      << json.out;
  EXPECT_NE(json.out.find("{\"album\":0,\"track\":4,\"name\":\"beyond\",\"segment\":\"intro\",\"kind\":\"past-end\","
                          "\"detail\":\"intro ends at byte " +
                          std::to_string(data.size() - 100 + I) + " of a " + std::to_string(data.size()) +
                          "-byte file: " + std::to_string(I - 100) + " bytes play as silence\"}"),
            std::string::npos);
  EXPECT_NE(json.out.find("\"album\":1,\"track\":0,\"name\":\"gone\",\"segment\":null,\"kind\":\"missing-file\""),
            std::string::npos);
  EXPECT_TRUE(json.out.ends_with("],\"tracks\":10}\n")) << json.out;
}

// Albums are checked side by side where there are processors for it, and
// printed as one processor prints them: in the catalogue's order, byte for byte.
TEST_F(CliCheckTest, ManyAlbumsPrintAsOneProcessorPrintsThem) {
  const Layout l{44100, 2, 16};
  const std::size_t frame = l.FrameBytes();
  rip::Samples loop = rip::SeamlessLoop(21, 44100, l);
  std::rotate(loop.begin(), loop.begin() + 9000 * 2, loop.end());
  const std::string data = rip::Pcm(loop, l);
  Spit(m_dir / "data.bin", data);
  const std::size_t L = data.size();
  std::string ini;
  for (int a = 0; a < 48; ++a) {
    // Albums of a rate play refuses, and of no channels (frames of no
    // size), among them, checked while another thread may still be asking
    // the device about the first album's format.
    ini += "[Album " + std::to_string(a) + "]\nPATH=" + (a % 7 == 3 ? "gone.bin" : "data.bin") +
           "\nSAMPLE=" + (a % 5 == 1 ? "3999" : "44100") + "\nCHANNEL=" + (a % 11 == 2 ? "0" : "2") + "\nBIT=16\n";
    for (int t = 0; t < 6; ++t) {
      // Seamless, or its loop point moved by a few frames, or a partial frame.
      const std::size_t moved = (a + t) % 4 == 0 ? static_cast<std::size_t>(1 + t % 3) * frame : 0;
      const std::size_t partial = (a * t) % 5 == 4 ? 2 : 0;
      ini += "BGM=t" + std::to_string(t) + ", 4, " + std::to_string(frame * 100) + ", " + std::to_string(moved) + ", " +
             std::to_string(L - moved - partial) + "\n";
    }
  }
  Spit(m_dir / "Veltrano.ini", ini);

  const cli::Result text = Run("check -C " + Quoted(m_dir));
  const cli::Result json = Run("check --json -C " + Quoted(m_dir));
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const cli::Result oneText = Run("check -C " + Quoted(m_dir));
  const cli::Result oneJson = Run("check --json -C " + Quoted(m_dir));
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);

  EXPECT_EQ(text.status, 1) << text.err;
  const std::vector<std::string> kinds = Kinds(text.out);
  for (const char* kind : {"seam-click", "partial-frame", "missing-file", "unplayable-format"})
    EXPECT_TRUE(std::any_of(kinds.begin(), kinds.end(), [&](const std::string& k) { return k.ends_with(kind); }))
        << kind << " in\n"
        << text.out;
  EXPECT_EQ(text.out, oneText.out);
  EXPECT_EQ(json.out, oneJson.out);
  EXPECT_EQ(text.status, oneText.status);
  // Nothing but the problems: no thread lets the sound library speak.
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(json.err, "");
}

TEST_F(CliCheckTest, TheDemoChecksCleanAndAMovedLoopPointClicks) {
  WriteDemo(m_dir);
  const cli::Result clean = Run("check -C " + Quoted(m_dir));
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  EXPECT_EQ(clean.out, "");
  EXPECT_EQ(Run("check --json -C " + Quoted(m_dir)).out, "{\"problems\":[],\"tracks\":5}\n");

  // Night Drive's loop made to start three frames (18 bytes) late: the
  // last two fields of its line, the loop's offset and length.
  std::string ini = cli::Slurp(m_dir / "Veltrano.ini");
  const std::size_t line = ini.find("BGM=Neon Lights, night1.raw, ");
  ASSERT_NE(line, std::string::npos);
  const std::size_t end = ini.find('\n', line);
  const std::size_t lengthAt = ini.rfind(", ", end) + 2;
  const std::size_t offsetAt = ini.rfind(", ", lengthAt - 3) + 2;
  const unsigned long offset = std::stoul(ini.substr(offsetAt));
  const unsigned long length = std::stoul(ini.substr(lengthAt));
  ini.replace(offsetAt, end - offsetAt, std::to_string(offset + 18) + ", " + std::to_string(length - 18));
  Spit(m_dir / "Veltrano.ini", ini);
  const cli::Result click = Run("check -C " + Quoted(m_dir));
  EXPECT_EQ(click.status, 1);
  EXPECT_EQ(Kinds(click.out), std::vector<std::string>{"2.0 Neon Lights: seam-click"}) << click.out;
}

// Every format play cannot open is named, with the limit it breaks: the
// device's own, or the ranges the outputs take.
TEST_F(CliCheckTest, FormatsPlayRefusesAreUnplayable) {
  Spit(m_dir / "data.bin", std::string(4000, '\0'));
  struct Case {
    const char* fields;
    const char* why; // empty: playable
  };
  const Case cases[] = {
      {"SAMPLE=4000000000\nCHANNEL=2\nBIT=16", "rates from 4000 to 768000 Hz are played"},
      {"SAMPLE=3999\nCHANNEL=2\nBIT=16", "rates from 4000 to 768000 Hz are played"},
      {"SAMPLE=768001\nCHANNEL=1\nBIT=8", "rates from 4000 to 768000 Hz are played"},
      {"SAMPLE=44100\nCHANNEL=300\nBIT=16", "at most 32 channels are played"},
      {"SAMPLE=44100\nCHANNEL=33\nBIT=8", "at most 32 channels are played"},
      {"SAMPLE=44100\nCHANNEL=0\nBIT=16", "8, 16, 24 or 32 bits, at least one channel and a rate are needed"},
      {"SAMPLE=44100\nCHANNEL=2\nBIT=20", "8, 16, 24 or 32 bits, at least one channel and a rate are needed"},
      {"SAMPLE=4000\nCHANNEL=1\nBIT=8", ""},
      {"SAMPLE=44100\nCHANNEL=2\nBIT=24", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    Spit(m_dir / "Veltrano.ini", std::string("[a]\nPATH=data.bin\n") + c.fields + "\nBGM=t, 0, 0, 0, 1200\n");
    const cli::Result r = Run("check -C " + Quoted(m_dir));
    std::string fields = c.fields;
    std::replace(fields.begin(), fields.end(), '\n', ' ');
    if (*c.why == '\0') {
      EXPECT_EQ(r.out.find("unplayable-format"), std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "0.0 t: unplayable-format: " + fields + " cannot be played (" + c.why + ")\n");
    EXPECT_EQ(r.err, "");
  }
}

// The system's reason for a file that is there but cannot be opened.
TEST_F(CliCheckTest, AnUnreadableFileSaysWhy) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root reads any file";
  Spit(m_dir / "locked.bin", std::string(400, '\0'));
  ::chmod((m_dir / "locked.bin").c_str(), 0);
  Spit(m_dir / "Veltrano.ini", "[a]\nPATH=locked.bin\nSAMPLE=8000\nCHANNEL=1\nBIT=8\nBGM=t, 0, 0, 0, 400\n");
  EXPECT_EQ(Run("check -C " + Quoted(m_dir)).out, "0.0 t: missing-file: cannot open locked.bin: Permission denied\n");
}

TEST_F(CliCheckTest, ExitStatuses) {
  const cli::Result usage = Run("check --verbose -C " + Quoted(m_dir));
  EXPECT_EQ(usage.status, 2);
  const cli::Result none = Run("check -C " + Quoted(m_dir));
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "veltrano-cli: 打开Veltrano.ini失败\n");
  // The albums before a broken line are still checked.
  Spit(m_dir / "Veltrano.ini", "[a]\nPATH=x.bin\nSAMPLE=8000\nCHANNEL=1\nBIT=8\nBGM=n, 1, 2, 3, 40000\n[b]\nBGM=m,1\n");
  const cli::Result broken = Run("check --json -C " + Quoted(m_dir));
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.out,
            "{\"problems\":[{\"album\":0,\"track\":0,\"name\":\"n\",\"segment\":null,\"kind\":"
            "\"missing-file\",\"detail\":\"cannot open x.bin: No such file or directory\"}],"
            "\"tracks\":1,\"error\":\"Bgm字段格式不正确\"}\n");
  EXPECT_EQ(broken.err, "veltrano-cli: Bgm字段格式不正确\n");
}

// Loop-tagged files in place of Veltrano.ini: each fault of their tags, a
// loop cut a quarter cycle off, a damaged file; a clean file and one without a
// loop have nothing wrong.
TEST_F(CliCheckTest, ChecksTaggedFiles) {
  const auto shell = [](const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  };
  // 500 Hz at 8000 Hz: 16 frames a cycle, so a loop of 3200 frames is seamless.
  const std::string wave = Quoted(m_dir / "tone.wav");
  shell("sox -R -n -r 8000 -c 1 -b 16 " + wave + " synth 1 sine 500 vol 0.5");
  const struct {
    const char* file;
    const char* tags;
  } files[] = {
      {"clean.flac", "-T LOOPSTART=1000 -T LOOPLENGTH=3200"},
      {"click.flac", "-T LOOPSTART=1000 -T LOOPLENGTH=3204"},
      {"past.flac", "-T LOOPSTART=1000 -T LOOPLENGTH=99999"},
      {"disagree.flac", "-T LOOPSTART=1000 -T LOOPLENGTH=3200 -T LOOPEND=5000"},
      {"empty.flac", "-T LOOPSTART=1000 -T LOOPLENGTH=0"},
      {"word.flac", "-T LOOPSTART=ten -T LOOPLENGTH=3200"},
      {"once.flac", ""},
  };
  std::string args;
  for (const auto& f : files) {
    shell("flac -s -f " + std::string(f.tags) + " -o " + Quoted(m_dir / f.file) + " " + wave);
    args += " " + std::string(f.file);
  }
  // The first half of a file whose header promises the whole.
  const std::string whole = cli::Slurp(m_dir / "clean.flac");
  Spit(m_dir / "cut.flac", whole.substr(0, whole.size() / 2));
  const cli::Result r = Run("check -C " + Quoted(m_dir) + args + " cut.flac");
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> kinds;
  std::istringstream in(r.out);
  for (std::string text; std::getline(in, text);)
    kinds.push_back(text.substr(0, text.find(": ", text.find(": ") + 2)));
  EXPECT_EQ(kinds, (std::vector<std::string>{"past.flac: loop-past-end", "disagree.flac: loop-tags-disagree",
                                             "empty.flac: empty-loop", "word.flac: bad-loop-tag",
                                             "cut.flac: decode-error", "0.1 click: seam-click"}))
      << r.out;
  EXPECT_EQ(r.err, "");
  const cli::Result clean = Run("check --json -C " + Quoted(m_dir) + " clean.flac once.flac");
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out, "{\"problems\":[],\"tracks\":2}\n");
  const cli::Result json = Run("check --json -C " + Quoted(m_dir) + " past.flac");
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out,
            "{\"problems\":[{\"album\":null,\"track\":null,\"name\":null,\"file\":\"past.flac\","
            "\"segment\":null,\"kind\":\"loop-past-end\",\"detail\":\"文件past.flac的循环超出音频末尾: "
            "LOOPLENGTH=99999\"}],\"tracks\":0}\n");
}

// What play refuses or would play wrong, check names: formats the output
// cannot take, Ogg files cut short (their tags past the cut too), FLAC
// frames or audio failing their checksums, loop tags that name two loops, a
// loop of one frame.
TEST_F(CliCheckTest, AgreesWithPlay) {
  const auto shell = [](const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  };
  const auto in = [this](const char* name) { return Quoted(m_dir / name); };
  shell("sox -R -n -r 8000 -c 1 -b 16 " + in("tone.wav") + " synth 1 sine 500 vol 0.5");
  shell("sox -R -n -r 8000 -c 40 -b 16 " + in("wide.wav") + " synth 0.1 sine 500");
  shell("sox -R -n -r 2000000 -c 1 -b 16 " + in("fast.wav") + " synth 0.01 sine 500");
  shell("oggenc -Q -o " + in("cut.ogg") + " " + in("tone.wav"));
  shell("opusenc --quiet --comment LOOPSTART=100 --comment LOOPLENGTH=47000 " + in("tone.wav") + " " +
        in("cutpast.opus"));
  shell("flac -s -T LOOPSTART=1000 -T LOOPLENGTH=3200 -T LOOP_START=2000 -o " + in("conflict.flac") + " " +
        in("tone.wav"));
  shell("flac -s -o " + in("rate.flac") + " " + in("tone.wav"));
  shell("flac -s -o " + in("md5.flac") + " " + in("tone.wav"));
  shell("flac -s -o " + in("crc.flac") + " " + in("tone.wav"));
  for (const char* name : {"cut.ogg", "cutpast.opus"}) {
    const std::string whole = cli::Slurp(m_dir / name);
    Spit(m_dir / name, whole.substr(0, whole.size() * 2 / 3));
  }
  // STREAMINFO's rate one higher than the frames' (bytes 18..20 of the file
  // hold it in their top 20 bits); a bit of its MD5 signature flipped.
  std::string rate = cli::Slurp(m_dir / "rate.flac");
  rate[20] = static_cast<char>(rate[20] + 0x10);
  Spit(m_dir / "rate.flac", rate);
  std::string md5 = cli::Slurp(m_dir / "md5.flac");
  md5[8 + 18 + 5] ^= 1;
  Spit(m_dir / "md5.flac", md5);
  // One bit flipped inside the frames, three quarters into the file.
  std::string crc = cli::Slurp(m_dir / "crc.flac");
  crc[crc.size() * 3 / 4] ^= 0x10;
  Spit(m_dir / "crc.flac", crc);
  // A smpl loop whose start and end are the same frame.
  std::string one = cli::Slurp(m_dir / "tone.wav");
  std::string smpl("smpl\x3C\0\0\0", 8);
  for (const std::uint32_t word : {0u, 0u, 125000u, 60u, 0u, 0u, 0u, 1u, 0u, 0u, 0u, 100u, 100u, 0u, 0u})
    for (int i = 0; i < 4; ++i)
      smpl += static_cast<char>(word >> (8 * i));
  one += smpl;
  const auto riff = static_cast<std::uint32_t>(one.size() - 8);
  for (int i = 0; i < 4; ++i)
    one[4 + static_cast<std::size_t>(i)] = static_cast<char>(riff >> (8 * i));
  Spit(m_dir / "one.wav", one);

  const cli::Result r = Run(
      "check -C " + Quoted(m_dir) +
      " wide.wav fast.wav cut.ogg cutpast.opus conflict.flac rate.flac md5.flac one.wav crc.flac");
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> lines;
  std::istringstream out(r.out);
  for (std::string text; std::getline(out, text);)
    lines.push_back(text);
  const std::vector<std::string> expected{
      "cut.ogg: decode-error: 解码文件cut.ogg失败: damaged or truncated: no end-of-stream page",
      "cutpast.opus: decode-error: 解码文件cutpast.opus失败: damaged or truncated: no end-of-stream page",
      "one.wav: short-loop: 文件one.wav的循环短于1毫秒: 1 frame at 8000 Hz",
      "0.0 wide: unplayable-format: 文件wide.wav的音频格式无法播放: at most 32 channels are played",
      "0.1 fast: unplayable-format: 文件fast.wav的音频格式无法播放: rates from 4000 to 768000 Hz are played",
      "0.2 conflict: loop-tags-conflict: loop tags name other loops than the one played: LOOP_START=2000 "
      "(LOOPSTART=1000 used)",
      "0.3 rate: decode-error: 解码文件rate.flac失败: a frame's format differs from STREAMINFO's",
      "0.4 md5: decode-error: 解码文件md5.flac失败: the audio does not match the MD5 signature in STREAMINFO",
      // A frame that fails its CRC, or one so damaged it cannot be read.
      "0.5 crc: decode-error: 解码文件crc.flac失败: a frame ",
  };
  ASSERT_EQ(lines.size(), expected.size()) << r.out;
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].substr(0, std::min(lines[i].size(), expected[i].size())), expected[i]);
  EXPECT_EQ(r.err, "");
}

} // namespace
