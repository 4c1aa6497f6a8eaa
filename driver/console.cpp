#include "driver/console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace pep {

int writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A non-blocking descriptor that is full: wait until it takes more.
        pollfd ready{fd, POLLOUT, 0};
        ::poll(&ready, 1, -1);
        continue;
      }
      return errno;
    }
    if (n == 0) {
      // No byte taken and no error: the device takes no more.
      return EIO;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

IoError writeConsoleLine(std::string_view text, int fd) {
  // The whole line in one write where it fits the buffer (every line of the
  // dialogue does), so that it reaches the console in one piece.
  std::array<char, 256> line{};
  int error = 0;
  if (text.size() + 3 <= line.size()) {
    line[0] = ' ';
    std::copy(text.begin(), text.end(), line.begin() + 1);
    line[text.size() + 1] = '\r';
    line[text.size() + 2] = '\n';
    error = writeAll(fd, line.data(), text.size() + 3);
  } else {
    error = writeAll(fd, " ", 1);
    error = error != 0 ? error : writeAll(fd, text.data(), text.size());
    error = error != 0 ? error : writeAll(fd, "\r\n", 2);
  }
  if (error != 0) {
    return ioFailure("Error writing to the console (unit = " + std::to_string(consoleOutputUnit) +
                         ", standard output)",
                     std::strerror(error));
  }
  return {};
}

}  // namespace pep
