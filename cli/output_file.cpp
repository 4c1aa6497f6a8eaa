// The output of a scan: standard output, a descriptor the program was given,
// or a temporary file renamed onto the target when complete.

#include "cli/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

namespace pep {

namespace {

// The temporary files that a fatal signal removes before the program ends:
// every one a run has made and not yet renamed or removed (plain arrays,
// since the handler may only unlink). A slot's path is written before it is
// marked used, and the mark cleared before the slot is used again.
constexpr int largestPendingTemporaries = 16;
char pendingTemporaries[largestPendingTemporaries][PATH_MAX + 64];
volatile std::sig_atomic_t pendingUsed[largestPendingTemporaries];
int pendingCount = 0;  // slots in use (the handler is installed while > 0)

// The signals that end the program by default and can be sent to it (the
// faults of the program itself, SIGSEGV and its kind, are left alone), and
// the real-time signals SIGRTMIN..SIGRTMAX.
constexpr int cleanupSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE, SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
                                  SIGSTKFLT
#endif
};

// The actions replaced while a temporary file is pending, restored after.
struct sigaction previousActions[NSIG];
bool handled[NSIG];

constexpr int largestLinkChain = 40;  // as the system's limit for a path

extern "C" void removeTemporaryAndDie(int signalNumber) {
  for (int k = 0; k < largestPendingTemporaries; ++k) {
    if (pendingUsed[k] != 0) {
      ::unlink(pendingTemporaries[k]);
    }
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

template <typename F>
void forEachCleanupSignal(F f) {
  for (int s : cleanupSignals) {
    f(s);
  }
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
    f(s);
  }
}

// The cleanup signals blocked while it lives (the temporary file and its
// watch then come and go together).
struct CleanupSignalsHeld {
  sigset_t previous{};
  CleanupSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    forEachCleanupSignal([&](int s) { sigaddset(&held, s); });
    ::pthread_sigmask(SIG_BLOCK, &held, &previous);
  }
  ~CleanupSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;
};

// Removes `path` on a cleanup signal, beside the other temporary files
// watched; a signal ignored now (as nohup leaves SIGHUP) stays ignored.
// Returns the slot, -1 when `path` cannot be watched. Called with the
// cleanup signals held.
int watchTemporary(const std::string& path) {
  if (path.size() >= sizeof pendingTemporaries[0]) {
    return -1;
  }
  int slot = 0;
  while (slot < largestPendingTemporaries && pendingUsed[slot] != 0) {
    ++slot;
  }
  if (slot == largestPendingTemporaries) {
    return -1;
  }
  std::memcpy(pendingTemporaries[slot], path.c_str(), path.size() + 1);
  pendingUsed[slot] = 1;
  if (pendingCount++ == 0) {
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndDie;
    action.sa_flags = SA_RESTART;
    sigfillset(&action.sa_mask);
    forEachCleanupSignal([&](int s) {
      handled[s] = ::sigaction(s, nullptr, &previousActions[s]) == 0 &&
                   previousActions[s].sa_handler != SIG_IGN &&
                   ::sigaction(s, &action, nullptr) == 0;
    });
  }
  return slot;
}

// Stops watching a slot; the last one restores the signals' actions.
// Called with the cleanup signals held.
void forgetTemporary(int slot) {
  if (slot < 0 || pendingUsed[slot] == 0) {
    return;
  }
  pendingUsed[slot] = 0;
  if (--pendingCount == 0) {
    forEachCleanupSignal([&](int s) {
      if (handled[s]) {
        ::sigaction(s, &previousActions[s], nullptr);
        handled[s] = false;
      }
    });
  }
}

std::string failure(const std::string& what, const std::string& name, int error) {
  return what + " '" + name + "': " + std::strerror(error);
}

// The descriptor that `path` names: /dev/stdin, /dev/stdout, /dev/stderr,
// /dev/fd/N or /proc/self/fd/N; -1 for any other path.
int namedDescriptor(const std::string& path) {
  if (path == "/dev/stdin") {
    return STDIN_FILENO;
  }
  if (path == "/dev/stdout") {
    return STDOUT_FILENO;
  }
  if (path == "/dev/stderr") {
    return STDERR_FILENO;
  }
  for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) {
      continue;
    }
    long n = 0;
    for (std::size_t i = folder.size(); i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9' || n > INT_MAX / 10) {
        return -1;
      }
      n = n * 10 + (path[i] - '0');
    }
    return n <= INT_MAX ? static_cast<int>(n) : -1;
  }
  return -1;
}

