#pragma once

#include "export/export_tags.h"
#include "platform/types.h"

#include <array>
#include <cstddef>

// The body of a WAV "smpl" chunk: 36 bytes of sampler data and one loop of
// 24 bytes.
constexpr std::size_t kSampleChunkSize = 60;

// The "smpl" chunk body marking one forward loop that plays without end:
// dwStart is the loop's first frame and dwEnd its last (inclusive),
// dwSamplePeriod the nanoseconds of a frame rounded, MIDI unity note 60.
std::array<unsigned char, kSampleChunkSize> SampleChunkBody(const WAVEFORMATEX& format, const LoopMarks& loop);
