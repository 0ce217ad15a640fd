#pragma once

#include <string>
#include <vector>

// Exit statuses of veltrano-cli.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Each command gets its arguments after the command word, with "-C DIR"
// already taken out: the working directory is then DIR, or (play) DIR is
// given, empty for the working directory.
int CliList(const std::vector<std::string>& args);
int CliPlay(const std::string& dir, const std::vector<std::string>& args);
int CliExport(const std::vector<std::string>& args);
int CliCheck(const std::vector<std::string>& args);
int CliFindLoop(const std::vector<std::string>& args);

// Usage text of each command, for --help.
extern const char* const kListUsage;
extern const char* const kPlayUsage;
extern const char* const kExportUsage;
extern const char* const kCheckUsage;
extern const char* const kFindLoopUsage;
