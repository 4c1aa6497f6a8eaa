#pragma once
// Whole runs of the program with command-line arguments, in a temporary
// directory: standard output and error captured (or standard output a pipe
// nobody reads, or standard error a terminal), the exit status returned.

#include <string>
#include <vector>

namespace pep {

struct ArgumentRun {
  std::string stdoutText;
  std::string stderrText;  // for onTerminal: everything the terminal received
  int exitStatus = -1;     // -1 if the program did not exit normally
};

enum class StdoutKind {
  captured,    // a file, read back
  closedPipe,  // a pipe whose reading end is closed before the program starts
};

struct RunSetup {
  StdoutKind stdoutKind = StdoutKind::captured;
  bool unprivileged = false;      // run as uid/gid 65534
  bool stderrOnTerminal = false;  // standard error a pseudo-terminal
};

// Runs the program with `arguments` (argv[1] ...) in `directory`, standard
// input empty.
ArgumentRun runWithArguments(const std::string& directory,
                             const std::vector<std::string>& arguments, const RunSetup& setup = {});

}  // namespace pep
