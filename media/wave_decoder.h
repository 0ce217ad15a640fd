#pragma once

#include "media/audio_decoder.h"
#include "platform/io/data_file.h"

#include <string>
#include <vector>

// A RIFF WAVE file read as it lies: PCM of 8, 16, 24 or 32 bits as stored;
// IEEE float of 32 or 64 bits converted to 32-bit signed PCM, the widest
// the output takes (x × 2^31 rounded to nearest, clipped to the 32-bit
// range); WAVE_FORMAT_EXTENSIBLE with a PCM or float sub-format the same.
// The loop is the first endless forward loop of a `smpl` chunk (else its
// first forward loop), its dwEnd the last frame of the loop; the title and
// album come from LIST INFO's INAM and IPRD.
class CWaveDecoder final : public CAudioDecoder {
public:
  // Throws CError naming the file: NotAudio for what is no RIFF WAVE,
  // AudioFormat for an encoding it does not take, DecodeAudio for a file
  // whose chunks run past its end, LoopPastEnd or LoopTag for a bad loop.
  // Nothing is held in proportion to what a chunk's size claims.
  explicit CWaveDecoder(const std::string& path);

  std::uint64_t Read(char* out, std::uint64_t frames) override;
  void Seek(std::uint64_t frame) override;

private:
  struct Chunk {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
  };

  void ReadFormat(const Chunk& chunk);
  void ReadSampler(const Chunk& chunk);
  void ReadInfo(const Chunk& chunk);
  // Exactly `count` bytes from offset on; DecodeAudio when the file ends
  // sooner.
  std::vector<char> Bytes(std::uint64_t offset, std::size_t count);

  CDataFile m_file;
  // The stored sample format, before any conversion.
  std::uint16_t m_storedBits = 0;
  bool m_float = false;
  std::uint64_t m_dataAt = 0;
  std::uint64_t m_readFrames = 0;
  std::vector<char> m_stored;
};