// Writes through descriptor `fd`, which must be open for writing.
std::string useDescriptor(int fd, OutputFile& out) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    return failure("cannot write the output file", out.displayName, EBADF);
  }
  out.fd = fd;
  out.ownsDescriptor = false;
  return {};
}

// The folder part of a path, with its final slash ("" for a bare name).
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path that `path` names after following the symbolic links of its last
// part (the folders on the way are resolved by the system). A link that
// another user owns in a world-writable sticky folder is refused, as the
// system refuses to follow it there.
std::string followLinks(const std::string& path, std::string& target) {
  target = path;
  std::vector<char> text(PATH_MAX + 1);
  for (int hops = 0;; ++hops) {
    struct stat link {};
    if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      return {};  // a file, or nothing yet (a later step says what is wrong)
    }
    if (hops == largestLinkChain) {
      return failure("cannot write the output file", path, ELOOP);
    }
    const std::string folder = folderOf(target);
    struct stat folderStatus {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &folderStatus) == 0 &&
        (folderStatus.st_mode & S_ISVTX) != 0 && (folderStatus.st_mode & S_IWOTH) != 0 &&
        link.st_uid != ::geteuid() && link.st_uid != folderStatus.st_uid) {
      return failure("cannot write the output file", path, EACCES);
    }
    const ssize_t n = ::readlink(target.c_str(), text.data(), text.size());
    if (n < 0 || static_cast<std::size_t>(n) >= text.size()) {
      return failure("cannot write the output file", path, n < 0 ? errno : ENAMETOOLONG);
    }
    const std::string linked(text.data(), static_cast<std::size_t>(n));
    target = !linked.empty() && linked.front() == '/' ? linked : folder + linked;
  }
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
  if (const int named = namedDescriptor(path); named >= 0) {
    return useDescriptor(named, out);
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
      struct stat open {};
      if (::fstat(stream, &open) == 0 && open.st_dev == status.st_dev &&
          open.st_ino == status.st_ino) {
        return useDescriptor(stream, out);
      }
    }
    if (S_ISDIR(status.st_mode)) {
      return failure("cannot write the output file", path, EISDIR);
    }
    if (!S_ISREG(status.st_mode)) {
      out.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (out.fd < 0) {
        return failure("cannot open the output file", path, errno);
      }
      out.ownsDescriptor = true;
      return {};
    }
  }
  std::string target;
  if (std::string e = followLinks(path, target); !e.empty()) {
    return e;
  }
  struct stat replaced {};
  const bool replacing = ::stat(target.c_str(), &replaced) == 0;
  if (replacing && ::access(target.c_str(), W_OK) != 0) {
    return failure("cannot write the output file", path, errno);
  }
  const std::string folder = folderOf(target);
  if (folder.size() == target.size()) {
    return failure("cannot write the output file", path, EISDIR);  // "name/"
  }
  std::string temporary = folder + ".pion_electroproduction-XXXXXX";
  int fd = -1;
  {
    const CleanupSignalsHeld held;
    fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
      return failure("cannot create the output file", path, errno);
    }
    out.watchSlot = watchTemporary(temporary);
  }
  if (replacing) {
    // The owner where the process may set it (root), else the group where
    // the user is a member of it; then the permission bits.
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
      // The file stays the user's.
    }
    ::fchmod(fd, replaced.st_mode & 0777);
  } else {
    // mkostemp makes the file 0600; a new table gets what a new file would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, static_cast<mode_t>(0666 & ~mask));
  }
  out.fd = fd;
  out.ownsDescriptor = true;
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
    const bool close = out.ownsDescriptor && out.fd >= 0;
    const int closed = close ? ::close(out.fd) : 0;
    const int closeError = errno;
    out.fd = -1;
    if (closed != 0) {
      return failure("cannot write the output file", out.displayName, closeError);
    }
    return {};
  }
  const int closed = ::close(out.fd);
  const int closeError = errno;
  out.fd = -1;
  if (closed != 0) {
    abandonOutput(out);
    return failure("cannot write the output file", out.displayName, closeError);
  }
  const CleanupSignalsHeld held;
  if (::rename(out.temporaryPath.c_str(), out.targetPath.c_str()) != 0) {
    const int renameError = errno;
    abandonOutput(out);
    return failure("cannot replace the output file", out.displayName, renameError);
  }
  forgetTemporary(out.watchSlot);
  out.watchSlot = -1;
  out.temporaryPath.clear();
  return {};
}

