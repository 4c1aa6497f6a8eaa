#include "driver/result_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "driver/console.h"

namespace pep {

namespace {

// " " first " " second CR LF.
template <std::size_t N>
std::array<char, 1 + N + 1 + realItemWidth + 2> twoItemRecord(const std::array<char, N>& first,
                                                              const RealItemText& second) {
  std::array<char, 1 + N + 1 + realItemWidth + 2> record{};
  char* at = record.data();
  *at++ = ' ';
  at = std::copy(first.begin(), first.end(), at);
  *at++ = ' ';
  at = std::copy(second.begin(), second.end(), at);
  *at++ = '\r';
  *at = '\n';
  return record;
}

std::string unitText(const ResultFileName& file) {
  return "(unit = " + std::to_string(file.unit) + ", file = '" + file.name + "')";
}

IoError writeFailure(const ResultFileName& name, std::string message) {
  return ioFailure("Error writing a record to result file " + unitText(name), std::move(message));
}

// Moves an open descriptor above the standard streams' 0, 1 and 2 (which may
// be free when a stream was closed). Returns the descriptor, or -1 with errno.
int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) {
    return fd;
  }
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

}  // namespace

MinusTRecord minusTRecord(double minusT, double value) {
  return twoItemRecord(formatRealItem(minusT), formatRealItem(value));
}

PhiRecord phiRecord(std::int32_t phi, double value) {
  return twoItemRecord(formatIntegerItem(phi), formatRealItem(value));
}

IoError openResultFiles(ResultFiles& files, int directoryFd) {
  constexpr mode_t createMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
  files.failed = false;
  for (int i = 0; i < resultFileCount; ++i) {
    const ResultFileName& name = resultFileNames[i];
    ResultFile& file = files.files[i];
    file.fd = -1;
    file.readOnly = false;
    file.regular = false;
    file.written = false;
    file.buffered = 0;
    int fd = ::openat(directoryFd, name.name, O_RDWR | O_CREAT | O_CLOEXEC, createMode);
    const int firstError = errno;
    if (fd < 0 && (firstError == EACCES || firstError == EPERM || firstError == EROFS)) {
      // A file that may only be read is opened for reading; records to it fail.
      fd = ::openat(directoryFd, name.name, O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        file.readOnly = true;
      } else {
        // A file that may only be written is opened for writing.
        fd = ::openat(directoryFd, name.name, O_WRONLY | O_CREAT | O_CLOEXEC, createMode);
      }
    }
    if (fd < 0) {
      const std::string message =
          (firstError == EACCES || firstError == EPERM)
              ? "Permission denied trying to open file '" + std::string(name.name) + "'"
              : std::string(std::strerror(firstError));
      return ioFailure("Error opening result file " + unitText(name), message);
    }
    fd = aboveStandardStreams(fd);
    if (fd < 0) {
      return ioFailure("Error opening result file " + unitText(name), std::strerror(errno));
    }
    file.fd = fd;
    struct stat status {};
    file.regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  }
  return {};
}

IoError claimResultFile(ResultFiles& files, ResultFileIndex index, std::uint64_t runBytes) {
  const int i = static_cast<int>(index);
  const ResultFileName& name = resultFileNames[i];
  ResultFile& file = files.files[i];
  if (file.readOnly) {
    return writeFailure(name, "Cannot write to file opened for READ");
  }
  if (!file.regular) {
    return {};
  }
  // Another run writing the file holds its lock. A file system without
  // locks (another error than EWOULDBLOCK) leaves the file unlocked.
  int locked = 0;
  do {
    locked = ::flock(file.fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0 && errno == EWOULDBLOCK) {
    return ioFailure("Error locking result file " + unitText(name),
                     "File '" + std::string(name.name) + "' is being written by another run");
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      runBytes > limit.rlim_cur) {
    return writeFailure(name, std::strerror(EFBIG));
  }
  return {};
}

IoError writeResultRecord(ResultFiles& files, ResultFileIndex index, std::string_view record) {
  const int i = static_cast<int>(index);
  ResultFile& file = files.files[i];
  if (file.readOnly) {
    return writeFailure(resultFileNames[i], "Cannot write to file opened for READ");
  }
  if (record.size() > file.buffer.size() - file.buffered) {
    if (IoError e = flushResultFile(files, index); e.failed) {
      return e;
    }
  }
  std::copy(record.begin(), record.end(), file.buffer.begin() + file.buffered);
  file.buffered += record.size();
  return {};
}

IoError flushResultFile(ResultFiles& files, ResultFileIndex index) {
  const int i = static_cast<int>(index);
  const ResultFileName& name = resultFileNames[i];
  ResultFile& file = files.files[i];
  if (file.buffered == 0 || files.failed) {
    return {};
  }
  if (file.readOnly) {
    files.failed = true;
    return writeFailure(name, "Cannot write to file opened for READ");
  }
  const auto failure = [&files, &name](int error) {
    files.failed = true;
    return writeFailure(name, std::strerror(error));
  };
  if (!file.written && ::lseek(file.fd, 0, SEEK_SET) < 0 && errno != ESPIPE) {
    // The first write replaces the start of the file.
    return failure(errno);
  }
  if (const int error = writeAll(file.fd, file.buffer.data(), file.buffered); error != 0) {
    return failure(error);
  }
  if (!file.written) {
    file.written = true;
    // Cut the file right after its first write; only regular files have a
    // length to cut.
    if (file.regular && ::ftruncate(file.fd, static_cast<off_t>(file.buffered)) != 0) {
      return failure(errno);
    }
  }
  file.buffered = 0;
  return {};
}

IoError closeResultFiles(ResultFiles& files) {
  // Every buffer is written before any file is closed, so that the run holds
  // the locks of all its files until all of them are written.
  IoError first{};
  for (int i = 0; i < resultFileCount && !first.failed; ++i) {
    if (files.files[i].fd >= 0) {
      first = flushResultFile(files, static_cast<ResultFileIndex>(i));
    }
  }
  for (int i = 0; i < resultFileCount; ++i) {
    ResultFile& file = files.files[i];
    if (file.fd < 0) {
      continue;
    }
    if (::close(file.fd) != 0 && !first.failed) {
      first = ioFailure("Error closing result file " + unitText(resultFileNames[i]),
                        std::strerror(errno));
    }
    file.fd = -1;
    file.buffered = 0;
  }
  return first;
}

void abandonResultFiles(ResultFiles& files) {
  files.failed = true;
  for (ResultFile& file : files.files) {
    if (file.fd >= 0) {
      ::close(file.fd);
    }
    file.fd = -1;
    file.buffered = 0;
  }
}

}  // namespace pep
