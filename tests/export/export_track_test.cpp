/*
 * Checks the WAV export from output names and fade arithmetic up to the finished files. Table rows
 * supply sample bytes, which become a piece that only views them, pass through ExportTrack into a
 * temporary directory, and are read back and compared with an expected wave image. Fade results
 * are literal numbers: frame k keeps (N - k) / N of its value, N being rate times seconds,
 * truncated toward zero. Sizes too big for the 32-bit RIFF field come from reserved address space,
 * and write errors are provoked in a child process by a file size limit or an unusable path.
 * Failing exports are judged by their message and by what remains on disk.
 */
#include "export/export_track.h"

#include "platform/error.h"
#include "tests/export/wave_check.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

namespace {

namespace fs = std::filesystem;

// Takes ints so that values above 127, such as 200 or 0xFC, can be listed without a narrowing
// error where char is signed; the cast keeps the low eight bits.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int v : values)
    bytes.push_back(static_cast<char>(v));
  return bytes;
}

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& bytes, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += bytes;
  return out;
}

// The piece points into both strings and copies neither, so they must outlive it; passing a
// temporary is fine only within the full expression that uses the piece.
ExportPiece Piece(const PcmFormat& format, const std::string& intro, const std::string& loop) {
  return {format, {intro.data(), intro.size()}, {loop.data(), loop.size()}};
}

// The extension starts at the last dot after the last slash. A dot in a directory name is
// therefore kept, and "dir/.wav" is left with the bare base "dir/".
TEST(ExportNameTest, BaseNameDropsTheExtensionOfTheFileNameOnly) {
  struct Case {
    const char* path;
    const char* base;
    const char* single;
    const char* intro;
  };
  const Case cases[] = {
      {"/music/0107", "/music/0107", "/music/0107.wav", "/music/01070.wav"},
      {"/music/0107.wav", "/music/0107", "/music/0107.wav", "/music/01070.wav"},
      {"/my.music/0107", "/my.music/0107", "/my.music/0107.wav", "/my.music/01070.wav"},
      {"/my.music/theme.old.wav", "/my.music/theme.old", "/my.music/theme.old.wav", "/my.music/theme.old0.wav"},
      {"theme.wav", "theme", "theme.wav", "theme0.wav"},
      {"dir/.wav", "dir/", "dir/.wav", "dir/0.wav"},
      {"a.b/", "a.b/", "a.b/.wav", "a.b/0.wav"},
      // A backslash is a name character here, not a separator.
      {"C:\\music\\0107.wav", "C:\\music\\0107", "C:\\music\\0107.wav", "C:\\music\\01070.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExportBaseName(c.path), c.base);
    EXPECT_EQ(SingleFileName(c.path), c.single);
    EXPECT_EQ(SplitFileName(c.path, 0), c.intro);
    // Index 1 names the loop's file, with the digit placed between base and extension: "theme.wav"
    // gives "theme1.wav".
    EXPECT_EQ(SplitFileName(c.path, 1), std::string(c.base) + "1.wav");
  }
}

// Little-endian sample values of the format's width, signed except for the
// unsigned 8-bit samples.
void PutSample(std::string& bytes, std::size_t at, unsigned width, std::int64_t value) {
  // Shifting the unsigned form keeps negative values well defined and yields their two's
  // complement bytes: -1000 at width 2 is stored as 18 FC.
  for (unsigned i = 0; i < width; ++i)
    bytes[at + i] = static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i));
}

// The inverse of PutSample. The width must be 1 to 8 bytes, since 0 would shift by the full 64
// bits.
std::int64_t GetSample(const std::string& bytes, std::size_t at, unsigned width, bool unsignedBytes) {
  std::uint64_t raw = 0;
  for (unsigned i = 0; i < width; ++i)
    raw |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  if (unsignedBytes)
    return static_cast<std::int64_t>(raw);
  // Moves the sample's sign bit up to bit 63 so that the signed shift back down copies it into the
  // upper bits. At width 2 the shift is 48, and raw 0xFC18 comes out as -1000.
  const unsigned shift = 64 - 8 * width;
  return static_cast<std::int64_t>(raw << shift) >> shift;
}

