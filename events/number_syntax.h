#pragma once
// The numbers of the command line's options, the generator's run and the point files: the text of a
// finite decimal number, read with std::from_chars (correctly rounded, the
// same double as the console's reader gives for the same digits); a double
// is written as the shortest text that reads back to it (events/shortest_text.h).
//
// Accepted: an optional sign, digits with an optional decimal point, an
// optional exponent (e or E, optional sign, digits), nothing before or
// after. Not accepted: blanks, hexadecimal numbers, "inf", "nan", and
// numbers whose magnitude is out of the range of double.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "events/shortest_text.h"

namespace pep {

// The double written by `text`, or nothing when it is not a finite decimal number.
std::optional<double> parseNumber(std::string_view text);

// What is wrong with the text of a number: nothing, not the syntax above, a
// magnitude above the largest double (about 1.8e308), or a nonzero magnitude
// that rounds to zero (below about 2.5e-324; the subnormal numbers above it
// are read as they are).
enum class NumberFault { none, malformed, overflow, underflow };
struct NumberReading {
  double value = 0.0;
  NumberFault fault = NumberFault::none;
};
NumberReading readDecimal(std::string_view text);

// The error text of a number that cannot be read, with `context` (" in the
// list '...'", say) after the number: "malformed number 'x'", "the number
// '1e400' overflows (...)", "the number '1e-400' underflows (...)"; empty
// for NumberFault::none.
std::string numberFaultText(std::string_view text, NumberFault fault,
                            std::string_view context = {});

}  // namespace pep
