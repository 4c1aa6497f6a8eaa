// Answer reading: token extraction from the input lines, an incremental
// parser of the real and integer answer forms that holds a bounded state
// whatever the length of the token, and the error texts (see
// answer_reader.h).
#include "driver/answer_reader.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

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

bool isExponentLetter(char c) {
  return c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q';
}

char lowerCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ---------------------------------------------------------------------------
// Bounded accumulators.

// Counts beyond this are only ever compared with far smaller limits, so they
// saturate here instead of overflowing.
constexpr std::int64_t countCeiling = 1'000'000'000'000'000;

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  const std::int64_t sum = a + b;  // |a|, |b| <= countCeiling: no overflow
  return sum > countCeiling ? countCeiling : (sum < -countCeiling ? -countCeiling : sum);
}

// A run of decimal digits read as an unsigned integer: the repeat count, or
// the digits of an integer answer. Leading zeros are not significant.
struct DigitRun {
  std::int64_t value;        // exact while `significant` <= 18
  std::int64_t significant;  // digits from the first non-zero one on (saturating)
};

void addRunDigit(DigitRun& run, char c) {
  if (run.significant == 0 && c == '0') {
    return;
  }
  run.significant = saturatingAdd(run.significant, 1);
  if (run.significant <= 18) {
    run.value = run.value * 10 + (c - '0');
  }
}

// The decimal mantissa of a real: its first significant digits and whether a
// non-zero digit follows them. Every midpoint between two neighbouring
// doubles has at most 767 significant decimal digits, so 800 digits and a
// final non-zero digit standing for everything dropped round exactly like
// the whole digit string.
constexpr std::size_t keptDigitLimit = 800;

struct Mantissa {
  std::array<char, keptDigitLimit> digits;  // significant digits, the first non-zero
  std::size_t kept;                         // digits held
  bool dropped;                             // a non-zero digit beyond the kept ones
  bool nonZero;                             // a non-zero digit was seen
  std::int64_t pointShift;  // value = 0.digits * 10^pointShift (before the exponent)
};

void keepDigit(Mantissa& m, char c) {
  if (m.kept < keptDigitLimit) {
    m.digits[m.kept++] = c;
  } else if (c != '0') {
    m.dropped = true;
  }
}

void addIntegerPartDigit(Mantissa& m, char c) {
  if (!m.nonZero && c == '0') {
    return;  // a leading zero
  }
  m.nonZero = true;
  keepDigit(m, c);
  m.pointShift = saturatingAdd(m.pointShift, 1);
}

void addFractionDigit(Mantissa& m, char c) {
  if (!m.nonZero) {
    if (c == '0') {
      m.pointShift = saturatingAdd(m.pointShift, -1);
      return;
    }
    m.nonZero = true;
  }
  keepDigit(m, c);
}

// ---------------------------------------------------------------------------
// The incremental parser of one token.
//
// The token is fed one character at a time. Once the characters so far
// settle the outcome whatever follows (a repeat count of zero, a character
// that no value can contain at that place), the parser is `settled` and
// ignores the rest; otherwise `finish` gives the outcome at the token's end.
// The outcome is exactly that of the whole token under the rules of
// answer_reader.h.

enum class Grammar { real, integer };

enum class ParseState {
  start,           // nothing read
  leadDigits,      // digits only: a repeat count or the start of the value
  valueStart,      // after a repeat prefix "r*"
  afterSign,       // the value's sign
  point,           // a decimal point with no digit before it
  integerDigits,   // mantissa (or integer) digits before any point
  fractionDigits,  // digits after the point, at least one mantissa digit seen
  exponentLetter,  // E, D or Q
  exponentSign,    // the exponent's sign (after a letter, or alone)
  exponentDigits,  // exponent digits
  infinityWord,    // a prefix of "infinity"
  nanWord,         // a prefix of "nan"
  nanText,         // "nan(" and text without ")"
  nanClosed,       // "nan(...)"
  settled          // the outcome is `settledStatus`
};

