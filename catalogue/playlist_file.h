#pragma once

#include "platform/failure.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The most a playlist file may hold: far more than any list of paths, and
// little enough that a file that is no playlist is refused at once.
constexpr std::size_t kPlaylistLimit = std::size_t{1} << 20;

// What a playlist names, or why it could not be read.
struct PlaylistRead {
  std::vector<std::string> entries;
  std::optional<Failure> failure;
};

// The entries of a playlist's text, in order and as written: one a line
// (LF or CRLF), a UTF-8 byte order mark, trailing blanks, blank lines and
// '#' lines left out.
std::vector<std::string> PlaylistEntries(std::string_view text);

// Reads a playlist: only a regular file is opened, without ever waiting on
// it (a FIFO or a device is OpenFile), and one larger than kPlaylistLimit is
// PlaylistTooLarge; ReadFile when the system fails the read.
PlaylistRead ReadPlaylistFile(const std::string& path);
