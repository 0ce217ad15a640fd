#pragma once

#include <string>

// printf-style formatting into a string of any length (UTF-8 text stays as
// it is: "%s" copies bytes up to the first NUL).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
