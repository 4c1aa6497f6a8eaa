// Answer reading: token extraction from the input lines, the real and
// integer answer forms, and the error texts (see answer_reader.h).
#include "driver/answer_reader.h"

#include <cerrno>
#include <cfenv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace pep {

namespace {

// ---------------------------------------------------------------------------
// Character classes of the answer text.

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSign(char c) { return c == '+' || c == '-'; }

bool isBlank(int c) { return c == ' ' || c == '\t'; }

// Comma, semicolon and slash end a value; as the first character of an
// answer they mean "no value".
bool isValueSeparator(int c) { return c == ',' || c == ';' || c == '/'; }

// Case-insensitive equality with a lower-case word.
bool equalsWord(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != lowerWord[i]) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Text of bounded length on the stack, continued in a std::string only when
// a token is longer than the stack part (a very long digit string).

constexpr std::size_t localTextCapacity = 256;

struct TextBuffer {
  std::array<char, localTextCapacity> local;
  std::string overflow;
  std::size_t length;
  bool overflowed;
};

void appendToBuffer(TextBuffer& buffer, char c) {
  if (!buffer.overflowed && buffer.length < localTextCapacity) {
    buffer.local[buffer.length] = c;
  } else {
    if (!buffer.overflowed) {
      buffer.overflow.assign(buffer.local.data(), buffer.length);
      buffer.overflowed = true;
    }
    buffer.overflow.push_back(c);
  }
  ++buffer.length;
}

void appendToBuffer(TextBuffer& buffer, std::string_view text) {
  for (char c : text) {
    appendToBuffer(buffer, c);
  }
}

std::string_view bufferText(const TextBuffer& buffer) {
  return buffer.overflowed ? std::string_view(buffer.overflow)
                           : std::string_view(buffer.local.data(), buffer.length);
}

// ---------------------------------------------------------------------------
// Token extraction from the stream.

enum class TokenOutcome { token, noValue, endOfInput, readFailure };

// The outcome of an EOF from getc: the end of input or a read error.
TokenOutcome endOutcome(std::FILE* in) {
  return std::ferror(in) != 0 ? TokenOutcome::readFailure : TokenOutcome::endOfInput;
}

// Reads and drops the rest of the current line, its LF included.
void discardRestOfLine(std::FILE* in) {
  int c = std::getc(in);
  while (c != EOF && c != '\n') {
    c = std::getc(in);
  }
}

// After a CR has been read: true when an LF follows (the CR LF line end,
// both consumed); otherwise the next character stays unread. A read error
// while looking is reported through `failed`.
bool crEndsLine(std::FILE* in, bool& failed) {
  const int next = std::getc(in);
  if (next == '\n') {
    return true;
  }
  if (next == EOF) {
    failed = std::ferror(in) != 0;
  } else {
    std::ungetc(next, in);
  }
  return false;
}

// Finds the next answer: skips blanks, tabs and empty lines, then collects
// the value token into `token` and discards the rest of its line.
TokenOutcome readAnswerToken(std::FILE* in, TextBuffer& token) {
  bool failed = false;
  int c = 0;
  for (;;) {
    c = std::getc(in);
    if (c == EOF) {
      return endOutcome(in);
    }
    if (isBlank(c) || c == '\n') {
      continue;
    }
    if (c == '\r') {
      if (crEndsLine(in, failed)) {
        continue;
      }
      if (failed) {
        return TokenOutcome::readFailure;
      }
    }
    break;
  }
  if (isValueSeparator(c)) {
    discardRestOfLine(in);
    return TokenOutcome::noValue;
  }
  appendToBuffer(token, static_cast<char>(c));
  for (;;) {
    c = std::getc(in);
    if (c == EOF) {
      return std::ferror(in) != 0 ? TokenOutcome::readFailure : TokenOutcome::token;
    }
    if (c == '\n') {
      return TokenOutcome::token;
    }
    if (isBlank(c) || isValueSeparator(c)) {
      discardRestOfLine(in);
      return TokenOutcome::token;
    }
    if (c == '\r') {
      if (crEndsLine(in, failed)) {
        return TokenOutcome::token;
      }
      if (failed) {
        return TokenOutcome::readFailure;
      }
    }
    appendToBuffer(token, static_cast<char>(c));
  }
}

// The status of a token outcome other than `token`.
AnswerStatus outcomeStatus(TokenOutcome outcome) {
  switch (outcome) {
    case TokenOutcome::noValue:
      return AnswerStatus::noValue;
    case TokenOutcome::endOfInput:
      return AnswerStatus::endOfInput;
    case TokenOutcome::readFailure:
      return AnswerStatus::readFailure;
    case TokenOutcome::token:
      break;
  }
  return AnswerStatus::value;
}

// ---------------------------------------------------------------------------
// Repeat prefix.

constexpr long repeatLimit = 200000000;

// A token split at its repeat prefix: `status` is value, zeroRepeat or
// repeatOverflow; `valueText` is the text after "r*" (the whole token when
// there is no prefix).
struct RepeatSplit {
  AnswerStatus status;
  std::string_view valueText;
};

// Only the first "*" can end a prefix, and only when all before it are
// digits; otherwise the "*" is part of an (invalid) value.
RepeatSplit splitRepeat(std::string_view token) {
  const std::size_t star = token.find('*');
  if (star == std::string_view::npos || star == 0) {
    return RepeatSplit{AnswerStatus::value, token};
  }
  const std::string_view count = token.substr(0, star);
  for (char c : count) {
    if (!isDigit(c)) {
      return RepeatSplit{AnswerStatus::value, token};
    }
  }
  const std::size_t firstNonZero = count.find_first_not_of('0');
  if (firstNonZero == std::string_view::npos) {
    return RepeatSplit{AnswerStatus::zeroRepeat, {}};
  }
  const std::string_view significant = count.substr(firstNonZero);
  long repeat = 0;
  if (significant.size() > 9) {
    return RepeatSplit{AnswerStatus::repeatOverflow, {}};
  }
  for (char c : significant) {
    repeat = repeat * 10 + (c - '0');
  }
  if (repeat > repeatLimit) {
    return RepeatSplit{AnswerStatus::repeatOverflow, {}};
  }
  return RepeatSplit{AnswerStatus::value, token.substr(star + 1)};
}

// ---------------------------------------------------------------------------
// Real values.

// Number of leading decimal digits of `text` from `position` on.
std::size_t digitRun(std::string_view text, std::size_t position) {
  std::size_t n = 0;
  while (position + n < text.size() && isDigit(text[position + n])) {
    ++n;
  }
  return n;
}

// The non-finite forms after the sign: Inf, Infinity, NaN, NaN(...).
// Returns false when `rest` is none of them.
bool nonFiniteValue(std::string_view rest, bool negative, double& value) {
  if (equalsWord(rest, "inf") || equalsWord(rest, "infinity")) {
    value = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
    return true;
  }
  if (rest.size() < 3 || !equalsWord(rest.substr(0, 3), "nan")) {
    return false;
  }
  const std::string_view tail = rest.substr(3);
  if (!tail.empty()) {
    // "(" right after NaN, the first ")" ending the token.
    if (tail.size() < 2 || tail.front() != '(' || tail.find(')') != tail.size() - 1) {
      return false;
    }
  }
  value = negative ? -std::numeric_limits<double>::quiet_NaN()
                   : std::numeric_limits<double>::quiet_NaN();
  return true;
}

// Nearest double of `text` ([sign] digits-and-point "E" [sign] digits, NUL
// terminated) by the C library's correctly rounded strtod (the program keeps
// the "C" locale, so the point is the decimal point), leaving the
// floating-point exception flags and errno as they were.
double convertNormalisedReal(const char* text) {
  const int savedErrno = errno;
  std::fenv_t savedEnvironment;
  std::feholdexcept(&savedEnvironment);
  const double value = std::strtod(text, nullptr);
  std::fesetenv(&savedEnvironment);
  errno = savedErrno;
  return value;
}

}  // namespace

