#pragma once

#include "media/audio_decoder.h"

#include <memory>
#include <string>

// Opens an Ogg Vorbis, Ogg Opus, FLAC or WAV file by what its first bytes
// say, whatever its name, and reads its format, length, loop and names.
// Throws CError naming the file: OpenFile when it cannot be opened,
// NotAudio when it is none of the four, or what the decoder throws.
std::unique_ptr<CAudioDecoder> OpenAudioFile(const std::string& path);

// A name a folder's audio file may have: .ogg, .oga, .opus, .flac, .wav
// in any case.
bool HasAudioExtension(const std::string& name);
