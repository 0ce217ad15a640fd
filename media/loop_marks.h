#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CDataFile;

// The loop marks of audio files, read and written in one place: what kind
// of file holds them, the Vorbis comments of Ogg and FLAC files and the
// sampler chunk of a WAV.

// A loop inside a file's audio, in frames (one sample of every channel):
// its first frame and how many frames it holds.
struct LoopSpan {
  std::uint64_t start = 0;
  std::uint64_t length = 0;

  friend bool operator==(const LoopSpan&, const LoopSpan&) = default;
};

enum class AudioContainer { Unknown, Vorbis, Opus, Flac, Wave };

// What a file's first bytes say it is, whatever its name. A FLAC stream may
// follow an ID3v2 tag: `streamAt` is where its "fLaC" begins.
struct SniffedAudio {
  AudioContainer container = AudioContainer::Unknown;
  std::uint64_t streamAt = 0;
};

// Throws CError (ReadFile) when the file cannot be read.
SniffedAudio SniffAudio(CDataFile& file);

// A loop shorter than this is refused: passes of a few frames would turn
// the output into a stream of wake-ups and status lines.
constexpr std::uint64_t kMinLoopMicroseconds = 1000;

// The loop a file names, and the loop tags that named another value and
// lost, as "LOOP_START=20 (LOOPSTART=10 used)"; empty when all agree.
struct LoopReading {
  std::optional<LoopSpan> loop;
  std::string conflict;
};

// The loop a file's Vorbis comments name, in frames of its decoded audio:
// LOOPSTART (or LOOP_START) with LOOPLENGTH or LOOPEND (or LOOP_END), names
// in any case. LOOPEND is the first frame after the loop, so when both are
// given LOOPSTART + LOOPLENGTH must equal it; LOOPSTART alone loops to the
// end of the audio. Without LOOPSTART there is no loop. Values are decimal
// frame numbers. Where a name stands twice, or LOOPSTART and LOOP_START (or
// LOOPEND and LOOP_END) disagree, the first LOOPSTART (LOOPEND) wins and
// the others are named in `conflict`. Throws CError naming `path`: LoopTag
// for a value that is no number, negative, overflowing or a loop of no
// frames; LoopPastEnd for a loop that reaches past `frames`;
// LoopTagsDisagree; LoopTooShort for a loop under kMinLoopMicroseconds at
// `rate`.
LoopReading ParseLoopTags(const std::vector<std::string>& comments, std::uint64_t frames, std::uint32_t rate,
                          const std::string& path);

// The value of the first comment called `name` (any case), if any.
std::optional<std::string> CommentValue(const std::vector<std::string>& comments, std::string_view name);

// The comments with `loop` written in: LOOPSTART and LOOPLENGTH take its
// start and length, LOOP_START, LOOPEND and LOOP_END (where there) the same
// loop, each where it stood and spelt as it was; a second comment of one of
// those names is dropped, LOOPSTART and LOOPLENGTH are added at the end when
// missing. Every other comment stays as it was, in its place.
std::vector<std::string> WithLoopTags(const std::vector<std::string>& comments, const LoopSpan& loop);

// A WAV "smpl" chunk: 36 bytes of sampler data, then loops of 24 bytes each
// (cue id, type, first frame, last frame inclusive, fraction, play count),
// then the sampler's own data.
constexpr std::size_t kSamplerHeaderSize = 36;
constexpr std::size_t kSampleLoopSize = 24;

// A frame's duration in nanoseconds as the chunk's dwSamplePeriod holds it:
// 10^9 / rate rounded to the nearest whole nanosecond (halves up), 0 for a
// rate of 0. Every smpl chunk this program writes uses this one rule.
std::uint32_t SamplePeriod(std::uint32_t rate);

// The loop of a "smpl" chunk's body: its first forward loop that plays
// without end, else its first forward loop. Throws CError naming `path`
// as ParseLoopTags does.
std::optional<LoopSpan> SamplerLoop(std::span<const char> body, std::uint64_t frames, std::uint32_t rate,
                                    const std::string& path);

// A new chunk body of one forward loop without end, unity note 60.
std::vector<char> SamplerBody(std::uint32_t rate, const LoopSpan& loop);

// `body` with `loop` written into its first forward loop without end, or
// added after its loops when it has none; every other field, loop and byte
// kept. A body too short to be a sampler chunk gives SamplerBody(rate, loop).
// Nullopt when the loop does not fit the chunk's 32-bit frame numbers.
std::optional<std::vector<char>> SamplerWithLoop(std::span<const char> body, std::uint32_t rate, const LoopSpan& loop);