constexpr std::string_view infinityWord = "infinity";
constexpr std::string_view nanWord = "nan";
constexpr std::int64_t repeatLimit = 200000000;

struct TokenParser {
  Grammar grammar;
  ParseState state;
  AnswerStatus settledStatus;
  bool negative;           // the value's sign
  DigitRun run;            // the leading digits (repeat count) or the integer's digits
  std::size_t wordLength;  // characters of "infinity" or "nan" matched
  Mantissa mantissa;       // reals
  bool exponentNegative;   // reals
  std::int64_t exponent;   // reals, saturating
};

TokenParser newParser(Grammar grammar) {
  TokenParser p{};
  p.grammar = grammar;
  p.state = ParseState::start;
  p.settledStatus = AnswerStatus::value;
  return p;
}

void settle(TokenParser& p, AnswerStatus status) {
  p.state = ParseState::settled;
  p.settledStatus = status;
}

void settleBad(TokenParser& p) {
  settle(p, p.grammar == Grammar::real ? AnswerStatus::badReal : AnswerStatus::badInteger);
}

void addValueDigit(TokenParser& p, char c, bool fraction) {
  if (p.grammar == Grammar::integer) {
    addRunDigit(p.run, c);
  } else if (fraction) {
    addFractionDigit(p.mantissa, c);
  } else {
    addIntegerPartDigit(p.mantissa, c);
  }
}

// At a "*" after leading digits: the repeat count ends the token's outcome
// when it is zero or too large; otherwise the value starts afresh.
void endRepeatCount(TokenParser& p) {
  if (p.run.significant == 0) {
    settle(p, AnswerStatus::zeroRepeat);
    return;
  }
  if (p.run.significant > 9 || p.run.value > repeatLimit) {
    settle(p, AnswerStatus::repeatOverflow);
    return;
  }
  const Grammar grammar = p.grammar;
  p = newParser(grammar);
  p.state = ParseState::valueStart;
}

// The first character of a value (after its sign or not).
void startValue(TokenParser& p, char c, bool signAllowed) {
  if (signAllowed && isSign(c)) {
    p.negative = c == '-';
    p.state = ParseState::afterSign;
  } else if (isDigit(c)) {
    p.state = ParseState::integerDigits;
    addValueDigit(p, c, false);
  } else if (p.grammar == Grammar::real && c == '.') {
    p.state = ParseState::point;
  } else if (p.grammar == Grammar::real && lowerCase(c) == 'i') {
    p.state = ParseState::infinityWord;
    p.wordLength = 1;
  } else if (p.grammar == Grammar::real && lowerCase(c) == 'n') {
    p.state = ParseState::nanWord;
    p.wordLength = 1;
  } else {
    settleBad(p);
  }
}

// After the mantissa: an exponent letter or a sign starts the exponent.
void startExponent(TokenParser& p, char c) {
  if (isExponentLetter(c)) {
    p.state = ParseState::exponentLetter;
  } else if (isSign(c)) {
    p.exponentNegative = c == '-';
    p.state = ParseState::exponentSign;
  } else {
    settleBad(p);
  }
}

void addExponentDigit(TokenParser& p, char c) {
  p.state = ParseState::exponentDigits;
  if (p.exponent < countCeiling) {
    p.exponent = std::min(countCeiling, p.exponent * 10 + (c - '0'));
  }
}

