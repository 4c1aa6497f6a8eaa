// Fuzz target for the answer readers: any byte string is the input stream.
//
// Input layout: the first byte chooses, bit by bit (bit k % 8 for answer k),
// whether answer k is read as a real (0) or an integer (1); the remaining
// bytes are the stream. Answers are read until the end of input or the
// first outcome other than a value (after which the reader leaves the rest
// of the line unread, as the program ends there).
//
// Each answer is checked against a model of the reading rules written here
// from answer_reader.h, independently of the reader's code:
// - the token the model extracts (blanks, tabs, empty lines, LF and CR LF
//   line ends, the separators) gives the same outcome: parseRealValue or
//   parseIntegerValue of that token has the same status and the same bits;
// - the status and value of that token agree with a reference parser of the
//   answer forms (repeat prefix, integer range, the real grammar, the
//   non-finite words), the real value being the C library's nearest double;
// - the floating-point exception flags are the same after a read as before;
// - the error text is NUL-terminated, empty exactly for AnswerStatus::value.
// A disagreement prints the details and aborts, which libFuzzer reports.
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "driver/answer_reader.h"

namespace pep {

namespace {

// ---------------------------------------------------------------------------
// Reporting.

void printToken(std::string_view token) {
  std::fprintf(stderr, "token (%zu bytes):", token.size());
  for (const char c : token) {
    std::fprintf(stderr, " %02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
  }
  std::fprintf(stderr, "\n");
}

void fail(const char* what, std::string_view token, int answerIndex) {
  std::fprintf(stderr, "answerReaderFuzz: %s (answer %d)\n", what, answerIndex);
  printToken(token);
  std::abort();
}

std::uint64_t bitsOf(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

const char* statusName(AnswerStatus status) {
  switch (status) {
    case AnswerStatus::value:
      return "value";
    case AnswerStatus::endOfInput:
      return "endOfInput";
    case AnswerStatus::noValue:
      return "noValue";
    case AnswerStatus::floatingPointRead:
      return "floatingPointRead";
    case AnswerStatus::badReal:
      return "badReal";
    case AnswerStatus::badInteger:
      return "badInteger";
    case AnswerStatus::integerOverflow:
      return "integerOverflow";
    case AnswerStatus::zeroRepeat:
      return "zeroRepeat";
    case AnswerStatus::repeatOverflow:
      return "repeatOverflow";
    case AnswerStatus::readFailure:
      return "readFailure";
  }
  return nullptr;  // not one of the enumerators
}

// ---------------------------------------------------------------------------
// Model of the token extraction over the whole input text.

enum class ModelOutcome { token, noValue, endOfInput };

struct ModelAnswer {
  ModelOutcome outcome;
  std::string token;
};

bool modelBlank(char c) { return c == ' ' || c == '\t'; }

bool modelSeparator(char c) { return c == ',' || c == ';' || c == '/'; }

bool crLfAt(std::string_view text, std::size_t position) {
  return position + 1 < text.size() && text[position] == '\r' && text[position + 1] == '\n';
}

// Moves `position` past the next LF (or to the end of the text).
void skipLine(std::string_view text, std::size_t& position) {
  while (position < text.size() && text[position] != '\n') {
    ++position;
  }
  if (position < text.size()) {
    ++position;
  }
}

ModelAnswer modelNextAnswer(std::string_view text, std::size_t& position) {
  for (;;) {
    if (position == text.size()) {
      return ModelAnswer{ModelOutcome::endOfInput, {}};
    }
    const char c = text[position];
    if (modelBlank(c) || c == '\n') {
      ++position;
    } else if (crLfAt(text, position)) {
      position += 2;
    } else {
      break;
    }
  }
  if (modelSeparator(text[position])) {
    skipLine(text, position);
    return ModelAnswer{ModelOutcome::noValue, {}};
  }
  ModelAnswer answer{ModelOutcome::token, {}};
  while (position < text.size()) {
    const char c = text[position];
    if (c == '\n') {
      ++position;
      break;
    }
    if (crLfAt(text, position)) {
      position += 2;
      break;
    }
    if (modelBlank(c) || modelSeparator(c)) {
      skipLine(text, position);
      break;
    }
    answer.token.push_back(c);
    ++position;
  }
  return answer;
}

// ---------------------------------------------------------------------------
// Reference parsers of one token.

bool digitChar(char c) { return c >= '0' && c <= '9'; }

bool signChar(char c) { return c == '+' || c == '-'; }

char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameWordIgnoringCase(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lowerChar(text[i]) != lowerWord[i]) {
      return false;
    }
  }
  return true;
}

// The token after its repeat prefix. `status` is value when the value text
// is to be parsed, otherwise the status of the whole token.
struct PrefixSplit {
  AnswerStatus status;
  std::string_view valueText;
};

PrefixSplit referenceSplit(std::string_view token) {
  if (token.empty()) {
    return PrefixSplit{AnswerStatus::noValue, {}};
  }
  const std::size_t star = token.find('*');
  bool prefix = star != std::string_view::npos && star > 0;
  for (std::size_t i = 0; prefix && i < star; ++i) {
    prefix = digitChar(token[i]);
  }
  if (!prefix) {
    return PrefixSplit{AnswerStatus::value, token};
  }
  // Saturating count: anything above the limit stays above it.
  constexpr std::uint64_t limit = 200000000;
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < star; ++i) {
    count = count * 10 + static_cast<std::uint64_t>(token[i] - '0');
    if (count > limit) {
      count = limit + 1;
    }
  }
  if (count == 0) {
    return PrefixSplit{AnswerStatus::zeroRepeat, {}};
  }
  if (count > limit) {
    return PrefixSplit{AnswerStatus::repeatOverflow, {}};
  }
  const std::string_view rest = token.substr(star + 1);
  if (rest.empty()) {
    return PrefixSplit{AnswerStatus::noValue, {}};
  }
  return PrefixSplit{AnswerStatus::value, rest};
}

IntegerAnswer referenceInteger(std::string_view token) {
  const PrefixSplit split = referenceSplit(token);
  if (split.status != AnswerStatus::value) {
    return IntegerAnswer{split.status, 0};
  }
  std::string_view text = split.valueText;
  const bool negative = text.front() == '-';
  if (signChar(text.front())) {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return IntegerAnswer{AnswerStatus::badInteger, 0};
  }
  for (const char c : text) {
    if (!digitChar(c)) {
      return IntegerAnswer{AnswerStatus::badInteger, 0};
    }
  }
  // Magnitude saturating just above the widest int32 magnitude.
  constexpr std::int64_t cap = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (const char c : text) {
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > cap) {
      magnitude = cap + 1;
    }
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return IntegerAnswer{AnswerStatus::integerOverflow, 0};
  }
  return IntegerAnswer{AnswerStatus::value, static_cast<std::int32_t>(value)};
}

