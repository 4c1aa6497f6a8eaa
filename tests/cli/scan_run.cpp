/*
 * Runs the program under test as a child process and collects what it did. The child gets argv of
 * PION_PROGRAM_PATH plus the arguments, the inherited environment plus the setup's entries, and
 * standard input from /dev/null. Its standard output goes to a file or a pipe, and its standard
 * error to a file or a pseudo-terminal. The parent may hand a RunningProgram to whileRunning, then
 * drains the pipe and terminal through readAvailable, then polls wait4 until the child exits. At
 * the one-minute deadline the child is killed. The result takes its texts from those reads or from
 * the files read back, and its exit status, signal and peak memory from wait4.
 */
#include "cli/scan_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "support/program_run.h"

namespace pep {

#ifndef PION_PROGRAM_PATH
#error "PION_PROGRAM_PATH must name the program under test"
#endif

namespace {

constexpr uid_t unprivilegedId = 65534;
constexpr auto longestRun = std::chrono::seconds(60);

}  // namespace

// The poll set holds only the ends still open, with parallel pointers to each one's text and
// descriptor field so that an ended one can be marked -1. It returns false when nothing is open or
// poll fails with anything but EINTR.
bool RunningProgram::readAvailable(int timeoutMs) {
  pollfd ends[2];
  std::string* texts[2];
  int* descriptors[2];
  nfds_t count = 0;
  for (auto [fd, text] :
       {std::pair{&stdoutPipe, &stdoutText}, std::pair{&terminal, &terminalText}}) {
    if (*fd >= 0) {
      ends[count] = pollfd{*fd, POLLIN, 0};
      texts[count] = text;
      descriptors[count] = fd;
      ++count;
    }
  }
  if (count == 0) {
    return false;
  }
  const int ready = ::poll(ends, count, timeoutMs);
  if (ready < 0 && errno != EINTR) {
    return false;
  }
  // The ready > 0 test skips all reads on a timeout (0) or an interrupted poll (-1), so the caller
  // simply polls again.
  for (nfds_t k = 0; ready > 0 && k < count; ++k) {
    if (ends[k].revents == 0) {
      continue;
    }
    // This is one read of at most 64 KiB per ready end per call; anything more is left for the
    // next call.
    char buffer[65536];
    const ssize_t n = ::read(ends[k].fd, buffer, sizeof buffer);
    if (n > 0) {
      texts[k]->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // The end of the pipe, or EIO once the program has closed its terminal.
      ::close(ends[k].fd);
      *descriptors[k] = -1;
    }
  }
  return stdoutPipe >= 0 || terminal >= 0;
}

void RunningProgram::closeStdout() {
  if (stdoutPipe >= 0) {
    ::close(stdoutPipe);
    stdoutPipe = -1;
  }
}

ArgumentRun runWithArguments(const std::string& directory,
                             const std::vector<std::string>& arguments, const RunSetup& setup) {
  // The deadline starts before whileRunning, so time spent in that callback counts against the
  // minute.
  const auto deadline = std::chrono::steady_clock::now() + longestRun;
  TemporaryDirectory io(true);
  const std::string outPath = io.file("stdout");
  const std::string errPath = io.file("stderr");
  // Both files exist before the fork because the child opens them without O_CREAT; a missing file
  // would end the child with 126.
  writeFile(outPath, "");
  writeFile(errPath, "");
  if (setup.unprivileged) {
    for (const std::string& p : {outPath, errPath}) {
      ::chown(p.c_str(), unprivilegedId, unprivilegedId);
    }
  }
  // argv and envp point into the buffers of words and environment, which stay untouched until
  // execve.
  std::vector<std::string> words{PION_PROGRAM_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) {
    argv.push_back(w.data());
  }
  argv.push_back(nullptr);
  // Setup entries are appended after the inherited ones, so a repeated NAME appears twice in envp.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    environment.emplace_back(*e);
  }
  environment.insert(environment.end(), setup.environment.begin(), setup.environment.end());
  std::vector<char*> environmentPointers;
  for (std::string& e : environment) {
    environmentPointers.push_back(e.data());
  }
  environmentPointers.push_back(nullptr);

