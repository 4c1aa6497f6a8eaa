// The fast helicity sums in SIMD lanes: the number types of one lane set
// per instruction set, the generic sums of fast_sums-inl.h over them, and
// the table of the sets compiled in. Highway's foreach_target compiles this
// file once per set; no -march flag is needed and -ffp-contract=off holds for
// every set, so no multiply and add are fused.

#include "observables/lane_sums.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "dirac/dirac_algebra.h"
#include "dirac/fast_dirac_algebra.h"
#include "dirac/spinors.h"
#include "model/model_constants.h"
#include "observables/fast_point_evaluation.h"
#include "observables/helicity_sums.h"

// The sets: SSE4, AVX2 and AVX-512 (and the baseline, which Highway always
// compiles and which is not used).
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_AVX3_DL)
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "observables/lane_sums.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#define PEP_KERNEL_NAMESPACE HWY_NAMESPACE
#define PEP_KERNEL_INLINE HWY_INLINE

HWY_BEFORE_NAMESPACE();
namespace pep::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

using LaneTag = hn::ScalableTag<double>;
using LaneBitsTag = hn::RebindToUnsigned<LaneTag>;
using LaneMask = hn::Mask<LaneTag>;

// The values of one quantity in every lane.
struct LaneReal {
  hn::Vec<LaneTag> v;
  LaneReal() = default;
  explicit LaneReal(double x) : v(hn::Set(LaneTag(), x)) {}
  explicit LaneReal(hn::Vec<LaneTag> x) : v(x) {}
};

inline LaneReal operator+(LaneReal a, LaneReal b) { return LaneReal(hn::Add(a.v, b.v)); }
inline LaneReal operator-(LaneReal a, LaneReal b) { return LaneReal(hn::Sub(a.v, b.v)); }
inline LaneReal operator*(LaneReal a, LaneReal b) { return LaneReal(hn::Mul(a.v, b.v)); }
inline LaneReal operator/(LaneReal a, LaneReal b) { return LaneReal(hn::Div(a.v, b.v)); }
// The sign flipped, as the one-point negation does (NaN included).
inline LaneReal operator-(LaneReal a) { return LaneReal(hn::Neg(a.v)); }
inline LaneReal squareRoot(LaneReal a) { return LaneReal(hn::Sqrt(a.v)); }

struct LaneComplex {
  LaneReal re;
  LaneReal im;
};

inline LaneComplex real(LaneReal x) { return {x, LaneReal(0.0)}; }
// Smith's quotient of complex_number.h with its branch taken per lane: the
// operands of each lane's branch are chosen first, so that every lane
// performs exactly the operations of its own branch (products commute
// exactly; the one subtraction keeps its operands' order).
inline LaneComplex div(LaneComplex a, LaneComplex b) {
  const LaneMask swap = hn::Lt(hn::Abs(b.re.v), hn::Abs(b.im.v));
  const LaneReal small(hn::IfThenElse(swap, b.re.v, b.im.v));
  const LaneReal large(hn::IfThenElse(swap, b.im.v, b.re.v));
  const LaneReal ratio = small / large;
  const LaneReal divisor = small * ratio + large;
  const LaneReal x(hn::IfThenElse(swap, a.re.v, a.im.v));
  const LaneReal y(hn::IfThenElse(swap, a.im.v, a.re.v));
  const LaneReal product = y * ratio;
  const LaneReal first(hn::IfThenElse(swap, product.v, x.v));
  const LaneReal second(hn::IfThenElse(swap, x.v, product.v));
  return {(x * ratio + y) / divisor, (first - second) / divisor};
}

inline LaneMask both(LaneMask a, LaneMask b) { return hn::And(a, b); }
inline bool anyValid(LaneMask m) { return !hn::AllFalse(LaneTag(), m); }

