/*
 * Cuts 100 frames with a 50-frame loop at 20 into 20, 50 and 30; the unsigned subtraction needs
 * the loop to end within the file.
 */
#include "media/audio_info.h"

PieceFrames SplitPiece(const AudioInfo& info) {
  if (!info.loop)
    return {info.frames, 0, 0};
  const LoopSpan& loop = *info.loop;
  return {loop.start, loop.length, info.frames - loop.start - loop.length};
}
