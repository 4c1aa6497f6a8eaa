// Tests of the number text items: the real item against an exact decimal
// expansion of the double (a small base-10^9 big integer below, rounded half
// to even to 17 significant digits), literal tables of layouts, ties and
// carries, the floating-point flags, and the integer item.
#include "driver/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pep {

namespace {

std::string itemString(const RealItemText& item) { return std::string(item.begin(), item.end()); }

std::string itemString(const IntegerItemText& item) {
  return std::string(item.begin(), item.end());
}

std::string hexText(double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a (bits %016llx)", x,
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)));
  return buffer;
}

double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// ---------------------------------------------------------------------------
// Reference conversion. The double is M * 2^E; M * 2^E (E >= 0) or M * 5^-E
// (E < 0, then divided by 10^-E) is expanded exactly in base 10^9 limbs, and
// the decimal digit string is rounded half to even at 17 significant digits.

constexpr std::uint32_t limbBase = 1000000000u;

// limbs = limbs * factor, little-endian base 10^9; factor < 2^32.
void multiplyLimbs(std::vector<std::uint32_t>& limbs, std::uint64_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : limbs) {
    const std::uint64_t product = limb * factor + carry;
    limb = static_cast<std::uint32_t>(product % limbBase);
    carry = product / limbBase;
  }
  while (carry != 0) {
    limbs.push_back(static_cast<std::uint32_t>(carry % limbBase));
    carry /= limbBase;
  }
}

// power * m for m < 2^53, splitting m into two base-10^9 digits.
std::vector<std::uint32_t> multiplyByMantissa(const std::vector<std::uint32_t>& power,
                                              std::uint64_t m) {
  std::vector<std::uint32_t> low = power;
  multiplyLimbs(low, m % limbBase);
  std::vector<std::uint32_t> high = power;
  multiplyLimbs(high, m / limbBase);
  high.insert(high.begin(), 0u);
  std::uint64_t carry = 0;
  low.resize(std::max(low.size(), high.size()), 0u);
  for (std::size_t i = 0; i < low.size(); ++i) {
    const std::uint64_t sum = low[i] + carry + (i < high.size() ? high[i] : 0u);
    low[i] = static_cast<std::uint32_t>(sum % limbBase);
    carry = sum / limbBase;
  }
  if (carry != 0) {
    low.push_back(static_cast<std::uint32_t>(carry));
  }
  while (low.size() > 1 && low.back() == 0) {
    low.pop_back();
  }
  return low;
}

// base^k for k = 0 .. count-1, built once (base 2 or 5).
std::vector<std::vector<std::uint32_t>> powerTable(std::uint32_t base, int count) {
  std::vector<std::vector<std::uint32_t>> table{{1u}};
  for (int k = 1; k < count; ++k) {
    table.push_back(table.back());
    multiplyLimbs(table.back(), base);
  }
  return table;
}

std::string limbsToDigits(const std::vector<std::uint32_t>& limbs) {
  std::string digits = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    std::uint32_t limb = limbs[i];
    char chunk[9];
    for (int d = 8; d >= 0; --d) {
      chunk[d] = static_cast<char>('0' + limb % 10);
      limb /= 10;
    }
    digits.append(chunk, 9);
  }
  return digits;
}

struct ReferenceDigits {
  std::string digits;  // 17 significant digits after rounding
  int exponent;        // decimal exponent of the first digit after rounding
  int exactExponent;   // floor(log10 |x|) of the exact value
  bool tie;            // the discarded part was exactly one half unit
};

