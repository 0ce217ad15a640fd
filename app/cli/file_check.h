#pragma once

#include "catalogue/catalogue.h"
#include "platform/failure.h"

#include <string>
#include <vector>

// What check finds wrong with a piece from an audio file, or with a file
// that could not be taken at all.
struct FileProblem {
  const char* kind = ""; // "seam-click", "loop-past-end", ...
  std::string detail;    // UTF-8
};

// Decodes the whole file as the player would, keeping only the frames on
// both sides of the loop's seam: a file that ends early or is damaged (for
// FLAC also a frame failing its CRC, or the audio its MD5) is a
// "decode-error", a loop whose last frame does not lead into its first a
// "seam-click", a format the output cannot play "unplayable-format", loop
// tags that name another loop than the one played "loop-tags-conflict".
std::vector<FileProblem> CheckFilePiece(const AudioSource& source);

// The kind a failure that kept a file out is reported as: "loop-past-end",
// "loop-tags-disagree", "empty-loop" (a loop tag of no frames),
// "bad-loop-tag", "short-loop", "missing-file", "not-audio", "decode-error",
// "unplayable-format", "playlist-self", "no-audio".
const char* FailureCheckKind(const Failure& failure);
