// The --status run: what is installed, whether the service runs, how the last run ended; it
// changes nothing, so it has no log, no lock and no rights check.
#pragma once

#include "startup/command_line.h"

namespace orvak {

// Prints the status to standard output (text, or one JSON object with --json) and gives its
// code (StatusCode). `argv` gives Qt the program name.
int runStatus(char *argv[], const CommandLine &commandLine);

} // namespace orvak
