// Reading and writing the numbers of the scan command.

#include "cli/number_syntax.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace pep {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when `text` is [sign] digits [. digits] [exponent] with at least one
// digit in the mantissa.
bool isDecimalNumber(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    ++i;
  }
  std::size_t mantissaDigits = 0;
  while (i < n && isDigit(text[i])) {
    ++i;
    ++mantissaDigits;
  }
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && isDigit(text[i])) {
      ++i;
      ++mantissaDigits;
    }
  }
  if (mantissaDigits == 0) {
    return false;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      ++i;
    }
    std::size_t exponentDigits = 0;
    while (i < n && isDigit(text[i])) {
      ++i;
      ++exponentDigits;
    }
    if (exponentDigits == 0) {
      return false;
    }
  }
  return i == n;
}

}  // namespace

std::optional<double> parseNumber(std::string_view text) {
  if (!isDecimalNumber(text)) {
    return std::nullopt;
  }
  // std::from_chars takes no leading plus sign.
  if (text.front() == '+') {
    text.remove_prefix(1);
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

char* writeShortest(char* out, double value) {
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
