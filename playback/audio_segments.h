#pragma once

#include "catalogue/catalogue.h"
#include "media/audio_decoder.h"
#include "playback/track_reader.h"

#include <functional>
#include <memory>
#include <string>

// Opens an audio file for decoding; OpenAudioFile unless a caller gives
// another.
using AudioOpener = std::function<std::unique_ptr<CAudioDecoder>(const std::string& path)>;

// Opens a piece's audio file and sizes its intro, loop and ending buffers
// to their segments, nothing decoded yet: the decoder returned is at the
// file's start. Buffers too small or far larger than the piece needs are
// let go first, so that no old byte is copied and a short piece after a
// long one holds no more than its own. Throws
// CError naming the file (OpenFile, NotAudio, DecodeAudio, ...), also when
// the file no longer holds what it held when it was added.
std::unique_ptr<CAudioDecoder> OpenAudioSegments(const AudioSource& source, SegmentBuffers& buffers,
                                                 const AudioOpener& open = {});

// Opens and decodes a piece's audio file into its buffers, in one pass from
// the file's start. Throws as OpenAudioSegments, and DecodeAudio for a file
// damaged part-way.
void DecodeAudioSegments(const AudioSource& source, SegmentBuffers& buffers);
