// Fuzz target for the number items: the first 8 bytes are the bits of a
// double (missing bytes are zero), the next 4 those of an std::int32_t (the
// first 4 when there are fewer than 12).
//
// The real item is checked against the rules of number_text.h:
// - 25 characters from the item alphabet, the text contiguous and
//   right-aligned: fixed form in 20 characters then 5 blanks, exponent form
//   and the non-finite words in all 25;
// - the form chosen on the exact value (fixed for zero and for
//   0.1 <= |x| < 1e17), the sign written exactly when the sign bit is set;
// - the 17 significant digits and the decimal exponent are those of the C
//   library's correctly rounded "%.16e";
// - the text read back with strtod is the same double (-0 as -0);
// - no floating-point exception flag and no x86 denormal flag is raised.
// The integer item: 11 characters, right-aligned decimal without leading
// zeros, reading back to the same integer.
// A disagreement prints the details and aborts, which libFuzzer reports.
#include <array>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "driver/number_text.h"

namespace pep {

namespace {

// The x86 denormal-operand flag of MXCSR (bit 1); not part of FE_ALL_EXCEPT.
constexpr unsigned denormalFlag = 0x2u;

void clearAllFlags() {
  std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(_mm_getcsr() & ~0x3Fu);
#endif
}

bool denormalFlagSet() {
#if defined(__x86_64__) || defined(__i386__)
  return (_mm_getcsr() & denormalFlag) != 0;
#else
  return false;
#endif
}

void failReal(const char* what, double x, const RealItemText& item) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  std::fprintf(stderr, "numberTextFuzz: %s\n  x = %a (bits %016llx)\n  item = \"%.*s\"\n", what, x,
               static_cast<unsigned long long>(bits), static_cast<int>(item.size()), item.data());
  std::abort();
}

void failInteger(const char* what, std::int32_t n, const IntegerItemText& item) {
  std::fprintf(stderr, "numberTextFuzz: %s\n  n = %d\n  item = \"%.*s\"\n", what, n,
               static_cast<int>(item.size()), item.data());
  std::abort();
}

bool digitChar(char c) { return c >= '0' && c <= '9'; }

bool itemAlphabet(char c) {
  return c == ' ' || digitChar(c) || c == '.' || c == '-' || c == '+' || c == 'E' ||
         std::strchr("NaInfity", c) != nullptr;
}

// The nonblank text of the item and where it starts; the blanks must all
// be before or after it.
struct ItemText {
  std::string_view text;
  std::size_t start;
  std::size_t end;  // one past the last character
};

ItemText trimmedText(std::string_view item) {
  std::size_t start = 0;
  while (start < item.size() && item[start] == ' ') {
    ++start;
  }
  std::size_t end = item.size();
  while (end > start && item[end - 1] == ' ') {
    --end;
  }
  return ItemText{item.substr(start, end - start), start, end};
}

std::uint64_t bitsOf(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// The 17 significant digits and the decimal exponent of the first one, as
// the C library rounds them ("%.16e" is exactly rounded, ties to even).
struct DecimalDigits {
  std::string digits;
  int exponent;
};

DecimalDigits libraryDigits(double magnitude) {
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%.16e", magnitude);
  DecimalDigits result{};
  result.digits.push_back(text[0]);
  result.digits.append(text.data() + 2, 16);
  // After "d.dddddddddddddddde": the sign and at least two digits.
  result.exponent = static_cast<int>(std::strtol(text.data() + 19, nullptr, 10));
  return result;
}

void checkRealItem(double x) {
  clearAllFlags();
  const RealItemText item = formatRealItem(x);
  const int raised = std::fetestexcept(FE_ALL_EXCEPT);
  const bool denormal = denormalFlagSet();
  if (raised != 0) {
    failReal("a floating-point exception flag was raised", x, item);
  }
  if (denormal) {
    failReal("the denormal flag was raised", x, item);
  }

  const std::string_view itemView(item.data(), item.size());
  for (const char c : itemView) {
    if (!itemAlphabet(c)) {
      failReal("character outside the item alphabet", x, item);
    }
  }
  const ItemText trimmed = trimmedText(itemView);
  if (trimmed.text.find(' ') != std::string_view::npos) {
    failReal("blank inside the text", x, item);
  }
  if (trimmed.text.empty()) {
    failReal("blank item", x, item);
  }

  const std::uint64_t bits = bitsOf(x);
  const bool negative = (bits >> 63) != 0;
  if (x != x) {
    if (trimmed.text != "NaN" || trimmed.end != realItemWidth) {
      failReal("NaN not written as right-aligned NaN", x, item);
    }
    return;
  }
  const double magnitude = negative ? -x : x;
  if (magnitude == std::numeric_limits<double>::infinity()) {
    if (trimmed.text != (negative ? "-Infinity" : "Infinity") || trimmed.end != realItemWidth) {
      failReal("infinity not written as right-aligned [-]Infinity", x, item);
    }
    return;
  }

  std::string_view text = trimmed.text;
  if ((text.front() == '-') != negative) {
    failReal("sign written differently from the sign bit", x, item);
  }
  if (negative) {
    text.remove_prefix(1);
  }
  const bool fixedForm = magnitude == 0.0 || (magnitude >= 0.1 && magnitude < 1e17);
  DecimalDigits written{};
  if (fixedForm) {
    if (trimmed.end != 20) {
      failReal("fixed form not right-aligned in 20 characters with 5 blanks after", x, item);
    }
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos || point == 0 ||
        text.find('.', point + 1) != std::string_view::npos) {
      failReal("fixed form without exactly one point after the integer digits", x, item);
    }
    const std::string_view integerPart = text.substr(0, point);
    const std::string_view fractionPart = text.substr(point + 1);
    for (const char c : integerPart) {
      if (!digitChar(c)) {
        failReal("non-digit in the integer digits", x, item);
      }
    }
    for (const char c : fractionPart) {
      if (!digitChar(c)) {
        failReal("non-digit after the point", x, item);
      }
    }
    if (magnitude == 0.0) {
      if (text != "0.0000000000000000") {
        failReal("zero not written as 0.0000000000000000", x, item);
      }
      return;
    }
    if (integerPart == "0") {
      written.digits.assign(fractionPart);
      written.exponent = -1;
    } else {
      if (integerPart.front() == '0') {
        failReal("leading zero in the integer digits", x, item);
      }
      written.digits.assign(integerPart);
      written.digits.append(fractionPart);
      written.exponent = static_cast<int>(integerPart.size()) - 1;
    }
  } else {
    // d.ddddddddddddddddE+ddd
    if (trimmed.end != realItemWidth) {
      failReal("exponent form not right-aligned in 25 characters", x, item);
    }
    bool shape = text.size() == 23 && digitChar(text[0]) && text[1] == '.' && text[18] == 'E' &&
                 (text[19] == '+' || text[19] == '-');
    for (std::size_t i = 2; shape && i < 18; ++i) {
      shape = digitChar(text[i]);
    }
    for (std::size_t i = 20; shape && i < 23; ++i) {
      shape = digitChar(text[i]);
    }
    if (!shape) {
      failReal("exponent form not shaped d.ddddddddddddddddE+ddd", x, item);
    }
    written.digits.push_back(text[0]);
    written.digits.append(text.substr(2, 16));
    const int exponentMagnitude = (text[20] - '0') * 100 + (text[21] - '0') * 10 + (text[22] - '0');
    written.exponent = text[19] == '-' ? -exponentMagnitude : exponentMagnitude;
  }

  if (written.digits.size() != 17 || written.digits.front() == '0') {
    failReal("not 17 significant digits", x, item);
  }
  const DecimalDigits expected = libraryDigits(magnitude);
  if (written.digits != expected.digits || written.exponent != expected.exponent) {
    std::fprintf(stderr, "expected digits %s exponent %d\n", expected.digits.c_str(),
                 expected.exponent);
    failReal("digits or exponent differ from the correctly rounded ones", x, item);
  }

  const std::string readBack(trimmed.text);
  char* end = nullptr;
  const double back = std::strtod(readBack.c_str(), &end);
  if (end != readBack.c_str() + readBack.size()) {
    failReal("strtod did not read the whole text", x, item);
  }
  if (bitsOf(back) != bits) {
    failReal("the text does not read back as the same double", x, item);
  }
}

void checkIntegerItem(std::int32_t n) {
  const IntegerItemText item = formatIntegerItem(n);
  const std::string_view itemView(item.data(), item.size());
  const ItemText trimmed = trimmedText(itemView);
  if (trimmed.end != integerItemWidth || trimmed.text.empty()) {
    failInteger("integer item not right-aligned in 11 characters", n, item);
  }
  std::string_view digits = trimmed.text;
  if ((digits.front() == '-') != (n < 0)) {
    failInteger("integer sign written wrongly", n, item);
  }
  if (n < 0) {
    digits.remove_prefix(1);
  }
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) {
    failInteger("integer digits empty or with a leading zero", n, item);
  }
  for (const char c : digits) {
    if (!digitChar(c)) {
      failInteger("non-digit in the integer item", n, item);
    }
  }
  const std::string readBack(trimmed.text);
  if (std::strtoll(readBack.c_str(), nullptr, 10) != n) {
    failInteger("the integer item does not read back as the same integer", n, item);
  }
}

}  // namespace

}  // namespace pep

using namespace pep;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, 12> bytes{};
  if (size > 0) {
    std::memcpy(bytes.data(), data, size < bytes.size() ? size : bytes.size());
  }
  double x = 0.0;
  std::memcpy(&x, bytes.data(), sizeof x);
  std::int32_t n = 0;
  std::memcpy(&n, bytes.data() + (size >= 12 ? 8 : 0), sizeof n);
  checkRealItem(x);
  checkIntegerItem(n);
  return 0;
}
