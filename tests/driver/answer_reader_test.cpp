// Tests of answer reading: accepted real and integer forms, every error with
// its message, sequences of answers on one stream, read failures, and the
// floating-point flags and errno left by a conversion.
#include "driver/answer_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pep {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// A read-only stream over `storage` (which must outlive it).
std::FILE* openText(std::string& storage) {
  // The stream reads the string's bytes in place and never sees a terminating null, so the string
  // must stay alive and unchanged until the stream is closed.
  std::FILE* in = fmemopen(storage.data(), storage.size(), "r");
  // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
  // value; a failed open is reported and the null pointer is still returned to the caller.
  EXPECT_NE(in, nullptr);
  return in;
}

// The text is taken by value, so the stream's storage is this parameter and lives until the stream
// is closed; the answer is copied out before fclose.
RealAnswer readRealFrom(std::string text) {
  std::FILE* in = openText(text);
  const RealAnswer answer = readRealAnswer(in);
  std::fclose(in);
  return answer;
}

// Same pattern as readRealFrom, for the integer reader; each call gets a fresh stream, so no row
// sees input left over from another.
IntegerAnswer readIntegerFrom(std::string text) {
  std::FILE* in = openText(text);
  const IntegerAnswer answer = readIntegerAnswer(in);
  std::fclose(in);
  return answer;
}

// The item number defaults to 1, the item used by every reader test; the message's character data
// becomes a std::string up to its first null character.
std::string messageText(AnswerStatus status, int item = 1) {
  return answerErrorMessage(status, item).text.data();
}

// Shows a double both as a hexadecimal float and as its raw 64-bit pattern, so a failure names the
// exact double; -0.0, for instance, prints as -0x0p+0 (bits 8000000000000000).
std::string bitsText(double x) {
  // 64 bytes hold the longest %a form of a double, about 24 characters, plus the fixed text and 16
  // hex digits.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a (bits %016llx)", x,
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)));
  return buffer;
}

// Same double, bit for bit (signed zeros differ); any NaN matches any NaN.
void expectSameDouble(double actual, double expected, const std::string& context) {
  // Conversions may produce NaNs with different payloads, so only NaN-ness is compared; the sign
  // of a NaN is checked on its own in InfinitySignAndNaNSign.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << context << ": got " << bitsText(actual);
  } else {
    // Comparing bit patterns instead of using == keeps 0.0 and -0.0 apart, which rows such as "-0"
    // and "-1e-400" rely on.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(actual), std::bit_cast<std::uint64_t>(expected))
        << context << ": got " << bitsText(actual) << ", expected " << bitsText(expected);
  }
}

// ---------------------------------------------------------------------------
// Real answers.

struct RealRow {
  // The whole stream text for one row; the reader is expected to return the value `expected`, and
  // `why` is printed when the row fails.
  std::string input;
  double expected;
  const char* why;
};

