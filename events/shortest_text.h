#pragma once
// A double as the shortest decimal text that reads back to the same double:
// the number format of the event files, the kinematics table and the
// command line's tables.

#include <cstddef>
#include <string>

namespace pep {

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
