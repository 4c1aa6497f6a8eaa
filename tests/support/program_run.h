#pragma once
// Whole runs of the program in a temporary directory: standard input from a
// string, standard output and error captured, the exit status returned.
// A run can be made as an unprivileged user (uid/gid 65534), which is what
// tests of file permissions need when the tests themselves run as root.

#include <sys/resource.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pep {

struct ProgramRun {
  std::string stdoutText;  // everything written to standard output
  std::string stderrText;  // everything written to standard error
  int exitStatus = -1;     // exit status, or -1 if the program did not exit normally
  int signal = 0;          // the signal that ended the program, 0 if it exited
  bool started = false;    // false if the program could not be started at all
};

// How the child that runs the program is set up, beyond the defaults (input
// from a file holding the given text, output and error captured, the
// caller's user, SIGPIPE and SIGXFSZ at their default actions).
struct RunOptions {
  bool unprivileged = false;        // run as uid/gid 65534
  std::string stdoutTarget;         // a file that receives standard output instead
  int stdinDescriptor = -1;         // an open descriptor to use as standard input instead
  int stdoutDescriptor = -1;        // an open descriptor to use as standard output instead
  std::vector<int> closedStreams;   // of 0, 1, 2: closed before the program starts
  std::vector<std::pair<int, rlim_t>> limits;  // (RLIMIT_..., soft and hard limit)
  std::vector<std::string> environment;        // NAME=value entries added
  std::function<void()> whileRunning;          // called once the program has started
};

// A fresh, empty temporary directory, removed with everything in it when the
// record goes out of scope. With `shared` set it is writable by every user.
struct TemporaryDirectory {
  std::string path;
  explicit TemporaryDirectory(bool shared = false);
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// Runs the program in `directory` with `input` as standard input. Standard
// output goes to `stdoutTarget` instead of being captured when it is given.
ProgramRun runProgramIn(const std::string& directory, const std::string& input,
                        bool unprivileged = false, const std::string& stdoutTarget = "");

// Runs the program in `directory` with `input` as standard input (unless the
// options give a descriptor), set up as the options say.
ProgramRun runProgramWith(const std::string& directory, const std::string& input,
                          const RunOptions& options);

// A dialogue with the running program over pipes: before each answer is
// written, the console must already end with `expectBefore[i]` (waiting at
// most a few seconds for it). Returns false, with what the console showed in
// `console`, when a prompt did not arrive in time; true after a normal exit.
// With `nonBlockingInput` the program's standard input is a non-blocking
// pipe, as a program that shares its terminal or pipe may have left it.
bool holdDialogue(const std::string& directory, const std::vector<std::string>& expectBefore,
                  const std::vector<std::string>& answers, std::string& console,
                  bool nonBlockingInput = false);

// True when runs as an unprivileged user are possible (the tests run as root).
bool canRunUnprivileged();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);

}  // namespace pep