// Each row is read from its own stream; the status must be value and the double must match bit for
// bit.
TEST(RealAnswer, AcceptedForms) {
  // Expected values are the nearest doubles of the decimal values, written
  // in hexadecimal (the nearest double of 0.0015, for instance, from exact
  // rational rounding).
  const std::string digits384(384, '0');
  // Worked forms: "0.15+1" is 0.15 * 10^1 = 1.5 = 0x1.8p+0. "1,5" gives 1, because the comma ends
  // the value. At 2^53 = 9007199254740992 adjacent doubles are 2 apart, so 2^53 + 1 lies exactly
  // midway; an exact tie goes to the even mantissa, and any nonzero digit beyond it rounds up. The
  // digits384 rows show that long digit strings are not cut short.
  const std::vector<RealRow> rows = {
      {"1.5", 0x1.8p+0, "plain decimal"},
      {"1.5d0", 0x1.8p+0, "D exponent letter"},
      {"1.5D+00", 0x1.8p+0, "D with signed exponent"},
      {"1.5q0", 0x1.8p+0, "Q exponent letter"},
      {"1.5Q-0", 0x1.8p+0, "Q with minus zero exponent"},
      {"15E-1", 0x1.8p+0, "integer mantissa with E exponent"},
      {"1.5e+3", 0x1.77p+10, "lower-case e, signed exponent: 1500"},
      {"0.15+1", 0x1.8p+0, "sign-only exponent: 0.15 * 10^1"},
      {"1.5+3", 0x1.77p+10, "sign-only exponent: 1500"},
      {"1.5-3", 0x1.89374bc6a7efap-10, "sign-only negative exponent: 0.0015"},
      {"+.5", 0x1p-1, "signed, no integer digits"},
      {"5.", 0x1.4p+2, "no fraction digits"},
      {"7", 0x1.cp+2, "an integer is a real"},
      {"-0", -0.0, "negative zero keeps its sign"},
      {"00001.5", 0x1.8p+0, "leading zeros"},
      {"1.5e0000000000000000000001", 0x1.ep+3, "long exponent digit string: 15"},
      {"  1.5  extra text", 0x1.8p+0, "leading blanks; the rest of the line is ignored"},
      {"\n\n1.5", 0x1.8p+0, "empty lines before the answer"},
      {"\r\n \t\r\n\t1.5", 0x1.8p+0, "blank CR LF lines before the answer"},
      {"\t1.5\r\n", 0x1.8p+0, "tab before, CR LF after"},
      {"1.5,2", 0x1.8p+0, "comma ends the value"},
      {"1.5/", 0x1.8p+0, "slash ends the value"},
      {"1.5;x", 0x1.8p+0, "semicolon ends the value"},
      {"1,5", 0x1p+0, "a comma is a separator, not a decimal point"},
      {"2*1.5", 0x1.8p+0, "repeat prefix has no effect on one answer"},
      {"3*-1.5", -0x1.8p+0, "repeat prefix before a signed value"},
      {"200000000*2", 0x1p+1, "largest repeat count"},
      {"000000000200000000*2", 0x1p+1, "repeat count with leading zeros"},
      {"-Inf", -infinity, "signed infinity"},
      {"infinity", infinity, "lower-case Infinity"},
      {"+INF", infinity, "upper-case Inf with plus sign"},
      {"nAn", std::numeric_limits<double>::quiet_NaN(), "mixed-case NaN"},
      {"NaN(0x7)", std::numeric_limits<double>::quiet_NaN(), "NaN with a parenthesised text"},
      {"-nan()", std::numeric_limits<double>::quiet_NaN(), "signed NaN with empty parentheses"},
      {"1e400", infinity, "overflow gives infinity"},
      {"-1e400", -infinity, "negative overflow gives -infinity"},
      {"1.7976931348623158e308", 0x1.fffffffffffffp+1023, "below DBL_MAX + half a unit: DBL_MAX"},
      {"1.7976931348623159e308", infinity, "above DBL_MAX + half a unit: infinity"},
      {"1e-400", 0.0, "underflow gives zero"},
      {"-1e-400", -0.0, "negative underflow gives negative zero"},
      {"1e-99999999999999999999", 0.0, "exponent far beyond any range"},
      {"0e99999999999999999999", 0.0, "zero with a huge exponent"},
      {"4.9e-324", 0x0.0000000000001p-1022, "smallest subnormal"},
      {"2.4703282292062327e-324", 0.0, "just below 2^-1075 (half the smallest subnormal): zero"},
      {"2.4703282292062328e-324", 0x0.0000000000001p-1022,
       "just above 2^-1075: smallest subnormal"},
      {"9007199254740993", 0x1p+53, "2^53 + 1 is a tie: even neighbour 2^53"},
      {"9007199254740995", 0x1.0000000000002p+53, "2^53 + 3 is a tie: even neighbour 2^53 + 4"},
      {"9007199254740993." + digits384 + "1", 0x1.0000000000001p+53,
       "400 digits just above the tie 2^53 + 1: rounds up, so no digit was dropped"},
      {"9007199254740993" + digits384 + "e-384", 0x1p+53, "400-digit exact tie: even neighbour"},
  };
  // EXPECT is used rather than ASSERT, so every failing row is reported with its own why text
  // instead of stopping at the first one.
  for (const RealRow& row : rows) {
    const RealAnswer answer = readRealFrom(row.input);
    EXPECT_EQ(answer.status, AnswerStatus::value) << row.why;
    expectSameDouble(answer.value, row.expected, row.why);
  }
}

// expectSameDouble ignores the sign of a NaN, so signbit checks here that a written minus sign
// reaches the NaN and that an unsigned NaN is positive.
TEST(RealAnswer, InfinitySignAndNaNSign) {
  // "-Inf" is -infinity; a NaN keeps the sign written before it.
  EXPECT_TRUE(std::signbit(readRealFrom("-nan").value));
  EXPECT_FALSE(std::signbit(readRealFrom("NaN").value));
}

// One expected status per input; shared by the real and the integer error tables.
struct ErrorRow {
  std::string input;
  AnswerStatus status;
  const char* why;
};

// Each failure prints the why text and the input, so a row can be found even when several rows
// share a why text.
void expectRealErrors(const std::vector<ErrorRow>& rows) {
  for (const ErrorRow& row : rows) {
    EXPECT_EQ(readRealFrom(row.input).status, row.status)
        << row.why << ", input \"" << row.input << "\"";
  }
}