// Correctly rounded 17 significant digits of the finite nonzero |x|.
ReferenceDigits referenceDigits(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & 0xFFFFFFFFFFFFFull;
  int exponent2 = -1074;
  if (field != 0) {
    mantissa |= 1ull << 52;
    exponent2 = field - 1075;
  }
  static const std::vector<std::vector<std::uint32_t>> powersOfTwo = powerTable(2, 972);
  static const std::vector<std::vector<std::uint32_t>> powersOfFive = powerTable(5, 1075);
  int scale = 0;  // |x| = digits * 10^-scale
  std::vector<std::uint32_t> limbs;
  if (exponent2 >= 0) {
    limbs = multiplyByMantissa(powersOfTwo[exponent2], mantissa);
  } else {
    scale = -exponent2;  // M * 2^-s = M * 5^s / 10^s
    limbs = multiplyByMantissa(powersOfFive[scale], mantissa);
  }
  const std::string all = limbsToDigits(limbs);
  ReferenceDigits result{};
  result.exactExponent = static_cast<int>(all.size()) - 1 - scale;
  result.exponent = result.exactExponent;
  result.digits = all.substr(0, 17);
  result.digits.resize(17, '0');
  bool up = false;
  if (all.size() > 17) {
    const bool restNonZero = all.find_first_not_of('0', 18) != std::string::npos;
    if (all[17] > '5' || (all[17] == '5' && restNonZero)) {
      up = true;
    } else if (all[17] == '5') {
      result.tie = true;
      up = (result.digits[16] - '0') % 2 == 1;
    }
  }
  if (up) {
    int i = 16;
    while (i >= 0 && result.digits[i] == '9') {
      result.digits[i] = '0';
      --i;
    }
    if (i >= 0) {
      ++result.digits[i];
    } else {
      result.digits = "10000000000000000";
      ++result.exponent;
    }
  }
  return result;
}

// The item the layout rules give for x, built from the reference digits.
std::string expectedItem(double x) {
  if (std::isnan(x)) {
    return std::string(22, ' ') + "NaN";
  }
  if (std::isinf(x)) {
    return x > 0 ? std::string(17, ' ') + "Infinity" : std::string(16, ' ') + "-Infinity";
  }
  const std::string sign = std::signbit(x) ? "-" : "";
  if (x == 0) {
    const std::string text = sign + "0.0000000000000000";
    return std::string(20 - text.size(), ' ') + text + "     ";
  }
  const ReferenceDigits r = referenceDigits(x);
  if (r.exactExponent <= -2 || r.exactExponent >= 17) {
    char exponentText[16];
    std::snprintf(exponentText, sizeof exponentText, "E%c%03d", r.exponent < 0 ? '-' : '+',
                  std::abs(r.exponent));
    const std::string text = sign + r.digits.substr(0, 1) + "." + r.digits.substr(1) + exponentText;
    return std::string(25 - text.size(), ' ') + text;
  }
  const int integerDigits = r.exponent + 1;
  std::string text;
  if (integerDigits <= 0) {
    text = sign + "0." + r.digits;
  } else {
    text = sign + r.digits.substr(0, integerDigits) + "." + r.digits.substr(integerDigits);
  }
  return std::string(20 - text.size(), ' ') + text + "     ";
}

// Checks formatRealItem(x) against the reference; stops the test on the
// first difference.
#define EXPECT_ITEM_MATCHES_REFERENCE(x) \
  ASSERT_EQ(itemString(formatRealItem(x)), expectedItem(x)) << "x = " << hexText(x)

// ---------------------------------------------------------------------------
// Literal tables.

struct RealRow {
  double x;
  const char* item;  // all 25 characters
  const char* why;
};

void checkRows(const std::vector<RealRow>& rows) {
  for (const RealRow& row : rows) {
    EXPECT_EQ(itemString(formatRealItem(row.x)), row.item) << row.why << ", x = " << hexText(row.x);
  }
}

