#include "media/audio_info.h"

PieceFrames SplitPiece(const AudioInfo& info) {
  if (!info.loop)
    return {info.frames, 0, 0};
  const LoopSpan& loop = *info.loop;
  return {loop.start, loop.length, info.frames - loop.start - loop.length};
}

WAVEFORMATEX PcmFormat(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
  WAVEFORMATEX format;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  format.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}