// The repeat-count rows show that a zero or overflowing count is reported as soon as the star is
// read, ahead of a missing or bad value after it. A point alone gives floatingPointRead, while a
// sign alone gives badReal. A blank, comma, slash or line end right after the star means no value.
// The largest accepted count is 200000000.
TEST(RealAnswer, Errors) {
  expectRealErrors({
      {".", AnswerStatus::floatingPointRead, "a point alone"},
      {"+.", AnswerStatus::floatingPointRead, "a signed point"},
      {"-.", AnswerStatus::floatingPointRead, "a signed point"},
      {"2*.", AnswerStatus::floatingPointRead, "a point alone after a repeat prefix"},
      {"+", AnswerStatus::badReal, "a sign alone"},
      {"-", AnswerStatus::badReal, "a sign alone"},
      {"1.5e", AnswerStatus::badReal, "exponent letter without digits"},
      {"1.5e+", AnswerStatus::badReal, "exponent sign without digits"},
      {"1.5+", AnswerStatus::badReal, "sign-only exponent without digits"},
      {"1.5e3.0", AnswerStatus::badReal, "point in the exponent"},
      {"1.5e3e1", AnswerStatus::badReal, "two exponents"},
      {"abc", AnswerStatus::badReal, "letters"},
      {"e5", AnswerStatus::badReal, "exponent without mantissa"},
      {".e5", AnswerStatus::badReal, "point and exponent without digits"},
      {"1..2", AnswerStatus::badReal, "two points"},
      {"--1", AnswerStatus::badReal, "two signs"},
      {"1.5x", AnswerStatus::badReal, "trailing letter"},
      {"0x10", AnswerStatus::badReal, "hexadecimal is not a list-input form"},
      {"*5", AnswerStatus::badReal, "star without repeat count"},
      {"-2*5", AnswerStatus::badReal, "signed repeat count is no prefix"},
      {"2*3*4", AnswerStatus::badReal, "only the first star is a prefix"},
      {"NaN(", AnswerStatus::badReal, "unclosed NaN parenthesis"},
      {"NaN(a b)", AnswerStatus::badReal, "a blank ends the token inside the parentheses"},
      {"NaN(a)b", AnswerStatus::badReal, "text after the closing parenthesis"},
      {"NaNx", AnswerStatus::badReal, "letters after NaN"},
      {"Infx", AnswerStatus::badReal, "letters after Inf"},
      {"Infinit", AnswerStatus::badReal, "truncated Infinity"},
      {"1.5\r", AnswerStatus::badReal, "a CR not before an LF is part of the token"},
      {"1.5\rx\n", AnswerStatus::badReal, "a CR inside the line is part of the token"},
      {",", AnswerStatus::noValue, "comma first"},
      {";", AnswerStatus::noValue, "semicolon first"},
      {"/", AnswerStatus::noValue, "slash first"},
      {"  ,1.5", AnswerStatus::noValue, "comma after blanks"},
      {"\n\n/", AnswerStatus::noValue, "slash after empty lines"},
      {"2*", AnswerStatus::noValue, "repeat prefix at the end of input"},
      {"2* 1.5", AnswerStatus::noValue, "repeat prefix followed by a blank"},
      {"2*,1.5", AnswerStatus::noValue, "repeat prefix followed by a comma"},
      {"2*/", AnswerStatus::noValue, "repeat prefix followed by a slash"},
      {"2*\n1.5", AnswerStatus::noValue, "repeat prefix at the line end"},
      {"0*1.5", AnswerStatus::zeroRepeat, "zero repeat count"},
      {"00*1.5", AnswerStatus::zeroRepeat, "zero repeat count written with two zeros"},
      {"0*", AnswerStatus::zeroRepeat, "zero repeat count is checked before the missing value"},
      {"0*abc", AnswerStatus::zeroRepeat, "zero repeat count is checked before the bad value"},
      {"200000001*1.5", AnswerStatus::repeatOverflow, "one above the largest repeat count"},
      {"99999999999999999999*1.5", AnswerStatus::repeatOverflow, "repeat count beyond 64 bits"},
      {"300000000*", AnswerStatus::repeatOverflow,
       "repeat overflow is checked before the missing value"},
      {"", AnswerStatus::endOfInput, "empty input"},
      {"\n\n", AnswerStatus::endOfInput, "empty lines only"},
      {" \t \r\n  ", AnswerStatus::endOfInput, "blank lines only"},
  });
}

// ---------------------------------------------------------------------------
// Integer answers.