TEST(RealItem, LayoutExamples) {
  // Expected texts: the item layouts of the program, with the digits of the
  // exact binary values (e.g. 0.1 is 0.1000000000000000055511...).
  checkRows({
      {0.0, "  0.0000000000000000     ", "zero: 16 digits after the point"},
      {-0.0, " -0.0000000000000000     ", "negative zero keeps its sign"},
      {1.0, "  1.0000000000000000     ", "one"},
      {-1.0, " -1.0000000000000000     ", "minus one"},
      {2.5, "  2.5000000000000000     ", "exact short fraction"},
      {10.0, "  10.000000000000000     ", "two integer digits, 15 after the point"},
      {123456.789, "  123456.78900000000     ", "123456.789000000004...: 11 decimals"},
      {0x1.999999999999ap-4, " 0.10000000000000001     ",
       "0.1 = 0.1000000000000000055...: fixed, 17 decimals"},
      {0.5, " 0.50000000000000000     ", "below one: a single 0 before the point"},
      {-0.25, "-0.25000000000000000     ", "widest fixed text, 20 characters"},
      {1.0e16, "  10000000000000000.     ", "17 integer digits end with the point"},
      {0x1.6345785d89fffp+56, "  99999999999999984.     ", "largest double below 1e17 stays fixed"},
      {0x1.6345785d8a000p+56, "  1.0000000000000000E+017",
       "1e17 is the first exponent-form large value"},
      {0x1.0624dd2f1a9fcp-10, "  1.0000000000000000E-003", "0.001 = 0.00100000000000000002..."},
      {0x1.9999999999999p-4, "  9.9999999999999992E-002",
       "largest double below 0.1 takes the exponent form"},
      {1.0e-20, "  9.9999999999999995E-021", "1e-20 = 9.99999999999999945153...e-21"},
      {-1.0e-20, " -9.9999999999999995E-021", "negative exponent form, one leading blank"},
      {0x0.0000000000001p-1022, "  4.9406564584124654E-324",
       "smallest subnormal 4.94065645841246544176...e-324"},
      {0x0.fffffffffffffp-1022, "  2.2250738585072009E-308",
       "largest subnormal 2.22507385850720088902...e-308"},
      {0x1p-1022, "  2.2250738585072014E-308", "smallest normal 2.22507385850720138309...e-308"},
      {DBL_MAX, "  1.7976931348623157E+308", "DBL_MAX = 1.79769313486231570814...e308"},
      {-DBL_MAX, " -1.7976931348623157E+308", "-DBL_MAX"},
      {std::numeric_limits<double>::quiet_NaN(), "                      NaN", "quiet NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "                      NaN",
       "NaN with the sign bit set"},
      {fromBits(0x7FF0000000000001ull), "                      NaN", "signalling NaN bit pattern"},
      {std::numeric_limits<double>::infinity(), "                 Infinity", "+infinity"},
      {-std::numeric_limits<double>::infinity(), "                -Infinity", "-infinity"},
  });
}

TEST(RealItem, TiesGoToEven) {
  // Each x has exactly 18 significant digits ending in 5 (exact values from
  // their binary fractions), so the 17-digit rounding is a tie.
  checkRows({
      {0x1.18b54f22aeb03p+50, "  1234567890123456.8     ", "1234567890123456.75: 7 odd, rounds up"},
      {0x1.18b54f22aeb01p+50, "  1234567890123456.2     ", "1234567890123456.25: 2 even, stays"},
      {0x1.c12218377de48p+46, "  123456789012345.12     ", "123456789012345.125: 2 even, stays"},
      {0x1.c12218377de58p+46, "  123456789012345.38     ", "123456789012345.375: 7 odd, rounds up"},
      {0x1.00008p-1, " 0.50000381469726562     ", "0.5 + 2^-18 = 0.500003814697265625: stays"},
      {0x1.00018p-1, " 0.50001144409179688     ",
       "0.5 + 3*2^-18 = 0.500011444091796875: rounds up"},
      {-0x1.00018p-1, "-0.50001144409179688     ", "a negative tie rounds its magnitude to even"},
      {0x1.064p-10, "  1.0004043579101562E-003", "1049/2^20 = 0.00100040435791015625: stays"},
      {0x1.06cp-10, "  1.0023117065429688E-003", "1051/2^20 = 0.00100231170654296875: rounds up"},
  });
}

