#pragma once
// The floating-point exception flags of the calling thread, saved, cleared,
// read and put back, for the library's entry points.
//
// On x86-64 the double arithmetic of the model runs in SSE, whose flags
// (denormal operand included) live in MXCSR; they are saved and restored
// with two instructions. Elsewhere the <cfenv> flags are used.

#include <cfenv>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define PEP_SSE_FLAGS 1
#endif

#include "pep/batch.h"

namespace pep {

#if PEP_SSE_FLAGS
// MXCSR flag bits: invalid, denormal, divide-by-zero, overflow, underflow, inexact.
inline constexpr unsigned mxcsrFlagBits = 0x3f;

struct SavedFlags {
  unsigned mxcsr;
};
inline SavedFlags saveFlags() { return {_mm_getcsr()}; }
inline void restoreFlags(SavedFlags saved) { _mm_setcsr(saved.mxcsr); }
inline void clearFlags() { _mm_setcsr(_mm_getcsr() & ~mxcsrFlagBits); }
// The raised flags as the flag* bits of pep/batch.h.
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

}  // namespace pep
