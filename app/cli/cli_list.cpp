#include "app/cli/cli_commands.h"

#include <cstdio>

const char* const kListUsage = "veltrano-cli list [-C DIR] ...";

int CliList(const std::vector<std::string>&) {
  std::fprintf(stderr, "veltrano-cli: 'list' is not available yet\n");
  return kExitUsage;
}
