#include "driver/integer_conversion.h"

#include <cfenv>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PION_X86_CONVERSION 1
#endif

namespace pep {

std::int32_t truncateToInt32(double x) {
#if PION_X86_CONVERSION
  return _mm_cvttsd_si32(_mm_set_sd(x));
#else
  // Same outcome as the x86 conversion: out of range or NaN gives the
  // "integer indefinite" value and raises the invalid flag.
  if (!(x > -2147483649.0 && x < 2147483648.0)) {
    std::feraiseexcept(FE_INVALID);
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(x);
#endif
}

}  // namespace pep
