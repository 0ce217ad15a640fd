// veltrano-cli find-loop: the BGM line for a ripped file, found from where
// its music begins to repeat.

#include "app/cli/cli_commands.h"
#include "app/cli/cli_options.h"

#include "analysis/loop_finder.h"
#include "analysis/wave_layout.h"
#include "app/cli/cli_text.h"
#include "app/cli/standard_output.h"
#include "media/audio_file.h"
#include "media/tag_writer.h"
#include "platform/error.h"
#include "platform/io/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

const char* const kFindLoopUsage =
    "veltrano-cli find-loop [-C DIR] FILE [--rate R --channels C --bits B] [--name NAME] [--json]\n"
    "  Finds where the music of a rip (a PCM WAV file of 8, 16, 24 or 32 bits, or raw PCM\n"
    "  described by the three format options) begins to repeat, and prints the catalogue\n"
    "  section and BGM line that play FILE looped as it is: offsets in bytes of FILE itself.\n"
    "  --name names the track (default: the file's name). --json prints the offsets, the\n"
    "  frames and the confidence as one object. Exit status 1 when nothing repeats or no loop\n"
    "  is sure (the best candidate and why on stderr), 2 for a\n"
    "  file that is not PCM WAV without format options.\n"
    "veltrano-cli find-loop FILE --tag [--force] [--json]\n"
    "  Decodes FILE (Ogg Vorbis, Opus, FLAC or WAV) as the player does, finds its loop and\n"
    "  writes it into FILE: LOOPSTART and LOOPLENGTH (frames; Opus at 48 kHz) for Ogg and\n"
    "  FLAC, the first endless forward loop of the smpl chunk for WAV. Everything else is\n"
    "  kept as it was: the audio, the other comments in their order and case, pictures,\n"
    "  FLAC padding where the comments fit, the smpl chunk's other fields and loops. The new\n"
    "  file replaces the old whole, and nothing is written when no sure loop is found. A\n"
    "  read-only FILE is refused unless --force is given.";