TEST(RealItem, RoundingCarriesIntoNewLeadingDigit) {
  // Doubles just below a power of ten whose 17-digit rounding is that power:
  // the exponent follows the carry while the form stays the one of the exact
  // value. Found by expanding the largest double below each 10^n exactly.
  checkRows({
      {0x1.c16c5c5253575p-1014, "  1.0000000000000000E-305", "0.99999999999999999628...e-305"},
      {0x1.442e4fb671960p-585, "  1.0000000000000000E-176", "0.99999999999999999591...e-176"},
      {0x1.7b6d71d20b96cp-263, "  1.0000000000000000E-079", "0.99999999999999999887...e-79"},
      {-0x1.69d9abe034955p-243, " -1.0000000000000000E-073", "-0.99999999999999999692...e-73"},
      {0x1.7688bb5394c25p+325, "  1.0000000000000000E+098", "0.99999999999999999769...e98"},
      {0x1.c5416bb92e3e6p+730, "  1.0000000000000000E+220", "0.99999999999999999643...e220"},
      // Decimal literals just below a power of ten whose nearest double is
      // already at or above it: no carry is needed, the digits come out alike.
      {9.99999999999999999e-5, "  1.0000000000000000E-004",
       "nearest double 1.00000000000000004792e-4"},
      {9.99999999999999999, "  10.000000000000000     ", "nearest double is 10 exactly"},
  });
}

TEST(RealItem, LargestDoublesBelowFixedPowersOfTen) {
  // In the fixed form the gap below each 10^k exceeds half a unit of the
  // 17th digit, so no carry happens there: the digits are the exact
  // expansions of the predecessors of 1, 10, ..., 1e17 rounded to 17 digits.
  checkRows({
      {0x1.fffffffffffffp-1, " 0.99999999999999989     ", "below 1: 0.99999999999999988897..."},
      {0x1.3ffffffffffffp+3, "  9.9999999999999982     ", "below 10: 9.99999999999999822364..."},
      {0x1.8ffffffffffffp+6, "  99.999999999999986     ", "below 100"},
      {0x1.f3fffffffffffp+9, "  999.99999999999989     ", "below 1e3"},
      {0x1.387ffffffffffp+13, "  9999.9999999999982     ", "below 1e4"},
      {0x1.869ffffffffffp+16, "  99999.999999999985     ", "below 1e5"},
      {0x1.e847fffffffffp+19, "  999999.99999999988     ", "below 1e6"},
      {0x1.312cfffffffffp+23, "  9999999.9999999981     ", "below 1e7"},
      {0x1.7d783ffffffffp+26, "  99999999.999999985     ", "below 1e8"},
      {0x1.dcd64ffffffffp+29, "  999999999.99999988     ", "below 1e9"},
      {0x1.2a05f1fffffffp+33, "  9999999999.9999981     ", "below 1e10"},
      {0x1.74876e7ffffffp+36, "  99999999999.999985     ", "below 1e11"},
      {0x1.d1a94a1ffffffp+39, "  999999999999.99988     ", "below 1e12"},
      {0x1.2309ce53fffffp+43, "  9999999999999.9980     ", "below 1e13"},
      {0x1.6bcc41e8fffffp+46, "  99999999999999.984     ", "below 1e14"},
      {0x1.c6bf52633ffffp+49, "  999999999999999.88     ", "below 1e15"},
      {0x1.1c37937e07fffp+53, "  9999999999999998.0     ",
       "below 1e16: 16 integer digits, one decimal"},
  });
}

// ---------------------------------------------------------------------------
// Sweeps against the reference.

TEST(RealItem, RandomBitPatternsMatchReference) {
  std::mt19937_64 random(20240611u);
  for (int i = 0; i < 300000; ++i) {
    const double x = fromBits(random());
    EXPECT_ITEM_MATCHES_REFERENCE(x);
  }
}

