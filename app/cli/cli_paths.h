#pragma once

#include "catalogue/catalogue.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The PATH arguments of a command: audio files, folders and playlists that
// stand in for Veltrano.ini.
struct PathArguments {
  std::vector<std::string> paths;
  // Every other argument, in order, for the command's own parser.
  std::vector<std::string> rest;
  // "--ending play|skip"; absent: not given (the ending plays).
  std::optional<bool> playEnding;
  // A usage problem to report, such as a bad --ending value.
  std::optional<std::string> problem;
};

// Takes out of `args` those that name an existing file or folder and are
// not plain numbers (an ALBUM or TRACK index stays an index), and
// "--ending VALUE". The argument after one of `valueOptions` is that
// option's value, never a PATH.
PathArguments SplitPathArguments(const std::vector<std::string>& args,
                                 std::initializer_list<std::string_view> valueOptions);

// Appends the albums made of `paths` to `catalogue`, printing each file,
// folder or entry left out as "veltrano-cli: TEXT" on stderr in the user's
// language. False when no album could be made.
bool AddPathAlbums(Catalogue& catalogue, const std::vector<std::string>& paths);
