/*
 * Counts a segment's bytes in whole frames for loop marks and trimming, and builds the comment
 * list, adding the loop only when it is set.
 */
#include "export/export_tags.h"

LoopSpan LoopMarksOf(const PcmFormat& format, std::span<const char> intro, std::span<const char> loop) {
  if (format.nBlockAlign == 0)
    return {};
  return {intro.size() / format.nBlockAlign, loop.size() / format.nBlockAlign};
}

std::span<const char> WholeFrames(const PcmFormat& format, std::span<const char> bytes) {
  if (format.nBlockAlign == 0)
    return {};
  // 1003 bytes of 4-byte frames lose 1003 % 4 = 3, leaving 1000.
  return bytes.first(bytes.size() - bytes.size() % format.nBlockAlign);
}

std::vector<std::string> VorbisComments(const ExportTags& tags) {
  const std::vector<std::string> comments{"TITLE=" + tags.title, "ALBUM=" + tags.album,
                                          "TRACKNUMBER=" + std::to_string(tags.trackNumber)};
  return tags.loop ? WithLoopTags(comments, *tags.loop) : comments;
}