TEST(IntegerAnswer, AcceptedForms) {
  // A local row type, because an integer answer holds a std::int32_t rather than a double.
  struct Row {
    std::string input;
    std::int32_t expected;
    const char* why;
  };
  // The long leading-zero row is wider than any 64-bit number, so overflow must be judged on the
  // value and not on the digit count. The row "-2147483648" is accepted although its magnitude is
  // one above the largest positive value. "-0" is plain 0.
  const std::vector<Row> rows = {
      {"1", 1, "single digit"},
      {"+3", 3, "plus sign"},
      {"-1", -1, "minus sign"},
      {"0003", 3, "leading zeros"},
      {"+0007", 7, "sign and leading zeros"},
      {"-0", 0, "negative zero is zero"},
      {"000000000000000000000000000012", 12, "leading zeros longer than any 64-bit number"},
      {"2147483647", 2147483647, "largest std::int32_t"},
      {"-2147483648", std::numeric_limits<std::int32_t>::min(), "smallest std::int32_t"},
      {"4*2", 2, "repeat prefix"},
      {"3*7", 7, "repeat prefix"},
      {"  42 rest of line", 42, "blanks before, text after"},
      {"5,6", 5, "comma ends the value"},
      {"\r\n\n\t360\r\n", 360, "empty lines, tab, CR LF"},
  };
  // Both the status and the value are checked for each row, and a failure does not stop the loop.
  for (const Row& row : rows) {
    const IntegerAnswer answer = readIntegerFrom(row.input);
    EXPECT_EQ(answer.status, AnswerStatus::value) << row.why;
    EXPECT_EQ(answer.value, row.expected) << row.why;
  }
}

// Unlike the real reader, out-of-range integers are an error, integerOverflow, instead of an
// infinity, and a point alone is badInteger instead of floatingPointRead. Repeat-count errors and
// separators behave as they do for reals.
TEST(IntegerAnswer, Errors) {
  const std::vector<ErrorRow> rows = {
      {"2.0", AnswerStatus::badInteger, "decimal point"},
      {"1e3", AnswerStatus::badInteger, "exponent"},
      {"abc", AnswerStatus::badInteger, "letters"},
      {"+", AnswerStatus::badInteger, "sign alone"},
      {"-", AnswerStatus::badInteger, "sign alone"},
      {".", AnswerStatus::badInteger, "a point alone is a bad integer, not a floating point read"},
      {"1-", AnswerStatus::badInteger, "trailing sign"},
      {"--1", AnswerStatus::badInteger, "two signs"},
      {"*5", AnswerStatus::badInteger, "star without repeat count"},
      {"2*3*4", AnswerStatus::badInteger, "only the first star is a prefix"},
      {"Inf", AnswerStatus::badInteger, "no non-finite integers"},
      {"2147483648", AnswerStatus::integerOverflow, "one above the largest std::int32_t"},
      {"-2147483649", AnswerStatus::integerOverflow, "one below the smallest std::int32_t"},
      {"99999999999999999999", AnswerStatus::integerOverflow, "beyond 64 bits"},
      {"-99999999999999999999", AnswerStatus::integerOverflow, "beyond 64 bits, negative"},
      {"10000000000", AnswerStatus::integerOverflow, "eleven digits"},
      {"0*5", AnswerStatus::zeroRepeat, "zero repeat count"},
      {"200000001*5", AnswerStatus::repeatOverflow, "repeat count overflow"},
      {"2*", AnswerStatus::noValue, "repeat prefix without value"},
      {",", AnswerStatus::noValue, "comma first"},
      {"", AnswerStatus::endOfInput, "empty input"},
  };
  // Same check as expectRealErrors, applied to the integer reader.
  for (const ErrorRow& row : rows) {
    EXPECT_EQ(readIntegerFrom(row.input).status, row.status)
        << row.why << ", input \"" << row.input << "\"";
  }
}

// ---------------------------------------------------------------------------
// Messages.

TEST(AnswerMessage, TextOfEachStatus) {
  // The item number fills the "item N" slot of the messages that have one.
  struct Row {
    AnswerStatus status;
    int item;
    const char* text;
  };
  // The texts the program prints for each input error.
  const std::vector<Row> rows = {
      {AnswerStatus::endOfInput, 1, "End of file"},
      {AnswerStatus::noValue, 1, "No value given for item 1 of list input"},
      {AnswerStatus::floatingPointRead, 1, "Error during floating point read"},
      {AnswerStatus::badReal, 1, "Bad real number in item 1 of list input"},
      {AnswerStatus::badInteger, 1, "Bad integer for item 1 in list input"},
      {AnswerStatus::integerOverflow, 1, "Integer overflow while reading item 1"},
      {AnswerStatus::zeroRepeat, 1, "Zero repeat count in item 1 of list input"},
      {AnswerStatus::repeatOverflow, 1, "Repeat count overflow in item 1 of list input"},
      {AnswerStatus::badReal, 12, "Bad real number in item 12 of list input"},
      {AnswerStatus::value, 1, ""},
  };
  // The item-12 row shows that the number is inserted in decimal; status value has an empty
  // message.
  for (const Row& row : rows) {
    EXPECT_EQ(messageText(row.status, row.item), row.text);
  }
}

