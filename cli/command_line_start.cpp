// Replacing the program by its command-line program.

#include "cli/command_line_start.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace pep {

namespace {

constexpr int failureStatus = 2;

// The folder of the running program (with its final slash): from
// /proc/self/exe, else from argv[0] when that names a path; empty if neither.
std::string ownFolder(const char* argv0) {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self = n > 0 ? std::string(path, static_cast<std::size_t>(n))
                           : std::string(argv0 != nullptr ? argv0 : "");
  const std::size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

}  // namespace

int startCommandLine(char** argv) {
  const std::string program = ownFolder(argv[0]) + commandLineProgramName;
  ::execv(program.c_str(), argv);
  const std::string line = "pion_electroproduction: cannot start the command line '" + program +
                           "': " + std::strerror(errno) + "\n";
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Nothing more can be said.
  }
  return failureStatus;
}

}  // namespace pep
