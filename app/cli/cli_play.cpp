#include "app/cli/cli_commands.h"

#include <cstdio>

const char* const kPlayUsage = "veltrano-cli play [-C DIR] ...";

int CliPlay(const std::vector<std::string>&) {
  std::fprintf(stderr, "veltrano-cli: 'play' is not available yet\n");
  return kExitUsage;
}
