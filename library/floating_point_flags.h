#pragma once
// The IEEE floating-point exception flags, as the flag* bits of pep/batch.h:
// those of the calling thread's arithmetic, saved, cleared, read and put back
// around the library's entry points, and those of a whole console run, with
// the run's closing note.
//
// On x86-64 the double arithmetic runs in SSE, whose flags (denormal operand
// included) live in MXCSR: saving and restoring them is two instructions.
// The run's flags also include the x87 status word, which the libm functions
// may use. Elsewhere the <cfenv> flags are used and the denormal-operand
// flag is never reported.

#include <cfenv>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define PEP_SSE_FLAGS 1
#endif

#include "pep/batch.h"

namespace pep::detail {

#if PEP_SSE_FLAGS
// MXCSR flag bits: invalid, denormal, divide-by-zero, overflow, underflow, inexact.
inline constexpr unsigned mxcsrFlagBits = 0x3f;

// The flags of the calling thread's arithmetic, to be put back.
struct SavedFlags {
  unsigned mxcsr;
};
inline SavedFlags saveFlags() { return {_mm_getcsr()}; }
inline void restoreFlags(SavedFlags saved) { _mm_setcsr(saved.mxcsr); }
inline void clearFlags() { _mm_setcsr(_mm_getcsr() & ~mxcsrFlagBits); }
// The flags raised in the calling thread's arithmetic (MXCSR), as flag* bits.
inline int raisedFlags() {
  const unsigned m = _mm_getcsr();
  return ((m & 0x01) != 0 ? flagInvalid : 0) | ((m & 0x04) != 0 ? flagDivideByZero : 0) |
         ((m & 0x08) != 0 ? flagOverflow : 0) | ((m & 0x10) != 0 ? flagUnderflow : 0) |
         ((m & 0x02) != 0 ? flagDenormal : 0);
}
#else
struct SavedFlags {
  std::fexcept_t flags;
};
inline SavedFlags saveFlags() {
  SavedFlags s{};
  std::fegetexceptflag(&s.flags, FE_ALL_EXCEPT);
  return s;
}
inline void restoreFlags(SavedFlags saved) { std::fesetexceptflag(&saved.flags, FE_ALL_EXCEPT); }
inline void clearFlags() { std::feclearexcept(FE_ALL_EXCEPT); }
inline int raisedFlags() {
  return (std::fetestexcept(FE_INVALID) != 0 ? flagInvalid : 0) |
         (std::fetestexcept(FE_DIVBYZERO) != 0 ? flagDivideByZero : 0) |
         (std::fetestexcept(FE_OVERFLOW) != 0 ? flagOverflow : 0) |
         (std::fetestexcept(FE_UNDERFLOW) != 0 ? flagUnderflow : 0);
}
#endif

// Clears every exception flag of both units (the start of a console run).
void clearRunFlags();

// The flags raised in either unit since the last clearRunFlags, as flag*
// bits (inexact is not among them).
int raisedRunFlags();

// The closing note of a run for the raised flag* bits: empty when none is
// raised, otherwise "Note: The following floating-point exceptions are
// signalling:" followed by " IEEE_INVALID_FLAG", " IEEE_DIVIDE_BY_ZERO",
// " IEEE_OVERFLOW_FLAG", " IEEE_UNDERFLOW_FLAG", " IEEE_DENORMAL" for each
// raised flag in that order, and a line feed.
struct FlagNote {
  char text[192];
  int length;
};
FlagNote floatingPointNote(int flags);

}  // namespace pep::detail
