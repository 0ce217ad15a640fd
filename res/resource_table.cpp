/*
 * Bundles the three look-ups into one table shared by callers.
 */
#include "res/resource_table.h"

const ResourceTable& ProgramResources() {
  static const ResourceTable table{FindProgramDialogTemplate, LoadProgramString, FindProgramIconImages};
  return table;
}
