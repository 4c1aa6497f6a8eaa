// Number text: decimal conversion of doubles and integers into the fixed
// items described in number_text.h.
//
// The real conversion works on the bits of the double only. x = M * 2^E with
// an integer M < 2^53; the 17 significant digits are
//     N = round(x * 10^-q),   q = e10 - 16,   10^e10 <= |x| < 10^(e10+1),
// computed exactly with a small fixed-capacity big integer (no heap, no
// floating-point operation, hence no exception flag and no denormal flag).
#include "driver/number_text.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace pep {

namespace {

// ---------------------------------------------------------------------------
// Fixed-capacity unsigned big integer: little-endian base-2^32 limbs, `size`
// limbs in use and the top used limb nonzero (size 0 is zero).
//
// The largest numbers met: M * 5^341 (the smallest subnormals scaled to 17
// digits, about 846 bits, 27 limbs) and M * 2^680 (DBL_MAX scaled, about 733
// bits, plus a limb for the normalising shift of the long division and one
// read above it). 40 limbs (1280 bits) leave a margin.
constexpr int bigLimbCount = 40;

struct BigNumber {
  std::array<std::uint32_t, bigLimbCount> limb;
  int size;
};

// Drops leading zero limbs so that the top used limb is nonzero.
void trimBig(BigNumber& a) {
  while (a.size > 0 && a.limb[a.size - 1] == 0) {
    --a.size;
  }
}

// a = v.
void setBig(BigNumber& a, std::uint64_t v) {
  a.limb.fill(0);
  a.limb[0] = static_cast<std::uint32_t>(v);
  a.limb[1] = static_cast<std::uint32_t>(v >> 32);
  a.size = 2;
  trimBig(a);
}

// a = a * m. The product must fit in the capacity.
void multiplyBigSmall(BigNumber& a, std::uint32_t m) {
  std::uint64_t carry = 0;
  for (int i = 0; i < a.size; ++i) {
    const std::uint64_t p = static_cast<std::uint64_t>(a.limb[i]) * m + carry;
    a.limb[i] = static_cast<std::uint32_t>(p);
    carry = p >> 32;
  }
  if (carry != 0) {
    a.limb[a.size] = static_cast<std::uint32_t>(carry);
    ++a.size;
  }
}

// a = a * 5^n, n >= 0.
void multiplyBigPowerOfFive(BigNumber& a, int n) {
  constexpr std::uint32_t fiveToThirteen = 1220703125u;  // largest power of 5 below 2^32
  while (n >= 13) {
    multiplyBigSmall(a, fiveToThirteen);
    n -= 13;
  }
  std::uint32_t rest = 1;
  for (int i = 0; i < n; ++i) {
    rest *= 5;
  }
  if (rest != 1) {
    multiplyBigSmall(a, rest);
  }
}

// a = a * 2^n, n >= 0.
void shiftBigLeft(BigNumber& a, int n) {
  if (a.size == 0) {
    return;
  }
  const int limbShift = n / 32;
  const int bitShift = n % 32;
  const int oldSize = a.size;
  // One extra limb for the bits pushed out of the top limb.
  a.limb[oldSize + limbShift] = 0;
  for (int i = oldSize - 1; i >= 0; --i) {
    const std::uint64_t wide = static_cast<std::uint64_t>(a.limb[i]) << bitShift;
    a.limb[i + limbShift + 1] |= static_cast<std::uint32_t>(wide >> 32);
    a.limb[i + limbShift] = static_cast<std::uint32_t>(wide);
  }
  for (int i = 0; i < limbShift; ++i) {
    a.limb[i] = 0;
  }
  a.size = oldSize + limbShift + 1;
  trimBig(a);
}

// Sign of a - b: -1, 0 or +1.
int compareBig(const BigNumber& a, const BigNumber& b) {
  if (a.size != b.size) {
    return a.size < b.size ? -1 : 1;
  }
  for (int i = a.size - 1; i >= 0; --i) {
    if (a.limb[i] != b.limb[i]) {
      return a.limb[i] < b.limb[i] ? -1 : 1;
    }
  }
  return 0;
}

// Bit `n` of a.
bool bigBit(const BigNumber& a, int n) {
  const int i = n / 32;
  return i < a.size && ((a.limb[i] >> (n % 32)) & 1u) != 0;
}

// True when any of the bits 0 .. n-1 of a is set.
bool bigLowBitsSet(const BigNumber& a, int n) {
  const int whole = n / 32;
  for (int i = 0; i < whole && i < a.size; ++i) {
    if (a.limb[i] != 0) {
      return true;
    }
  }
  const int rest = n % 32;
  if (rest != 0 && whole < a.size) {
    return (a.limb[whole] & ((1u << rest) - 1u)) != 0;
  }
  return false;
}

// Limb i of a, zero above the used limbs.
std::uint64_t limbOrZero(const BigNumber& a, int i) { return i < a.size ? a.limb[i] : 0u; }

// Bits n .. n+63 of a, as one 64-bit word.
std::uint64_t bigWordAt(const BigNumber& a, int n) {
  const int i = n / 32;
  const int offset = n % 32;
  const std::uint64_t low = limbOrZero(a, i) | (limbOrZero(a, i + 1) << 32);
  if (offset == 0) {
    return low;
  }
  return (low >> offset) | (limbOrZero(a, i + 2) << (64 - offset));
}

// Long division (Knuth's algorithm D in base 2^32) for a quotient below
// 2^64. Both numbers are first shifted left so that the divisor's top limb
// has its high bit set; on return `divisor` holds that shifted divisor and
// `numerator` the remainder shifted alike, which is all the rounding needs
// (it compares twice the remainder with the divisor).
std::uint64_t divideBig(BigNumber& numerator, BigNumber& divisor) {
  constexpr std::uint64_t base = std::uint64_t{1} << 32;
  const int shift = std::countl_zero(divisor.limb[divisor.size - 1]);
  shiftBigLeft(divisor, shift);
  shiftBigLeft(numerator, shift);
  const int n = divisor.size;
  if (numerator.size < n) {
    return 0;
  }
  BigNumber& u = numerator;
  const BigNumber& v = divisor;
  const int m = u.size - n;
  u.limb[u.size] = 0;  // the step for the top quotient digit reads one limb more
  std::uint64_t quotient = 0;
  for (int j = m; j >= 0; --j) {
    // Estimate the quotient digit from the top two limbs, then correct it
    // with the next divisor limb; it is then exact or one too large.
    const std::uint64_t top = (static_cast<std::uint64_t>(u.limb[j + n]) << 32) | u.limb[j + n - 1];
    std::uint64_t digit = top / v.limb[n - 1];
    std::uint64_t rest = top % v.limb[n - 1];
    while (digit >= base ||
           (n >= 2 && digit * v.limb[n - 2] > ((rest << 32) | u.limb[j + n - 2]))) {
      --digit;
      rest += v.limb[n - 1];
      if (rest >= base) {
        break;
      }
    }
    // u[j .. j+n] -= digit * v.
    std::uint64_t carry = 0;
    std::int64_t borrow = 0;
    for (int i = 0; i < n; ++i) {
      const std::uint64_t product = digit * v.limb[i] + carry;
      carry = product >> 32;
      const std::int64_t difference = static_cast<std::int64_t>(u.limb[i + j]) - borrow -
                                      static_cast<std::int64_t>(product & 0xFFFFFFFFu);
      u.limb[i + j] = static_cast<std::uint32_t>(difference);
      borrow = difference < 0 ? 1 : 0;
    }
    const std::int64_t topDifference =
        static_cast<std::int64_t>(u.limb[j + n]) - borrow - static_cast<std::int64_t>(carry);
    u.limb[j + n] = static_cast<std::uint32_t>(topDifference);
    if (topDifference < 0) {
      // The digit was one too large: add the divisor back.
      --digit;
      std::uint64_t sumCarry = 0;
      for (int i = 0; i < n; ++i) {
        const std::uint64_t sum = static_cast<std::uint64_t>(u.limb[i + j]) + v.limb[i] + sumCarry;
        u.limb[i + j] = static_cast<std::uint32_t>(sum);
        sumCarry = sum >> 32;
      }
      u.limb[j + n] = static_cast<std::uint32_t>(u.limb[j + n] + sumCarry);
    }
    quotient = (quotient << 32) | digit;
  }
  u.size = n;  // the remainder is below the divisor
  trimBig(u);
  return quotient;
}

// ---------------------------------------------------------------------------
// Scaling by a power of ten.

// floor(M * 2^E * 10^-q) and how the discarded fraction compares with one
// half: -1 below, 0 exactly one half (a tie), +1 above.
struct ScaledValue {
  std::uint64_t whole;
  int halfComparison;
};

// Scales M * 2^E by 10^-q exactly. The whole part must be below 2^64, which
// holds whenever q is within one of the right digit position for 17 digits.
ScaledValue scaleByPowerOfTen(std::uint64_t mantissa, int binaryExponent, int q) {
  const int twos = binaryExponent - q;  // x * 10^-q = M * 2^twos * 5^-q
  const int fives = -q;
  BigNumber numerator;
  setBig(numerator, mantissa);
  if (fives >= 0) {
    multiplyBigPowerOfFive(numerator, fives);
    if (twos >= 0) {
      shiftBigLeft(numerator, twos);
      return ScaledValue{bigWordAt(numerator, 0), -1};
    }
    // Division by a power of two: the fraction is the bits shifted out.
    const int shift = -twos;
    const std::uint64_t whole = bigWordAt(numerator, shift);
    int half = -1;
    if (bigBit(numerator, shift - 1)) {
      half = bigLowBitsSet(numerator, shift - 1) ? 1 : 0;
    }
    return ScaledValue{whole, half};
  }
  // Division by 5^-fives (times a power of two when twos < 0).
  BigNumber denominator;
  setBig(denominator, 1);
  multiplyBigPowerOfFive(denominator, -fives);
  if (twos >= 0) {
    shiftBigLeft(numerator, twos);
  } else {
    shiftBigLeft(denominator, -twos);
  }
  const std::uint64_t whole = divideBig(numerator, denominator);
  shiftBigLeft(numerator, 1);  // twice the remainder against the divisor
  return ScaledValue{whole, compareBig(numerator, denominator)};
}

constexpr std::uint64_t tenToSixteen = 10000000000000000ull;
constexpr std::uint64_t tenToSeventeen = 100000000000000000ull;

// The 17 significant digits of a finite nonzero |x| = M * 2^E.
struct SignificantDigits {
  std::uint64_t digits;  // rounded, 10^16 <= digits < 10^17
  int exponent;          // decimal exponent of the first digit after rounding
  int exactExponent;     // floor(log10 |x|) of the exact value
};

// Correctly rounded (ties to even) 17 significant digits of M * 2^E, M > 0.
SignificantDigits significantDigits(std::uint64_t mantissa, int binaryExponent) {
  // 2^(L-1) <= |x| < 2^L; floor((L-1) log10 2) is the decimal exponent or one
  // below it. 78913 / 2^18 is just below log10 2; the loop corrects any miss.
  const int bitLength = static_cast<int>(std::bit_width(mantissa)) + binaryExponent;
  int exponent = ((bitLength - 1) * 78913) >> 18;
  ScaledValue scaled{};
  for (;;) {
    scaled = scaleByPowerOfTen(mantissa, binaryExponent, exponent - 16);
    if (scaled.whole >= tenToSeventeen) {
      ++exponent;
    } else if (scaled.whole < tenToSixteen) {
      --exponent;
    } else {
      break;
    }
  }
  SignificantDigits result{scaled.whole, exponent, exponent};
  if (scaled.halfComparison > 0 || (scaled.halfComparison == 0 && (scaled.whole & 1u) != 0)) {
    ++result.digits;
  }
  if (result.digits == tenToSeventeen) {
    // Carry into a new leading digit: 99...9.5 became 100...0.
    result.digits = tenToSixteen;
    ++result.exponent;
  }
  return result;
}

// Short text assembled left to right before it is placed in an item.
struct TextPiece {
  std::array<char, 32> chars;
  std::size_t length;
};

void appendChar(TextPiece& piece, char c) {
  piece.chars[piece.length] = c;
  ++piece.length;
}

void appendText(TextPiece& piece, const char* text) {
  for (; *text != '\0'; ++text) {
    appendChar(piece, *text);
  }
}

// The 17 digits of 10^16 <= value < 10^17, most significant first.
std::array<char, 17> seventeenDigits(std::uint64_t value) {
  std::array<char, 17> digits{};
  for (int i = 16; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return digits;
}

// Places `piece` right-aligned in a field of `fieldWidth` characters at the
// start of the item, blanks elsewhere.
RealItemText placeRealText(const TextPiece& piece, std::size_t fieldWidth) {
  RealItemText item;
  item.fill(' ');
  const std::size_t start = fieldWidth - piece.length;
  for (std::size_t i = 0; i < piece.length; ++i) {
    item[start + i] = piece.chars[i];
  }
  return item;
}

constexpr std::size_t fixedFieldWidth = 20;  // fixed form: 20 characters, then 5 blanks

}  // namespace

RealItemText formatRealItem(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const bool negative = (bits >> 63) != 0;
  const int exponentField = static_cast<int>((bits >> 52) & 0x7FFu);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1u);
  TextPiece piece{};

