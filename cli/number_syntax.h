#pragma once
// The numbers of the scan command's options and point files: the text of a
// finite decimal number, read with std::from_chars (correctly rounded, the
// same double as the console's reader gives for the same digits), and a
// double written as the shortest text that reads back to it.
//
// Accepted: an optional sign, digits with an optional decimal point, an
// optional exponent (e or E, optional sign, digits), nothing before or
// after. Not accepted: blanks, hexadecimal numbers, "inf", "nan", and
// numbers whose magnitude is out of the range of double.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pep {

// The double written by `text`, or nothing when it is not a finite decimal number.
std::optional<double> parseNumber(std::string_view text);

// Room for the shortest round-trip text of any double (std::to_chars).
inline constexpr std::size_t shortestTextCapacity = 32;

// Writes the shortest text of `value` that std::from_chars reads back to the
// same double (std::to_chars without a format: fixed or exponent form,
// whichever is shorter); NaN is written "NaN", the infinities "inf" and
// "-inf". Returns the end of the text; `out` needs shortestTextCapacity chars.
char* writeShortest(char* out, double value);

// The same as a string.
std::string shortestText(double value);

}  // namespace pep
