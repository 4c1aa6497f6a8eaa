#include "driver/result_files.h"

#include <fcntl.h>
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

}  // namespace

MinusTRecord minusTRecord(double minusT, double value) {
  return twoItemRecord(formatRealItem(minusT), formatRealItem(value));
}

PhiRecord phiRecord(std::int32_t phi, double value) {
  return twoItemRecord(formatIntegerItem(phi), formatRealItem(value));
}

IoError openResultFiles(ResultFiles& files, int directoryFd) {
  constexpr mode_t createMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
  for (int i = 0; i < resultFileCount; ++i) {
    const ResultFileName& name = resultFileNames[i];
    ResultFile& file = files.files[i];
    file = ResultFile{};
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
    file.fd = fd;
  }
  return {};
}

IoError writeResultRecord(ResultFiles& files, ResultFileIndex index, std::string_view record) {
  const int i = static_cast<int>(index);
  const ResultFileName& name = resultFileNames[i];
  ResultFile& file = files.files[i];
  const auto failure = [&name](std::string message) {
    return ioFailure("Error writing a record to result file " + unitText(name), std::move(message));
  };
  if (file.readOnly) {
    return failure("Cannot write to file opened for READ");
  }
  if (!file.written) {
    // The first record replaces the start of the file.
    if (::lseek(file.fd, 0, SEEK_SET) < 0 && errno != ESPIPE) {
      return failure(std::strerror(errno));
    }
  }
  if (const int error = writeAll(file.fd, record.data(), record.size()); error != 0) {
    return failure(std::strerror(error));
  }
  if (!file.written) {
    file.written = true;
    // Cut the file right after its first record; only regular files have a
    // length to cut (a device or a pipe has none).
    struct stat status {};
    if (::fstat(file.fd, &status) == 0 && S_ISREG(status.st_mode)) {
      if (::ftruncate(file.fd, static_cast<off_t>(record.size())) != 0) {
        return failure(std::strerror(errno));
      }
    }
  }
  return {};
}

IoError closeResultFiles(ResultFiles& files) {
  IoError first{};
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
  }
  return first;
}

}  // namespace pep
