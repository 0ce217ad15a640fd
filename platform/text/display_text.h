#pragma once

#include <string>
#include <string_view>

// Catalogue names and paths are bytes. For display they are taken as UTF-8
// when they are valid UTF-8, otherwise as GB18030 (the code page such
// catalogues were written in); a byte that is neither becomes U+FFFD.
std::string DisplayText(std::string_view bytes);