  if (exponentField == 0x7FF) {
    if (fraction != 0) {
      appendText(piece, "NaN");
    } else {
      appendText(piece, negative ? "-Infinity" : "Infinity");
    }
    return placeRealText(piece, realItemWidth);
  }
  if (negative) {
    appendChar(piece, '-');
  }
  if (exponentField == 0 && fraction == 0) {
    appendText(piece, "0.0000000000000000");
    return placeRealText(piece, fixedFieldWidth);
  }

  const std::uint64_t mantissa =
      exponentField == 0 ? fraction : (fraction | (std::uint64_t{1} << 52));
  const int binaryExponent = (exponentField == 0 ? 1 : exponentField) - 1075;
  const SignificantDigits value = significantDigits(mantissa, binaryExponent);
  const std::array<char, 17> digits = seventeenDigits(value.digits);

  // The form is chosen on the exact value: 0.1 <= |x| < 1e17 is fixed.
  if (value.exactExponent <= -2 || value.exactExponent >= 17) {
    appendChar(piece, digits[0]);
    appendChar(piece, '.');
    for (std::size_t i = 1; i < 17; ++i) {
      appendChar(piece, digits[i]);
    }
    appendChar(piece, 'E');
    appendChar(piece, value.exponent < 0 ? '-' : '+');
    const int magnitude = value.exponent < 0 ? -value.exponent : value.exponent;  // at most 324
    appendChar(piece, static_cast<char>('0' + magnitude / 100));
    appendChar(piece, static_cast<char>('0' + magnitude / 10 % 10));
    appendChar(piece, static_cast<char>('0' + magnitude % 10));
    return placeRealText(piece, realItemWidth);
  }