TEST(RealItem, RandomFixedRangeValuesMatchReference) {
  // Biased exponents 1019 .. 1080 cover 0.06 .. 2.3e17, both forms and the
  // switches between them at 0.1 and 1e17.
  std::mt19937_64 random(77u);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t field = 1019 + random() % 62;
    const double x = fromBits((random() & 0x800FFFFFFFFFFFFFull) | (field << 52));
    EXPECT_ITEM_MATCHES_REFERENCE(x);
  }
}

TEST(RealItem, NeighboursOfPowersOfTenMatchReference) {
  // The doubles nearest to each 10^n and four steps either side: the digit
  // count and the form switch at these places.
  for (int n = -324; n <= 308; ++n) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", n);
    const double nearest = std::strtod(text, nullptr);
    double down = nearest;
    double up = nearest;
    EXPECT_ITEM_MATCHES_REFERENCE(nearest);
    EXPECT_ITEM_MATCHES_REFERENCE(-nearest);
    for (int step = 0; step < 4; ++step) {
      down = std::nextafter(down, 0.0);
      up = std::nextafter(up, INFINITY);
      EXPECT_ITEM_MATCHES_REFERENCE(down);
      EXPECT_ITEM_MATCHES_REFERENCE(up);
    }
  }
}

TEST(RealItem, ExtremesMatchReference) {
  // Subnormals from both ends of their range, the normal range edges, the
  // neighbours of zero and of DBL_MAX, and powers of two everywhere.
  for (std::uint64_t bits = 1; bits <= 2000; ++bits) {
    EXPECT_ITEM_MATCHES_REFERENCE(fromBits(bits));
    EXPECT_ITEM_MATCHES_REFERENCE(fromBits(0x0010000000000000ull - bits));
    EXPECT_ITEM_MATCHES_REFERENCE(fromBits(0x0010000000000000ull + bits));
    EXPECT_ITEM_MATCHES_REFERENCE(fromBits(0x7FF0000000000000ull - bits));
    EXPECT_ITEM_MATCHES_REFERENCE(fromBits(0x8000000000000000ull | bits));
  }
  for (int e = -1074; e <= 1023; ++e) {
    EXPECT_ITEM_MATCHES_REFERENCE(std::ldexp(1.0, e));
  }
}

TEST(RealItem, GeneratedTiesRoundToEven) {
  // x = n * 2^-j with n odd and n * 5^j of exactly 18 digits: the decimal
  // expansion of x is those 18 digits ending in 5, a tie at 17 digits whose
  // even rounding is computed here in 64-bit integers.
  std::mt19937_64 random(5u);
  for (int j = 3; j <= 25; ++j) {
    std::uint64_t five = 1;
    for (int i = 0; i < j; ++i) {
      five *= 5;
    }
    const std::uint64_t low = (100000000000000000ull + five - 1) / five;
    const std::uint64_t high = 999999999999999999ull / five;
    for (int pick = 0; pick < 400; ++pick) {
      const std::uint64_t n = (low + random() % (high - low + 1)) | 1u;
      if (n > high) {
        continue;
      }
      const double x = std::ldexp(static_cast<double>(n), -j);
      const std::uint64_t kept = n * five / 10;
      const std::string even = std::to_string(kept % 2 == 0 ? kept : kept + 1);
      const ReferenceDigits reference = referenceDigits(x);
      ASSERT_TRUE(reference.tie) << hexText(x);
      if (even.size() == 17) {
        ASSERT_EQ(reference.digits, even) << hexText(x);
      }
      EXPECT_ITEM_MATCHES_REFERENCE(x);
      EXPECT_ITEM_MATCHES_REFERENCE(-x);
    }
  }
}