void feed(TokenParser& p, char c) {
  switch (p.state) {
    case ParseState::start:
      if (isDigit(c)) {
        p.state = ParseState::leadDigits;
        addRunDigit(p.run, c);
        if (p.grammar == Grammar::real) {
          addIntegerPartDigit(p.mantissa, c);
        }
      } else {
        startValue(p, c, true);
      }
      break;
    case ParseState::leadDigits:
      if (isDigit(c)) {
        addRunDigit(p.run, c);
        if (p.grammar == Grammar::real) {
          addIntegerPartDigit(p.mantissa, c);
        }
      } else if (c == '*') {
        endRepeatCount(p);
      } else {
        p.state = ParseState::integerDigits;
        feed(p, c);
      }
      break;
    case ParseState::valueStart:
      startValue(p, c, true);
      break;
    case ParseState::afterSign:
      startValue(p, c, false);
      break;
    case ParseState::point:
      if (isDigit(c)) {
        p.state = ParseState::fractionDigits;
        addValueDigit(p, c, true);
      } else {
        settleBad(p);
      }
      break;
    case ParseState::integerDigits:
      if (isDigit(c)) {
        addValueDigit(p, c, false);
      } else if (p.grammar == Grammar::integer) {
        settleBad(p);
      } else if (c == '.') {
        p.state = ParseState::fractionDigits;
      } else {
        startExponent(p, c);
      }
      break;
    case ParseState::fractionDigits:
      if (isDigit(c)) {
        addValueDigit(p, c, true);
      } else {
        startExponent(p, c);
      }
      break;
    case ParseState::exponentLetter:
      if (isSign(c)) {
        p.exponentNegative = c == '-';
        p.state = ParseState::exponentSign;
      } else if (isDigit(c)) {
        addExponentDigit(p, c);
      } else {
        settleBad(p);
      }
      break;
    case ParseState::exponentSign:
    case ParseState::exponentDigits:
      if (isDigit(c)) {
        addExponentDigit(p, c);
      } else {
        settleBad(p);
      }
      break;
    case ParseState::infinityWord:
      if (p.wordLength < infinityWord.size() && lowerCase(c) == infinityWord[p.wordLength]) {
        ++p.wordLength;
      } else {
        settleBad(p);
      }
      break;
    case ParseState::nanWord:
      if (p.wordLength < nanWord.size() && lowerCase(c) == nanWord[p.wordLength]) {
        ++p.wordLength;
      } else if (p.wordLength == nanWord.size() && c == '(') {
        p.state = ParseState::nanText;
      } else {
        settleBad(p);
      }
      break;
    case ParseState::nanText:
      if (c == ')') {
        p.state = ParseState::nanClosed;
      }
      break;
    case ParseState::nanClosed:
      settleBad(p);
      break;
    case ParseState::settled:
      break;
  }
}

// ---------------------------------------------------------------------------
// The outcome at the token's end.

// Exponents of ten beyond this make every mantissa of at most 801 digits
// overflow or underflow all the same.
constexpr std::int64_t exponentClamp = 1'000'000;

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

// The decimal value of the mantissa and exponent as the nearest double:
// "[-]0.<kept digits>[1]E<exponent>", or a signed zero.
double mantissaValue(const TokenParser& p) {
  std::array<char, 1 + 2 + keptDigitLimit + 1 + 1 + 1 + 7 + 1> text{};
  char* at = text.data();
  if (p.negative) {
    *at++ = '-';
  }
  const Mantissa& m = p.mantissa;
  if (!m.nonZero) {
    *at = '0';
    return convertNormalisedReal(text.data());
  }
  *at++ = '0';
  *at++ = '.';
  at = std::copy(m.digits.begin(), m.digits.begin() + static_cast<std::ptrdiff_t>(m.kept), at);
  if (m.dropped) {
    *at++ = '1';
  }
  const std::int64_t written = p.exponentNegative ? -p.exponent : p.exponent;
  const std::int64_t exponent =
      std::clamp(saturatingAdd(m.pointShift, written), -exponentClamp, exponentClamp);
  std::snprintf(at, static_cast<std::size_t>(text.data() + text.size() - at), "E%lld",
                static_cast<long long>(exponent));
  return convertNormalisedReal(text.data());
}

