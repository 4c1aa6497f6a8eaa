#pragma once
// Console lines. Every console line is a record with one character item: a
// blank, the text (trailing blanks kept), CR LF. Each line is written to
// standard output at once, so that a prompt is complete on the console before
// its answer is read.

#include <string_view>

#include "driver/io_error.h"

namespace pep {

// Unit numbers of the console, as named in error reports.
inline constexpr int consoleInputUnit = 5;
inline constexpr int consoleOutputUnit = 6;

// Writes " " + text + "\r\n" to file descriptor `fd` (standard output by default).
IoError writeConsoleLine(std::string_view text, int fd = 1);

// Writes all `size` bytes to `fd`, continuing partial writes, repeating
// interrupted ones and waiting for a full non-blocking descriptor. Returns
// 0, or the errno of the failure (EIO for a write that takes no byte).
int writeAll(int fd, const char* data, std::size_t size);

}  // namespace pep
