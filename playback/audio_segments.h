#pragma once

#include "catalogue/catalogue.h"
#include "playback/track_reader.h"

// Decodes a piece's audio file into its intro, loop and ending buffers, each
// sized to its segment, in one pass from the file's start. Buffers far
// larger than the piece needs are let go first, so a short piece after a
// long one holds no more than its own. Throws CError naming the file
// (OpenFile, NotAudio, DecodeAudio, ...), also when the file no longer
// holds what it held when it was added.
void DecodeAudioSegments(const AudioSource& source, SegmentBuffers& buffers);
