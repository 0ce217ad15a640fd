// veltrano-cli check on catalogues with one track of each problem, on the
// demo, and on the demo with a loop point moved.

#include "tests/analysis/cli_run.h"
#include "tests/analysis/rip_synth.h"
#include "tools/demo_writer.h"

#include <gtest/gtest.h>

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

} // namespace