RealAnswer parseRealValue(std::string_view token) {
  if (token.empty()) {
    return RealAnswer{AnswerStatus::noValue, 0.0};
  }
  const RepeatSplit split = splitRepeat(token);
  if (split.status != AnswerStatus::value) {
    return RealAnswer{split.status, 0.0};
  }
  const std::string_view text = split.valueText;
  if (text.empty()) {
    return RealAnswer{AnswerStatus::noValue, 0.0};
  }
  const RealAnswer bad{AnswerStatus::badReal, 0.0};

  std::size_t position = 0;
  const bool negative = text[0] == '-';
  if (isSign(text[0])) {
    ++position;
  }
  const std::string_view unsignedText = text.substr(position);
  if (unsignedText == ".") {
    return RealAnswer{AnswerStatus::floatingPointRead, 0.0};
  }
  double nonFinite = 0.0;
  if (nonFiniteValue(unsignedText, negative, nonFinite)) {
    return RealAnswer{AnswerStatus::value, nonFinite};
  }

  // Mantissa: digits with at most one point, at least one digit.
  const std::size_t integerDigits = digitRun(text, position);
  position += integerDigits;
  std::size_t fractionDigits = 0;
  if (position < text.size() && text[position] == '.') {
    ++position;
    fractionDigits = digitRun(text, position);
    position += fractionDigits;
  }
  if (integerDigits + fractionDigits == 0) {
    return bad;
  }
  const std::string_view mantissa = text.substr(0, position);  // with its sign

  // Exponent: a letter E, D or Q with an optional sign, or a sign alone.
  std::string_view exponent;
  if (position < text.size()) {
    const char c = text[position];
    const bool letter = c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q';
    if (!letter && !isSign(c)) {
      return bad;
    }
    if (letter) {
      ++position;
    }
    const std::size_t exponentStart = position;
    if (position < text.size() && isSign(text[position])) {
      ++position;
    }
    const std::size_t exponentDigits = digitRun(text, position);
    if (exponentDigits == 0 || position + exponentDigits != text.size()) {
      return bad;
    }
    exponent = text.substr(exponentStart);
  }

  TextBuffer normalised{};
  appendToBuffer(normalised, mantissa);
  if (!exponent.empty()) {
    appendToBuffer(normalised, 'E');
    appendToBuffer(normalised, exponent);
  }
  appendToBuffer(normalised, '\0');
  return RealAnswer{AnswerStatus::value, convertNormalisedReal(bufferText(normalised).data())};
}

