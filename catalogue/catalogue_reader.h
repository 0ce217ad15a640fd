#pragma once

#include "catalogue/catalogue.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Reads "Veltrano.ini" from `dir` (empty: the current directory) and appends
// one album per section, each as soon as its section closes. Throws CError
// of kind OpenCatalogue, CatalogueFormat or BgmFields; the albums appended
// before a failure stay in the catalogue.
void ReadCatalogue(Catalogue& catalogue, const std::string& dir = {});

// Receives each album as its section closes, in file order.
using AlbumSink = std::function<void(Album&& album)>;

// The same reading, handing each album over instead of keeping it, for
// callers that show albums one by one (veltrano-cli list).
void ReadCatalogue(const AlbumSink& onAlbum, const std::string& dir = {});

// The scan over a catalogue text (see catalogue_text.h): the file's content
// followed by its NUL tail. Never reads outside `text`, whatever it holds.
// Throws as ReadCatalogue does, for the two failures after opening.
void ParseCatalogue(std::string_view text, Catalogue& catalogue);
void ParseCatalogue(std::string_view text, const AlbumSink& onAlbum);

// Splits a value at the delimiter. Blanks, tabs and delimiters before a
// field are skipped, blanks and tabs after it stay in it; no field is empty.
std::vector<std::string> SplitFields(std::string_view value, char delimiter);

// "0x" followed by hexadecimal digits, else optional white space, an
// optional sign and decimal digits; the value modulo 2^32. The digits end at
// the first other character; no digit reads as 0.
std::uint32_t ParseNumber(std::string_view field);
