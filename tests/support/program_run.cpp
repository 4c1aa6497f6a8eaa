/*
 * Runs the program named by PION_PROGRAM_PATH in a child process for the tests and reports what it
 * did. runProgramWith writes the input to a file in a separate shared temporary directory, forks,
 * points descriptors 0, 1 and 2 at files or caller-given descriptors, and changes into the run's
 * directory. It can then drop to an unprivileged id, set resource limits and close streams before
 * exec. It returns the exit status, the terminating signal and the captured text. holdDialogue
 * instead talks to the program over pipes, writing each answer only once the console ends with the
 * expected prompt.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pep {

#ifndef PION_PROGRAM_PATH
#error "PION_PROGRAM_PATH must name the program under test"
#endif

namespace {

// Used as both user and group id when a run is unprivileged.
constexpr uid_t unprivilegedId = 65534;

}  // namespace

// mkdtemp rewrites the XXXXXX in place inside pattern's buffer, so pattern then holds the created
// path. Mode 0777 lets any user reach files in a shared directory.
TemporaryDirectory::TemporaryDirectory(bool shared) {
  std::string pattern = (std::filesystem::temp_directory_path() / "pion-run-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::abort();
  }
  path = pattern;
  if (shared) {
    ::chmod(path.c_str(), 0777);
  }
}

// Errors are ignored through the error_code overloads, so the destructor never throws. Symlinks
// are skipped because permissions would follow them to their targets.
TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // Restore permissions a test may have taken away, so that removal works.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
    if (!entry.is_symlink()) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// lstat, so a dangling symlink still counts as existing.
bool fileExists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Only root can setgid and setuid to another id, so unprivileged runs need an effective uid of 0.
bool canRunUnprivileged() { return ::geteuid() == 0; }

ProgramRun runProgramIn(const std::string& directory, const std::string& input, bool unprivileged,
                        const std::string& stdoutTarget) {
  RunOptions options;
  options.unprivileged = unprivileged;
  options.stdoutTarget = stdoutTarget;
  return runProgramWith(directory, input, options);
}

ProgramRun runProgramWith(const std::string& directory, const std::string& input,
                          const RunOptions& options) {
  // The input and the captured output go through files outside the run's
  // directory, so the program sees only its own files there.
  TemporaryDirectory io(true);
  const std::string inputPath = io.file("stdin");
  const std::string outPath = io.file("stdout");
  const std::string errPath = io.file("stderr");
  writeFile(inputPath, input);
  // The child opens the capture files with O_WRONLY | O_TRUNC and no O_CREAT, so they must already
  // exist. The same holds for a stdoutTarget path.
  writeFile(outPath, "");
  writeFile(errPath, "");
  if (options.unprivileged) {
    for (const std::string& p : {outPath, errPath}) {
      ::chown(p.c_str(), unprivilegedId, unprivilegedId);
    }
  }
  // The environment array is built before fork, so the child only passes pointers that already
  // exist. Extra entries from options follow the inherited ones.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    environment.emplace_back(*e);
  }
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> environmentPointers;
  for (std::string& e : environment) {
    environmentPointers.push_back(e.data());
  }
  environmentPointers.push_back(nullptr);

  ProgramRun run;
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = options.stdinDescriptor >= 0 ? options.stdinDescriptor
                                                : ::open(inputPath.c_str(), O_RDONLY);
    const int out = options.stdoutDescriptor >= 0
                        ? options.stdoutDescriptor
                        : ::open(options.stdoutTarget.empty() ? outPath.c_str()
                                                              : options.stdoutTarget.c_str(),
                                 O_WRONLY | O_TRUNC);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_TRUNC);
    // Any setup failure exits with 126 and a failed exec with 127. The parent reads both as not
    // started, so a program that itself exits 126 or 127 also counts as not started.
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(directory.c_str()) != 0) {
      ::_exit(126);
    }
    // The signals as a shell gives them to a program it starts.
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // setgroups and setgid must come before setuid; once root is given up, the other two would
    // fail.
    if (options.unprivileged && (::setgroups(0, nullptr) != 0 || ::setgid(unprivilegedId) != 0 ||
                                 ::setuid(unprivilegedId) != 0)) {
      ::_exit(126);
    }
    // Limits set soft and hard to the same value after privileges are dropped, so the program
    // cannot raise them again.
    for (const auto& [resource, value] : options.limits) {
      const rlimit limit{value, value};
      if (::setrlimit(resource, &limit) != 0) {
        ::_exit(126);
      }
    }
    for (const int fd : options.closedStreams) {
      ::close(fd);
    }
    ::execle(PION_PROGRAM_PATH, PION_PROGRAM_PATH, static_cast<char*>(nullptr),
             environmentPointers.data());
    ::_exit(127);
  }
  // whileRunning runs in the parent while the child runs, before the wait.
  if (child > 0 && options.whileRunning) {
    options.whileRunning();
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) {
    return run;
  }
  // A child killed by a signal gets exitStatus -1 and a nonzero signal, and started stays true
  // because -1 is neither 126 nor 127.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.started = run.exitStatus != 126 && run.exitStatus != 127;
  run.stdoutText = readFile(outPath);
  run.stderrText = readFile(errPath);
  return run;
}

bool holdDialogue(const std::string& directory, const std::vector<std::string>& expectBefore,
                  const std::vector<std::string>& answers, std::string& console,
                  bool nonBlockingInput) {
  constexpr int promptTimeoutMs = 5000;
  int toProgram[2];
  int fromProgram[2];
  if (::pipe(toProgram) != 0 || ::pipe(fromProgram) != 0) {
    return false;
  }
  // Sets O_NONBLOCK on the read end the child inherits as stdin, so the program's reads can find
  // no data instead of blocking.
  if (nonBlockingInput && ::fcntl(toProgram[0], F_SETFL, O_NONBLOCK) != 0) {
    return false;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (::dup2(toProgram[0], 0) < 0 || ::dup2(fromProgram[1], 1) < 0 ||
        ::chdir(directory.c_str()) != 0) {
      ::_exit(126);
    }
    ::close(toProgram[1]);
    ::close(fromProgram[0]);
    ::execl(PION_PROGRAM_PATH, PION_PROGRAM_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toProgram[0]);
  ::close(fromProgram[1]);
  bool ok = child > 0;
  // Each read waits up to promptTimeoutMs for data; a timeout or end of file ends the wait with
  // false. expectBefore needs at least answers.size() entries.
  const auto readUntil = [&](const std::string& ending) {
    while (console.size() < ending.size() ||
           console.compare(console.size() - ending.size(), ending.size(), ending) != 0) {
      pollfd p{fromProgram[0], POLLIN, 0};
      if (::poll(&p, 1, promptTimeoutMs) <= 0) {
        return false;
      }
      char buffer[4096];
      const ssize_t n = ::read(fromProgram[0], buffer, sizeof buffer);
      if (n <= 0) {
        return false;
      }
      console.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  };
  for (std::size_t i = 0; ok && i < answers.size(); ++i) {
    ok = readUntil(expectBefore[i]);
    const std::string answer = answers[i] + "\n";
    ok = ok &&
         ::write(toProgram[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
  }
  ::close(toProgram[1]);
  char buffer[4096];
  ssize_t n = 0;
  // After the write end is closed, the program sees end of input, and its remaining output is read
  // until end of file.
  while ((n = ::read(fromProgram[0], buffer, sizeof buffer)) > 0) {
    console.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fromProgram[0]);
  int status = 0;
  if (child > 0) {
    ::waitpid(child, &status, 0);
  }
  // True only if every prompt arrived, every answer was fully written and the program exited with
  // 0.
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace pep
