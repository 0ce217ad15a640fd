#pragma once

#include "catalogue/catalogue.h"

#include <array>
#include <cstdint>
#include <vector>

class CDataFile;

// The two byte buffers of a loaded piece, indexed by segment.
using SegmentBuffers = std::array<std::vector<char>, 2>;

// Reads a track's intro and loop from its data file(s) into buffers, each
// resized to its segment's length, with one seek and one read per segment.
// The same open file serves both segments when their paths are equal. A read
// that reaches the end of the file is not an error: the part no read reached
// holds silence for the album's sample width (0x80 for 8-bit, else 0).
// Throws CError: "打开文件" path "失败" when a file cannot be opened; a read
// error or a length that cannot be held in memory names the file.
void ReadTrackSegments(const Track& track, std::uint16_t bitsPerSample, SegmentBuffers& buffers);

// Silence byte of a sample width: WAV 8-bit samples are unsigned.
char SilenceByte(std::uint16_t bitsPerSample);