// On Linux, opening "/" for reading succeeds, but reading from it fails with EISDIR, which gives a
// real read failure without any special file.
TEST(AnswerMessage, ReadFailureFromTheSystem) {
  // Reading a directory fails in the system with EISDIR.
  std::FILE* in = std::fopen("/", "r");
  ASSERT_NE(in, nullptr);
  // errno is cleared first, so the message can only reflect an error set by this read.
  errno = 0;
  const RealAnswer real = readRealAnswer(in);
  ASSERT_EQ(real.status, AnswerStatus::readFailure);
  // A read failure has no fixed text; its message is the system's text for the error, here
  // strerror(EISDIR).
  EXPECT_EQ(messageText(real.status), std::strerror(EISDIR));
  errno = 0;
  // A second read on the same failing stream, this time with the integer reader, must report
  // readFailure as well.
  const IntegerAnswer integer = readIntegerAnswer(in);
  EXPECT_EQ(integer.status, AnswerStatus::readFailure);
  std::fclose(in);
}

// ---------------------------------------------------------------------------
// Several answers from one stream.

TEST(AnswerSequence, EachAnswerConsumesItsLine) {
  // Trace: "1.5" is read and the rest of its line, CR LF included, is dropped. The empty line is
  // skipped. "2*7" gives 7 and ", 8, 9" is dropped with the line. "-3" is read next. "0.25;0.5"
  // gives only 0.25 (0x1p-2). "4.25" ends without a line end. After that, both readers report end
  // of input.
  std::string text =
      "1.5 and the rest of this line\r\n"
      "\n"
      "  2*7, 8, 9\n"
      "\t-3\r\n"
      "0.25;0.5\r\n"
      "4.25";
  std::FILE* in = openText(text);
  const RealAnswer first = readRealAnswer(in);
  EXPECT_EQ(first.status, AnswerStatus::value);
  EXPECT_EQ(first.value, 0x1.8p+0);
  const IntegerAnswer second = readIntegerAnswer(in);  // skips the empty line
  EXPECT_EQ(second.status, AnswerStatus::value);
  EXPECT_EQ(second.value, 7);
  const IntegerAnswer third = readIntegerAnswer(in);
  EXPECT_EQ(third.status, AnswerStatus::value);
  EXPECT_EQ(third.value, -3);
  const RealAnswer fifth = readRealAnswer(in);
  EXPECT_EQ(fifth.status, AnswerStatus::value);
  EXPECT_EQ(fifth.value, 0x1p-2);
  const RealAnswer last = readRealAnswer(in);  // no line end before the end of input
  EXPECT_EQ(last.status, AnswerStatus::value);
  EXPECT_EQ(last.value, 0x1.1p+2);
  // Once the stream is exhausted, each further read of either kind keeps reporting endOfInput.
  EXPECT_EQ(readRealAnswer(in).status, AnswerStatus::endOfInput);
  EXPECT_EQ(readIntegerAnswer(in).status, AnswerStatus::endOfInput);
  std::fclose(in);
}

TEST(AnswerSequence, AnErrorStopsTheReadWhereItIsSettled) {
  // Only a value consumes its line; any other outcome leaves the stream
  // right after the character that settled it (the program ends there).
  struct Row {
    std::string text;
    AnswerStatus status;
    int nextChar;  // the first character left unread
    const char* why;
  };
  // "/ 9" leaves ' ' because only the slash is consumed. "abc" leaves 'b' because 'a' alone
  // already rules out a real. "0*1.5" leaves '1' because the star settles the zero count. "1.5e
  // tail" leaves 't' because the blank ending the token is consumed before the bare exponent is
  // judged.
  const std::vector<Row> rows = {
      {"/ 9\n1.5\n", AnswerStatus::noValue, ' ', "a separator first: the rest of its line stays"},
      {"\n\n,x\n", AnswerStatus::noValue, 'x', "after empty lines"},
      {"1.5x tail\n", AnswerStatus::badReal, ' ', "settled at the letter"},
      {"abc\n", AnswerStatus::badReal, 'b', "settled at the first letter"},
      {"0*1.5\n", AnswerStatus::zeroRepeat, '1', "a zero repeat count is settled at its star"},
      {"1.5e tail\n", AnswerStatus::badReal, 't', "settled at the token's end: the line stays"},
  };
  for (const Row& row : rows) {
    std::string text = row.text;
    std::FILE* in = openText(text);
    EXPECT_EQ(readRealAnswer(in).status, row.status) << row.why;
    // fgetc returns the next byte as an int; the char constants in the rows are promoted for the
    // comparison.
    EXPECT_EQ(std::fgetc(in), row.nextChar) << row.why;
    std::fclose(in);
  }
}

// The first answer consumes its line end, so the empty stream that remains is end of input, not a
// missing value.
TEST(AnswerSequence, EndOfInputRightAfterAnAnswerLine) {
  std::string text = "12\n";
  std::FILE* in = openText(text);
  const IntegerAnswer answer = readIntegerAnswer(in);
  EXPECT_EQ(answer.status, AnswerStatus::value);
  EXPECT_EQ(answer.value, 12);
  EXPECT_EQ(readIntegerAnswer(in).status, AnswerStatus::endOfInput);
  std::fclose(in);
}

