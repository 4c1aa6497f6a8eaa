#pragma once
// The program's command-line interface (any arguments at all): --help,
// --version and the subcommand `scan`, which evaluates the model on a grid
// or a list of points and writes one table (CSV or JSON) with units and
// metadata. Without arguments the program is the console dialogue instead
// (driver/run.h), untouched by anything here.
//
// Exit status: 0 when the table is written (or for --help, --version), 2 for
// every usage, input or output error, which is reported on one line of
// standard error naming the option, or the file and line; no output file is
// created or changed then.

namespace pep {

// Runs the command line (argv[0] the program's name, then its arguments) and
// returns the exit status.
int runCommandLine(int argc, const char* const* argv);

}  // namespace pep
