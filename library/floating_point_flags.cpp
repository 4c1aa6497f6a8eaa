/*
 * Tracks the exception flags of a whole console run across both floating-point units on x86:
 * clearRunFlags resets the <cfenv> flags, the SSE denormal bit in MXCSR and the x87 status word,
 * raisedRunFlags later reads them back as flag* bits, and floatingPointNote turns those bits into
 * the run's closing text. clearRunFlags has to come before the run's arithmetic, or flags from
 * earlier work show up in the note. On other targets only <cfenv> is read, so no denormal is
 * reported.
 */
#include "library/floating_point_flags.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PEP_X86_FLAGS 1
#endif

namespace pep::detail {

namespace {

#if PEP_X86_FLAGS
// The same bit in both registers, so one mask tests their OR.
constexpr unsigned denormalBit = 0x02;  // DE in MXCSR and in the x87 status word

unsigned x87StatusWord() {
  unsigned short status = 0;
  __asm__ volatile("fnstsw %0" : "=m"(status));
  return status;
}
#endif

}  // namespace

void clearRunFlags() {
  std::feclearexcept(FE_ALL_EXCEPT);
#if PEP_X86_FLAGS
  // The standard flag set has no denormal exception, so DE is cleared by hand.
  _mm_setcsr(_mm_getcsr() & ~denormalBit);
  __asm__ volatile("fnclex");
#endif
}

int raisedRunFlags() {
  int flags = (std::fetestexcept(FE_INVALID) != 0 ? flagInvalid : 0) |
              (std::fetestexcept(FE_DIVBYZERO) != 0 ? flagDivideByZero : 0) |
              (std::fetestexcept(FE_OVERFLOW) != 0 ? flagOverflow : 0) |
              (std::fetestexcept(FE_UNDERFLOW) != 0 ? flagUnderflow : 0);
#if PEP_X86_FLAGS
  if (((_mm_getcsr() | x87StatusWord()) & denormalBit) != 0) {
    flags |= flagDenormal;
  }
#endif
  return flags;
}

FlagNote floatingPointNote(int flags) {
  FlagNote note{};
  if ((flags & (flagInvalid | flagDivideByZero | flagOverflow | flagUnderflow | flagDenormal)) ==
      0) {
    return note;
  }
  // note starts zero-filled, so the text stays terminated: the longest note, with all five flags,
  // is 61 + 91 + 1 = 153 of 192 bytes.
  const auto append = [&note](const char* text) {
    const std::size_t n = std::strlen(text);
    std::memcpy(note.text + note.length, text, n);
    note.length += static_cast<int>(n);
  };
  append("Note: The following floating-point exceptions are signalling:");
  const struct {
    int bit;
    const char* name;
  } names[] = {{flagInvalid, " IEEE_INVALID_FLAG"},
               {flagDivideByZero, " IEEE_DIVIDE_BY_ZERO"},
               {flagOverflow, " IEEE_OVERFLOW_FLAG"},
               {flagUnderflow, " IEEE_UNDERFLOW_FLAG"},
               {flagDenormal, " IEEE_DENORMAL"}};
  for (const auto& n : names) {
    if ((flags & n.bit) != 0) {
      append(n.name);
    }
  }
  append("\n");
  return note;
}

}  // namespace pep::detail
