#pragma once
// A float-to-integer conversion that behaves as the processor's, for the
// loop counts of the console's scan.

#include <cstdint>

namespace pep {

// x truncated toward zero to a 32-bit integer as the processor converts it:
// a NaN or a value out of range gives INT32_MIN and raises the invalid flag.
std::int32_t truncateToInt32(double x);

}  // namespace pep
