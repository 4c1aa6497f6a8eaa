#pragma once
// Whole runs of the program with command-line arguments, in a temporary
// directory: standard output and error captured (or standard output a pipe
// nobody reads, or one the test reads as it likes, or standard error a
// terminal), the exit status returned. A run that has not ended after a
// minute is killed and counts as timed out.

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pep {

struct ArgumentRun {
  std::string stdoutText;  // for StdoutKind::pipe: everything read from the pipe
  std::string stderrText;  // for onTerminal: everything the terminal received
  int exitStatus = -1;     // -1 if the program did not exit normally
  int signal = 0;          // the signal that ended the program, 0 if it exited
  bool timedOut = false;   // killed after a minute
  long peakResidentKiB = 0;  // the most resident memory the program had, KiB
};

enum class StdoutKind {
  captured,    // a file, read back
  closedPipe,  // a pipe whose reading end is closed before the program starts
  pipe,        // a pipe, read by RunSetup::whileRunning and then to its end
};

// The program while it runs, for RunSetup::whileRunning.
struct RunningProgram {
  pid_t pid = -1;
  int stdoutPipe = -1;  // StdoutKind::pipe: the reading end, -1 once closed
  int terminal = -1;    // stderrOnTerminal: the test's side of it, -1 once closed
  std::string stdoutText;
  std::string terminalText;

  // Reads what the pipe and the terminal hold, waiting at most `timeoutMs`
  // for something to come; false when both are at their end (or closed).
  bool readAvailable(int timeoutMs);
  // Closes the reading end of the pipe (the program's next write fails).
  void closeStdout();
};

struct RunSetup {
  StdoutKind stdoutKind = StdoutKind::captured;
  bool unprivileged = false;      // run as uid/gid 65534
  bool stderrOnTerminal = false;  // standard error a pseudo-terminal
  // Descriptors opened as a shell's N>>FILE does, after the streams are set
  // up (1 or 2 then replace the captured stream, whose text stays empty).
  std::vector<std::pair<int, std::string>> appendedDescriptors;
  std::vector<int> ignoredSignals;                    // ignored when the program starts (nohup)
  std::vector<std::pair<int, rlim_t>> limits;         // (RLIMIT_..., soft and hard limit)
  std::function<void(RunningProgram&)> whileRunning;  // called once the program has started
  std::vector<std::string> environment{};             // NAME=value entries added
};

// Runs the program with `arguments` (argv[1] ...) in `directory`, standard
// input empty, the signals at their default actions but for
// setup.ignoredSignals.
ArgumentRun runWithArguments(const std::string& directory,
                             const std::vector<std::string>& arguments, const RunSetup& setup = {});

}  // namespace pep
