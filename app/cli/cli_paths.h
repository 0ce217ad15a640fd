#pragma once

#include "catalogue/path_albums.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The operands of list, play, export and check: PATHs (audio files, folders
// and .m3u/.m3u8 playlists that stand in for Veltrano.ini) and, after them,
// ALBUM and TRACK indexes.
struct CliOperands {
  std::vector<std::string> paths;
  std::vector<std::uint32_t> indexes;
};

// A plain decimal number that fits 32 bits: no sign, no blanks.
std::optional<std::uint32_t> ParseIndex(const std::string& text);

// Sorts one operand: a plain number is an index; before the first index,
// any other word is a PATH, there or not (one that is not is told when the
// PATHs are read). After an index anything else is bad usage: the problem
// is returned ("bad index: W").
std::optional<std::string> TakeOperand(const std::string& word, CliOperands& operands);

// The albums of the PATHs; each file, folder or entry left out is told on
// stderr as "veltrano-cli: TEXT" in the user's language, and also returned.
PathAlbums ReadPathsTelling(const std::vector<std::string>& paths);

// The arguments of list and check: "--json" and PATHs (every operand). False,
// with the command's usage on stderr, for an unknown option.
bool ParseJsonAndPaths(const std::vector<std::string>& args, const char* command, const char* usage, bool& json,
                       std::vector<std::string>& paths);
