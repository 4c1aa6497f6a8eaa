/*
 * Clears and reads the run's IEEE floating-point exception flags and turns the raised ones into a
 * closing note. The four standard flags go through <cfenv>. On x86 the denormal flag is also
 * cleared and read directly, in MXCSR and in the x87 status word. raisedFloatingPointFlags reports
 * what was raised since the last clearFloatingPointFlags. truncateToInt32 uses the processor's
 * truncating conversion on x86 and imitates its out-of-range result elsewhere.
 */
#include "driver/floating_point_flags.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PION_X86_FLAGS 1
#endif

namespace pep {

namespace {

#if PION_X86_FLAGS
// The bit sits at the same position in both registers, so one mask tests either.
constexpr unsigned denormalBit = 0x02;  // DE in MXCSR and in the x87 status word

unsigned x87StatusWord() {
  unsigned short status = 0;
  __asm__ volatile("fnstsw %0" : "=m"(status));
  return status;
}
#endif

}  // namespace

void clearFloatingPointFlags() {
  std::feclearexcept(FE_ALL_EXCEPT);
#if PION_X86_FLAGS
  // Masking out only DE leaves MXCSR's rounding and mask bits as they were; fnclex then clears the
  // x87 exception flags.
  _mm_setcsr(_mm_getcsr() & ~denormalBit);
  __asm__ volatile("fnclex");
#endif
}

FloatingPointFlags raisedFloatingPointFlags() {
  FloatingPointFlags flags{};
  flags.invalid = std::fetestexcept(FE_INVALID) != 0;
  flags.divideByZero = std::fetestexcept(FE_DIVBYZERO) != 0;
  flags.overflow = std::fetestexcept(FE_OVERFLOW) != 0;
  flags.underflow = std::fetestexcept(FE_UNDERFLOW) != 0;
#if PION_X86_FLAGS
  // Reported when either unit recorded a denormal operand.
  flags.denormal = ((_mm_getcsr() | x87StatusWord()) & denormalBit) != 0;
#endif
  return flags;
}

FlagNote floatingPointNote(const FloatingPointFlags& flags) {
  FlagNote note{};
  const bool raised[5] = {flags.invalid, flags.divideByZero, flags.overflow, flags.underflow,
                          flags.denormal};
  const char* names[5] = {" IEEE_INVALID_FLAG", " IEEE_DIVIDE_BY_ZERO", " IEEE_OVERFLOW_FLAG",
                          " IEEE_UNDERFLOW_FLAG", " IEEE_DENORMAL"};
  bool any = false;
  for (bool r : raised) {
    any = any || r;
  }
  // With no flag raised, the note keeps length zero.
  if (!any) {
    return note;
  }
  const auto append = [&note](const char* text) {
    const std::size_t n = std::strlen(text);
    std::memcpy(note.text + note.length, text, n);
    note.length += static_cast<int>(n);
  };
  append("Note: The following floating-point exceptions are signalling:");
  for (int i = 0; i < 5; ++i) {
    if (raised[i]) {
      append(names[i]);
    }
  }
  append("\n");
  return note;
}

std::int32_t truncateToInt32(double x) {
#if PION_X86_FLAGS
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