RealAnswer finishReal(const TokenParser& p) {
  const RealAnswer bad{AnswerStatus::badReal, 0.0};
  switch (p.state) {
    case ParseState::settled:
      return RealAnswer{p.settledStatus, 0.0};
    case ParseState::start:
    case ParseState::valueStart:
      return RealAnswer{AnswerStatus::noValue, 0.0};
    case ParseState::point:
      return RealAnswer{AnswerStatus::floatingPointRead, 0.0};
    case ParseState::leadDigits:
    case ParseState::integerDigits:
    case ParseState::fractionDigits:
    case ParseState::exponentDigits:
      return RealAnswer{AnswerStatus::value, mantissaValue(p)};
    case ParseState::infinityWord:
      if (p.wordLength == 3 || p.wordLength == infinityWord.size()) {
        constexpr double infinity = std::numeric_limits<double>::infinity();
        return RealAnswer{AnswerStatus::value, p.negative ? -infinity : infinity};
      }
      return bad;
    case ParseState::nanWord:
    case ParseState::nanClosed:
      if (p.state == ParseState::nanClosed || p.wordLength == nanWord.size()) {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        return RealAnswer{AnswerStatus::value, p.negative ? -nan : nan};
      }
      return bad;
    case ParseState::afterSign:
    case ParseState::exponentLetter:
    case ParseState::exponentSign:
    case ParseState::nanText:
      return bad;
  }
  return bad;
}

IntegerAnswer finishInteger(const TokenParser& p) {
  switch (p.state) {
    case ParseState::settled:
      return IntegerAnswer{p.settledStatus, 0};
    case ParseState::start:
    case ParseState::valueStart:
      return IntegerAnswer{AnswerStatus::noValue, 0};
    case ParseState::leadDigits:
    case ParseState::integerDigits: {
      // More than 10 significant digits cannot fit.
      if (p.run.significant > 10) {
        return IntegerAnswer{AnswerStatus::integerOverflow, 0};
      }
      const std::int64_t value = p.negative ? -p.run.value : p.run.value;
      if (value < std::numeric_limits<std::int32_t>::min() ||
          value > std::numeric_limits<std::int32_t>::max()) {
        return IntegerAnswer{AnswerStatus::integerOverflow, 0};
      }
      return IntegerAnswer{AnswerStatus::value, static_cast<std::int32_t>(value)};
    }
    default:
      return IntegerAnswer{AnswerStatus::badInteger, 0};
  }
}

// ---------------------------------------------------------------------------
// Token extraction from the stream.

// The next character, EOF at the end of input or on a read error (then
// ferror is set and errno tells the error). An interrupted read is
// repeated, and so is a read of a non-blocking input that has nothing yet,
// once the input is ready.
int nextChar(std::FILE* in) {
  for (;;) {
    const int c = std::getc(in);
    if (c != EOF || std::ferror(in) == 0 || (errno != EINTR && errno != EAGAIN)) {
      return c;
    }
    const int fd = ::fileno(in);
    if (fd < 0) {
      return c;
    }
    std::clearerr(in);
    if (errno == EAGAIN) {
      pollfd ready{fd, POLLIN, 0};
      ::poll(&ready, 1, -1);
    }
  }
}

// Reads and drops the rest of the current line, its LF included.
void discardRestOfLine(std::FILE* in) {
  int c = nextChar(in);
  while (c != EOF && c != '\n') {
    c = nextChar(in);
  }
}

enum class CrFollower { lineEnd, other, failed };

// After a CR has been read: lineEnd when an LF follows (the CR LF line end,
// both consumed); otherwise the next character stays unread.
CrFollower afterCr(std::FILE* in) {
  const int next = nextChar(in);
  if (next == '\n') {
    return CrFollower::lineEnd;
  }
  if (next == EOF) {
    return std::ferror(in) != 0 ? CrFollower::failed : CrFollower::other;
  }
  std::ungetc(next, in);
  return CrFollower::other;
}