inline hn::Vec<LaneBitsTag> magnitudeBits(LaneReal x) {
  const LaneBitsTag du;
  return hn::And(hn::BitCast(du, x.v), hn::Set(du, 0x7fff'ffff'ffff'ffffULL));
}

// isExactZero and isOrdinary of fast_dirac_algebra.h, lane by lane, by bit
// tests that raise no flag.
inline LaneMask isExactZero(LaneReal x) {
  const LaneBitsTag du;
  return hn::RebindMask(LaneTag(), hn::Eq(magnitudeBits(x), hn::Zero(du)));
}
inline LaneMask isOrdinary(LaneReal x) {
  const LaneBitsTag du;
  const auto magnitude = magnitudeBits(x);
  const auto exponent = hn::ShiftRight<52>(magnitude);
  const auto ordinary =
      hn::Or(hn::Eq(magnitude, hn::Zero(du)),
             hn::And(hn::Ne(exponent, hn::Zero(du)), hn::Ne(exponent, hn::Set(du, 0x7ffULL))));
  return hn::RebindMask(LaneTag(), ordinary);
}
inline LaneMask isNonZero(LaneReal x) { return hn::Not(isExactZero(x)); }
inline LaneMask isExactZero(LaneComplex z) { return both(isExactZero(z.re), isExactZero(z.im)); }
inline LaneMask isOrdinary(LaneComplex z) { return both(isOrdinary(z.re), isOrdinary(z.im)); }

// The shape of the lanes: a value is dropped when it is a zero in most
// lanes (in the first lane where as many lanes have a zero as not); the
// lanes that disagree with a decision are marked, and left to the one-point
// form. (A lane that agrees with every decision taken runs its own
// one-point operations, whichever way each decision went.)
struct LaneShape {
  LaneMask disagree;

  LaneShape() : disagree(hn::FirstN(LaneTag(), 0)) {}

  bool decide(LaneMask zero) {
    const LaneTag d;
    if (hn::AllTrue(d, zero)) {
      return true;
    }
    if (hn::AllFalse(d, zero)) {
      return false;
    }
    const std::size_t zeros = hn::CountTrue(d, zero);
    const bool first = hn::GetLane(hn::BitCast(LaneBitsTag(), hn::VecFromMask(d, zero))) != 0;
    const bool dropped = 2 * zeros > hn::Lanes(d) || (2 * zeros == hn::Lanes(d) && first);
    disagree = hn::Or(disagree, dropped ? hn::Not(zero) : zero);
    return dropped;
  }
  bool zero(LaneReal x) { return decide(isExactZero(x)); }
  bool zero(LaneComplex z) { return decide(isExactZero(z)); }
};

}  // namespace pep::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

HWY_BEFORE_NAMESPACE();
#include "dirac/fast_dirac-inl.h"
#include "observables/fast_sums-inl.h"
HWY_AFTER_NAMESPACE();

HWY_BEFORE_NAMESPACE();
namespace pep::HWY_NAMESPACE {

constexpr int laneCount = static_cast<int>(hn::MaxLanes(LaneTag()));
static_assert(laneCount <= maxLanes);

template <bool realPhoton>
HWY_INLINE void formLaneSumsOf(const double* fields, const double* constantFields, double* sums,
                               unsigned* valid) {
  const LaneTag d;
  const FastSumsInput<LaneComplex> in = loadFastSumsInput<LaneComplex>(
      [&](int f) { return LaneReal(hn::LoadU(d, fields + f * maxLanes)); },
      [&](int g) { return LaneReal(constantFields[g]); });
  LaneShape shape;
  FastSumsOf<LaneReal> out{LaneReal(0.0), LaneReal(0.0), LaneReal(0.0), LaneReal(0.0)};
  const LaneMask formed = formFastSumsOf<true, realPhoton>(in, shape, out);
  // The shape's marks are complete only once the sums are formed.
  const LaneMask accepted = hn::AndNot(shape.disagree, formed);
  hn::StoreU(out.sumT.v, d, sums);
  hn::StoreU(out.sumL.v, d, sums + maxLanes);
  hn::StoreU(out.sumTT.v, d, sums + 2 * maxLanes);
  hn::StoreU(out.sumLT.v, d, sums + 3 * maxLanes);
  std::array<std::uint8_t, 8> bits{};
  hn::StoreMaskBits(d, accepted, bits.data());
  *valid = bits[0];
}

void formLaneSums(const double* fields, const double* constantFields, double* sums,
                  unsigned* valid) {
  formLaneSumsOf<false>(fields, constantFields, sums, valid);
}

void formRealPhotonLaneSums(const double* fields, const double* constantFields, double* sums,
                            unsigned* valid) {
  formLaneSumsOf<true>(fields, constantFields, sums, valid);
}

}  // namespace pep::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pep {

namespace {

struct CompiledTarget {
  SimdTarget target;
  LaneKernel kernel;
};

// Whether this processor (and its operating system) runs the instructions
// that Highway compiles the set with: SSE4 with SSSE3, PCLMUL and AES; AVX2
// with AVX, BMI, BMI2, FMA and F16C beside SSE4; AVX-512 F, VL, DQ and BW
// beside AVX2.
#if HWY_ARCH_X86
// F16C, from CPUID leaf 1 (not every compiler's __builtin_cpu_supports knows
// its name).
bool hasF16c() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
}
#endif

// The sets this processor runs, as bits 1 << SimdTarget.
unsigned readRunnableSets() {
  unsigned sets = 1U << static_cast<int>(SimdTarget::scalar);
#if HWY_ARCH_X86
  __builtin_cpu_init();
  const bool sse4 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
                    __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
                    __builtin_cpu_supports("aes");
  const bool avx2 = sse4 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                    __builtin_cpu_supports("fma") && hasF16c();
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512bw");
  sets |= (sse4 ? 1U << static_cast<int>(SimdTarget::sse4) : 0U) |
          (avx2 ? 1U << static_cast<int>(SimdTarget::avx2) : 0U) |
          (avx512 ? 1U << static_cast<int>(SimdTarget::avx512) : 0U);
#endif
  return sets;
}

// Read once: the processor does not change while the program runs.
bool processorRuns(SimdTarget target) {
  static const unsigned runnable = readRunnableSets();
  return (runnable & (1U << static_cast<int>(target))) != 0;
}

// The widest first.
constexpr CompiledTarget compiledTargets[] = {
#if HWY_TARGETS & HWY_AVX3
    {SimdTarget::avx512,
     {SimdTarget::avx512, N_AVX3::laneCount, &N_AVX3::formLaneSums,
      &N_AVX3::formRealPhotonLaneSums}},
#endif
#if HWY_TARGETS & HWY_AVX2
    {SimdTarget::avx2,
     {SimdTarget::avx2, N_AVX2::laneCount, &N_AVX2::formLaneSums, &N_AVX2::formRealPhotonLaneSums}},
#endif
#if HWY_TARGETS & HWY_SSE4
    {SimdTarget::sse4,
     {SimdTarget::sse4, N_SSE4::laneCount, &N_SSE4::formLaneSums, &N_SSE4::formRealPhotonLaneSums}},
#endif
    {SimdTarget::scalar, {SimdTarget::scalar, 1, nullptr, nullptr}},
};

}  // namespace

SimdTarget widestSupportedTarget(SimdTarget atMost) {
  const SimdTarget limit = atMost == SimdTarget::automatic ? SimdTarget::avx512 : atMost;
  for (const CompiledTarget& t : compiledTargets) {
    if (static_cast<int>(t.target) <= static_cast<int>(limit) && processorRuns(t.target)) {
      return t.target;
    }
  }
  return SimdTarget::scalar;
}

LaneKernel laneKernel(SimdTarget supported) {
  for (const CompiledTarget& t : compiledTargets) {
    if (t.target == supported) {
      return t.kernel;
    }
  }
  return {SimdTarget::scalar, 1, nullptr, nullptr};
}

}  // namespace pep
#endif  // HWY_ONCE
