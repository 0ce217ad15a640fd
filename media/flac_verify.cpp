/*
 * Decodes a FLAC file through libFLAC without keeping a sample and puts what went wrong into one
 * sentence. The callbacks share one Verify through the client pointer: STREAMINFO is stored, then
 * each frame is held against it and counted. FlacDamage reads that record once decoding has ended.
 */
#include "media/flac_verify.h"

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <memory>

namespace {

struct Verify {
  FLAC__StreamMetadata_StreamInfo info{};
  std::uint64_t frames = 0;
  std::optional<std::string> damage;
};

FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*,
                                       void* data) {
  auto& verify = *static_cast<Verify*>(data);
  const FLAC__FrameHeader& header = frame->header;
  if (!verify.damage && (header.sample_rate != verify.info.sample_rate || header.channels != verify.info.channels ||
                         header.bits_per_sample != verify.info.bits_per_sample))
    verify.damage = "a frame's format differs from STREAMINFO's";
  // blocksize counts samples per channel, the unit of total_samples: ten blocks of 4096 add 40960.
  verify.frames += header.blocksize;
  // Going on after a fault lets the count cover the rest of the file.
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data) {
  if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
    static_cast<Verify*>(data)->info = block->data.stream_info;
}

void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
  auto& verify = *static_cast<Verify*>(data);
  // The first fault is kept; later ones may only follow from it.
  if (!verify.damage)
    verify.damage = status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH ? "a frame fails its CRC"
                                                                                   : "a frame is damaged";
}

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

} // namespace

std::optional<std::string> FlacDamage(const std::string& path) {
  const std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
  if (!decoder)
    return "cannot be decoded";
  Verify verify;
  // Has to come before init: libFLAC refuses the setting on an initialized decoder.
  FLAC__stream_decoder_set_md5_checking(decoder.get(), true);
  if (FLAC__stream_decoder_init_file(decoder.get(), path.c_str(), OnWrite, OnMetadata, OnError, &verify) !=
      FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return "cannot be decoded";
  const bool decoded = FLAC__stream_decoder_process_until_end_of_stream(decoder.get()) != 0;
  // finish() compares the MD5 of what was decoded with STREAMINFO's.
  const bool md5 = FLAC__stream_decoder_finish(decoder.get()) != 0;
  // A cut file fails its MD5 too, so the tests that say more come first.
  if (verify.damage)
    return verify.damage;
  // A total of 0 in STREAMINFO means unknown, so the count is not compared then.
  if (!decoded || (verify.info.total_samples != 0 && verify.frames != verify.info.total_samples))
    return "damaged or truncated: " + std::to_string(verify.frames) + " of " +
           std::to_string(verify.info.total_samples) + " frames decoded";
  if (!md5)
    return "the audio does not match the MD5 signature in STREAMINFO";
  return std::nullopt;
}
