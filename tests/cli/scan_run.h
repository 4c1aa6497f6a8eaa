#pragma once
// Whole runs of the program with command-line arguments, in a temporary
// directory: standard output and error captured (or standard output a pipe
// nobody reads, or standard error a terminal), the exit status returned.

#include <sys/resource.h>

#include <string>
#include <utility>
#include <vector>

namespace pep {

struct ArgumentRun {
  std::string stdoutText;
  std::string stderrText;    // for onTerminal: everything the terminal received
  int exitStatus = -1;       // -1 if the program did not exit normally
  int signal = 0;            // the signal that ended the program, 0 if it exited
  long peakResidentKiB = 0;  // the most resident memory the program had, KiB
};

enum class StdoutKind {
  captured,    // a file, read back
  closedPipe,  // a pipe whose reading end is closed before the program starts
};

struct RunSetup {
  StdoutKind stdoutKind = StdoutKind::captured;
  bool unprivileged = false;                     // run as uid/gid 65534
  bool stderrOnTerminal = false;                 // standard error a pseudo-terminal
  std::vector<std::pair<int, rlim_t>> limits{};  // (RLIMIT_..., soft and hard limit)
  std::vector<std::string> environment{};        // NAME=value entries added
};

// Runs the program with `arguments` (argv[1] ...) in `directory`, standard
// input empty.
ArgumentRun runWithArguments(const std::string& directory,
                             const std::vector<std::string>& arguments, const RunSetup& setup = {});

}  // namespace pep
