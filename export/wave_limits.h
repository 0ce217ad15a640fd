#pragma once

#include "platform/failure.h"
#include "platform/types.h"

#include <cstdint>
#include <string>

// What keeps a WAV file from holding this PCM format ("0 channels", "12 bits
// per sample..."), or empty when it can: at least one channel, a rate above
// 0, 8, 16, 24 or 32 bits per sample and a block align of channels x bytes.
// The message of an output file that cannot be made, the system's reason
// (errno `error`) after it.
Failure CreateFailure(int error);

std::string WaveFormatProblem(const PcmFormat& format);

// Refuses, before any file is made and any byte is read, what one WAV file
// cannot hold: a format WaveFormatProblem objects to (CError with its text)
// and audio of dataSize bytes whose RIFF size would not fit 32 bits (CError
// "创建data块失败"). Returns the size to declare in the "data" chunk.
std::uint32_t CheckWaveOutput(const PcmFormat& format, std::uint64_t dataSize);