IntegerAnswer parseIntegerValue(std::string_view token) {
  if (token.empty()) {
    return IntegerAnswer{AnswerStatus::noValue, 0};
  }
  const RepeatSplit split = splitRepeat(token);
  if (split.status != AnswerStatus::value) {
    return IntegerAnswer{split.status, 0};
  }
  const std::string_view text = split.valueText;
  if (text.empty()) {
    return IntegerAnswer{AnswerStatus::noValue, 0};
  }
  std::size_t position = 0;
  const bool negative = text[0] == '-';
  if (isSign(text[0])) {
    ++position;
  }
  const std::size_t digits = digitRun(text, position);
  if (digits == 0 || position + digits != text.size()) {
    return IntegerAnswer{AnswerStatus::badInteger, 0};
  }
  // Leading zeros do not count; more than 10 other digits cannot fit.
  while (position + 1 < text.size() && text[position] == '0') {
    ++position;
  }
  if (text.size() - position > 10) {
    return IntegerAnswer{AnswerStatus::integerOverflow, 0};
  }
  std::int64_t magnitude = 0;
  for (; position < text.size(); ++position) {
    magnitude = magnitude * 10 + (text[position] - '0');
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return IntegerAnswer{AnswerStatus::integerOverflow, 0};
  }
  return IntegerAnswer{AnswerStatus::value, static_cast<std::int32_t>(value)};
}

RealAnswer readRealAnswer(std::FILE* in) {
  TextBuffer token{};
  const TokenOutcome outcome = readAnswerToken(in, token);
  if (outcome != TokenOutcome::token) {
    return RealAnswer{outcomeStatus(outcome), 0.0};
  }
  return parseRealValue(bufferText(token));
}

IntegerAnswer readIntegerAnswer(std::FILE* in) {
  TextBuffer token{};
  const TokenOutcome outcome = readAnswerToken(in, token);
  if (outcome != TokenOutcome::token) {
    return IntegerAnswer{outcomeStatus(outcome), 0};
  }
  return parseIntegerValue(bufferText(token));
}

AnswerMessage answerErrorMessage(AnswerStatus status, int item) {
  AnswerMessage message{};
  char* out = message.text.data();
  const std::size_t size = message.text.size();
  switch (status) {
    case AnswerStatus::value:
      break;
    case AnswerStatus::endOfInput:
      std::snprintf(out, size, "End of file");
      break;
    case AnswerStatus::noValue:
      std::snprintf(out, size, "No value given for item %d of list input", item);
      break;
    case AnswerStatus::floatingPointRead:
      std::snprintf(out, size, "Error during floating point read");
      break;
    case AnswerStatus::badReal:
      std::snprintf(out, size, "Bad real number in item %d of list input", item);
      break;
    case AnswerStatus::badInteger:
      std::snprintf(out, size, "Bad integer for item %d in list input", item);
      break;
    case AnswerStatus::integerOverflow:
      std::snprintf(out, size, "Integer overflow while reading item %d", item);
      break;
    case AnswerStatus::zeroRepeat:
      std::snprintf(out, size, "Zero repeat count in item %d of list input", item);
      break;
    case AnswerStatus::repeatOverflow:
      std::snprintf(out, size, "Repeat count overflow in item %d of list input", item);
      break;
    case AnswerStatus::readFailure:
      std::snprintf(out, size, "%s", std::strerror(errno));
      break;
  }
  return message;
}

}  // namespace pep
