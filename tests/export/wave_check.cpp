/*
 * Support for the export tests: it builds the exact bytes a PCM WAV file should have, asks three
 * outside audio tools about a real file, and runs work in a child process to catch its error text.
 * The tool checks go through one shell helper that captures exit status and both output streams in
 * files next to the file under test. Those captures are deleted before the helper returns, so a
 * test can list its TempDir afterwards and see what the writer left. Failures come back as text in
 * the returned strings, which lets a test compare them directly and print the reason.
 */
#include "tests/export/wave_check.h"

#include "platform/error.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct Run {
  int status;
  std::string out;
  std::string err;
};

// The status is the raw value from std::system, so 0 means the shell ran and the command
// succeeded. Both captures must be read before they are removed, and stdin is /dev/null so a tool
// cannot wait for input.
Run RunTool(const std::string& command, const fs::path& scratch) {
  const std::string out = (scratch / "tool.out").string();
  const std::string err = (scratch / "tool.err").string();
  const int status = std::system((command + " >" + out + " 2>" + err + " </dev/null").c_str());
  Run run{status, ReadBytes(out), ReadBytes(err)};
  fs::remove(out);
  fs::remove(err);
  return run;
}

// Lines of text that do not contain any of the expected remarks.
std::string Unexpected(const std::string& text, std::initializer_list<const char*> expected) {
  std::istringstream lines(text);
  std::string line;
  std::string left;
  while (std::getline(lines, line)) {
    if (line.empty())
      continue;
    const bool known = std::any_of(expected.begin(), expected.end(),
                                   [&](const char* remark) { return line.find(remark) != std::string::npos; });
    if (!known)
      left += line + "\n";
  }
  return left;
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

} // namespace

TempDir::TempDir() {
  // The process id keeps parallel test processes apart and the counter keeps directories within
  // one process apart.
  static std::atomic<int> counter{0};
  m_path = fs::temp_directory_path() /
           ("veltrano-export-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // A process that had the same id earlier may have left a directory of this name behind.
  fs::remove_all(m_path);
  fs::create_directories(m_path);
}

TempDir::~TempDir() {
  // The overload with an error code does not report a failed removal by throwing, which would end
  // the process from a destructor.
  std::error_code ignored;
  fs::remove_all(m_path, ignored);
}

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(m_path))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order, so sorting is what makes comparison with a fixed
  // list possible.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TempDir::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(m_path)) {
    if (entry.is_regular_file())
      names.push_back(fs::relative(entry.path(), m_path).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the bytes can be read back once this
// returns.
void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Le16(std::uint16_t value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)}; }

// Low half first: 44100 is 0xAC44 and becomes 44 AC 00 00.
std::string Le32(std::uint32_t value) { return Le16(value & 0xFFFF) + Le16(value >> 16); }

std::string ExpectedWave(const PcmFormat& format, const std::string& data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  const std::string pad(n % 2, '\0');
  // The 36 is "WAVE" (4), the whole fmt chunk (8 + 16) and the data header (8). The RIFF size
  // counts the pad byte but the data size does not: 3 bytes give RIFF size 40, data size 3 and a
  // 48-byte file.
  return "RIFF" + Le32(36 + n + n % 2) + "WAVE" + "fmt " + Le32(16) + Le16(format.wFormatTag) + Le16(format.nChannels) +
         Le32(format.nSamplesPerSec) + Le32(format.nAvgBytesPerSec) + Le16(format.nBlockAlign) +
         Le16(format.wBitsPerSample) + "data" + Le32(n) + data + pad;
}

PcmFormat WaveFormatOf(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  PcmFormat format;
  format.wFormatTag = kPcmFormatTag;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  // Must be set before the byte rate, which is computed from it: 2 channels of 16 bits give 4, and
  // at 44100 Hz 176400 bytes per second.
  format.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  format.wBitsPerSample = bits;
  return format;
}

std::string AudioToolComplaints(const std::string& path) {
  const fs::path scratch = fs::path(path).parent_path();
  // A file without samples draws remarks about reading nothing.
  const bool noSamples = fs::file_size(path) == 44;
  std::string complaints;
  const Run sox = RunTool("sox --i " + Quote(path), scratch);
  if (sox.status != 0 || !sox.err.empty())
    complaints += "sox: " + sox.err;
  const Run info = RunTool("sndfile-info " + Quote(path), scratch);
  const std::string infoLeft = noSamples ? Unexpected(info.out + info.err, {"psf_fread returned short count"})
                                         : Unexpected(info.out + info.err, {"'data' chunk should be an even number"});
  // sndfile-info prints a full report even for a good file, so only marked lines count. The
  // missing first letters let the search match both "Error" and "error", "Warning" and "warning".
  if (info.status != 0 || infoLeft.find("***") != std::string::npos || infoLeft.find("rror") != std::string::npos ||
      infoLeft.find("arning") != std::string::npos)
    complaints += "sndfile-info: " + infoLeft;
  // Decodes the whole file and discards the result. At this log level a clean run prints nothing,
  // so any line left over is a complaint.
  const Run ffmpeg = RunTool("ffmpeg -nostdin -v warning -i " + Quote(path) + " -f null -", scratch);
  const std::string ffmpegLeft = noSamples ? Unexpected(ffmpeg.err, {"Guessed Channel Layout", "Cannot check for SPDIF",
                                                                     "Output file is empty"})
                                           : Unexpected(ffmpeg.err, {"Guessed Channel Layout"});
  if (ffmpeg.status != 0 || !ffmpegLeft.empty())
    complaints += "ffmpeg: " + ffmpegLeft;
  return complaints;
}

std::string SoxReadBack(const std::string& path) {
  const fs::path scratch = fs::path(path).parent_path();
  const std::string raw = (scratch / "readback.raw").string();
  const Run sox = RunTool("sox " + Quote(path) + " -t raw " + Quote(raw), scratch);
  std::string bytes = ReadBytes(raw);
  fs::remove(raw);
  // The failure text stands in for the audio, so a comparison with the expected bytes fails and
  // shows why.
  return sox.status == 0 ? bytes : "(sox failed: " + sox.err + ")";
}

// The limit and the signal setting are changed only in the child, leaving the test process as it
// was. A child killed by a signal during work sends nothing, so the result is then "" rather than
// "(no failure)".
std::string FailureInChild(std::optional<rlim_t> limit, const std::function<void()>& work) {
  int fds[2];
  if (::pipe(fds) != 0)
    return "(no pipe)";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The writer itself must keep a size limit from ending the process.
    std::signal(SIGXFSZ, SIG_DFL);
    if (limit) {
      // The hard limit is lowered as well, so work cannot simply raise the soft one again without
      // privilege.
      const rlimit rl{*limit, *limit};
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    std::string message = "(no failure)";
    try {
      work();
    } catch (const CError& e) {
      message = e.what();
    }
    const ssize_t wrote = ::write(fds[1], message.data(), message.size());
    ::_exit(wrote == static_cast<ssize_t>(message.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string message;
  char buf[256];
  ssize_t got = 0;
  // Reading ends when no write end is open, which is why the parent closed its own copy first.
  // Draining the pipe before waiting also keeps a long message from blocking the child.
  while ((got = ::read(fds[0], buf, sizeof buf)) > 0)
    message.append(buf, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return message;
}
