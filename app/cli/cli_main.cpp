// veltrano-cli: the player's companion on the command line. It reads
// Veltrano.ini exactly as the player does.

#include "app/cli/cli_commands.h"
#include "app/cli/standard_output.h"
#include "platform/text/display_text.h"

#include "veltrano_version.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>&);
  const char* const* usage;
};

const Command kCommands[] = {
    {"list", CliList, &kListUsage},
    {"play", CliPlay, &kPlayUsage},
    {"export", CliExport, &kExportUsage},
    {"check", CliCheck, &kCheckUsage},
    {"find-loop", CliFindLoop, &kFindLoopUsage},
};

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: veltrano-cli COMMAND [-C DIR] [ARGS...]\n"
               "Reads Veltrano.ini from the current directory (or from DIR with -C DIR).\n\n");
  for (const auto& command : kCommands)
    std::fprintf(out, "%s\n", *command.usage);
  std::fprintf(out,
               "\nveltrano-cli --help | --version\n"
               "Exit status: 0 success, 1 a failure (message on stderr), 2 bad usage.\n");
}

// Takes "-C DIR" out of the arguments and changes into DIR.
bool TakeDirectoryOption(std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "-C")
      continue;
    if (i + 1 >= args.size()) {
      std::fprintf(stderr, "veltrano-cli: -C needs a directory\n");
      return false;
    }
    if (::chdir(args[i + 1].c_str()) != 0) {
      std::fprintf(stderr, "veltrano-cli: cannot change into %s: %s\n", DisplayText(args[i + 1]).c_str(),
                   std::strerror(errno));
      return false;
    }
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    --i;
  }
  return true;
}

int Run(std::vector<std::string>& args) {
  if (args.empty()) {
    PrintHelp(stderr);
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    PrintHelp(stdout);
    return kExitOk;
  }
  if (args[0] == "--version") {
    std::printf("veltrano-cli %s\n", VELTRANO_VERSION);
    return kExitOk;
  }
  for (const auto& command : kCommands) {
    if (args[0] != command.name)
      continue;
    args.erase(args.begin());
    for (const auto& arg : args) {
      if (arg == "--help" || arg == "-h") {
        std::printf("%s\n", *command.usage);
        return kExitOk;
      }
    }
    if (!TakeDirectoryOption(args))
      return kExitUsage;
    return command.run(args);
  }
  std::fprintf(stderr, "veltrano-cli: unknown command '%s'\n", DisplayText(args[0]).c_str());
  PrintHelp(stderr);
  return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
  // A file size limit fails the write that meets it, an export's or standard
  // output's, and is reported, instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  return FinishStandardOutput(Run(args));
}