// Length of the run of digits at `position`.
std::size_t digitsAt(std::string_view text, std::size_t position) {
  std::size_t n = 0;
  while (position + n < text.size() && digitChar(text[position + n])) {
    ++n;
  }
  return n;
}

// The real answer forms, parsed into the text strtod reads: the mantissa
// as written, then "e" and the exponent when there is one.
enum class RealForm { decimal, pointOnly, infinity, notANumber, bad };

struct ParsedReal {
  RealForm form;
  bool negative;
  std::string strtodText;
};

ParsedReal referenceRealForm(std::string_view text) {
  ParsedReal parsed{RealForm::bad, text.front() == '-', {}};
  std::size_t position = signChar(text.front()) ? 1 : 0;
  const std::string_view afterSign = text.substr(position);
  if (afterSign == ".") {
    parsed.form = RealForm::pointOnly;
    return parsed;
  }
  if (sameWordIgnoringCase(afterSign, "inf") || sameWordIgnoringCase(afterSign, "infinity")) {
    parsed.form = RealForm::infinity;
    return parsed;
  }
  if (afterSign.size() >= 5 && sameWordIgnoringCase(afterSign.substr(0, 4), "nan(") &&
      afterSign.find(')') == afterSign.size() - 1) {
    parsed.form = RealForm::notANumber;
    return parsed;
  }
  if (sameWordIgnoringCase(afterSign, "nan")) {
    parsed.form = RealForm::notANumber;
    return parsed;
  }
  const std::size_t integerDigits = digitsAt(text, position);
  position += integerDigits;
  std::size_t fractionDigits = 0;
  if (position < text.size() && text[position] == '.') {
    ++position;
    fractionDigits = digitsAt(text, position);
    position += fractionDigits;
  }
  if (integerDigits + fractionDigits == 0) {
    return parsed;
  }
  parsed.strtodText.assign(text.substr(0, position));
  if (position == text.size()) {
    parsed.form = RealForm::decimal;
    return parsed;
  }
  const char marker = lowerChar(text[position]);
  if (marker == 'e' || marker == 'd' || marker == 'q') {
    ++position;
  } else if (!signChar(marker)) {
    return parsed;
  }
  std::string exponent;
  if (position < text.size() && signChar(text[position])) {
    exponent.push_back(text[position]);
    ++position;
  }
  const std::size_t exponentDigits = digitsAt(text, position);
  if (exponentDigits == 0 || position + exponentDigits != text.size()) {
    return parsed;
  }
  exponent.append(text.substr(position));
  parsed.strtodText += 'e';
  parsed.strtodText += exponent;
  parsed.form = RealForm::decimal;
  return parsed;
}

