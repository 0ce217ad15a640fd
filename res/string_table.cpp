// The program's string table.

#include "res/resource.h"
#include "res/resource_table.h"

#include <array>

namespace {

struct StringEntry {
  unsigned id;
  std::string_view text;
};

constexpr std::array kStrings{
    StringEntry{IDS_ABOUTBOX, "关于 Veltrano(&A)..."},
};

} // namespace

// The first match is copied out; an unknown id, such as 100, gives an empty string rather than an
// error.
std::string LoadProgramString(unsigned id) {
  for (const StringEntry& entry : kStrings) {
    if (entry.id == id) {
      return std::string(entry.text);
    }
  }
  return {};
}
