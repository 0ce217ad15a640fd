/*
 * Checks one audio file piece by opening it, comparing it with what the catalogue recorded, and
 * decoding it once from start to end. CheckFilePiece runs the steps in order: the checks that need
 * no full decode by the player's decoder come first, then DecodeAndScore reads on through the same
 * decoder. Each step adds to one list of problems, and a thrown CError becomes the last entry, its
 * kind chosen by FailureCheckKind. An empty list means nothing was found.
 */
#include "app/cli/file_check.h"

#include "analysis/seam_score.h"
#include "media/audio_file.h"
#include "media/flac_verify.h"
#include "media/loop_marks.h"
#include "platform/audio/playback_limits.h"
#include "platform/error.h"
#include "platform/io/data_file.h"
#include "platform/text/failure_text.h"
#include "platform/text/ui_language.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// Frames read on each side of a seam, as for a catalogue's loops.
constexpr std::uint64_t kSeamFrames = 256;
constexpr std::uint64_t kSkipFrames = 16384;

// Decodes `frames` frames into nothing.
void Skip(CAudioDecoder& decoder, std::uint64_t frames) {
  // One buffer serves every step, so the memory used does not grow with the length skipped; 40000
  // frames go as 16384, 16384 and 7232.
  std::vector<char> scratch(static_cast<std::size_t>(kSkipFrames) * decoder.Info().format.nBlockAlign);
  while (frames > 0) {
    const std::uint64_t step = std::min(frames, kSkipFrames);
    decoder.ReadExactly(scratch.data(), step);
    frames -= step;
  }
}

std::vector<char> ReadFrames(CAudioDecoder& decoder, std::uint64_t frames) {
  std::vector<char> bytes(static_cast<std::size_t>(frames) * decoder.Info().format.nBlockAlign);
  decoder.ReadExactly(bytes.data(), frames);
  return bytes;
}

std::string SeamDetail(double score) {
  char text[160];
  std::snprintf(text, sizeof text,
                "the step from the loop's last frame to its first scores %.1f (above %.0f): the loop point is off",
                score, kSeamClickScore);
  return text;
}

// Reads the file from its start to its end, scoring the seam on the way.
void DecodeAndScore(CAudioDecoder& decoder, const PieceFrames& frames, std::vector<FileProblem>& problems) {
  // Half the loop is the most a side may take, so head and tail never overlap and the skip between
  // them cannot go below zero. A loop of 300 frames gives sides of 150 and skips none; one of 1000
  // gives 256 and skips 488.
  const std::uint64_t side = std::min(kSeamFrames, frames.loop / 2);
  Skip(decoder, frames.intro);
  // A loop under 8 frames is too short to score, but it is still decoded with the ending so that
  // damage there is found.
  if (side < 4) {
    Skip(decoder, frames.loop + frames.ending);
    return;
  }
  const std::vector<char> head = ReadFrames(decoder, side);
  Skip(decoder, frames.loop - 2 * side);
  const std::vector<char> tail = ReadFrames(decoder, side);
  Skip(decoder, frames.ending);
  // The tail goes first because that is the order heard at the seam: the loop's last frames, then
  // its first.
  const double score = SeamScore(tail, head, decoder.Info().format);
  if (score > kSeamClickScore)
    problems.push_back({"seam-click", SeamDetail(score)});
}

bool IsFlac(const std::string& path) {
  CDataFile file;
  // A file that cannot be opened counts as not FLAC here.
  return file.Open(path) && SniffAudio(file).container == AudioContainer::Flac;
}

FileProblem Problem(const char* kind, FailureKind failure, const std::string& path, const std::string& detail) {
  return {kind, FailureText({failure, path, detail}, UiLanguage())};
}

// What the player would refuse or the file's own checks find, besides what
// decoding it shows.
void CheckAsPlayed(const std::string& path, const AudioInfo& info, std::vector<FileProblem>& problems) {
  if (const std::string refusal = PlaybackRefusal(info.format); !refusal.empty())
    problems.push_back(Problem("unplayable-format", FailureKind::AudioFormat, path, refusal));
  if (!info.loopConflict.empty())
    problems.push_back({"loop-tags-conflict", "loop tags name other loops than the one played: " + info.loopConflict});
  if (!IsFlac(path))
    return;
  // This stays the last check: CheckFilePiece looks only at the last problem to learn whether
  // damage was found.
  if (const std::optional<std::string> damage = FlacDamage(path))
    problems.push_back(Problem("decode-error", FailureKind::DecodeAudio, path, *damage));
}

bool IsNumber(const std::string& text) {
  std::uint64_t value = 0;
  const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && at == text.data() + text.size();
}

} // namespace

std::vector<FileProblem> CheckFilePiece(const AudioSource& source) {
  std::vector<FileProblem> problems;
  try {
    const std::unique_ptr<CAudioDecoder> decoder = OpenAudioFile(source.path);
    // The intro, loop and ending lengths used for scoring come from source, so a file replaced
    // since then would be measured in the wrong places. The throw is caught below and reported as
    // "decode-error".
    if (decoder->Info().format != source.format || SplitPiece(decoder->Info()) != source.frames)
      throw CError(FailureKind::DecodeAudio, source.path, "changed since it was added");
    CheckAsPlayed(source.path, decoder->Info(), problems);
    // The file's own checksums name damage more exactly than decoding it.
    if (!problems.empty() && std::string_view(problems.back().kind) == "decode-error")
      return problems;
    DecodeAndScore(*decoder, source.frames, problems);
  } catch (const CError& e) {
    // Problems found before the throw stay in the list, so a loop tag conflict is still reported
    // when decoding then fails.
    problems.push_back({FailureCheckKind(e.failure()), FailureText(e.failure(), UiLanguage())});
  } catch (const std::bad_alloc&) {
    problems.push_back({"decode-error", FailureText({FailureKind::ReadFile, source.path, ""}, UiLanguage())});
  }
  return problems;
}

const char* FailureCheckKind(const Failure& failure) {
  switch (failure.kind) {
  case FailureKind::LoopPastEnd: return "loop-past-end";
  case FailureKind::LoopTagsDisagree: return "loop-tags-disagree";
  case FailureKind::LoopTooShort: return "short-loop";
  case FailureKind::LoopTag: {
    // A number that makes no loop, or no number at all.
    const std::size_t equals = failure.detail.find('=');
    // Only the text after the first '=' is judged: a detail ending in "=0" gives "empty-loop",
    // while "=abc", "=-5", a number past 64 bits or a detail without '=' gives "bad-loop-tag".
    return equals != std::string::npos && IsNumber(failure.detail.substr(equals + 1)) ? "empty-loop" : "bad-loop-tag";
  }
  case FailureKind::OpenFile: return "missing-file";
  case FailureKind::NotAudio: return "not-audio";
  case FailureKind::AudioFormat: return "unplayable-format";
  case FailureKind::PlaylistSelf: return "playlist-self";
  case FailureKind::FolderWithoutAudio:
  case FailureKind::PlaylistEmpty: return "no-audio";
  case FailureKind::PlaylistTooLarge: return "playlist-too-large";
  // Failures of decoding or reading, and kinds not listed above, all end here.
  default: return "decode-error";
  }
}
