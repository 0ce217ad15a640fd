/*
 * Keeps one process-wide copy of the program's look-up functions and forwards each query to it,
 * giving null or an empty value while the matching function is unset.
 */
#include "platform/ui/resources.h"

namespace {

ResourceTable& Table() {
  static ResourceTable table;
  return table;
}

} // namespace

void SetResources(const ResourceTable& table) { Table() = table; }

const DialogTemplate* FindDialogTemplate(unsigned id) {
  return Table().findDialogTemplate ? Table().findDialogTemplate(id) : nullptr;
}

std::string LoadResString(unsigned id) { return Table().loadString ? Table().loadString(id) : std::string(); }

std::span<const std::string_view> FindIconImages(unsigned id) {
  return Table().findIconImages ? Table().findIconImages(id) : std::span<const std::string_view>();
}
