#pragma once
// How a fuzz target reports a failed check: its name, what failed and the
// input, printable bytes as they are and the others as \xNN, then abort().

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace pep {

[[noreturn]] inline void failFuzzCheck(const char* target, const char* what,
                                       std::string_view text) {
  std::fprintf(stderr, "%s: %s\n  text (%zu bytes): \"", target, what, text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", u);
    }
  }
  std::fprintf(stderr, "\"\n");
  std::abort();
}

}  // namespace pep
