#pragma once

#include "catalogue/catalogue.h"
#include "export/encoded_export.h"

#include <cstdint>
#include <string>
#include <vector>

// How a piece is written: the choices the window's Save box and the command
// line's export share, so that the same choices write the same bytes.
struct PieceExportChoice {
  EncodeSettings encode;
  // The intro, the loop and the ending in files of their own.
  bool split = false;
  // The loop this many times, then a fade-out of `fade` seconds made from
  // its start; a file's ending, when it has one and it is wanted, follows
  // the last loop in place of the fade.
  std::uint32_t loops = 1;
  std::uint32_t fade = 3;
  bool ending = true;
  // One file of the intro (when the piece plays it) and the loop once, the
  // loop marked for endless play; the other choices do not count.
  bool loopable = false;
  // A file's piece whose decoded sound passes this many bytes is decoded
  // as it is written, a chunk at a time, the loop again for each pass,
  // rather than held whole: the same limit the player plays through.
  std::uint64_t decodedLimit = std::uint64_t{64} << 20;
};

// Writes piece `track` of `album` as chosen: a catalogue line's unchanged
// bytes straight from its data files (relative paths from `dir`, empty: the
// current directory) or encoded, a file's piece decoded as the player
// decodes it. Throws CError with the message of what failed; files finished
// before a failure stay, the failing one never appears.
void WritePiece(const Album& album, std::uint32_t track, const std::string& path, const PieceExportChoice& choice,
                const std::string& dir = {});

// The files WritePiece writes, in order.
std::vector<std::string> WrittenPieceFiles(const Album& album, std::uint32_t track, const std::string& path,
                                           const PieceExportChoice& choice);
