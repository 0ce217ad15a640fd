#include "app/cli/cli_commands.h"

#include <cstdio>

const char* const kExportUsage = "veltrano-cli export [-C DIR] ...";

int CliExport(const std::vector<std::string>&) {
  std::fprintf(stderr, "veltrano-cli: 'export' is not available yet\n");
  return kExitUsage;
}