TEST(AnswerSequence, LongTokenThenNextLine) {
  // A token longer than any small buffer, then a normal answer.
  std::string text = "0." + std::string(1000, '0') + "1e1001 tail\n2.5\n";
  std::FILE* in = openText(text);
  const RealAnswer longAnswer = readRealAnswer(in);
  EXPECT_EQ(longAnswer.status, AnswerStatus::value);
  EXPECT_EQ(longAnswer.value, 0x1p+0);
  const RealAnswer next = readRealAnswer(in);
  EXPECT_EQ(next.status, AnswerStatus::value);
  EXPECT_EQ(next.value, 0x1.4p+1);
  std::fclose(in);
}

// ---------------------------------------------------------------------------
// Answers of any length: bounded memory, exact values, errors settled early.

// A read-only stream of `head`, then `fillCount` copies of `fill`, then
// `tail`, made as it is read (never held whole); `bytesRead` counts what
// the reader took.
struct GeneratedText {
  // Text emitted before the fill.
  std::string head;
  char fill;
  // Number of fill characters after head.
  long long fillCount;  // -1: endless
  std::string tail;
  // Both the count of bytes handed to stdio and the position in the generated text from which
  // readGenerated resumes.
  long long bytesRead = 0;
};

// Read hook for fopencookie: copies bytes one at a time from position bytesRead, taking head
// first, then the fill, then the tail, and returns how many it copied. Example: head "1.", fill
// '5' three times, tail "e\n" gives offsets 0-1 from head, 2-4 from fill and 5-6 from tail; the
// next call returns 0, which stdio takes as end of file.
ssize_t readGenerated(void* cookie, char* buffer, std::size_t size) {
  GeneratedText& text = *static_cast<GeneratedText*>(cookie);
  std::size_t n = 0;
  while (n < size) {
    const long long at = text.bytesRead;
    const long long headSize = static_cast<long long>(text.head.size());
    if (at < headSize) {
      buffer[n] = text.head[static_cast<std::size_t>(at)];
    } else if (text.fillCount < 0 || at < headSize + text.fillCount) {
      buffer[n] = text.fill;
    } else if (at < headSize + text.fillCount + static_cast<long long>(text.tail.size())) {
      // The offset into the tail is the position minus the head and fill lengths.
      buffer[n] = text.tail[static_cast<std::size_t>(at - headSize - text.fillCount)];
    } else {
      // Stops early when the text is used up; the short count, or 0 on a later call, signals the
      // end.
      break;
    }
    ++n;
    ++text.bytesRead;
  }
  return static_cast<ssize_t>(n);
}

// The zero-initialised function table sets only the read hook; the stream is read-only, and `text`
// must outlive it because the hook writes bytesRead back into it.
std::FILE* openGenerated(GeneratedText& text) {
  cookie_io_functions_t functions{};
  functions.read = readGenerated;
  std::FILE* in = fopencookie(&text, "r", functions);
  EXPECT_NE(in, nullptr);
  return in;
}

