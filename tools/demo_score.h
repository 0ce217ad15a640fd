#pragma once

// The demo's pieces as short scores, turned into notes for the synthesizer.

#include "tools/demo_synth.h"

#include <string>
#include <vector>

// How a piece is arranged.
enum class Style { Retro, Studio, Night };

struct PieceScore {
  std::string name; // UTF-8
  Style style;
  int bpm;
  int root; // MIDI note of the key's tonic
  bool minor;
  // One chord per 4/4 bar, as the scale degree of its root (0 the tonic).
  std::vector<int> introChords;
  std::vector<int> loopChords;
  // Eight eighth notes per bar: 'a'..'o' scale degrees over two octaves
  // above the tonic, '.' holds the previous note, '-' is a rest.
  std::string introMelody;
  std::string loopMelody;
};

// Frames of the intro or the loop; whole beats at rates the demo uses.
std::int64_t SegmentFrames(const PieceScore& piece, bool loop, int rate);

// The notes of the intro or the loop, from frame 0 of the segment.
std::vector<Note> ScoreNotes(const PieceScore& piece, bool loop, int rate);

// The demo's pieces, by album.
const std::vector<PieceScore>& RetroPieces();
const std::vector<PieceScore>& StudioPieces();
const std::vector<PieceScore>& NightPieces();
