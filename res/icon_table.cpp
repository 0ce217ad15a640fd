// The program's icons: one image file per size, bundled as Qt resources.

#include "res/resource.h"
#include "res/resource_table.h"

#include <array>

namespace {

// Sizes from small to large; the window system picks the one it needs.
constexpr std::array<std::string_view, 4> kMainIcon{
    ":/icons/veltrano-16.png",
    ":/icons/veltrano-32.png",
    ":/icons/veltrano-48.png",
    ":/icons/veltrano-256.png",
};

} // namespace

std::span<const std::string_view> FindProgramIconImages(unsigned id) {
  if (id == IDR_MAINFRAME) {
    return kMainIcon;
  }
  return {};
}
