#pragma once

#include <string_view>

// Standard output of veltrano-cli: every write is checked, so that output
// lost (a full disk, a closed pipe reader) never ends in a status of success.

// Writes text, remembering the first failure.
void WriteOut(std::string_view text);

// Flushes standard output. When any write to it failed, says so on stderr
// ("veltrano-cli: standard output: <reason>") and returns kExitFailure
// where status was kExitOk; otherwise returns status.
int FinishStandardOutput(int status);
