// Decodes audio files for playing, as the player does, into their intro,
// loop and ending buffers, and prints the peak resident memory against the
// decoded bytes (bench/decode_bench.sh).

#include "media/audio_info.h"
#include "playback/audio_segments.h"
#include "platform/error.h"

#include "media/audio_file.h"

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    try {
      const auto decoder = OpenAudioFile(argv[i]);
      const AudioInfo info = decoder->Info();
      AudioSource source{argv[i], info.format, SplitPiece(info)};
      SegmentBuffers buffers;
      DecodeAudioSegments(source, buffers);
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      const double decoded = static_cast<double>(buffers[0].size() + buffers[1].size() + buffers[2].size());
      std::fprintf(stderr, "%s: decoded %.1f MiB, peak resident %.1f MiB\n", argv[i], decoded / 1048576.0,
                   static_cast<double>(usage.ru_maxrss) / 1024.0);
    } catch (const CError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  return 0;
}
