#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The catalogue file as the reader scans it: the file's length L plus one
// characters, the file's content as text mode delivers it at the start and
// NUL in every character after it (at least one). Text mode delivers CR LF
// as LF, keeps a CR that no LF follows, and stops at the first byte 0x1A.

// Reads the named file (a bare name is taken from the current directory).
// Throws CError "打开Veltrano.ini失败" when the file cannot be opened, is not a
// regular file whose length can be taken, cannot be held in memory, or
// cannot be read.
std::string ReadCatalogueText(const char* fileName);

// The text for a file holding exactly these bytes.
std::string MakeCatalogueText(std::string_view fileBytes);

// Turns the first `count` raw bytes of `text` into what text mode delivers,
// in place, and sets every character after the delivered ones to NUL.
// Returns the number of characters delivered.
std::size_t ApplyTextMode(std::string& text, std::size_t count);
