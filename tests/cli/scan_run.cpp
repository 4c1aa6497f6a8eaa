#include "cli/scan_run.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/program_run.h"

namespace pep {

#ifndef PION_PROGRAM_PATH
#error "PION_PROGRAM_PATH must name the program under test"
#endif

namespace {

constexpr uid_t unprivilegedId = 65534;

}  // namespace

ArgumentRun runWithArguments(const std::string& directory,
                             const std::vector<std::string>& arguments, const RunSetup& setup) {
  TemporaryDirectory io(true);
  const std::string outPath = io.file("stdout");
  const std::string errPath = io.file("stderr");
  writeFile(outPath, "");
  writeFile(errPath, "");
  if (setup.unprivileged) {
    for (const std::string& p : {outPath, errPath}) {
      ::chown(p.c_str(), unprivilegedId, unprivilegedId);
    }
  }
  std::vector<std::string> words{PION_PROGRAM_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) {
    argv.push_back(w.data());
  }
  argv.push_back(nullptr);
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
  if (setup.stdoutKind == StdoutKind::closedPipe) {
    if (::pipe(pipeEnds) != 0) {
      return {};
    }
    ::close(pipeEnds[0]);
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
    const int out = setup.stdoutKind == StdoutKind::closedPipe
                        ? pipeEnds[1]
                        : ::open(outPath.c_str(), O_WRONLY | O_TRUNC);
    const int err =
        setup.stderrOnTerminal ? terminalSide : ::open(errPath.c_str(), O_WRONLY | O_TRUNC);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(directory.c_str()) != 0) {
      ::_exit(126);
    }
    if (terminal >= 0) {
      ::close(terminal);
    }
    if (setup.unprivileged && (::setgroups(0, nullptr) != 0 || ::setgid(unprivilegedId) != 0 ||
                               ::setuid(unprivilegedId) != 0)) {
      ::_exit(126);
    }
    for (const auto& [resource, value] : setup.limits) {
      const rlimit limit{value, value};
      if (::setrlimit(resource, &limit) != 0) {
        ::_exit(126);
      }
    }
    ::execve(PION_PROGRAM_PATH, argv.data(), environmentPointers.data());
    ::_exit(127);
  }
  if (pipeEnds[1] >= 0) {
    ::close(pipeEnds[1]);
  }
  if (terminal >= 0) {
    // The terminal's output until the program has closed its side (EIO).
    ::close(terminalSide);
    char buffer[4096];
    while (true) {
      const ssize_t n = ::read(terminal, buffer, sizeof buffer);
      if (n > 0) {
        run.stderrText.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    ::close(terminal);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) {
    return run;
  }
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.peakResidentKiB = usage.ru_maxrss;
  run.stdoutText = readFile(outPath);
  if (!setup.stderrOnTerminal) {
    run.stderrText = readFile(errPath);
  }
  return run;
}

}  // namespace pep
