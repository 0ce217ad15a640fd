#pragma once

#include "media/audio_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The loop a file's Vorbis comments name, in frames of its decoded audio:
// LOOPSTART (or LOOP_START) with LOOPLENGTH or LOOPEND (or LOOP_END), names
// in any case. LOOPEND is the first frame after the loop, so when both are
// given LOOPSTART + LOOPLENGTH must equal it; LOOPSTART alone loops to the
// end of the audio. Without LOOPSTART there is no loop. Values are decimal
// frame numbers. Throws CError naming `path`: LoopTag for a value that is no
// number, negative, overflowing or a loop of no frames; LoopPastEnd for a
// loop that reaches past `frames`; LoopTagsDisagree.
std::optional<LoopSpan> ParseLoopTags(const std::vector<std::string>& comments, std::uint64_t frames,
                                      const std::string& path);

// The value of the first comment called `name` (any case), if any.
std::optional<std::string> CommentValue(const std::vector<std::string>& comments, std::string_view name);