TEST(LongAnswers, MillionCharacterTokensGiveTheValueOfTheWholeToken) {
  // The expected values follow from the exact decimal value: 2^53 + 1 is
  // the midpoint of 2^53 and 2^53 + 2, so the digits after it decide, also
  // where they lie far beyond the 800 significant digits that are kept.
  constexpr long long million = 1000000;
  struct Row {
    std::string head;
    char fill;
    std::string tail;
    AnswerStatus status;
    double expected;
    const char* why;
  };
  // Worked rows: "0." then a million zeros then "15" is 1.5 * 10^-1000001, and the exponent
  // 1000001 brings it back to 1.5. "1" then a million zeros is 10^1000000, and e-1000000 gives
  // exactly 1. The nines row is 2^53 + 1 - 10^-1000000, just under the tie, so it rounds down to
  // 2^53. The exponent row reads as 400 after its million leading zeros, so it overflows.
  const std::vector<Row> rows = {
      {"9007199254740993.", '0', "\n", AnswerStatus::value, 0x1p+53,
       "an exact tie: the even neighbour"},
      {"9007199254740993.", '0', "1\n", AnswerStatus::value, 0x1.0000000000001p+53,
       "a 1 a million digits after the tie: rounds up"},
      {"9007199254740992.", '9', "\n", AnswerStatus::value, 0x1p+53,
       "a million nines: below the tie by 10^-1000000, rounds down"},
      {"0.", '0', "15e1000001\n", AnswerStatus::value, 0x1.8p+0,
       "a million leading zeros, then 1.5"},
      {"1", '0', "e-1000000\n", AnswerStatus::value, 0x1p+0,
       "a million trailing zeros, then the exponent that undoes them"},
      {"-", '1', "\n", AnswerStatus::value, -infinity, "a million ones overflow"},
      {"1e", '0', "400\n", AnswerStatus::value, infinity, "an exponent of a million digits"},
      {"1e-", '9', "\n", AnswerStatus::value, 0.0, "a negative exponent of a million nines"},
      {"NaN(", 'x', ")\n", AnswerStatus::value, std::numeric_limits<double>::quiet_NaN(),
       "a NaN text of a million characters"},
      {"", '0', "*2.5\n", AnswerStatus::zeroRepeat, 0.0,
       "a repeat count of a million zeros is zero"},
      {"", '1', "*2.5\n", AnswerStatus::repeatOverflow, 0.0, "a repeat count of a million ones"},
      {"1.", '5', "e\n", AnswerStatus::badReal, 0.0, "a million digits, then a bare exponent letter"},
  };
  for (const Row& row : rows) {
    // Each row gets a fresh generator, so bytesRead starts at 0 and no state carries over between
    // rows.
    GeneratedText text{row.head, row.fill, million, row.tail};
    std::FILE* in = openGenerated(text);
    const RealAnswer answer = readRealAnswer(in);
    std::fclose(in);
    EXPECT_EQ(answer.status, row.status) << row.why;
    // Rows with an error status have no meaningful double, so only value rows compare the double.
    if (row.status == AnswerStatus::value) {
      expectSameDouble(answer.value, row.expected, row.why);
    }
  }
  struct IntegerRow {
    std::string head;
    char fill;
    std::string tail;
    AnswerStatus status;
    std::int32_t expected;
    const char* why;
  };
  // A million leading zeros must not count toward overflow, even after a sign or a repeat prefix,
  // while a million nines must overflow.
  const std::vector<IntegerRow> integerRows = {
      {"-", '0', "12\n", AnswerStatus::value, -12, "a million leading zeros"},
      {"", '9', "\n", AnswerStatus::integerOverflow, 0, "a million nines"},
      {"", '9', "x\n", AnswerStatus::badInteger, 0, "a million nines and a letter: not an integer"},
      {"3*", '0', "7\n", AnswerStatus::value, 7, "after a repeat prefix"},
  };
  for (const IntegerRow& row : integerRows) {
    GeneratedText text{row.head, row.fill, million, row.tail};
    std::FILE* in = openGenerated(text);
    const IntegerAnswer answer = readIntegerAnswer(in);
    std::fclose(in);
    EXPECT_EQ(answer.status, row.status) << row.why;
    // A non-value answer must carry 0 as its value.
    EXPECT_EQ(answer.value, row.status == AnswerStatus::value ? row.expected : 0) << row.why;
  }
}

TEST(LongAnswers, AnEndlessAnswerThatCannotBeAValueEndsTheReadAtOnce) {
  // The input never ends; the reader must stop where the error is settled,
  // having read no more than a buffer of stdio beyond it.
  constexpr long long bufferBound = 1 << 16;
  struct Row {
    std::string head;
    char fill;
    bool integer;
    AnswerStatus status;
    const char* why;
  };
  // Every fill either cannot continue a valid answer or follows an already settled error: a null
  // byte first, a letter after a mantissa or a closed NaN, a point in an integer, digits after a
  // zero or overflowing repeat count, and text after a leading comma.
  const std::vector<Row> rows = {
      {"", '\0', false, AnswerStatus::badReal, "the bytes of /dev/zero as a real"},
      {"", '\0', true, AnswerStatus::badInteger, "the bytes of /dev/zero as an integer"},
      {"1.5", 'x', false, AnswerStatus::badReal, "a letter after a mantissa"},
      {"NaN()", 'x', false, AnswerStatus::badReal, "text after a closed NaN"},
      {"12", '.', true, AnswerStatus::badInteger, "a point in an integer"},
      {"0*", '5', false, AnswerStatus::zeroRepeat, "a zero repeat count, then digits"},
      {"3000000000*", '5', true, AnswerStatus::repeatOverflow, "a repeat count above the limit"},
      {",", 'x', false, AnswerStatus::noValue, "a comma first: the rest of the line is not read"},
  };
  for (const Row& row : rows) {
    // fillCount -1 makes the text endless, so the tail is never produced; a reader that waited for
    // a line end would never return.
    GeneratedText text{row.head, row.fill, -1, ""};
    std::FILE* in = openGenerated(text);
    const AnswerStatus status =
        row.integer ? readIntegerAnswer(in).status : readRealAnswer(in).status;
    std::fclose(in);
    EXPECT_EQ(status, row.status) << row.why;
    // bytesRead includes stdio's read-ahead, so the bound checks how far the reader drove the
    // stream, not only how many bytes it looked at.
    EXPECT_LE(text.bytesRead, bufferBound) << row.why;
  }
}

// ---------------------------------------------------------------------------
// Conversion against the C library on the same decimal text.