// strtod of `text` with the floating-point environment left as it was.
double libraryNearest(const std::string& text) {
  std::fenv_t saved;
  std::feholdexcept(&saved);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  std::fesetenv(&saved);
  if (end != text.c_str() + text.size()) {
    std::fprintf(stderr, "answerReaderFuzz: strtod stopped early in \"%s\"\n", text.c_str());
    std::abort();
  }
  return value;
}

// Checks a real answer of `token` against the reference; `got` is what the
// parser gave.
void checkRealReference(std::string_view token, RealAnswer got, int answerIndex) {
  const PrefixSplit split = referenceSplit(token);
  if (split.status != AnswerStatus::value) {
    if (got.status != split.status) {
      std::fprintf(stderr, "expected %s, got %s\n", statusName(split.status),
                   statusName(got.status));
      fail("real: repeat prefix status differs", token, answerIndex);
    }
    return;
  }
  const ParsedReal parsed = referenceRealForm(split.valueText);
  AnswerStatus expected = AnswerStatus::value;
  if (parsed.form == RealForm::pointOnly) {
    expected = AnswerStatus::floatingPointRead;
  } else if (parsed.form == RealForm::bad) {
    expected = AnswerStatus::badReal;
  }
  if (got.status != expected) {
    std::fprintf(stderr, "expected %s, got %s\n", statusName(expected), statusName(got.status));
    fail("real: status differs from the reference", token, answerIndex);
  }
  if (expected != AnswerStatus::value) {
    return;
  }
  switch (parsed.form) {
    case RealForm::infinity: {
      const double infinity = std::numeric_limits<double>::infinity();
      if (bitsOf(got.value) != bitsOf(parsed.negative ? -infinity : infinity)) {
        fail("real: wrong infinity", token, answerIndex);
      }
      break;
    }
    case RealForm::notANumber:
      if (got.value == got.value) {
        fail("real: NaN form gave a number", token, answerIndex);
      }
      break;
    case RealForm::decimal: {
      const double nearest = libraryNearest(parsed.strtodText);
      if (bitsOf(got.value) != bitsOf(nearest)) {
        std::fprintf(stderr, "expected bits %016llx, got %016llx\n",
                     static_cast<unsigned long long>(bitsOf(nearest)),
                     static_cast<unsigned long long>(bitsOf(got.value)));
        fail("real: not the nearest double", token, answerIndex);
      }
      break;
    }
    case RealForm::pointOnly:
    case RealForm::bad:
      break;
  }
}

void checkIntegerReference(std::string_view token, IntegerAnswer got, int answerIndex) {
  const IntegerAnswer expected = referenceInteger(token);
  if (got.status != expected.status) {
    std::fprintf(stderr, "expected %s, got %s\n", statusName(expected.status),
                 statusName(got.status));
    fail("integer: status differs from the reference", token, answerIndex);
  }
  if (expected.status == AnswerStatus::value && got.value != expected.value) {
    std::fprintf(stderr, "expected %d, got %d\n", expected.value, got.value);
    fail("integer: value differs from the reference", token, answerIndex);
  }
}

void checkMessage(AnswerStatus status, std::string_view token, int answerIndex) {
  const AnswerMessage message = answerErrorMessage(status, 1);
  const void* end = std::memchr(message.text.data(), '\0', message.text.size());
  if (end == nullptr) {
    fail("error text not NUL-terminated", token, answerIndex);
  }
  const bool empty = message.text[0] == '\0';
  if (empty != (status == AnswerStatus::value)) {
    fail("error text empty for an error or nonempty for a value", token, answerIndex);
  }
}

// Flags raised before answer k, so that both a clear and a set state are
// seen to survive the reading.
int flagsBeforeAnswer(int answerIndex) {
  switch (answerIndex % 4) {
    case 0:
      return 0;
    case 1:
      return FE_INEXACT;
    case 2:
      return FE_OVERFLOW | FE_INEXACT;
    default:
      return FE_ALL_EXCEPT;
  }
}

