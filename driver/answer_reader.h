// Answer reading: the program asks its questions on the console and reads
// one answer to each from standard input.
//
// Conventions
// - An answer is read from the current line. Blanks and tabs are skipped;
//   lines that hold nothing else are skipped too, so an answer may stand on a
//   later line. Lines end in LF or CR LF; a CR not directly before the LF is
//   an ordinary character. The last line may end at the end of input.
// - The value token runs up to the next blank, tab, comma, semicolon, slash
//   or line end. Whatever follows it on that line is discarded: every answer
//   consumes its own line (and the empty lines before it).
// - An answer starting with a comma, semicolon or slash gives no value.
// - A read that gives a value consumes the rest of its line. Any other
//   outcome stops the read at the character that settled it: a token that
//   can no longer become a value is reported at the character where that
//   became certain, with the status the whole token would get, and nothing
//   after it is read (an endless line such as the bytes of /dev/zero ends
//   the read at once). The program ends at the first such outcome.
// - Reading holds a bounded state whatever the length of a line or a token:
//   of a real's digits the first 800 significant ones are kept, and whether
//   a non-zero digit follows them, which rounds exactly like all of them.
//   Reading never allocates.
// - A value may carry a repeat prefix "r*" (r a positive integer, at most
//   200000000, digits only); for a single answer it has no further effect.
//   "r*" with nothing after it gives no value.
// - Reals: an optional sign, digits with at most one decimal point (at least
//   one digit), an optional exponent: E, D or Q (either case), an optional
//   sign and digits, or a sign and digits right after the mantissa ("1.5-3").
//   Inf, Infinity, NaN and NaN(...) in any letter case, optionally signed,
//   give the non-finite values (a NaN keeps the sign written before it).
//   The value is the nearest double (ties to even), overflowing to infinity
//   and underflowing to subnormals or zero.
// - Integers: an optional sign and decimal digits, within the std::int32_t
//   range.
// - An interrupted read is repeated; a non-blocking input that has nothing
//   yet is waited for.
// - Reading never changes the floating-point exception flags (a conversion
//   that overflows, underflows or is inexact leaves no flag behind), and a
//   conversion leaves errno as it was.
// - `value` is meaningful only when `status` is AnswerStatus::value.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace pep {

enum class AnswerStatus {
  value,              // an answer was read
  endOfInput,         // the input ended before a value was found
  noValue,            // the answer was a comma, semicolon, slash or a bare "r*"
  floatingPointRead,  // a real made of a decimal point only (".", "+.", "-.")
  badReal,            // not a real number
  badInteger,         // not an integer
  integerOverflow,    // an integer outside the std::int32_t range
  zeroRepeat,         // repeat prefix of zero
  repeatOverflow,     // repeat prefix above 200000000
  readFailure         // the operating system failed to read the stream (errno set)
};

struct RealAnswer {
  AnswerStatus status;
  double value;
};

struct IntegerAnswer {
  AnswerStatus status;
  std::int32_t value;
};

// Message text, NUL-terminated within the array.
struct AnswerMessage {
  std::array<char, 96> text;
};

// Reads one real answer from `in`, consuming its line (see above).
RealAnswer readRealAnswer(std::FILE* in);

// Reads one integer answer from `in`, consuming its line (see above).
IntegerAnswer readIntegerAnswer(std::FILE* in);

// The real value of one answer token as the readers extract it: no blanks,
// tabs, commas, semicolons, slashes or line ends inside; the repeat prefix,
// if any, included. An empty token gives no value.
RealAnswer parseRealValue(std::string_view token);

// The integer value of one answer token (same token rules as parseRealValue).
IntegerAnswer parseIntegerValue(std::string_view token);

// The error text for `status` at list item `item` (the readers' answers are
// always item 1), e.g. "Bad real number in item 1 of list input". For
// readFailure it is the system's text for the current errno, so call it
// before anything else can change errno. For AnswerStatus::value the text
// is empty.
AnswerMessage answerErrorMessage(AnswerStatus status, int item);

}  // namespace pep
