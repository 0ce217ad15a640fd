#pragma once

#include "media/audio_info.h"

#include <string>

// Writes `loop` into an audio file's own loop marks: in an Ogg Vorbis, Ogg
// Opus or FLAC file the Vorbis comments LOOPSTART and LOOPLENGTH, in frames
// (any LOOPSTART, LOOPLENGTH, LOOPEND, LOOP_START, LOOP_END there before are
// dropped); in a WAV one "smpl" chunk with the one forward loop, in place of
// any there. Everything else is kept: the audio untouched, the other
// comments and chunks as they were. The new file is made beside the old and
// replaces it whole, or not at all. Throws CError naming the file: OpenFile
// or ReadFile when it cannot be read, NotAudio when it is none of the four,
// WriteTags when its tags cannot be rewritten or the new file put in place.
void WriteLoopTags(const std::string& path, const LoopSpan& loop);
