// Replacing the program by its command-line program.

#include "cli/command_line_start.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

namespace pep {

namespace {

constexpr int failureStatus = 2;

void writeAll(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, size);
    if (n <= 0) {
      return;  // nothing more can be said
    }
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

int startCommandLine(char** argv) {
  // The folder of the running program (from /proc/self/exe, else from
  // argv[0] when that names a path) and the command line's name: formed
  // without allocating, so that no failed allocation can end this step.
  char program[PATH_MAX + 64] = {};
  const ssize_t n = ::readlink("/proc/self/exe", program, PATH_MAX);
  if (n > 0) {
    program[n] = '\0';
  } else if (argv[0] != nullptr) {
    std::memcpy(program, argv[0], strnlen(argv[0], PATH_MAX));
  }
  char* slash = std::strrchr(program, '/');
  char* name = slash == nullptr ? program : slash + 1;
  std::memcpy(name, commandLineProgramName, std::strlen(commandLineProgramName) + 1);
  ::execv(program, argv);
  const char* const reason = std::strerror(errno);
  const char* const parts[] = {"pion_electroproduction: cannot start the command line '", program,
                               "': ", reason, "\n"};
  for (const char* part : parts) {
    writeAll(part, std::strlen(part));
  }
  return failureStatus;
}

}  // namespace pep
