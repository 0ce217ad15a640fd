#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A Vorbis comment list as FLAC and Ogg files store it: the vendor string,
// then the comments, each "NAME=value", lengths little-endian.
struct XiphComments {
  std::string vendor;
  std::vector<std::string> comments;
};

// The list at the start of `bytes` and how many bytes it takes; nullopt when
// its lengths run past the end.
std::optional<XiphComments> ReadXiphComments(std::span<const char> bytes, std::size_t& used);

void AppendXiphComments(std::vector<char>& out, const XiphComments& list);
