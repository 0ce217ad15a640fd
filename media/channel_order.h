#pragma once

#include <cstddef>
#include <cstdint>

// Vorbis and Opus (mapping family 0 and 1) interleave up to 8 channels in
// their own order (front left, centre, front right, ...); WAV and ALSA take
// front left, front right, centre, LFE, .... Rearranges `frames` frames of
// `channels` samples of `bytes` bytes each in place; 1, 2 and 4 channels
// are the same in both.
void VorbisToWaveOrder(char* data, std::uint64_t frames, std::uint16_t channels, std::size_t bytes);
