#pragma once

#include <string>
#include <vector>

// A test's sound server or recorder, run ahead of the machine's other work
// where this process may set that (root, as in CI): starved of the CPU, a
// real-time server drops quanta and a recorder loses them, faults no output
// caused. Elsewhere the command is returned as it is.
std::vector<std::string> AheadOfLoad(std::vector<std::string> argv);
