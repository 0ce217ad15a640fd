// veltrano-cli: the player's companion on the command line. It reads
// Veltrano.ini exactly as the player does.

#include "app/cli/cli_commands.h"
#include "app/cli/cli_options.h"
#include "app/cli/standard_output.h"
#include "platform/text/display_text.h"

#include "veltrano_version.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Command {
  const char* name;
  // A command that reads the catalogue of the working directory (run after
  // a change into -C's directory), or one that is given the directory.
  int (*run)(const std::vector<std::string>&);
  int (*runIn)(const std::string& dir, const std::vector<std::string>&);
  const char* const* usage;
};

const Command kCommands[] = {
    {"list", CliList, nullptr, &kListUsage},
    {"play", nullptr, CliPlay, &kPlayUsage},
    {"export", CliExport, nullptr, &kExportUsage},
    {"check", CliCheck, nullptr, &kCheckUsage},
    {"find-loop", CliFindLoop, nullptr, &kFindLoopUsage},
};

// The options of veltrano-cli itself, before the command and among its
// arguments.
enum MainOption { kHelp, kVersion, kDirectory };
constexpr CliOption kMainOptions[] = {{"help", 'h', false}, {"version", 0, false}, {nullptr, 'C', true}};
// Among a command's arguments --version is the command's own business.
constexpr CliOption kCommandOptions[] = {{"help", 'h', false}, {}, {nullptr, 'C', true}};

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: veltrano-cli COMMAND [-C DIR] [ARGS...]\n"
               "Reads Veltrano.ini from the current directory (or from DIR with -C DIR).\n\n");
  for (const auto& command : kCommands)
    std::fprintf(out, "%s\n", *command.usage);
  std::fprintf(out,
               "\nveltrano-cli --help | --version\n"
               "A PATH that cannot be read is named on stderr and the rest is still done (status 1);\n"
               "a word starting with '-' is a PATH when it names a file that is there; '--' ends\n"
               "the options.\n"
               "Exit status: 0 success, 1 a failure (message on stderr), 2 bad usage.\n");
}

bool CannotEnter(const std::string& dir, int error) {
  std::fprintf(stderr, "veltrano-cli: cannot change into %s: %s\n", DisplayText(dir).c_str(), std::strerror(error));
  return false;
}

// Each -C in turn, a relative one from the one before.
bool EnterDirectories(const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    if (::chdir(dir.c_str()) != 0)
      return CannotEnter(dir, errno);
  }
  return true;
}

// The same without changing into them: the directory they name together,
// where a change into it would have failed as it would.
bool JoinDirectories(const std::vector<std::string>& dirs, std::string& joined) {
  for (const std::string& dir : dirs) {
    joined = joined.empty() || dir.starts_with('/') ? dir : joined + "/" + dir;
    struct stat status {};
    if (::stat(joined.c_str(), &status) != 0)
      return CannotEnter(dir, errno);
    if (!S_ISDIR(status.st_mode))
      return CannotEnter(dir, ENOTDIR);
    if (::access(joined.c_str(), X_OK) != 0)
      return CannotEnter(dir, errno);
  }
  return true;
}

int MissingDirectory() {
  std::fprintf(stderr, "veltrano-cli: -C needs a directory\n");
  return kExitUsage;
}

int UnknownCommand(const std::string& word) {
  std::fprintf(stderr, "veltrano-cli: unknown command '%s'\n", DisplayText(word).c_str());
  PrintHelp(stderr);
  return kExitUsage;
}

// The command's words without -C and its directory; its --help answered.
int RunCommand(const Command& command, const std::vector<std::string>& words, std::vector<std::string> dirs) {
  const CliParse parse = ParseCommandLine(words, kCommandOptions, CliParseMode::PassUnknown);
  std::vector<std::string> args;
  for (const CliArgument& argument : parse.arguments) {
    if (argument.option == kHelp) {
      std::printf("%s\n", *command.usage);
      return kExitOk;
    }
    if (argument.option == kDirectory)
      dirs.push_back(argument.value);
    else
      args.push_back(argument.value);
  }
  if (parse.problem == CliProblem::MissingValue)
    return MissingDirectory();
  if (command.runIn) {
    std::string dir;
    return JoinDirectories(dirs, dir) ? command.runIn(dir, args) : kExitUsage;
  }
  return EnterDirectories(dirs) ? command.run(args) : kExitUsage;
}

int Run(const std::vector<std::string>& words) {
  const CliParse parse = ParseCommandLine(words, kMainOptions, CliParseMode::UntilOperand);
  std::vector<std::string> dirs;
  std::vector<std::string> rest;
  for (const CliArgument& argument : parse.arguments) {
    switch (argument.option) {
    case kHelp: PrintHelp(stdout); return kExitOk;
    case kVersion: std::printf("veltrano-cli %s\n", VELTRANO_VERSION); return kExitOk;
    case kDirectory: dirs.push_back(argument.value); break;
    default: rest.push_back(argument.value);
    }
  }
  if (parse.problem == CliProblem::MissingValue)
    return MissingDirectory();
  if (parse.problem == CliProblem::UnknownOption)
    return UnknownCommand(parse.word);
  if (rest.empty()) {
    PrintHelp(stderr);
    return kExitUsage;
  }
  for (const auto& command : kCommands) {
    if (rest[0] == command.name)
      return RunCommand(command, std::vector<std::string>(rest.begin() + 1, rest.end()), dirs);
  }
  return UnknownCommand(rest[0]);
}

} // namespace

int main(int argc, char** argv) {
  // A file size limit fails the write that meets it, an export's or standard
  // output's, and is reported, instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  return FinishStandardOutput(Run(std::vector<std::string>(argv + 1, argv + argc)));
}
