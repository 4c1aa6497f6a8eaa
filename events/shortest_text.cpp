/*
 * Writes a double as its shortest round-trip decimal text into a caller's buffer, spelling NaN
 * itself, and wraps that text in a string.
 */
#include "events/shortest_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace pep {

char* writeShortest(char* out, double value) {
  // Every NaN, whatever its sign or payload, is written as the same three letters "NaN".
  if (std::isnan(value)) {
    constexpr std::string_view nanText = "NaN";
    return std::copy(nanText.begin(), nanText.end(), out);
  }
  // to_chars writes "inf" and "-inf" for the infinities.
  return std::to_chars(out, out + shortestTextCapacity, value).ptr;
}

std::string shortestText(double value) {
  char buffer[shortestTextCapacity];
  return {buffer, writeShortest(buffer, value)};
}

}  // namespace pep
