#pragma once

#include "platform/types.h"

#include <string>

// Why `play` could not open a format, in a few words for a report, or empty
// when it can. Three tests, in order: the device's own (whole-byte PCM of 8,
// 16, 24 or 32 bits, a rate, at least one channel); the ranges every output
// takes (1 to 32 channels, the most a sound server carries; 4000 to 768000
// Hz, the range of ALSA's rate converter); and, when ALSA's default PCM can
// be opened, that PCM's own answer to the rate, channels and sample format.
std::string PlaybackRefusal(const PcmFormat& format);
