#include "app/cli/standard_output.h"

#include "app/cli/cli_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// errno of the first failed write; 0 while none failed.
int g_firstError = 0;

void NoteFailure() {
  if (g_firstError == 0)
    g_firstError = errno != 0 ? errno : EIO;
}

} // namespace

void WriteOut(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
    NoteFailure();
}

int FinishStandardOutput(int status) {
  errno = 0;
  if (std::fflush(stdout) != 0)
    NoteFailure();
  // A write through printf elsewhere leaves only the stream's error flag.
  if (std::ferror(stdout) != 0)
    NoteFailure();
  if (g_firstError == 0)
    return status;
  std::fprintf(stderr, "veltrano-cli: standard output: %s\n", std::strerror(g_firstError));
  return status == kExitOk ? kExitFailure : status;
}