// How the reading of a token ended.
enum class TokenEnd {
  lineEnd,     // at a line end or the end of input: the line is consumed
  midLine,     // at a blank, tab or separator: the rest of the line is unread
  settled,     // the parser settled: reading stopped there
  noValue,     // the answer starts with a separator
  endOfInput,  // the input ended before any token
  readFailure  // the system failed to read (errno set)
};

// Finds the next answer: skips blanks, tabs and empty lines, then feeds the
// token to `parser` until it ends or the parser settles.
TokenEnd readAnswerToken(std::FILE* in, TokenParser& parser) {
  int c = 0;
  for (;;) {
    c = nextChar(in);
    if (c == EOF) {
      return std::ferror(in) != 0 ? TokenEnd::readFailure : TokenEnd::endOfInput;
    }
    if (isBlank(c) || c == '\n') {
      continue;
    }
    if (c == '\r') {
      const CrFollower follower = afterCr(in);
      if (follower == CrFollower::lineEnd) {
        continue;
      }
      if (follower == CrFollower::failed) {
        return TokenEnd::readFailure;
      }
    }
    break;
  }
  if (isValueSeparator(c)) {
    return TokenEnd::noValue;
  }
  for (;;) {
    feed(parser, static_cast<char>(c));
    if (parser.state == ParseState::settled) {
      return TokenEnd::settled;
    }
    c = nextChar(in);
    if (c == EOF) {
      return std::ferror(in) != 0 ? TokenEnd::readFailure : TokenEnd::lineEnd;
    }
    if (c == '\n') {
      return TokenEnd::lineEnd;
    }
    if (isBlank(c) || isValueSeparator(c)) {
      return TokenEnd::midLine;
    }
    if (c == '\r') {
      const CrFollower follower = afterCr(in);
      if (follower == CrFollower::lineEnd) {
        return TokenEnd::lineEnd;
      }
      if (follower == CrFollower::failed) {
        return TokenEnd::readFailure;
      }
    }
  }
}

// The status of a token end that gives no token to finish, or value.
AnswerStatus endStatus(TokenEnd end) {
  switch (end) {
    case TokenEnd::noValue:
      return AnswerStatus::noValue;
    case TokenEnd::endOfInput:
      return AnswerStatus::endOfInput;
    case TokenEnd::readFailure:
      return AnswerStatus::readFailure;
    case TokenEnd::lineEnd:
    case TokenEnd::midLine:
    case TokenEnd::settled:
      break;
  }
  return AnswerStatus::value;
}

template <typename Answer, Answer (*finish)(const TokenParser&)>
Answer readAnswer(std::FILE* in, Grammar grammar) {
  TokenParser parser = newParser(grammar);
  const TokenEnd end = readAnswerToken(in, parser);
  if (const AnswerStatus status = endStatus(end); status != AnswerStatus::value) {
    return Answer{status, 0};
  }
  const Answer answer = finish(parser);
  if (answer.status == AnswerStatus::value && end == TokenEnd::midLine) {
    discardRestOfLine(in);
  }
  return answer;
}

template <typename Answer, Answer (*finish)(const TokenParser&)>
Answer parseToken(std::string_view token, Grammar grammar) {
  TokenParser parser = newParser(grammar);
  for (const char c : token) {
    feed(parser, c);
    if (parser.state == ParseState::settled) {
      break;
    }
  }
  return finish(parser);
}

}  // namespace

RealAnswer parseRealValue(std::string_view token) {
  return parseToken<RealAnswer, finishReal>(token, Grammar::real);
}

IntegerAnswer parseIntegerValue(std::string_view token) {
  return parseToken<IntegerAnswer, finishInteger>(token, Grammar::integer);
}

RealAnswer readRealAnswer(std::FILE* in) {
  return readAnswer<RealAnswer, finishReal>(in, Grammar::real);
}

IntegerAnswer readIntegerAnswer(std::FILE* in) {
  return readAnswer<IntegerAnswer, finishInteger>(in, Grammar::integer);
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
