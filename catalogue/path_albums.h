#pragma once

#include "catalogue/catalogue.h"
#include "platform/failure.h"

#include <string>
#include <vector>

// Albums made of audio files named on a command line or dropped on a window.
struct PathAlbums {
  std::vector<Album> albums;
  // One for each file, folder or playlist entry that could not be taken, in
  // the order met; the rest of its album is kept.
  std::vector<Failure> failures;
};

// Each path in turn, taken as the system names it: a folder is one album of
// its audio files (.ogg, .oga, .opus, .flac, .wav) in name order; a playlist
// (.m3u, .m3u8) one album of the files it names, relative ones from its own
// folder, '#' lines passed over (see playlist_file.h); files named one after
// another are one album. An album is named by its first ALBUM tag, else by
// its folder (a playlist by its own name, files in a row by the folder of
// the first one taken); a track by its TITLE tag, else by its file name.
// Each file is opened and its loop read now; an album none of whose files
// could be taken is left out. Failures name the path as met: OpenFile for
// what does not exist or cannot be opened, NotAudio, DecodeAudio,
// AudioFormat and the loop tags' for a file, PlaylistSelf for a playlist
// that names itself, PlaylistTooLarge, PlaylistEmpty for one that names
// nothing, FolderWithoutAudio for a folder, given or named, without audio.
PathAlbums ReadPathAlbums(const std::vector<std::string>& paths);

// A name a playlist has: .m3u or .m3u8 in any case.
bool IsPlaylistName(const std::string& path);
