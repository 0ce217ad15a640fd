/*
 * Gathers the image files of one icon resource into a single QIcon.
 */
#include "platform/ui/icon.h"

#include "platform/ui/qt_string.h"
#include "platform/ui/resources.h"

QIcon ProgramIcon(unsigned id) {
  QIcon icon;
  for (std::string_view file : FindIconImages(id))
    icon.addFile(ToQString(file));
  return icon;
}
