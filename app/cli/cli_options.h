#pragma once

#include <span>
#include <string>
#include <vector>

// One option parser for every command: getopt_long over the command's words,
// in the order they are given. Long options may be shortened while they stay
// unambiguous and take "--name=value" as well as "--name value"; "--" ends
// the options. A word that starts with one '-' and names a file or folder
// that is there is an operand, never a group of short options (an option's
// value is still its value).

// An option a command takes: "--name", "-c", or both.
struct CliOption {
  const char* name = nullptr; // without the dashes; none for a short option alone
  char shortName = 0;
  bool takesValue = false;
};

// One thing the words say: an option of the table (its index there, and its
// value) or an operand (kOperand, the word itself).
struct CliArgument {
  static constexpr int kOperand = -1;
  int option = kOperand;
  std::string value;
};

enum class CliProblem { None, UnknownOption, MissingValue };

struct CliParse {
  std::vector<CliArgument> arguments;
  CliProblem problem = CliProblem::None;
  // The word at fault: the unknown option, or the option without its value.
  std::string word;
};

enum class CliParseMode {
  // Every word must be an option of the table or an operand.
  Strict,
  // Options not in the table are operands, word for word (they belong to
  // whoever reads the words next), as is "--" and all after it.
  PassUnknown,
  // The options before the first operand; that operand and all after it are
  // operands as they are.
  UntilOperand,
};

// Stops at the first problem, with what was found before it.
CliParse ParseCommandLine(const std::vector<std::string>& words, std::span<const CliOption> options,
                          CliParseMode mode = CliParseMode::Strict);