  int pipeEnds[2] = {-1, -1};
  if (setup.stdoutKind != StdoutKind::captured) {
    // O_CLOEXEC keeps the parent's ends out of the exec'd program; dup2 onto descriptor 1 clears
    // that flag on the copy.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
      return {};
    }
    // With the reading end closed before the fork, the program's writes to stdout meet a pipe with
    // no reader, which raises SIGPIPE at its default action unless that signal is in
    // ignoredSignals.
    if (setup.stdoutKind == StdoutKind::closedPipe) {
      ::close(pipeEnds[0]);
      pipeEnds[0] = -1;
    }
  }
  int terminal = -1;
  int terminalSide = -1;
  if (setup.stderrOnTerminal &&
      ::openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr) != 0) {
    return {};
  }

  ArgumentRun run;
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = setup.stdoutKind != StdoutKind::captured
                        ? pipeEnds[1]
                        : ::open(outPath.c_str(), O_WRONLY | O_TRUNC);
    const int err =
        setup.stderrOnTerminal ? terminalSide : ::open(errPath.c_str(), O_WRONLY | O_TRUNC);
    // Exit 126 marks a failure to set up the child and 127 a failed execve, which is
    // indistinguishable from the program itself exiting with those codes.
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(directory.c_str()) != 0) {
      ::_exit(126);
    }
    // openpty's descriptors are not close-on-exec, so the test's side of the terminal is closed
    // here to keep it out of the program.
    if (terminal >= 0) {
      ::close(terminal);
    }
    // These run after the standard streams are set up, so descriptor 1 or 2 here replaces the
    // captured stream.
    for (const auto& [descriptor, path] : setup.appendedDescriptors) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
      if (fd < 0 || ::dup2(fd, descriptor) < 0) {
        ::_exit(126);
      }
      if (fd != descriptor) {
        ::close(fd);
      }
    }
    // The signals as a shell gives them to a program it starts, but for
    // those a nohup would ignore.
    for (int s = 1; s < NSIG; ++s) {
      std::signal(s, SIG_DFL);
    }
    for (const int s : setup.ignoredSignals) {
      std::signal(s, SIG_IGN);
    }
    // A forked child inherits the parent's signal mask and execve keeps it, so the mask is emptied
    // explicitly.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Supplementary groups and the gid must be dropped before setuid, after which they can no
    // longer be changed.
    if (setup.unprivileged && (::setgroups(0, nullptr) != 0 || ::setgid(unprivilegedId) != 0 ||
                               ::setuid(unprivilegedId) != 0)) {
      ::_exit(126);
    }
    // Limits are applied after the ids drop; soft and hard are set equal, so a value above the
    // current hard limit fails and exits 126.
    for (const auto& [resource, value] : setup.limits) {
      const rlimit limit{value, value};
      if (::setrlimit(resource, &limit) != 0) {
        ::_exit(126);
      }
    }
    ::execve(PION_PROGRAM_PATH, argv.data(), environmentPointers.data());
    ::_exit(127);
  }
  // The parent closes the child's ends so that the reads see their end once the program closes its
  // own; otherwise the loop would run until the deadline.
  if (pipeEnds[1] >= 0) {
    ::close(pipeEnds[1]);
  }
  if (terminalSide >= 0) {
    ::close(terminalSide);
  }
  RunningProgram running;
  running.pid = child;
  running.stdoutPipe = pipeEnds[0];
  running.terminal = terminal;
  // whileRunning is called only after a successful fork.
  if (child > 0 && setup.whileRunning) {
    setup.whileRunning(running);
  }
  // The pipe and the terminal to their ends, then the exit, for at most a
  // minute in all.
  const auto msLeft = [&] {
    return static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now())
               .count()));
  };
  // Reads run in slices of at most a second. With a captured stdout and no terminal, readAvailable
  // returns false at once.
  while (msLeft() > 0 && running.readAvailable(std::min(msLeft(), 1000))) {
  }
  int status = 0;
  rusage usage{};
  pid_t ended = 0;
  // wait4 is polled with WNOHANG every 5 ms because a blocking wait has no timeout.
  while (child > 0 && (ended = ::wait4(child, &status, WNOHANG, &usage)) == 0 && msLeft() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // At the deadline the child gets SIGKILL and is reaped with a blocking wait; timedOut then
  // forces exitStatus -1 and signal 0.
  if (child > 0 && ended == 0) {
    ::kill(child, SIGKILL);
    ended = ::wait4(child, &status, 0, &usage);
    run.timedOut = true;
  }
  running.closeStdout();
  if (running.terminal >= 0) {
    ::close(running.terminal);
  }
  // The texts are moved before the early return, so whatever was read is kept even when the fork
  // or the wait failed.
  run.stdoutText = std::move(running.stdoutText);
  run.stderrText = std::move(running.terminalText);
  if (child < 0 || ended != child) {
    return run;
  }
  // For example, exit(3) gives exitStatus 3 and signal 0, while death by a signal gives exitStatus
  // -1 and that signal's number.
  run.exitStatus = WIFEXITED(status) && !run.timedOut ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) && !run.timedOut ? WTERMSIG(status) : 0;
  run.peakResidentKiB = usage.ru_maxrss;
  // If an appended descriptor replaced 1 or 2, the corresponding file stays empty.
  if (setup.stdoutKind == StdoutKind::captured) {
    run.stdoutText = readFile(outPath);
  }
  if (!setup.stderrOnTerminal) {
    run.stderrText = readFile(errPath);
  }
  return run;
}

}  // namespace pep
