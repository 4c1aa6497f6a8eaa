#include "driver/console.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

int writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

IoError writeConsoleLine(std::string_view text, int fd) {
  std::array<char, 256> line{};
  std::size_t size = 0;
  line[size++] = ' ';
  for (char ch : text.substr(0, line.size() - 3)) {
    line[size++] = ch;
  }
  line[size++] = '\r';
  line[size++] = '\n';
  if (const int error = writeAll(fd, line.data(), size); error != 0) {
    return ioFailure("Error writing to the console (unit = " + std::to_string(consoleOutputUnit) +
                         ", standard output)",
                     std::strerror(error));
  }
  return {};
}
