/*
 * Formats in two passes, the first measuring the length and the second writing into a string of
 * that size. An empty or failed result gives an empty string.
 */
#include "platform/ui/string_format.h"

#include <cstdarg>
#include <cstdio>

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  // Measuring uses up its argument list, so the writing pass keeps the untouched one.
  va_copy(measure, args);
  const int size = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text;
  if (size > 0) {
    text.resize(static_cast<std::size_t>(size));
    // The extra byte is the string's own terminator; without it the last character would be cut.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  va_end(args);
  return text;
}
