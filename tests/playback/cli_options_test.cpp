// The command line's one option parser, and veltrano-cli's own options and
// command words on top of it, run as the real program.

#include "app/cli/cli_options.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every argument found, as "option=value" (the option's index) or the
// operand, then the problem and its word.
std::string Described(const CliParse& parse) {
  // Each argument leaves a trailing space, so an option without a value reads "1= " and a
  // problem's text follows the arguments directly, as in "0 missing --loops".
  std::string text;
  for (const CliArgument& argument : parse.arguments) {
    text += argument.option == CliArgument::kOperand ? "" : std::to_string(argument.option) + "=";
    text += argument.value + " ";
  }
  // A parse without a problem adds nothing here, so the expected strings of successful cases end
  // in the last argument's space.
  if (parse.problem == CliProblem::UnknownOption)
    text += "unknown " + parse.word;
  if (parse.problem == CliProblem::MissingValue)
    text += "missing " + parse.word;
  return text;
}

TEST(CliOptions, ParsesInOrderByMode) {
  // The expected strings number the options by their place in this array: 0 is --loops, 1 is
  // --all-albums, 2 is -C and 3 is --help. Reordering it changes them. The last field says whether
  // the option takes a value.
  const CliOption options[] = {
      {"loops", 0, true}, {"all-albums", 0, false}, {nullptr, 'C', true}, {"help", 'h', false}};
  struct Case {
    std::vector<std::string> words;
    CliParseMode mode;
    std::string parsed;
  };
  // Strict reports an unknown option as a problem, PassUnknown hands it on as an operand, and
  // UntilOperand stops looking for options at the first operand, so the second -C after "list"
  // stays a plain word.
  constexpr auto strict = CliParseMode::Strict;
  constexpr auto pass = CliParseMode::PassUnknown;
  constexpr auto until = CliParseMode::UntilOperand;
  const Case cases[] = {
      {{"0", "--loops", "3", "1", "--all-albums"}, strict, "0 0=3 1 1= "},
      {{"--loops=3", "-C", "dir", "-Cother"}, strict, "0=3 2=dir 2=other "},
      {{"--lo", "2", "--all"}, strict, "0=2 1= "}, // shortened while unambiguous
      {{"0", "-1"}, strict, "0 unknown -1"},
      {{"-10", "0"}, strict, "unknown -10"}, // the whole word, not its first letter
      {{"--shuffle", "0"}, strict, "unknown --shuffle"},
      {{"--all-albums=yes"}, strict, "unknown --all-albums=yes"},
      {{"0", "--loops"}, strict, "0 missing --loops"},
      {{"-C"}, strict, "missing -C"},
      {{"--", "-1", "--loops"}, strict, "-1 --loops "},
      // Another command's options go on to it word for word.
      {{"0", "--json", "-o", "out", "-C", "dir", "--fade=2", "-1"}, pass, "0 --json -o out 2=dir --fade=2 -1 "},
      {{"--json", "--", "-C", "x"}, pass, "--json -- -C x "},
      {{"-C", "dir", "list", "-C", "x", "--json"}, until, "2=dir list -C x --json "},
      {{"--help", "list"}, until, "3= list "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Described(ParseCommandLine(c.words, options, c.mode)), c.parsed) << testing::PrintToString(c.words);
}

// A word that starts with '-' and names a file that is there is an operand
// in every mode, never a group of short options; as an option's value it
// stays the value, and after "--" it was an operand anyway.
TEST(CliOptions, AWordNamingAFileIsNoOption) {
  namespace fs = std::filesystem;
  // The current directory belongs to the whole process, so it is kept here and put back at the end
  // for the tests that follow.
  const fs::path before = fs::current_path();
  // The process id keeps test programs that run at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("veltrano-dash-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The words are bare file names, so they name these files only from inside the directory.
  fs::current_path(dir);
  // Empty files are enough, because the parser is to care about the name being there and not about
  // the content.
  for (const char* name : {"-h.ogg", "-1"})
    std::fclose(std::fopen(name, "w"));
  const CliOption options[] = {
      {"loops", 0, true}, {"all-albums", 0, false}, {nullptr, 'C', true}, {"help", 'h', false}};
  struct Case {
    std::vector<std::string> words;
    CliParseMode mode;
    std::string parsed;
  };
  // "-hC" names no file, so it is a group: h gives "3=", then C takes the next word, and "-1"
  // becomes its value although a file of that name exists. In "-h.og" the h is still reported
  // before the unknown '.' stops the parse, and the problem names the whole word.
  const Case cases[] = {
      {{"-h.ogg", "--loops", "2", "-1"}, CliParseMode::Strict, "-h.ogg 0=2 -1 "},
      {{"-C", "-h.ogg", "-hC", "-1"}, CliParseMode::Strict, "2=-h.ogg 3= 2=-1 "},
      {{"--", "-h.ogg"}, CliParseMode::Strict, "-h.ogg "},
      {{"-h.ogg", "-C", "x"}, CliParseMode::PassUnknown, "-h.ogg 2=x "},
      {{"-C", "x", "-h.ogg", "-C", "y"}, CliParseMode::UntilOperand, "2=x -h.ogg -C y "},
      {{"-h.og"}, CliParseMode::Strict, "3= unknown -h.og"}, // not there: options
  };
  for (const Case& c : cases)
    EXPECT_EQ(Described(ParseCommandLine(c.words, options, c.mode)), c.parsed) << testing::PrintToString(c.words);
  // Leave the directory before it is removed, or the process would be left in one that no longer
  // exists.
  fs::current_path(before);
  fs::remove_all(dir);
}

struct CliRun {
  int status = -1;
  std::string output; // stdout and stderr together
};

// The arguments pass through a shell, so a case has to quote paths itself. LANG=C is set for this
// command alone, and 2>&1 merges both outputs into the one pipe.
CliRun RunCli(const std::string& args) {
  const std::string command = std::string("LANG=C '") + VELTRANO_CLI + "' " + args + " 2>&1";
  CliRun run;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  char chunk[4096];
  // Read to the end before closing: a pipe closed early would cut the output short and could end
  // the command with SIGPIPE.
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0;)
    run.output.append(chunk, got);
  // The exit status comes from pclose, which the deleter would drop. Releasing the pointer first
  // keeps the stream from being closed twice.
  const int raw = ::pclose(pipe.release());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

TEST(CliMain, OptionsAndCommandWords) {
  const std::string missing = (std::filesystem::temp_directory_path() / "veltrano-no-such-dir").string();
  struct Case {
    std::string args;
    int status;
    std::string starts; // the output's first bytes
  };
  // A bad command line exits with 2 and a request for help or the version with 0. Both the usage
  // for an empty command line and the one for --help begin alike, so the status tells them apart.
  const Case cases[] = {
      {"", 2, "Usage: veltrano-cli COMMAND [-C DIR] [ARGS...]\n"},
      {"--help", 0, "Usage: veltrano-cli COMMAND [-C DIR] [ARGS...]\n"},
      {"-h list", 0, "Usage: veltrano-cli COMMAND [-C DIR] [ARGS...]\n"},
      {"--version", 0, "veltrano-cli "},
      {"shuffle", 2, "veltrano-cli: unknown command 'shuffle'\nUsage: veltrano-cli COMMAND"},
      {"--shuffle", 2, "veltrano-cli: unknown command '--shuffle'\nUsage: veltrano-cli COMMAND"},
      {"-C", 2, "veltrano-cli: -C needs a directory\n"},
      {"play 0 -C", 2, "veltrano-cli: -C needs a directory\n"},
      {"list --help", 0, "veltrano-cli list [-C DIR] [--json]\n"},
      {"play 0 -C x --help", 0, "veltrano-cli play [-C DIR] ALBUM"},
      {"play -C '" + missing + "' 0", 2,
       "veltrano-cli: cannot change into " + missing + ": No such file or directory\n"},
      {"list -C '" + missing + "'", 2, "veltrano-cli: cannot change into " + missing + ": No such file or directory\n"},
      {"-C '" + missing + "' play 0", 2, "veltrano-cli: cannot change into " + missing},
      {"play -C /dev/null 0", 2, "veltrano-cli: cannot change into /dev/null: Not a directory\n"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    // An output shorter than the expected start is compared as it is and fails the check, since
    // substr stops at the end.
    EXPECT_EQ(run.output.substr(0, c.starts.size()), c.starts) << c.args;
  }
}

} // namespace
