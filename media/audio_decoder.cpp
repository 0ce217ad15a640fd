/*
 * Fills a buffer through repeated Read calls, since one may return fewer frames than asked; 0 too
 * early means truncation.
 */
#include "media/audio_decoder.h"

#include "platform/error.h"

void CAudioDecoder::ReadExactly(char* out, std::uint64_t frames) {
  const std::size_t block = m_info.format.nBlockAlign;
  while (frames > 0) {
    const std::uint64_t got = Read(out, frames);
    if (got == 0)
      throw CError(FailureKind::DecodeAudio, m_path, "truncated");
    out += got * block;
    frames -= got;
  }
}
