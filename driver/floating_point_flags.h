#pragma once
// The IEEE floating-point exception flags of the run, and a float-to-integer
// conversion that behaves as the processor's.
//
// On x86-64 the flags live both in the SSE control/status register (MXCSR)
// and in the x87 status word; both are read and cleared. The denormal-operand
// flag is read where the processor records it (x86); elsewhere it is never
// reported.

#include <cstdint>

namespace pep {

struct FloatingPointFlags {
  bool invalid;       // invalid operation (e.g. sqrt(-1), 0/0, NaN to integer)
  bool divideByZero;  // finite non-zero divided by zero
  bool overflow;      // result too large
  bool underflow;     // result tiny and inexact
  bool denormal;      // an operand was subnormal (x86 only)
};

// Clears every exception flag (start of the run).
void clearFloatingPointFlags();

// The five flags raised since the last clear (inexact is not among them).
FloatingPointFlags raisedFloatingPointFlags();

// The closing note for the raised flags: empty when none is raised, otherwise
// "Note: The following floating-point exceptions are signalling:" followed by
// " IEEE_INVALID_FLAG", " IEEE_DIVIDE_BY_ZERO", " IEEE_OVERFLOW_FLAG",
// " IEEE_UNDERFLOW_FLAG", " IEEE_DENORMAL" for each raised flag in that order,
// and a line feed. Writes into `out` and returns the length.
struct FlagNote {
  char text[192];
  int length;
};
FlagNote floatingPointNote(const FloatingPointFlags& flags);

// x truncated toward zero to a 32-bit integer as the processor converts it:
// a NaN or a value out of range gives INT32_MIN and raises the invalid flag.
std::int32_t truncateToInt32(double x);

}  // namespace pep