namespace {

// Once ParseOptions has succeeded, rate, channels and bits are either all set or all empty, so
// FindLoopIn tests rate alone and then reads the other two. force is then never set without tag.
struct Options {
  std::string file;
  std::optional<std::string> name;
  std::optional<std::uint32_t> rate;
  std::optional<std::uint32_t> channels;
  std::optional<std::uint32_t> bits;
  bool json = false;
  bool tag = false;
  bool force = false;
};

// Prints the reason with the argument at fault, then the whole usage text, and returns status 2
// for the caller to pass on.
int Usage(const char* what, const std::string& arg) {
  std::fprintf(stderr, "veltrano-cli find-loop: %s '%s'\n%s\n", what, arg.c_str(), kFindLoopUsage);
  return kExitUsage;
}

// Takes the whole text as an unsigned number above 0: "16k" leaves characters over, "-1" has a
// sign, and 5000000000 does not fit 32 bits, so they are refused.
bool ParseCount(const std::string& text, std::uint32_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value > 0;
}

// A character that ends a BGM field or a section's name.
bool Separates(char c) { return std::string_view(",;[]\r\n\x1A").find(c) != std::string_view::npos; }

// A name stands in a BGM field and between a section's brackets; the reader
// skips the blanks a field starts with.
bool FitsField(const std::string& text) {
  return !text.empty() && text.front() != ' ' && text.front() != '\t' &&
         std::none_of(text.begin(), text.end(), Separates);
}

// A file name too, and the reader takes '\\' for a directory separator.
bool FitsFileField(const std::string& text) { return FitsField(text) && text.find('\\') == std::string::npos; }

// Names the entries of kFindLoopOptions by their position, from kJson as 0 to kForce as 6. An
// entry added to one list needs its place in the other.
enum FindLoopOption { kJson, kRate, kChannels, kBits, kName, kTag, kForce };
constexpr CliOption kFindLoopOptions[] = {
    {"json", 0, false}, {"rate", 0, true}, {"channels", 0, true}, {"bits", 0, true},
    {"name", 0, true},  {"tag", 0, false}, {"force", 0, false},
};

// Takes one option's value; an exit status when it is bad.
std::optional<int> TakeOption(const CliArgument& argument, Options& o) {
  const std::string& value = argument.value;
  if (argument.option == kJson || argument.option == kTag || argument.option == kForce) {
    (argument.option == kJson ? o.json : argument.option == kTag ? o.tag : o.force) = true;
    return std::nullopt;
  }
  if (argument.option == kName) {
    // Checked here since the text output prints the name as it is, between brackets and as a field
    // of the BGM line, where a comma or bracket would end it early.
    if (!FitsField(value))
      return Usage("a name without , ; [ ] or line breaks, not starting with a blank, is needed, not", value);
    o.name = value;
    return std::nullopt;
  }
  // What is left here is kRate, kChannels or kBits. A new option needs a branch above, or its
  // value would be parsed as a number and stored in bits.
  std::uint32_t parsed = 0;
  if (!ParseCount(value, parsed))
    return Usage("not a positive number:", value);
  (argument.option == kRate ? o.rate : argument.option == kChannels ? o.channels : o.bits) = parsed;
  return std::nullopt;
}

// Returns kExitOk when o is usable, else the status to exit with; the reason has then been
// printed. The tests across options come after the loop, so the order of the arguments does not
// matter to them.
int ParseOptions(const std::vector<std::string>& args, Options& o) {
  const CliParse parse = ParseCommandLine(args, kFindLoopOptions);
  for (const CliArgument& argument : parse.arguments) {
    if (argument.option != CliArgument::kOperand) {
      if (const std::optional<int> status = TakeOption(argument, o))
        return *status;
      continue;
    }
    if (!o.file.empty())
      return Usage("unknown argument", argument.value);
    o.file = argument.value;
  }
  if (parse.problem != CliProblem::None)
    return Usage(parse.problem == CliProblem::MissingValue ? "missing value after" : "unknown argument", parse.word);
  if (o.file.empty())
    return Usage("no FILE given", "");
  if (o.force && !o.tag)
    return Usage("--force goes with --tag:", o.file);
  if (o.tag && (o.rate || o.channels || o.bits || o.name))
    return Usage("--tag writes into an audio file and takes no --rate, --channels, --bits or --name:", o.file);
  // Each has_value counts as 0 or 1, so the sum is 3 when the format is complete; 1 or 2 means it
  // is half given.
  const int given = o.rate.has_value() + o.channels.has_value() + o.bits.has_value();
  if (given != 0 && given != 3)
    return Usage("--rate, --channels and --bits go together", o.file);
  if (o.bits && *o.bits != 8 && *o.bits != 16 && *o.bits != 24 && *o.bits != 32)
    return Usage("--bits must be 8, 16, 24 or 32, not", std::to_string(*o.bits));
  // The limit is 16383 channels: at 4 bytes a sample, a frame is then 65532 bytes, which fits 16
  // bits, while 16384 channels would make 65536. It also keeps the cast to 16 bits in FindLoopIn
  // exact.
  if (o.channels && *o.channels > 0xFFFF / 4)
    return Usage("too many channels:", std::to_string(*o.channels));
  return kExitOk;
}

// The file read whole into memory of its own: the search reads every byte
// once or twice, and a copy is the file's size, as a mapping's pages were;
// but a file that shrinks while it is searched cannot take a copy's bytes
// away (a mapping's lost pages end the program). A file that shrinks while
// it is read says so.
class CRip final {
public:
  explicit CRip(const std::string& path) {
    CFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // fstat asks the open descriptor, so the size belongs to the file that is read even if the
    // path is replaced meanwhile. Folders and pipes are refused: st_size is the length of the
    // content for a regular file.
    if (!file.IsOpen() || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
      throw CError("打开文件" + path + "失败");
    m_size = static_cast<std::uint64_t>(st.st_size);
    // A catalogue's offsets are 32-bit: a larger file could not be played.
    if (m_size > std::numeric_limits<std::uint32_t>::max())
      throw CError(path + " is too large for the 32-bit offsets of a catalogue");
    // Not zeroed: every byte is read over.
    m_data.reset(new char[m_size]);
    std::size_t done = 0;
    // Read tells an error by its result and a short file by done, which then stays below m_size.
    // Of a file that grows, the bytes up to the size first seen are used.
    if (!file.Read(m_data.get(), m_size, done))
      throw CError("读取文件" + path + "失败");
    if (done < m_size)
      throw CError(path + " shrank while it was read (" + std::to_string(done) + " of " + std::to_string(m_size) +
                   " bytes): it is being written; try again once it is complete");
  }

  // Points into m_data, so the span must not be used after the CRip is gone.
  [[nodiscard]] std::span<const char> Bytes() const { return {m_data.get(), m_size}; }

private:
  std::unique_ptr<char[]> m_data;
  std::uint64_t m_size = 0;
};

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DefaultName(const std::string& file) {
  // Drops the extension: "a.b.wav" gives "a.b". Without a dot, npos keeps the whole name; ".wav"
  // would leave nothing, so it is kept whole as well.
  std::string name = file.substr(0, file.find_last_of('.'));
  if (name.empty())
    name = file;
  std::replace_if(name.begin(), name.end(), Separates, '_');
  return name;
}

// The confidence to four places, rounded down: only identical repeats show 1.
double Shown(double confidence) { return std::floor(confidence * 1e4) / 1e4; }

// Why a candidate is not sure, in words.
std::string Doubt(const LoopMatch& loop) {
  char why[256];
  // The order of the tests matters: the quiet case is a narrower form of StartSmeared and must
  // come before it. The last branch takes whatever doubt is left, so callers must not pass a loop
  // whose doubt is None.
  if (loop.doubt == LoopDoubt::PassesDiffer)
    std::snprintf(why, sizeof why, "its passes correlate only %.4f (at least %.2f is needed)", Shown(loop.confidence),
                  kMinLoopConfidence);
  else if (loop.doubt == LoopDoubt::StartSmeared && loop.startDropDb >= kQuietStartDb)
    std::snprintf(why, sizeof why,
                  "its passes already agree %.1f dB more just before its start, where the music turns %.1f dB quieter "
                  "(at most %.0f dB is allowed there): a codec smeared the start, which may lie earlier",
                  loop.earlyFallDb, loop.startDropDb, kMaxQuietEarlyFallDb);
  else if (loop.doubt == LoopDoubt::StartSmeared)
    std::snprintf(why, sizeof why,
                  "its passes already agree %.1f dB more just before its start (at most %.0f dB is allowed): a codec "
                  "smeared the start, which may lie earlier",
                  loop.earlyFallDb, kMaxEarlyFallDb);
  else
    std::snprintf(why, sizeof why,
                  "the music before its start differs from the loop's end only %.1f dB more than its passes differ "
                  "(at least %.0f dB is needed)",
                  loop.contrastDb, kMinContrastDb);
  return why;
}

// The two segments in bytes of the file, as the BGM line gives them.
struct Segments {
  std::uint64_t introOffset;
  std::uint64_t introLength;
  std::uint64_t loopOffset;
  std::uint64_t loopLength;
};

Segments InFile(const WaveLayout& layout, const LoopMatch& loop) {
  // Frames become bytes through the frame size. With samples from byte 44 and 4-byte frames, start
  // 1000 and period 5000 give an intro at 44 of 4000 bytes and a loop at 4044 of 20000.
  const std::uint64_t frame = layout.format.nBlockAlign;
  Segments s{};
  // With no intro the line says so by an intro offset of 0, which the
  // player takes as "no intro".
  s.introOffset = loop.start == 0 ? 0 : layout.dataOffset;
  s.introLength = loop.start * frame;
  s.loopOffset = layout.dataOffset + loop.start * frame;
  s.loopLength = loop.period * frame;
  return s;
}

std::string TextOutput(const std::string& name, const std::string& file, const WaveLayout& layout,
                       const LoopMatch& loop, const Segments& s) {
  std::string out = "[" + name + "]\nPATH=.\nSAMPLE=";
  AppendNumber(out, layout.format.nSamplesPerSec);
  out += "\nCHANNEL=";
  AppendNumber(out, layout.format.nChannels);
  out += "\nBIT=";
  AppendNumber(out, layout.format.wBitsPerSample);
  out += '\n';
  // Two cases give an intro offset of 0. With start 0 there is no intro. Otherwise the samples
  // begin at byte 0, as in raw PCM, and an intro was found that the player will not play; the note
  // tells the user.
  if (loop.start == 0)
    out += "; no intro: the loop starts at the first frame\n";
  else if (s.introOffset == 0)
    out += "; the intro starts at byte 0, which the player takes for no intro: it plays the loop only\n";
  if (loop.confidence < 1) {
    char note[96];
    // Shown rounds down: 0.99996 is printed as 0.9999, where %.4f alone would print 1.0000 and
    // make a near match look identical.
    std::snprintf(note, sizeof note, "; found by correlation, confidence %.4f\n", Shown(loop.confidence));
    out += note;
  }
  out += "BGM=" + name + ", " + file;
  // The order of the fields is fixed: intro offset, intro length, loop offset, loop length, behind
  // the name and the file.
  for (const std::uint64_t v : {s.introOffset, s.introLength, s.loopOffset, s.loopLength}) {
    out += ", ";
    AppendNumber(out, v);
  }
  out += '\n';
  return out;
}

void AppendJsonSegment(std::string& out, const char* key, std::uint64_t offset, std::uint64_t length) {
  out += ",\"";
  out += key;
  out += "\":{\"offset\":";
  AppendNumber(out, offset);
  out += ",\"length\":";
  AppendNumber(out, length);
  out += '}';
}

std::string JsonOutput(const std::string& path, const WaveLayout& layout, const LoopMatch& loop, const Segments& s) {
  std::string out = "{\"file\":";
  AppendJsonString(out, path);
  out += ",\"format\":";
  AppendJsonFormat(out, layout.format);
  AppendJsonSegment(out, "intro", s.introOffset, s.introLength);
  AppendJsonSegment(out, "loop", s.loopOffset, s.loopLength);
  out += ",\"frames\":{\"intro\":";
  AppendNumber(out, loop.start);
  out += ",\"loop\":";
  AppendNumber(out, loop.period);
  char confidence[32];
  std::snprintf(confidence, sizeof confidence, "},\"confidence\":%.4f}\n", Shown(loop.confidence));
  out += confidence;
  return out;
}

int FindLoopIn(const Options& o) {
  const std::string file = BaseName(o.file);
  // The name is checked before the file is read, so a rip that no BGM line could name does not
  // cost a search. --json does not lift this.
  if (!FitsFileField(file)) {
    std::fprintf(stderr,
                 "veltrano-cli find-loop: a BGM line cannot name '%s' (, ; [ ] \\ in the name, or a blank before "
                 "it): rename it\n",
                 file.c_str());
    return kExitFailure;
  }
  // Holds the bytes that the search below reads through a span, so it must live until FindLoop
  // returns.
  const CRip rip(o.file);
  WaveLayout layout;
  if (o.rate) {
    layout.format = PcmFormatOf(*o.rate, static_cast<std::uint16_t>(*o.channels), static_cast<std::uint16_t>(*o.bits));
    // dataOffset stays 0: raw PCM has no header, so the samples are the whole file.
    layout.dataLength = rip.Bytes().size();
  } else {
    std::string why;
    const auto parsed = ParseWaveLayout(rip.Bytes(), why);
    if (!parsed) {
      std::fprintf(stderr,
                   "veltrano-cli find-loop: %s is not a PCM WAV file: %s; for raw PCM give --rate, --channels and "
                   "--bits\n",
                   o.file.c_str(), why.c_str());
      // Status 2, not 1: the call can be mended by giving the format options.
      return kExitUsage;
    }
    layout = *parsed;
  }
  // subspan needs a range inside the file. ParseWaveLayout cuts a data chunk that claims more, and
  // raw PCM takes the file from 0 to its end.
  const auto loop = FindLoop(rip.Bytes().subspan(layout.dataOffset, layout.dataLength), layout.format);
  if (!loop) {
    std::fprintf(stderr, "veltrano-cli find-loop: no repetition found in %s\n", o.file.c_str());
    return kExitFailure;
  }
  // A doubtful loop is described on stderr only; stdout stays empty, so a script cannot take its
  // offsets for a result.
  if (loop->doubt != LoopDoubt::None) {
    std::fprintf(
        stderr,
        "veltrano-cli find-loop: no sure loop in %s: %s; the best candidate: intro %llu frames, loop %llu frames, confidence %.4f\n",
        o.file.c_str(), Doubt(*loop).c_str(), static_cast<unsigned long long>(loop->start),
        static_cast<unsigned long long>(loop->period), Shown(loop->confidence));
    return kExitFailure;
  }
  const Segments segments = InFile(layout, *loop);
  const std::string out = o.json ? JsonOutput(o.file, layout, *loop, segments)
                                 : TextOutput(o.name.value_or(DefaultName(file)), file, layout, *loop, segments);
  WriteOut(out);
  return kExitOk;
}

// The whole file decoded as the player decodes it.
struct DecodedFile {
  PcmFormat format{};
  std::vector<char> samples;
};

DecodedFile DecodeWhole(const std::string& path) {
  const std::unique_ptr<CAudioDecoder> decoder = OpenAudioFile(path);
  const AudioInfo& info = decoder->Info();
  DecodedFile decoded{info.format, {}};
  // The buffer holds frames times bytes a frame: 48000 frames of 4 bytes need 192000. It is sized
  // in full first, as ReadExactly writes straight into it.
  decoded.samples.resize(static_cast<std::size_t>(info.frames) * info.format.nBlockAlign);
  decoder->ReadExactly(decoded.samples.data(), info.frames);
  return decoded;
}

// Whether the file may be written: a file its owner made read-only is
// refused unless forced. `otherNames` counts its other hard links.
bool MayWrite(const Options& o, std::uint64_t& otherNames) {
  struct stat st {};
  if (::stat(o.file.c_str(), &st) != 0)
    return true; // the open that follows names the failure
  // Two tests: access asks whether this user may write, but it says yes to root even for a file
  // with no write bit set, so the mode bits are looked at as well.
  const bool readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(o.file.c_str(), W_OK) != 0;
  if (readOnly && !o.force) {
    std::fprintf(stderr, "veltrano-cli find-loop: %s is read-only; nothing written (--force writes it anyway)\n",
                 o.file.c_str());
    return false;
  }
  // The link count includes this name: a count of 3 means 2 others.
  otherNames = S_ISREG(st.st_mode) && st.st_nlink > 1 ? st.st_nlink - 1 : 0;
  return true;
}

// Finds the loop of an audio file and writes it into the file's tags.
int TagLoopIn(const Options& o) {
  std::uint64_t otherNames = 0;
  // Asked before decoding, so a refusal comes at once. The links must be counted before the write
  // as well, since the file that replaces this one has a link count of its own.
  if (!MayWrite(o, otherNames))
    return kExitFailure;
  const DecodedFile decoded = DecodeWhole(o.file);
  const auto loop = FindLoop(decoded.samples, decoded.format);
  if (!loop) {
    std::fprintf(stderr, "veltrano-cli find-loop: no repetition found in %s\n", o.file.c_str());
    return kExitFailure;
  }
  if (loop->doubt != LoopDoubt::None) {
    std::fprintf(stderr,
                 "veltrano-cli find-loop: no sure loop in %s: %s; the best candidate: intro %llu frames, loop %llu "
                 "frames, confidence %.4f; nothing written\n",
                 o.file.c_str(), Doubt(*loop).c_str(), static_cast<unsigned long long>(loop->start),
                 static_cast<unsigned long long>(loop->period), Shown(loop->confidence));
    return kExitFailure;
  }
  // The span is given as start and length in frames, not as start and end. If writing throws a
  // CError, CliFindLoop prints it, and nothing below claims success.
  WriteLoopTags(o.file, LoopSpan{loop->start, loop->period});
  // The new file is put in place by a rename, whole or not at all: other
  // hard links keep pointing at the old one.
  if (otherNames > 0)
    std::fprintf(stderr,
                 "veltrano-cli find-loop: %s had %llu other name%s (hard links): the tagged file replaces this name "
                 "only, the others keep the old content\n",
                 o.file.c_str(), static_cast<unsigned long long>(otherNames), otherNames == 1 ? "" : "s");
  std::string out;
  // Gives frames but no byte offsets, unlike JsonOutput: the loop was found in decoded samples,
  // whose byte positions are not those of the file.
  if (o.json) {
    out = "{\"file\":";
    AppendJsonString(out, o.file);
    out += ",\"format\":";
    AppendJsonFormat(out, decoded.format);
    out += ",\"frames\":{\"intro\":";
    AppendNumber(out, loop->start);
    out += ",\"loop\":";
    AppendNumber(out, loop->period);
    char confidence[48];
    std::snprintf(confidence, sizeof confidence, "},\"confidence\":%.4f,\"tagged\":true}\n", Shown(loop->confidence));
    out += confidence;
  } else {
    out = o.file + ": loop tagged: intro ";
    AppendNumber(out, loop->start);
    out += " frames, loop ";
    AppendNumber(out, loop->period);
    out += " frames\n";
  }
  WriteOut(out);
  return kExitOk;
}

} // namespace

int CliFindLoop(const std::vector<std::string>& args) {
  Options options;
  if (const int status = ParseOptions(args, options); status != kExitOk)
    return status;
  try {
    // CRip, for one, reports an unreadable file by throwing; the handlers below turn that into a
    // line on stderr and status 1.
    return options.tag ? TagLoopIn(options) : FindLoopIn(options);
  } catch (const CError& e) {
    std::fprintf(stderr, "veltrano-cli find-loop: %s\n", MessageOf(e).c_str());
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    // The search holds the file and a mix of it: a message, not an abort.
    std::fprintf(stderr, "veltrano-cli find-loop: not enough memory to search %s\n", options.file.c_str());
    return kExitFailure;
  }
}