TEST(RealAnswer, RandomDecimalsMatchTheCLibrary) {
  // Random mantissas and exponents; each exponent spelling of the program
  // must give the double strtod gives for the E spelling.
  std::mt19937_64 random(11u);
  // The empty letter tests the sign-only exponent form; it is valid because exponentText always
  // starts with a sign.
  const char* letters[] = {"E", "e", "D", "d", "Q", "q", ""};
  for (int i = 0; i < 20000; ++i) {
    std::string mantissa = (random() % 3 == 0) ? "-" : "";
    const int integerDigits = static_cast<int>(random() % 20);
    // With no integer digits, at least one fraction digit is added, so a mantissa is never a bare
    // point, which would be a floatingPointRead error rather than a value.
    const int fractionDigits = static_cast<int>(random() % 20) + (integerDigits == 0 ? 1 : 0);
    for (int d = 0; d < integerDigits; ++d) {
      mantissa += static_cast<char>('0' + random() % 10);
    }
    mantissa += '.';
    for (int d = 0; d < fractionDigits; ++d) {
      mantissa += static_cast<char>('0' + random() % 10);
    }
    // Exponents run from -350 to 349; with up to 19 integer digits this reaches overflow and
    // underflow to subnormals or zero.
    const long exponent = static_cast<long>(random() % 700) - 350;
    const std::string exponentText =
        (exponent < 0 ? "-" : "+") + std::to_string(std::labs(exponent));
    // The C library's strtod on the E spelling is the reference value for all the spellings.
    const double expected = std::strtod((mantissa + "E" + exponentText).c_str(), nullptr);
    for (const char* letter : letters) {
      const std::string token = mantissa + letter + exponentText;
      // parseRealValue converts a token directly, without a stream, so the exponent spellings can
      // be compared on identical digits.
      const RealAnswer answer = parseRealValue(token);
      // ASSERT stops at the first mismatch instead of reporting thousands of failures.
      ASSERT_EQ(answer.status, AnswerStatus::value) << token;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(answer.value), std::bit_cast<std::uint64_t>(expected))
          << token;
    }
  }
}

// ---------------------------------------------------------------------------
// Floating-point flags and errno.

#if defined(__x86_64__)
constexpr unsigned mxcsrFlagBits = 0x3Fu;  // IE DE ZE OE UE PE
#endif

TEST(RealAnswer, ConversionLeavesNoFloatingPointFlag) {
  // Inexact, overflowing, underflowing and subnormal conversions.
  const std::vector<std::string> tokens = {"0.1",
                                           "1e400",
                                           "-1e400",
                                           "1e-400",
                                           "4.9e-324",
                                           "2.2250738585072011e-308",
                                           "1.7976931348623159e308",
                                           "123456789012345678901234567890",
                                           "NaN",
                                           "-Inf"};
  // Flags are cleared first, so any flag seen afterwards was raised by the conversions.
  std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__)
  // The SSE control register keeps its own sticky flags; they are cleared here directly as well,
  // so the check below sees only what the conversions left.
  _mm_setcsr(_mm_getcsr() & ~mxcsrFlagBits);
#endif
  // Statuses are checked only after the flags have been read, so no other code runs between the
  // conversions and the flag tests.
  std::vector<RealAnswer> answers;
  answers.reserve(tokens.size());
  for (const std::string& token : tokens) {
    answers.push_back(parseRealValue(token));
  }
  const int raised = std::fetestexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__)
  const unsigned mxcsr = _mm_getcsr() & mxcsrFlagBits;
  EXPECT_EQ(mxcsr, 0u) << "MXCSR flags (0x2 is the denormal flag)";
#endif
  EXPECT_EQ(raised, 0);
  for (const RealAnswer& answer : answers) {
    EXPECT_EQ(answer.status, AnswerStatus::value);
  }
}

// A flag raised before the conversion must survive it: the conversion restores the earlier flag
// state rather than clearing all flags, and 0.1, being inexact, must not add FE_INEXACT.
TEST(RealAnswer, ConversionKeepsFlagsRaisedBefore) {
  std::feclearexcept(FE_ALL_EXCEPT);
  std::feraiseexcept(FE_DIVBYZERO);
  const RealAnswer answer = parseRealValue("0.1");
  const int raised = std::fetestexcept(FE_ALL_EXCEPT);
  // Clearing the flags again keeps the raised divide-by-zero flag from reaching later tests in the
  // same process.
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(answer.status, AnswerStatus::value);
  EXPECT_EQ(raised, FE_DIVBYZERO)
      << "the earlier flag stays, the conversion's inexact flag does not appear";
}

TEST(RealAnswer, ConversionKeepsErrno) {
  // strtod reports range errors in errno; the reader's callers use errno
  // only for read failures, so a conversion must leave it alone.
  for (const char* token : {"1e400", "1e-400"}) {
    // errno is reset for each token, so a nonzero errno afterwards could only come from that
    // conversion.
    errno = 0;
    EXPECT_EQ(parseRealValue(token).status, AnswerStatus::value);
    EXPECT_EQ(errno, 0) << token;
  }
}

}  // namespace

}  // namespace pep
