#include "playback/audio_segments.h"

#include "media/audio_file.h"
#include "platform/error.h"

#include <array>
#include <new>
#include <stdexcept>

namespace {

// The old bytes are not wanted: a buffer that must grow is let go first
// rather than copied into its larger room, and the new one is on huge pages
// where the system gives them.
void Size(ByteBuffer& buffer, std::uint64_t bytes, const std::string& path) {
  try {
    if (buffer.capacity() < bytes || buffer.capacity() > bytes + bytes / 10)
      MakeSegmentRoom(buffer, bytes);
    buffer.resize(bytes);
  } catch (const std::bad_alloc&) {
    throw CError(FailureKind::ReadFile, path);
  } catch (const std::length_error&) {
    throw CError(FailureKind::ReadFile, path);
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
      throw CError(FailureKind::ReadFile, source.path);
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
