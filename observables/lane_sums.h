#pragma once
// The fast helicity sums (fast_point_evaluation.h) of several points at
// once, one point per lane of a SIMD register, for each instruction set this
// build compiles (Highway's run-time dispatch among SSE4, AVX2 and AVX-512).
//
// Conventions
// - A lane performs the operations of the one-point fast sums in the same
//   order (fast_sums-inl.h is the one source of both): its sums are those of
//   its point, bit for bit, where the lane is valid.
// - A lane is valid when every check of the one-point form holds for it and
//   the zeros that shape the computation are those of the first lane. The
//   caller evaluates the other lanes alone, and all of them alone when the
//   kernel raised a floating-point flag (which the one-point form would have
//   raised for some lane too).
// - Units and records as in helicity_sums.h.

#include "pep/simd_target.h"

namespace pep {

// The most points a kernel takes: the lanes of an AVX-512 register of doubles.
inline constexpr int maxLanes = 8;

// The sums of the points whose fields (gatherFastSumsFields) are at
// fields[f * maxLanes + lane] for lane 0 .. lanes - 1, with the constant
// fields (constantFastSumsFields) of every lane at constantFields[g]: sum k
// (sumT, sumL, sumTT, sumLT) of a lane at sums[k * maxLanes + lane]; bit
// `lane` of *valid set for a valid lane. The floating-point flags are those
// of the arithmetic.
using LaneSumsFunction = void (*)(const double* fields, const double* constantFields, double* sums,
                                  unsigned* valid);

struct LaneKernel {
  SimdTarget target;                    // scalar, sse4, avx2 or avx512
  int lanes;                            // points per call, 1 for scalar
  LaneSumsFunction formSums;            // nullptr for scalar
  LaneSumsFunction formRealPhotonSums;  // the real photon's (Q^2 = 0); nullptr for scalar
};

// The widest set compiled in and run by this processor that is not wider
// than `atMost` (scalar at the least; automatic is taken as avx512).
SimdTarget widestSupportedTarget(SimdTarget atMost);

// The kernel of a set that widestSupportedTarget returned.
LaneKernel laneKernel(SimdTarget supported);

}  // namespace pep