// At 44100 Hz and 3 s, N is 132300, so frame 66150 is halved: 32767 gives 16383 and -32768 gives
// -16384. Unsigned 8-bit samples are scaled by their distance from 128: at N = 10, 255 in frame 1
// becomes 128 + 127 x 9 / 10 = 242. A loop shorter than the fade does not steepen it; 100000 bytes
// hold 25000 frames, and the last one still keeps 107301/132300.
TEST(FadeTest, FrameKIsScaledByTheRemainingShare) {
  struct Probe {
    std::size_t at; // byte offset: frame x block align + channel x sample bytes
    std::int64_t in;
    std::int64_t out;
  };
  struct Case {
    const char* name;
    PcmFormat format;
    std::uint32_t seconds;
    std::size_t size;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"16-bit stereo, 3 s: frames 0, 1, 66150 and the last",
       WaveFormatOf(2, 44100, 16),
       3,
       529200,
       {{0, 1000, 1000},
        {2, -1000, -1000},
        {4, 1000, 999},
        {6, -1000, -999},
        {66150 * 4, 32767, 16383},
        {66150 * 4 + 2, -32768, -16384},
        {132299 * 4, 32767, 0},
        {132299 * 4 + 2, -32768, 0}}},
      {"short loop: the fade stops at 107301/132300",
       WaveFormatOf(2, 44100, 16),
       3,
       100000,
       {{24999 * 4, 32767, 26575}, {24999 * 4 + 2, -32768, -26576}}},
      {"8-bit fades toward 128",
       WaveFormatOf(2, 10, 8),
       1,
       20,
       {{0, 255, 255},
        {1, 0, 0},
        {2, 255, 242},
        {3, 0, 13},
        {4, 128, 128},
        {10, 255, 191},
        {11, 0, 64},
        {18, 255, 140},
        {19, 0, 116}}},
      {"24-bit",
       WaveFormatOf(2, 10, 24),
       1,
       60,
       {{0, 8388607, 8388607},
        {3, -8388608, -8388608},
        {6, 8388607, 7549746},
        {9, -8388608, -7549747},
        {30, 8388607, 4194303},
        {33, -8388608, -4194304},
        {54, 8388607, 838860},
        {57, -8388608, -838860}}},
      {"32-bit",
       WaveFormatOf(2, 10, 32),
       1,
       80,
       {{0, 2147483647, 2147483647},
        {4, -2147483648LL, -2147483648LL},
        {8, 2147483647, 1932735282},
        {12, -2147483648LL, -1932735283},
        {40, 2147483647, 1073741823},
        {44, -2147483648LL, -1073741824},
        {72, 2147483647, 214748364},
        {76, -2147483648LL, -214748364}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned width = c.format.wBitsPerSample / 8U;
    const bool unsignedBytes = c.format.wBitsPerSample == 8;
    // Everything between the probes is silence, which is 128 for unsigned 8-bit samples and 0 for
    // the signed widths.
    std::string copy(c.size, unsignedBytes ? '\x80' : '\0');
    for (const auto& p : c.probes)
      PutSample(copy, p.at, width, p.in);
    FadeOut(copy.data(), copy.size(), c.format, c.seconds);
    for (const auto& p : c.probes)
      EXPECT_EQ(GetSample(copy, p.at, width, unsignedBytes), p.out) << "at byte " << p.at;
  }
}

// Covers the edges of the stepping: a copy that ends inside a frame or a sample, a block align
// that does not match the channels, and formats for which the bytes must stay as they are.
TEST(FadeTest, TouchesOnlyWholeSamplesInsideTheCopy) {
  PcmFormat narrowAlign = WaveFormatOf(3, 10, 16);
  // Frame k now starts at byte 2k but still covers three samples, so later samples are scaled more
  // than once. The third 1000 passes through frames 0, 1 and 2 and ends as 1000 x 9/10 x 8/10 =
  // 720, which is D0 02.
  narrowAlign.nBlockAlign = 2; // cut short: samples of one frame overlap the next
  struct Case {
    const char* name;
    PcmFormat format;
    std::uint32_t seconds;
    std::string in;
    std::string out;
  };
  // In the first row each sample is 0x1010 = 4112 and N is 10. Frame 1 gives 3700 (74 0E), frame 2
  // gives 3289 (D9 0C), and frame 3 has room for its left sample only, 2878 (3E 0B), so byte 14
  // stays 0x10.
  const Case cases[] = {
      {"incomplete last frame keeps its partial sample", WaveFormatOf(2, 10, 16), 1, std::string(15, '\x10'),
       Bytes({0x10, 0x10, 0x10, 0x10, 0x74, 0x0E, 0x74, 0x0E, 0xD9, 0x0C, 0xD9, 0x0C, 0x3E, 0x0B, 0x10})},
      {"block align below channels x sample bytes", narrowAlign, 1, Bytes({0xE8, 3, 0xE8, 3, 0xE8, 3, 0xE8}),
       Bytes({0xE8, 3, 0x84, 3, 0xD0, 2, 0xE8})},
      {"8-bit mono, 4 frames", WaveFormatOf(1, 4, 8), 1, Bytes({200, 60, 128, 255}), Bytes({200, 77, 128, 159})},
      {"4-bit samples: no block to step", WaveFormatOf(1, 10, 4), 1, "abc", "abc"},
      {"64-bit samples are left as they are", WaveFormatOf(1, 10, 64), 1, "abcdefgh", "abcdefgh"},
      {"rate 0", WaveFormatOf(1, 0, 16), 1, "abcd", "abcd"},
  };
  const std::string guard = "GUARD";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // FadeOut is told the size of the input alone, so a write past the copy would damage the guard
    // text and fail the comparison.
    std::string buffer = c.in + guard;
    FadeOut(buffer.data(), c.in.size(), c.format, c.seconds);
    EXPECT_EQ(buffer, c.out + guard);
  }
}

