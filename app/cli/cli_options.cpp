#include "app/cli/cli_options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

// getopt_long's code for an option of the table: its short name, or a code
// past every character for a long option alone.
constexpr int kLongCodes = 256;

int CodeOf(const CliOption& option, std::size_t index) {
  return option.shortName != 0 ? static_cast<unsigned char>(option.shortName) : kLongCodes + static_cast<int>(index);
}

// "-" returns operands in order; "+" stops at the first; ":" reports a
// missing value apart from an unknown option.
std::string ShortOptions(std::span<const CliOption> options, CliParseMode mode) {
  std::string text = mode == CliParseMode::UntilOperand ? "+:" : "-:";
  for (const CliOption& option : options) {
    if (option.shortName == 0)
      continue;
    text += option.shortName;
    if (option.takesValue)
      text += ':';
  }
  return text;
}

// A word that getopt would read as short options but that names a file or
// folder: "-dash.ogg" is the file, never -d -a -s -h.
bool IsDashPath(const std::string& word) {
  struct stat info {};
  return word.size() > 1 && word[0] == '-' && word[1] != '-' && ::stat(word.c_str(), &info) == 0;
}

std::vector<option> LongOptions(std::span<const CliOption> options) {
  std::vector<option> table;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i].name)
      table.push_back(
          {options[i].name, options[i].takesValue ? required_argument : no_argument, nullptr, CodeOf(options[i], i)});
  }
  table.push_back({nullptr, 0, nullptr, 0});
  return table;
}

} // namespace

CliParse ParseCommandLine(const std::vector<std::string>& words, std::span<const CliOption> options,
                          CliParseMode mode) {
  // getopt_long reads an argv whose first word is the program's name.
  std::vector<std::string> copies{"veltrano-cli"};
  copies.insert(copies.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : copies)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());
  const std::string shortOptions = ShortOptions(options, mode);
  const std::vector<option> longOptions = LongOptions(options);

  CliParse parse;
  opterr = 0;
  // Starts afresh, whatever an earlier parse left, on a call of its own: the
  // loop below may then step over a word between calls.
  optind = 0;
  char* noWords[] = {argv[0], nullptr};
  getopt_long(1, noWords, shortOptions.c_str(), longOptions.data(), nullptr);
  bool inGroup = false;
  for (;;) {
    const int before = std::max(optind, 1);
    if (!inGroup && before < argc && IsDashPath(copies[static_cast<std::size_t>(before)])) {
      if (mode == CliParseMode::UntilOperand)
        break;
      parse.arguments.push_back({CliArgument::kOperand, copies[static_cast<std::size_t>(before)]});
      optind = before + 1;
      continue;
    }
    const int code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (code == -1) {
      // What follows "--", or the first operand and all after it.
      const bool endMarker = optind == before + 1 && copies[static_cast<std::size_t>(before)] == "--";
      if (endMarker && mode == CliParseMode::PassUnknown)
        parse.arguments.push_back({CliArgument::kOperand, "--"});
      break;
    }
    // The word being read: still the same one inside a group of short
    // options, else the one just finished.
    inGroup = optind == before && optind < argc;
    if (code == 1) {
      parse.arguments.push_back({CliArgument::kOperand, optarg});
      continue;
    }
    const std::string word = inGroup ? argv[optind] : argv[optind - 1];
    if (code == '?' && mode == CliParseMode::PassUnknown) {
      if (optind != before)
        parse.arguments.push_back({CliArgument::kOperand, word});
      continue;
    }
    if (code == '?' || code == ':') {
      parse.problem = code == ':' ? CliProblem::MissingValue : CliProblem::UnknownOption;
      parse.word = word;
      return parse;
    }
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (CodeOf(options[i], i) == code)
        parse.arguments.push_back({static_cast<int>(i), optarg ? optarg : ""});
    }
  }
  for (int i = optind; i < argc; ++i)
    parse.arguments.push_back({CliArgument::kOperand, copies[static_cast<std::size_t>(i)]});
  return parse;
}
