#pragma once
// The fuzz targets' model of the scan command's numbers (events/number_syntax.h),
// written from that header's rules independently of the reader: the grammar
// by hand, the value by the C library's strtod.

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace pep::fuzz {

// [sign] digits [. digits] [e|E [sign] digits] with a digit in the
// mantissa, whose value is finite and not a nonzero number rounded to zero.
inline std::optional<double> modelNumber(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    ++i;
  }
  bool nonzeroDigit = false;
  std::size_t mantissaDigits = 0;
  for (bool afterPoint = false;; afterPoint = true) {
    while (i < n && digit(text[i])) {
      nonzeroDigit = nonzeroDigit || text[i] != '0';
      ++mantissaDigits;
      ++i;
    }
    if (afterPoint || i >= n || text[i] != '.') {
      break;
    }
    ++i;
  }
  if (mantissaDigits == 0) {
    return std::nullopt;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      ++i;
    }
    const std::size_t exponentStart = i;
    while (i < n && digit(text[i])) {
      ++i;
    }
    if (i == exponentStart) {
      return std::nullopt;
    }
  }
  if (i != n) {
    return std::nullopt;
  }
  const std::string copy(text);
  const double value = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(value) || (value == 0.0 && nonzeroDigit)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace pep::fuzz
