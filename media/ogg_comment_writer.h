#pragma once

#include "media/loop_marks.h"

#include <string>

class CChunkFile;
class CDataFile;

// Writes an Ogg Vorbis or Opus file into `out` with `loop` in its comment
// header (WithLoopTags): the identification page as it was, the comment
// header (and Vorbis's setup header) on new pages, every later page as it
// was, renumbered only when the headers take another number of pages.
// Throws CError naming `path`: WriteTags when the headers cannot be
// rewritten (damaged, or interleaved with another stream's pages) or a write
// fails, ReadFile when the file cannot be read.
void RewriteOggComments(CDataFile& file, bool opus, const LoopSpan& loop, const std::string& path, CChunkFile& out);
