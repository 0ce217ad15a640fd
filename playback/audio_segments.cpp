#include "playback/audio_segments.h"

#include "media/audio_file.h"
#include "platform/error.h"

#include <array>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// The old bytes are not wanted: a buffer that must grow is let go first
// rather than copied into its larger room, and the new one is on huge pages
// where the system gives them.
void Size(ByteBuffer& buffer, std::uint64_t bytes, const std::string& path) {
  // The file is readable: what failed is the room for its sound.
  const std::string why = "no memory for " + std::to_string(bytes >> 20) + " MiB of decoded sound";
  try {
    if (buffer.capacity() < bytes || buffer.capacity() > bytes + bytes / 10)
      MakeSegmentRoom(buffer, bytes);
    buffer.resize(bytes);
  } catch (const std::bad_alloc&) {
    throw CError(FailureKind::ReadFile, path, why);
  } catch (const std::length_error&) {
    throw CError(FailureKind::ReadFile, path, why);
  }
}

} // namespace

std::unique_ptr<CAudioDecoder> OpenAudioSegments(const AudioSource& source, SegmentBuffers& buffers,
                                                 const AudioOpener& open) {
  std::unique_ptr<CAudioDecoder> decoder = open ? open(source.path) : OpenAudioFile(source.path);
  const AudioInfo& info = decoder->Info();
  if (info.format != source.format || SplitPiece(info) != source.frames)
    throw CError(FailureKind::DecodeAudio, source.path, "changed since it was added");
  const std::uint64_t block = info.format.nBlockAlign;
  const std::array<std::uint64_t, 3> frames{source.frames.intro, source.frames.loop, source.frames.ending};
  // The device takes a buffer of up to 4 GiB - 1 bytes.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i] > 0xFFFFFFFFu / block)
      throw CError(FailureKind::AudioFormat, source.path, "a part of 4 GiB or more decoded cannot be held whole");
    Size(buffers[i], frames[i] * block, source.path);
  }
  return decoder;
}

void DecodeAudioSegments(const AudioSource& source, SegmentBuffers& buffers) {
  const std::unique_ptr<CAudioDecoder> decoder = OpenAudioSegments(source, buffers);
  const std::uint64_t block = decoder->Info().format.nBlockAlign;
  for (ByteBuffer& buffer : buffers)
    decoder->ReadExactly(buffer.data(), buffer.size() / block);
}
