#pragma once
/// @file pep/simd_target.h
/// @brief The SIMD instruction sets of the batch (pep/batch.h) and how one
/// is chosen: by BatchOptions::simd, or for every interface at once by the
/// environment variable PEP_SIMD.

#include "pep/export.h"

namespace pep {

/// The SIMD instruction sets over which the batch evaluates several points
/// at once, one point per lane of a vector register. Every point gives the
/// bits of the one-point evaluation whatever the set: a lane does the
/// operations of the one-point form in the same order, with no fused
/// multiply-add; a point that the vector form cannot take (a value that
/// leaves the ordinary range, a raised floating-point flag, a point whose
/// exact zeros differ from those of the other lanes) is evaluated alone.
enum class SimdTarget : int {
  automatic = 0,  ///< the environment variable PEP_SIMD if it names a set, else the widest
  scalar = 1,     ///< one point at a time
  sse4 = 2,       ///< SSE4, 2 doubles a register
  avx2 = 3,       ///< AVX2, 4 doubles
  avx512 = 4,     ///< AVX-512, 8 doubles
};

/// The name of a set: "automatic", "scalar", "sse4", "avx2" or "avx512".
PEP_API const char* simdTargetName(SimdTarget target);

/// The points a register of the set holds: 1, 2, 4 or 8 (1 for automatic).
PEP_API int simdLanes(SimdTarget target);

/// The set a batch uses when asked for `requested`: automatic as stated
/// above (PEP_SIMD, read when first needed, holds one of the names; any other
/// non-empty value is said once on standard error, with the set used
/// instead, and taken as automatic); an explicit set, the widest set that this build has
/// compiled, this processor runs and is not wider than the one asked for
/// (scalar at the least).
PEP_API SimdTarget resolveSimdTarget(SimdTarget requested);

}  // namespace pep
