// Number text: the fixed-width items in which the program writes numbers to
// the console and to its result files.
//
// Conventions
// - A real item is exactly 25 characters, an integer item exactly 11; the
//   arrays hold the characters only (no terminating NUL).
// - Real numbers carry 17 significant decimal digits, rounded to nearest with
//   ties to even on the exact binary value of the double.
//   * Fixed form, for 0.1 <= |x| < 1e17 and for zero: the integer digits ("0"
//     when |x| < 1), a point, then the digits after the point, 17 digits in
//     all; zero is "0.0000000000000000". A value with 17 integer digits ends
//     with the point. A "-" comes first when the sign bit is set (so negative
//     zero is "-0.0000000000000000"). The text is right-aligned in 20
//     characters and followed by 5 blanks.
//   * Exponent form, for 0 < |x| < 0.1 and |x| >= 1e17: one digit, a point,
//     16 digits, "E", the exponent sign and three exponent digits
//     ("1.0000000000000000E-003"); "-" first for negatives; right-aligned in
//     25 characters.
//   * The form is chosen on the exact value of x; rounding then happens
//     within that form, and a rounding that carries into a new leading digit
//     moves the point (or the exponent) accordingly.
//   * NaN is "NaN", the infinities "Infinity" and "-Infinity", right-aligned
//     in 25 characters.
// - Integers are written in decimal without leading zeros, "-" before
//   negatives, right-aligned in 11 characters.
// - The conversions use integer arithmetic only: they never allocate and
//   never raise a floating-point exception flag (nor the x86 denormal flag).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pep {

inline constexpr std::size_t realItemWidth = 25;
inline constexpr std::size_t integerItemWidth = 11;

using RealItemText = std::array<char, realItemWidth>;        // exactly 25 chars, no NUL
using IntegerItemText = std::array<char, integerItemWidth>;  // exactly 11 chars, no NUL

// The 25-character real item of x (fixed or exponent form, see above).
// Any double is accepted: NaN, infinities, zeros, subnormals.
RealItemText formatRealItem(double x);

// The 11-character integer item of n; every std::int32_t fits, the widest
// being -2147483648.
IntegerItemText formatIntegerItem(std::int32_t n);

}  // namespace pep
