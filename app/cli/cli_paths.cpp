/*
 * Turns the words of a command line into indexes and PATHs, and PATHs into albums. TakeOperand
 * takes the operands one at a time in the order typed, because what it has already gathered
 * decides whether the next word may still be a PATH. ReadPathsTelling and ParseJsonAndPaths tell
 * trouble on stderr and still hand back what they gathered.
 */
#include "app/cli/cli_paths.h"

#include "app/cli/cli_options.h"
#include "app/cli/cli_text.h"
#include "platform/text/failure_text.h"
#include "platform/text/ui_language.h"

#include <charconv>
#include <cstdio>

std::optional<std::uint32_t> ParseIndex(const std::string& text) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that is no digit, so "12a" ends short of end and is
  // refused; 4294967296 sets error instead.
  if (text.empty() || error != std::errc() || at != end)
    return std::nullopt;
  return value;
}

std::optional<std::string> TakeOperand(const std::string& word, CliOperands& operands) {
  if (const std::optional<std::uint32_t> index = ParseIndex(word)) {
    operands.indexes.push_back(*index);
    return std::nullopt;
  }
  // A file named 7 has already been taken as an index; written ./7 it gets here as a PATH.
  if (operands.indexes.empty()) {
    operands.paths.push_back(word);
    return std::nullopt;
  }
  return "bad index: " + word;
}

PathAlbums ReadPathsTelling(const std::vector<std::string>& paths) {
  PathAlbums read = ReadPathAlbums(paths);
  const TextLanguage language = UiLanguage();
  for (const Failure& failure : read.failures)
    std::fprintf(stderr, "veltrano-cli: %s\n", FailureText(failure, language).c_str());
  return read;
}

bool ParseJsonAndPaths(const std::vector<std::string>& args, const char* command, const char* usage, bool& json,
                       std::vector<std::string>& paths) {
  constexpr CliOption kOptions[] = {{"json", 0, false}};
  const CliParse parse = ParseCommandLine(args, kOptions);
  for (const CliArgument& argument : parse.arguments) {
    if (argument.option != CliArgument::kOperand)
      json = true;
    else
      paths.push_back(argument.value);
  }
  return parse.problem == CliProblem::None || UnknownArgument(command, usage, parse.word);
}
