// Reading and writing the numbers of the command line and of a generator run.

#include "events/number_syntax.h"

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

// The power of ten k with |value| = 0.d... 10^k, d the first nonzero digit,
// of a text that isDecimalNumber accepts and whose mantissa is not zero
// (saturated far beyond the range of double).
long long decimalMagnitude(std::string_view text) {
  constexpr long long saturation = 1'000'000'000'000LL;
  long long integerDigits = 0;
  long long leadingZeros = 0;  // mantissa digits before the first nonzero one
  bool seenPoint = false;
  bool seenNonzero = false;
  std::size_t i = text.front() == '+' || text.front() == '-' ? 1 : 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      seenPoint = true;
      continue;
    }
    if (!seenPoint) {
      ++integerDigits;
    }
    if (!seenNonzero && text[i] == '0') {
      ++leadingZeros;
    } else {
      seenNonzero = true;
    }
  }
  long long exponent = 0;
  if (i < text.size()) {
    ++i;
    const bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') {
      ++i;
    }
    for (; i < text.size(); ++i) {
      exponent = std::min(saturation, exponent * 10 + (text[i] - '0'));
    }
    exponent = negative ? -exponent : exponent;
  }
  return integerDigits - leadingZeros + exponent;
}

}  // namespace

NumberReading readDecimal(std::string_view text) {
  if (!isDecimalNumber(text)) {
    return {0.0, NumberFault::malformed};
  }
  // std::from_chars takes no leading plus sign.
  const std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  double value = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc::result_out_of_range) {
    return {0.0, decimalMagnitude(text) > 0 ? NumberFault::overflow : NumberFault::underflow};
  }
  if (error != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value)) {
    return {0.0, NumberFault::malformed};
  }
  return {value, NumberFault::none};
}

std::optional<double> parseNumber(std::string_view text) {
  const NumberReading reading = readDecimal(text);
  if (reading.fault != NumberFault::none) {
    return std::nullopt;
  }
  return reading.value;
}

std::string numberFaultText(std::string_view text, NumberFault fault, std::string_view context) {
  const std::string quoted = "'" + std::string(text) + "'";
  switch (fault) {
    case NumberFault::none:
      return {};
    case NumberFault::malformed:
      return "malformed number " + quoted + std::string(context);
    case NumberFault::overflow:
      return "the number " + quoted + std::string(context) +
             " overflows (its magnitude is above the largest double, 1.8e308)";
    case NumberFault::underflow:
      return "the number " + quoted + std::string(context) +
             " underflows (it is not zero, but below the smallest double, 4.9e-324)";
  }
  return {};
}

}  // namespace pep
