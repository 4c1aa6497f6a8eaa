// The output of a scan: standard output, or a temporary file renamed onto
// the target when complete.

#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace pep {

namespace {

// The temporary file that a fatal signal removes before the program ends
// (one at a time; a plain array, since the handler may only unlink).
char pendingTemporary[4096];
volatile std::sig_atomic_t havePendingTemporary = 0;
constexpr int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeTemporaryAndDie(int signalNumber) {
  if (havePendingTemporary != 0) {
    ::unlink(pendingTemporary);
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void watchTemporary(const std::string& path) {
  if (path.size() >= sizeof pendingTemporary) {
    return;
  }
  std::memcpy(pendingTemporary, path.c_str(), path.size() + 1);
  havePendingTemporary = 1;
  for (int s : cleanupSignals) {
    std::signal(s, removeTemporaryAndDie);
  }
}

void forgetTemporary() {
  havePendingTemporary = 0;
  for (int s : cleanupSignals) {
    std::signal(s, SIG_DFL);
  }
}

std::string failure(const std::string& what, const std::string& name, int error) {
  return what + " '" + name + "': " + std::strerror(error);
}

}  // namespace

std::string openOutput(const std::string& path, OutputFile& out) {
  out = OutputFile{};
  if (path.empty() || path == "-") {
    out.fd = STDOUT_FILENO;
    out.standardOutput = true;
    out.displayName = "standard output";
    return {};
  }
  out.displayName = path;
  std::string target = path;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) {
      if (S_ISDIR(status.st_mode)) {
        return failure("cannot write the output file", path, EISDIR);
      }
      out.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (out.fd < 0) {
        return failure("cannot open the output file", path, errno);
      }
      return {};
    }
    if (::access(path.c_str(), W_OK) != 0) {
      return failure("cannot write the output file", path, errno);
    }
    // A symbolic link stays: the file it points to is replaced.
    if (char* resolved = ::realpath(path.c_str(), nullptr); resolved != nullptr) {
      target = resolved;
      std::free(resolved);
    }
  }
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temporary = folder + "." + name + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return failure("cannot create the output file", path, errno);
  }
  watchTemporary(temporary);
  // mkostemp makes the file 0600; a finished table gets what a new file would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, static_cast<mode_t>(0666 & ~mask));
  out.fd = fd;
  out.targetPath = target;
  out.temporaryPath = temporary;
  return {};
}

std::string writeOutput(OutputFile& out, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(out.fd, p, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return out.standardOutput
                 ? std::string("cannot write standard output: ") + std::strerror(errno)
                 : failure("cannot write the output file", out.displayName, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::string commitOutput(OutputFile& out) {
  if (out.temporaryPath.empty()) {
    if (!out.standardOutput && out.fd >= 0 && ::close(out.fd) != 0) {
      out.fd = -1;
      return failure("cannot write the output file", out.displayName, errno);
    }
    out.fd = -1;
    return {};
  }
  const int closed = ::close(out.fd);
  const int closeError = errno;
  out.fd = -1;
  if (closed != 0) {
    abandonOutput(out);
    return failure("cannot write the output file", out.displayName, closeError);
  }
  if (::rename(out.temporaryPath.c_str(), out.targetPath.c_str()) != 0) {
    const int renameError = errno;
    abandonOutput(out);
    return failure("cannot replace the output file", out.displayName, renameError);
  }
  forgetTemporary();
  out.temporaryPath.clear();
  return {};
}

void abandonOutput(OutputFile& out) {
  if (out.fd >= 0 && !out.standardOutput) {
    ::close(out.fd);
  }
  out.fd = -1;
  if (!out.temporaryPath.empty()) {
    ::unlink(out.temporaryPath.c_str());
    forgetTemporary();
    out.temporaryPath.clear();
  }
}

}  // namespace pep