// One export and the files it must leave. The listed bytes are audio data only; header and padding
// are added by ExpectedWave. An empty list means that no file may appear.
struct ExportCase {
  const char* name;
  const char* fileName; // as typed, below the test's directory
  // When set, intro and loop go to files of their own and the loop and fade counts have no effect
  // on them; an empty part gets no file.
  bool split;
  std::uint32_t loops;
  std::uint32_t fade;
  PcmFormat format;
  std::string intro;
  std::string loop;
  std::vector<std::pair<std::string, std::string>> files; // name, audio bytes
};

TEST(ExportTrackTest, WritesTheFilesOfEachForm) {
  // Odd lengths here and in the 8-bit loops let the data chunk end on an odd byte, which RIFF
  // follows with a pad byte that the chunk size does not count.
  const std::string intro8 = Bytes({0x10, 0x20, 0x30});
  const std::string loop8 = Bytes({200, 60, 128, 255, 10});
  // One second and a byte of 8-bit mono at 8000 Hz: the fade takes the first
  // 8000 bytes, silence but for frames 0 and 1.
  std::string loopLong(8001, '\x80');
  loopLong[0] = static_cast<char>(200);
  loopLong[1] = 60;
  // The first byte after the one-second fade; a fade section copied one frame too long would
  // include it.
  loopLong[8000] = 7;
  std::string fadeLong = loopLong.substr(0, 8000);
  fadeLong[1] = 61; // -68 x 7999 / 8000, truncated toward zero
  const std::string loop16 = Bytes({0xE8, 3, 0x18, 0xFC, 0xE8, 3, 0x18, 0xFC, 1, 0, 2, 0, 3, 0, 4, 0});
  // N is 8000, so every nonzero sample after frame 0 loses just under one step and truncation
  // takes off a whole one: 1000 becomes 999, -1000 becomes -999, and 1, 2, 3, 4 become 0, 1, 2, 3.
  const std::string fade16 = Bytes({0xE8, 3, 0x18, 0xFC, 0xE7, 3, 0x19, 0xFC, 0, 0, 1, 0, 2, 0, 3, 0});
  const PcmFormat mono8 = WaveFormatOf(1, 8000, 8);
  // In the row with the long fade, N is 16000 although the loop has only 5 frames, so the values
  // barely move: 60 becomes 128 - 67 = 61, and 255 becomes 128 + 126 = 254.
  const ExportCase cases[] = {
      {"one file: intro, loop twice, a second of fade from the loop's start",
       "0107",
       false,
       2,
       1,
       mono8,
       intro8,
       loopLong,
       {{"0107.wav", intro8 + loopLong + loopLong + fadeLong}}},
      {"fade longer than the loop fades the whole loop",
       "theme.old.wav",
       false,
       1,
       2,
       mono8,
       "",
       loop8,
       {{"theme.old.wav", loop8 + Bytes({200, 61, 128, 254, 11})}}},
      {"fade 0: no fade section",
       "theme.wav",
       false,
       3,
       0,
       mono8,
       intro8,
       loop8,
       {{"theme.wav", intro8 + Repeat(loop8, 3)}}},
      {"empty loop: no fade section", "a", false, 5, 5, mono8, intro8, "", {{"a.wav", intro8}}},
      {"nothing loaded: a 44-byte file", "a", false, 1, 3, WaveFormatOf(2, 44100, 16), "", "", {{"a.wav", ""}}},
      {"16-bit stereo into a directory with a dot",
       "my.music/0107",
       false,
       1,
       1,
       WaveFormatOf(2, 8000, 16),
       "",
       loop16,
       {{"my.music/0107.wav", loop16 + fade16}}},
      {"two files", "theme.wav", true, 4, 5, mono8, intro8, loop8, {{"theme0.wav", intro8}, {"theme1.wav", loop8}}},
      {"two files, empty intro: only the loop's", "0107", true, 1, 3, mono8, "", loop8, {{"01071.wav", loop8}}},
      {"two files, nothing loaded: no file", "0107", true, 1, 3, mono8, "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The export does not create directories, so the one used by the row with a dotted path has to
    // exist beforehand.
    fs::create_directory(dir.Path() / "my.music");
    ExportTrack(dir / c.fileName, c.split, c.loops, c.fade, Piece(c.format, c.intro, c.loop));
    std::vector<std::string> names;
    for (const auto& [name, data] : c.files) {
      SCOPED_TRACE(name);
      names.push_back(name);
      EXPECT_EQ(ReadBytes(dir / name), ExpectedWave(c.format, data));
      EXPECT_EQ(AudioToolComplaints(dir / name), "");
      EXPECT_EQ(SoxReadBack(dir / name), data);
    }
    std::sort(names.begin(), names.end());
    // Comparing the whole listing also catches files that should not exist, such as an intro file
    // for an empty intro or a leftover partial file.
    EXPECT_EQ(dir.Files(), names);
  }
}

// The fade takes 3 x 44100 x 4 = 529200 bytes, so the data is 1000000 + 2 x 2000000 + 529200 =
// 5529200. The RIFF size adds 36 bytes and the file 44.
TEST(ExportTrackTest, WorkedExampleSizes) {
  // 16-bit stereo at 44100 Hz, intro 1000000 bytes, loop 2000000 bytes, two
  // loops, 3 s fade: data 5529200, RIFF 5529236, file 5529244.
  const PcmFormat format = WaveFormatOf(2, 44100, 16);
  std::string intro(1000000, '\0');
  // Multiplying by 7 runs through all 256 byte values before repeating, so a shifted or misplaced
  // intro does not compare equal.
  for (std::size_t i = 0; i < intro.size(); ++i)
    intro[i] = static_cast<char>(i * 7);
  std::string loop(2000000, '\0');
  for (std::size_t i = 0; i < loop.size(); i += 2)
    PutSample(loop, i, 2, 1000); // every sample 1000
  TempDir dir;
  ExportTrack(dir / "0101", false, 2, 3, Piece(format, intro, loop));
  const std::string path = dir / "0101.wav";
  const std::string file = ReadBytes(path);
  // Must stop the test on a mismatch, because the reads below index the file at offsets that only
  // exist at this size.
  ASSERT_EQ(file.size(), 5529244U);
  // Only the two size fields, at bytes 4 and 40, differ from the header of an empty file; the
  // other header bytes are taken from there.
  EXPECT_EQ(file.substr(0, 44), ExpectedWave(format, "").substr(0, 4) + Le32(5529236) +
                                    ExpectedWave(format, "").substr(8, 32) + Le32(5529200));
  // A plain true or false check keeps a mismatch from printing megabytes of audio.
  EXPECT_TRUE(file.compare(44, intro.size(), intro) == 0);
  EXPECT_TRUE(file.compare(44 + intro.size(), loop.size(), loop) == 0);
  EXPECT_TRUE(file.compare(44 + intro.size() + loop.size(), loop.size(), loop) == 0);
  // Byte 5000044. The probes below read frame 0, the right channel of frame 1 (4 bytes per frame
  // plus 2), the halfway frame, and the right channel of the last frame, where 1000 / 132300
  // truncates to 0.
  const std::size_t fade = 44 + intro.size() + 2 * loop.size();
  EXPECT_EQ(GetSample(file, fade, 2, false), 1000);
  EXPECT_EQ(GetSample(file, fade + 4 + 2, 2, false), 999);
  EXPECT_EQ(GetSample(file, fade + 66150 * 4, 2, false), 500);
  EXPECT_EQ(GetSample(file, fade + 132299 * 4 + 2, 2, false), 0);
  EXPECT_EQ(AudioToolComplaints(path), "");
}

// Spans over reserved address space: sizes of several GB that are never read.
class Reserved final {
public:
  // Without reserved swap and without being touched, the pages cost address space but no memory.
  // The mapping can still fail, so callers check Ok() before using Span().
  explicit Reserved(std::size_t size)
      : m_size(size), m_at(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
  ~Reserved() {
    if (m_at != MAP_FAILED)
      ::munmap(m_at, m_size);
  }
  // Copying is ruled out because two objects would unmap the same range.
  Reserved(const Reserved&) = delete;
  Reserved& operator=(const Reserved&) = delete;
  [[nodiscard]] bool Ok() const { return m_at != MAP_FAILED; }
  // Valid only while this object lives.
  [[nodiscard]] std::span<const char> Span() const { return {static_cast<const char*>(m_at), m_size}; }

private:
  std::size_t m_size;
  void* m_at;
};

// Five loops of 1 GiB make 5368709120 bytes, which would wrap to a plausible 1 GiB in 32-bit
// arithmetic. A loop of 2^32 - 36 bytes plus the 36 header bytes gives exactly 2^32, one more than
// the field can hold.
TEST(ExportTrackTest, DataThatOverflowsTheSizeFieldFailsBeforeWriting) {
  struct Case {
    const char* name;
    std::uint64_t loopBytes;
    bool split;
    std::uint32_t loops;
    std::uint32_t fade;
  };
  const Case cases[] = {
      {"1 GiB loop five times with a fade", std::uint64_t{1} << 30, false, 5, 5},
      {"RIFF size one past the field", (std::uint64_t{1} << 32) - 36, false, 1, 0},
      {"two files: a loop the RIFF size cannot hold", (std::uint64_t{1} << 32) - 36, true, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reserved loop(c.loopBytes);
    ASSERT_TRUE(loop.Ok());
    TempDir dir;
    try {
      ExportTrack(dir / "big", c.split, c.loops, c.fade, {WaveFormatOf(2, 44100, 16), {}, loop.Span()});
      // Reached only if the export returns normally; an exception of another type escapes the
      // handler and fails the test as well.
      ADD_FAILURE() << "exported";
    } catch (const CError& e) {
      EXPECT_STREQ(e.what(), "创建data块失败");
    }
    // The directory must be entirely empty, so the size has to be checked before any output is
    // created.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
  }
}

// Runs the export in a child process whose files may not grow beyond limit
// bytes (none: no limit) and returns the message it failed with.
std::string ExportInChild(const std::string& path, bool split, std::optional<rlim_t> limit, const ExportPiece& piece) {
  // One loop and no fade, so the single-file form holds the intro and the loop once each.
  return FailureInChild(limit, [&] { ExportTrack(path, split, 1, 0, piece); });
}

TEST(ExportTrackTest, FailureLeavesNoFileAndTheOldOneUntouched) {
  // 10 intro and 11 loop bytes: one file holds 21 data bytes and a pad byte
  // (66 bytes); the two files are 54 and 56 bytes long.
  const std::string intro = "0123456789";
  const std::string loop = "abcdefghijk";
  struct Case {
    const char* name;
    const char* fileName;
    bool split;
    // No value means no limit, whereas 0 is a real limit under which not even the first byte can
    // be written.
    std::optional<rlim_t> limit;
    const char* message;
    std::vector<std::string> files; // every file afterwards
  };
  // Each limit falls inside the step named by its message: the RIFF header ends at byte 12, the
  // format chunk header at 20, the format bytes at 36, the data header at 44, the audio at 65 and
  // the pad at 66. With two files, 53 is one byte short of the intro's 54, while 55 lets the intro
  // through and stops the loop at its pad byte.
  const Case cases[] = {
      {"nothing can be written", "keep", false, 0, "创建RIFF块(WAVE)失败", {"keep.wav", "keep1.wav"}},
      {"format chunk header", "keep", false, 12, "创建fmt 块失败", {"keep.wav", "keep1.wav"}},
      {"format bytes", "keep", false, 28, "写入fmt 块失败", {"keep.wav", "keep1.wav"}},
      {"data chunk header", "keep", false, 36, "创建data块失败", {"keep.wav", "keep1.wav"}},
      {"part-way through the audio bytes", "keep", false, 50, "写入data块失败", {"keep.wav", "keep1.wav"}},
      {"the pad byte", "keep", false, 65, "退出data块失败", {"keep.wav", "keep1.wav"}},
      {"two files: the intro's last byte does not fit", "keep", true, 53, "写入data块失败", {"keep.wav", "keep1.wav"}},
      {"two files: the intro's done, the loop's pad byte fails",
       "keep",
       true,
       55,
       "退出data块失败",
       {"keep.wav", "keep0.wav", "keep1.wav"}},
      {"file name of an existing directory",
       "dir.wav",
       false,
       {},
       "mmioOpen(create)失败): Is a directory",
       {"keep.wav", "keep1.wav"}},
      {"directory that does not exist",
       "missing/keep",
       false,
       {},
       "mmioOpen(create)失败): No such file or directory",
       {"keep.wav", "keep1.wav"}},
  };
  // One byte per frame, so the 11-byte loop is whole frames and still needs a pad byte.
  const PcmFormat format = WaveFormatOf(1, 8000, 8);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir.Path() / "dir.wav");
    // These occupy the targets of the single file and of the loop's file, so a failed export that
    // truncated or replaced either would lose the old content.
    for (const char* name : {"keep.wav", "keep1.wav"})
      WriteBytes(dir / name, "old");
    EXPECT_EQ(ExportInChild(dir / c.fileName, c.split, c.limit, Piece(format, intro, loop)), c.message);
    EXPECT_EQ(dir.Files(), c.files);
    EXPECT_EQ(ReadBytes(dir / "keep.wav"), "old");
    EXPECT_EQ(ReadBytes(dir / "keep1.wav"), "old");
    // The two files are completed one after the other: an intro already finished stays in place,
    // whole and valid, when the loop then fails.
    if (std::find(c.files.begin(), c.files.end(), "keep0.wav") != c.files.end()) {
      EXPECT_EQ(ReadBytes(dir / "keep0.wav"), ExpectedWave(format, intro));
    }
  }
}

} // namespace
