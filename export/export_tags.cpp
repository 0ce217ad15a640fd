#include "export/export_tags.h"

LoopMarks LoopMarksOf(const WAVEFORMATEX& format, std::span<const char> intro, std::span<const char> loop) {
  if (format.nBlockAlign == 0)
    return {};
  return {intro.size() / format.nBlockAlign, loop.size() / format.nBlockAlign};
}

std::span<const char> WholeFrames(const WAVEFORMATEX& format, std::span<const char> bytes) {
  if (format.nBlockAlign == 0)
    return {};
  return bytes.first(bytes.size() - bytes.size() % format.nBlockAlign);
}

std::vector<std::string> VorbisComments(const ExportTags& tags) {
  std::vector<std::string> comments{"TITLE=" + tags.title, "ALBUM=" + tags.album,
                                    "TRACKNUMBER=" + std::to_string(tags.trackNumber)};
  if (tags.loop) {
    comments.push_back("LOOPSTART=" + std::to_string(tags.loop->start));
    comments.push_back("LOOPLENGTH=" + std::to_string(tags.loop->length));
  }
  return comments;
}