  // Fixed form with k integer digits, k taken after rounding. Doubles below
  // 1e17 are never rounded up to a new power of ten (the gap below each
  // 10^k, 1 <= k <= 16, exceeds half a unit of the 17th digit, and from 1e16
  // on every double is an integer), so k stays at most 17.
  const int integerDigits = value.exponent + 1;
  if (integerDigits <= 0) {
    appendText(piece, "0.");
    for (std::size_t i = 0; i < 17; ++i) {
      appendChar(piece, digits[i]);
    }
  } else {
    const std::size_t k = static_cast<std::size_t>(integerDigits);
    for (std::size_t i = 0; i < 17; ++i) {
      if (i == k) {
        appendChar(piece, '.');
      }
      appendChar(piece, digits[i]);
    }
    if (k >= 17) {
      appendChar(piece, '.');
    }
  }
  return placeRealText(piece, fixedFieldWidth);
}

IntegerItemText formatIntegerItem(std::int32_t n) {
  IntegerItemText item;
  item.fill(' ');
  // Work on the magnitude in 64 bits so that -2147483648 needs no care.
  std::int64_t magnitude = n;
  const bool negative = magnitude < 0;
  if (negative) {
    magnitude = -magnitude;
  }
  std::size_t position = integerItemWidth;
  do {
    --position;
    item[position] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) {
    --position;
    item[position] = '-';
  }
  return item;
}

}  // namespace pep