void abandonOutput(OutputFile& out) {
  if (out.fd >= 0 && out.ownsDescriptor) {
    ::close(out.fd);
  }
  out.fd = -1;
  if (!out.temporaryPath.empty()) {
    const CleanupSignalsHeld held;
    ::unlink(out.temporaryPath.c_str());
    forgetTemporary(out.watchSlot);
    out.watchSlot = -1;
    out.temporaryPath.clear();
  }
}

std::string commitOutputs(std::vector<OutputFile>& outs) {
  // Every output closed (its last bytes written) before any is renamed.
  for (OutputFile& out : outs) {
    const bool close = out.ownsDescriptor && out.fd >= 0;
    const int closed = close ? ::close(out.fd) : 0;
    const int closeError = errno;
    out.fd = -1;
    if (closed != 0) {
      std::string error = failure("cannot write the output file", out.displayName, closeError);
      for (OutputFile& o : outs) {
        abandonOutput(o);
      }
      return error;
    }
  }
  // Then the renames, with the ending signals held so that none falls
  // between them: a target that exists is exchanged with its new file (the
  // old one then under the temporary name, removed at the end), so that a
  // failed rename can put back the targets renamed before it.
  const CleanupSignalsHeld held;
  std::vector<int> done(outs.size(), 0);  // 1: renamed onto a new name, 2: exchanged
  std::string error;
  std::size_t k = 0;
  for (; k < outs.size() && error.empty(); ++k) {
    OutputFile& out = outs[k];
    if (out.temporaryPath.empty()) {
      continue;
    }
    struct stat existing {};
    if (::lstat(out.targetPath.c_str(), &existing) == 0 &&
        ::renameat2(AT_FDCWD, out.temporaryPath.c_str(), AT_FDCWD, out.targetPath.c_str(),
                    RENAME_EXCHANGE) == 0) {
      done[k] = 2;
    } else if (::rename(out.temporaryPath.c_str(), out.targetPath.c_str()) == 0) {
      done[k] = 1;  // a new target (or a file system without the exchange)
    } else {
      error = failure("cannot replace the output file", out.displayName, errno);
    }
  }
  if (!error.empty()) {
    for (std::size_t j = 0; j < outs.size(); ++j) {
      OutputFile& out = outs[j];
      if (done[j] == 2) {
        ::renameat2(AT_FDCWD, out.temporaryPath.c_str(), AT_FDCWD, out.targetPath.c_str(),
                    RENAME_EXCHANGE);
      } else if (done[j] == 1) {
        ::rename(out.targetPath.c_str(), out.temporaryPath.c_str());
      }
      abandonOutput(out);
    }
    return error;
  }
  for (OutputFile& out : outs) {
    if (!out.temporaryPath.empty()) {
      ::unlink(out.temporaryPath.c_str());  // the old file after an exchange; nothing else
      forgetTemporary(out.watchSlot);
      out.watchSlot = -1;
      out.temporaryPath.clear();
    }
  }
  return {};
}

OutputIdentity outputIdentity(const std::string& path) {
  OutputIdentity id;
  const int named = path.empty() || path == "-" ? STDOUT_FILENO : namedDescriptor(path);
  struct stat status {};
  if (named >= 0) {
    id.descriptor = named;
    if (::fstat(named, &status) == 0) {
      id.exists = true;
      id.device = status.st_dev;
      id.inode = status.st_ino;
      id.mode = status.st_mode;
    }
    return id;
  }
  std::string target;
  if (!followLinks(path, target).empty()) {
    target = path;
  }
  if (::stat(target.c_str(), &status) == 0) {
    id.exists = true;
    id.device = status.st_dev;
    id.inode = status.st_ino;
    id.mode = status.st_mode;
    return id;
  }
  // A file yet to be made: its folder and its name in it.
  const std::string folder = folderOf(target);
  id.name = target.substr(folder.size());
  if (::stat(folder.empty() ? "." : folder.c_str(), &status) == 0) {
    id.device = status.st_dev;
    id.inode = status.st_ino;
  } else {
    id.name = target;  // no folder to tell it by: the path as given
  }
  return id;
}

bool sameOutput(const OutputIdentity& a, const OutputIdentity& b) {
  if (a.descriptor >= 0 && a.descriptor == b.descriptor) {
    return true;
  }
  if (a.exists != b.exists) {
    return false;
  }
  if (a.exists) {
    // One file; a device such as /dev/null or a terminal takes any number of writers.
    return a.device == b.device && a.inode == b.inode && !S_ISCHR(a.mode);
  }
  return a.device == b.device && a.inode == b.inode && a.name == b.name;
}

}  // namespace pep