TEST(RealItem, ItemShapeHoldsForAllForms) {
  // One text right-aligned in its field: no blank inside it; the fixed form
  // ends in 5 blanks, the exponent form and the non-finite texts in none.
  std::mt19937_64 random(99u);
  for (int i = 0; i < 20000; ++i) {
    const double x = fromBits(random());
    const std::string item = itemString(formatRealItem(x));
    const std::size_t first = item.find_first_not_of(' ');
    const std::size_t last = item.find_last_not_of(' ');
    ASSERT_NE(first, std::string::npos);
    ASSERT_EQ(item.find(' ', first), last + 1 == item.size() ? std::string::npos : last + 1)
        << item;
    const bool exponentForm = item.find('E') != std::string::npos || std::isnan(x) || std::isinf(x);
    EXPECT_EQ(last, exponentForm ? 24u : 19u) << item;
  }
}

// ---------------------------------------------------------------------------
// Floating-point flags.

#if defined(__x86_64__)
constexpr unsigned mxcsrFlagBits = 0x3Fu;  // IE DE ZE OE UE PE
#endif

TEST(RealItem, RaisesNoFloatingPointFlag) {
  // Inputs are prepared first (their preparation uses floating-point
  // arithmetic); then the flags are cleared and only formatting runs.
  std::vector<double> inputs;
  std::mt19937_64 random(3u);
  for (int i = 0; i < 20000; ++i) {
    inputs.push_back(fromBits(random()));
  }
  for (std::uint64_t bits = 1; bits <= 3000; ++bits) {
    inputs.push_back(fromBits(bits));                          // subnormals
    inputs.push_back(fromBits(0x8010000000000000ull - bits));  // negative subnormals
  }
  for (std::uint64_t bits : {0x0ull, 0x8000000000000000ull, 0x7FF0000000000000ull,
                             0xFFF0000000000000ull, 0x7FF8000000000000ull, 0x7FF0000000000001ull,
                             0xFFF4000000000000ull, 0x7FEFFFFFFFFFFFFFull, 0x3FB999999999999Aull,
                             0x3FB9999999999999ull, 0x4376345785D89FFFull, 0x43118B54F22AEB03ull}) {
    inputs.push_back(fromBits(bits));
  }
  std::vector<RealItemText> items(inputs.size());

  std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__)
  _mm_setcsr(_mm_getcsr() & ~mxcsrFlagBits);
#endif
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    items[i] = formatRealItem(inputs[i]);
  }
  const int raised = std::fetestexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__)
  const unsigned mxcsr = _mm_getcsr() & mxcsrFlagBits;
#endif
  EXPECT_EQ(raised, 0) << "FE_INEXACT " << (raised & FE_INEXACT) << ", FE_UNDERFLOW "
                       << (raised & FE_UNDERFLOW) << ", FE_OVERFLOW " << (raised & FE_OVERFLOW)
                       << ", FE_INVALID " << (raised & FE_INVALID) << ", FE_DIVBYZERO "
                       << (raised & FE_DIVBYZERO);
#if defined(__x86_64__)
  EXPECT_EQ(mxcsr, 0u) << "MXCSR flags " << mxcsr << " (0x2 is the denormal flag)";
#endif
}

// ---------------------------------------------------------------------------
// Integer item.

TEST(IntegerItem, Layout) {
  struct Row {
    std::int32_t n;
    const char* item;
    const char* why;
  };
  const std::vector<Row> rows = {
      {0, "          0", "zero is a single digit"},
      {1, "          1", "10 blanks then the digit"},
      {-1, "         -1", "sign right before the digits"},
      {360, "        360", "8 blanks then 360"},
      {10, "         10", "no digit lost at a power of ten"},
      {-1000000000, "-1000000000", "ten digits and a sign fill the item"},
      {2147483647, " 2147483647", "largest std::int32_t"},
      {-2147483647, "-2147483647", "negated largest std::int32_t"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648",
       "smallest std::int32_t has no positive twin"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(itemString(formatIntegerItem(row.n)), row.item) << row.why;
  }
}

}  // namespace

}  // namespace pep