void checkFlags(int before, std::string_view token, int answerIndex) {
  const int after = std::fetestexcept(FE_ALL_EXCEPT);
  std::feclearexcept(FE_ALL_EXCEPT);
  if (after != before) {
    std::fprintf(stderr, "flags before %#x, after %#x\n", static_cast<unsigned>(before),
                 static_cast<unsigned>(after));
    fail("reading changed the floating-point exception flags", token, answerIndex);
  }
}

std::FILE* openStream(std::vector<char>& text) {
  if (text.empty()) {
    // fmemopen of a zero-sized buffer is not portable; an empty file is.
    return std::fopen("/dev/null", "r");
  }
  return fmemopen(text.data(), text.size(), "r");
}

}  // namespace

}  // namespace pep

using namespace pep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const unsigned kinds = data[0];
  std::vector<char> text(reinterpret_cast<const char*>(data) + 1,
                         reinterpret_cast<const char*>(data) + size);
  const std::string_view modelText(text.data(), text.size());
  std::FILE* in = openStream(text);
  if (in == nullptr) {
    std::perror("answerReaderFuzz: cannot open the input stream");
    std::abort();
  }

  std::size_t modelPosition = 0;
  // Every answer but the last consumes at least one byte, so the count of
  // answers is bounded by the size; the bound turns a reader that stops
  // consuming into a failure instead of a hang.
  const int maxAnswers = static_cast<int>(text.size()) + 1;
  for (int k = 0;; ++k) {
    if (k > maxAnswers) {
      fail("more answers than the input can hold", {}, k);
    }
    const ModelAnswer model = modelNextAnswer(modelText, modelPosition);
    const bool integer = ((kinds >> (k % 8)) & 1u) != 0;
    const int flags = flagsBeforeAnswer(k);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(flags);

    AnswerStatus status = AnswerStatus::value;
    if (integer) {
      const IntegerAnswer got = readIntegerAnswer(in);
      checkFlags(flags, model.token, k);
      status = got.status;
      if (statusName(status) == nullptr) {
        fail("integer: status outside the enumeration", model.token, k);
      }
      if (model.outcome == ModelOutcome::token) {
        std::feraiseexcept(flags);
        const IntegerAnswer parsed = parseIntegerValue(model.token);
        checkFlags(flags, model.token, k);
        if (parsed.status != got.status ||
            (got.status == AnswerStatus::value && parsed.value != got.value)) {
          std::fprintf(stderr, "read %s %d, parsed %s %d\n", statusName(got.status), got.value,
                       statusName(parsed.status), parsed.value);
          fail("integer: the reader and parseIntegerValue differ", model.token, k);
        }
        checkIntegerReference(model.token, got, k);
      }
    } else {
      const RealAnswer got = readRealAnswer(in);
      checkFlags(flags, model.token, k);
      status = got.status;
      if (statusName(status) == nullptr) {
        fail("real: status outside the enumeration", model.token, k);
      }
      if (model.outcome == ModelOutcome::token) {
        std::feraiseexcept(flags);
        const RealAnswer parsed = parseRealValue(model.token);
        checkFlags(flags, model.token, k);
        if (parsed.status != got.status ||
            (got.status == AnswerStatus::value && bitsOf(parsed.value) != bitsOf(got.value))) {
          std::fprintf(stderr, "read %s %a, parsed %s %a\n", statusName(got.status), got.value,
                       statusName(parsed.status), parsed.value);
          fail("real: the reader and parseRealValue differ", model.token, k);
        }
        checkRealReference(model.token, got, k);
      }
    }
    checkMessage(status, model.token, k);

    const bool modelEnded = model.outcome == ModelOutcome::endOfInput;
    if (model.outcome == ModelOutcome::noValue && status != AnswerStatus::noValue) {
      fail("a separator answer gave something other than noValue", model.token, k);
    }
    if (modelEnded != (status == AnswerStatus::endOfInput)) {
      std::fprintf(stderr, "status %s, model %s\n", statusName(status),
                   modelEnded ? "at the end" : "not at the end");
      fail("end of input seen differently", model.token, k);
    }
    if (status == AnswerStatus::readFailure) {
      fail("read failure on a memory stream", model.token, k);
    }
    if (status != AnswerStatus::value) {
      break;
    }
  }
  std::fclose(in);
  return 0;
}
