#include "observables/fast_point_evaluation.h"

#include <array>
#include <cstring>
#include <type_traits>

#include "dirac/complex_number.h"
#include "dirac/fast_dirac_algebra.h"
#include "dirac/spinors.h"
#include "model/form_factors.h"
#include "model/model_constants.h"
#include "model/pion_exchange.h"
#include "model/rho_exchange.h"
#include "observables/cross_sections.h"

// The one-point instances of the generic arithmetic.
#define PEP_KERNEL_NAMESPACE detail
#include "dirac/fast_dirac-inl.h"
#include "observables/fast_sums-inl.h"
#undef PEP_KERNEL_NAMESPACE

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define PION_FAST_SSE_FLAGS 1
#else
#include <cfenv>
#endif

namespace pep {

namespace {

// ---------------------------------------------------------------------------
// Watching the floating-point flags while the fast sums are formed.

#if PION_FAST_SSE_FLAGS
// MXCSR flag bits: invalid 0x01, denormal operand 0x02, divide-by-zero 0x04,
// overflow 0x08, underflow 0x10, inexact 0x20. All double arithmetic of the
// helicity sums is SSE arithmetic on x86-64; the x87 flags are not touched.
constexpr unsigned watchedFlags = 0x1f;
constexpr unsigned allFlags = 0x3f;

struct FlagWatch {
  unsigned savedControlStatus;  // MXCSR on entry
};

// Saves the flags and clears the watched ones.
FlagWatch startFlagWatch() {
  const unsigned csr = _mm_getcsr();
  _mm_setcsr(csr & ~watchedFlags);
  return {csr};
}

// If `accept` holds and no watched flag was raised since startFlagWatch,
// adds the saved flags back to the ones raised since and returns true;
// otherwise puts every flag back as saved and returns false.
bool endFlagWatch(FlagWatch watch, bool accept) {
  const unsigned csr = _mm_getcsr();
  if (accept && (csr & watchedFlags) == 0) {
    _mm_setcsr(csr | (watch.savedControlStatus & allFlags));
    return true;
  }
  _mm_setcsr(watch.savedControlStatus);
  return false;
}
#else
constexpr int watchedFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW;

struct FlagWatch {
  std::fexcept_t saved;  // every flag on entry
};

FlagWatch startFlagWatch() {
  FlagWatch watch{};
  std::fegetexceptflag(&watch.saved, FE_ALL_EXCEPT);
  std::feclearexcept(watchedFlags);
  return watch;
}

bool endFlagWatch(const FlagWatch& watch, bool accept) {
  if (accept && std::fetestexcept(watchedFlags) == 0) {
    std::fesetexceptflag(&watch.saved, watchedFlags);
    return true;
  }
  std::fesetexceptflag(&watch.saved, FE_ALL_EXCEPT);
  return false;
}
#endif

// ---------------------------------------------------------------------------
// The fast helicity sums.

// Every number the literal sums read from the point is zero or normal finite,
// (q - k)-slash is of real slash shape and gamma5 is the tabulated one.
// A real photon's Q^2 is zero, and its sums do not read the gauge term.
bool pointSuitsFastForm(const Kinematics& kin, const ReggeFactors& factors,
                        const ConstantMatrices& constants, bool realPhoton) {
  bool suits = (realPhoton ? isExactZero(kin.Q2) : isOrdinary(kin.Q2) && !isExactZero(kin.Q2)) &&
               isOrdinary(kin.photonEnergy);
  suits = suits && isOrdinary(kin.k) && isOrdinary(kin.p) && isOrdinary(kin.q) &&
          isOrdinary(kin.pPrime) && isOrdinary(kin.qMinusK);
  suits = suits && isOrdinary(kin.kSlash) && isOrdinary(kin.pSlash) &&
          isOrdinary(kin.qMinusKSlash) && hasRealSlashShape(kin.qMinusKSlash);
  suits = suits && isOrdinary(kin.sInvariant) && isOrdinary(kin.tInvariant);
  suits = suits && isOrdinary(factors.tChannelPion) && isOrdinary(factors.sChannelNucleon) &&
          (realPhoton || isOrdinary(factors.gaugeTerm)) && isOrdinary(factors.tChannelRho);
  suits = suits && sameBits(constants.gamma5Matrix, gamma5Table) &&
          isOrdinary(constants.protonMassMatrix);
  return suits;
}

// The helicity sums in the fast form; false when a shape the form relies on
// is missing or a number is not zero or normal finite (sums then unspecified).
// Kept out of line so that its arithmetic stays between the flag reads.
template <bool realPhoton>
[[gnu::noinline]] bool formFastSums(const Kinematics& kin, const ReggeFactors& factors,
                                    const ConstantMatrices& constants, ResponseSums& sums) {
  std::array<double, fastSumsFieldCount> fields{};
  gatherFastSumsFields(kin, factors, fields.data(), 1);
  const std::array<double, constantFastSumsFieldCount> constantFields =
      constantFastSumsFields(constants);
  const detail::FastSumsInput<Complex> in = detail::loadFastSumsInput<Complex>(
      [&](int f) { return fields[f]; }, [&](int g) { return constantFields[g]; });
  detail::PointShape shape;
  detail::FastSumsOf<double> fast{};
  if (!detail::formFastSumsOf<false, realPhoton>(in, shape, fast)) {
    return false;
  }
  sums = {fast.sumT, fast.sumL, fast.sumTT, fast.sumLT};
  return true;
}

}  // namespace

void gatherFastSumsFields(const Kinematics& kin, const ReggeFactors& factors, double* fields,
                          std::size_t stride) {
  std::size_t f = 0;
  const auto put = [&](double x) { fields[stride * f++] = x; };
  const auto putComplex = [&](Complex z) {
    put(z.re);
    put(z.im);
  };
  for (const FourVector* v : {&kin.k, &kin.p, &kin.q, &kin.pPrime, &kin.qMinusK}) {
    for (const Complex& z : v->c) {
      putComplex(z);
    }
  }
  put(kin.Q2);
  put(kin.photonEnergy);
  for (const Complex z : {kin.sInvariant, kin.tInvariant, factors.tChannelPion,
                          factors.sChannelNucleon, factors.gaugeTerm, factors.tChannelRho}) {
    putComplex(z);
  }
}

std::array<double, constantFastSumsFieldCount> constantFastSumsFields(
    const ConstantMatrices& constants) {
  std::array<double, constantFastSumsFieldCount> fields{};
  std::size_t g = 0;
  for (const auto& row : constants.protonMassMatrix.m) {
    for (const Complex& z : row) {
      fields[g++] = z.re;
      fields[g++] = z.im;
    }
  }
  return fields;
}

namespace {

template <bool realPhoton>
bool tryAccumulate(const Kinematics& kin, const ReggeFactors& factors,
                   const ConstantMatrices& constants, ResponseSums& sums) {
  if (!pointSuitsFastForm(kin, factors, constants, realPhoton)) {
    return false;
  }
  const FlagWatch watch = startFlagWatch();
  ResponseSums fast{};
  const bool formed = formFastSums<realPhoton>(kin, factors, constants, fast);
  if (!endFlagWatch(watch, formed)) {
    return false;
  }
  sums = fast;
  return true;
}

}  // namespace

bool tryAccumulateResponsesFast(const Kinematics& kin, const ReggeFactors& factors,
                                const ConstantMatrices& constants, ResponseSums& sums) {
  return tryAccumulate<false>(kin, factors, constants, sums);
}

ResponseSums accumulateResponsesFast(const Kinematics& kin, const ReggeFactors& factors,
                                     const ConstantMatrices& constants) {
  ResponseSums sums{};
  if (!tryAccumulateResponsesFast(kin, factors, constants, sums)) {
    sums = accumulateResponses(kin, factors, constants);
  }
  return sums;
}

bool tryAccumulateRealPhotonResponsesFast(const Kinematics& kin, const ReggeFactors& factors,
                                          const ConstantMatrices& constants, ResponseSums& sums) {
  return tryAccumulate<true>(kin, factors, constants, sums);
}

ResponseSums accumulateRealPhotonResponsesFast(const Kinematics& kin, const ReggeFactors& factors,
                                               const ConstantMatrices& constants) {
  ResponseSums sums{};
  if (!tryAccumulateRealPhotonResponsesFast(kin, factors, constants, sums)) {
    sums = accumulateRealPhotonResponses(kin, factors, constants);
  }
  return sums;
}

namespace {

bool hasOrdinaryInputs(const Cutoffs& cutoffs, const FormFactors& formFactors) {
  return isOrdinary(cutoffs.pion) && isOrdinary(cutoffs.rho) && isOrdinary(cutoffs.nucleon) &&
         isOrdinary(formFactors.pion) && isOrdinary(formFactors.rho) &&
         isOrdinary(formFactors.dirac);
}

// The points of a group whose fast sums the lanes form, all of a virtual
// photon or all of a real one.
struct LaneGroup {
  std::array<std::size_t, maxLanes> index{};
  int count = 0;
  bool realPhoton = false;
};

// The one-point sums of a point of the lanes (whose slashes are not formed):
// those of a copy with its slashes; the fast form, or the literal one.
ResponseSums onePointSums(const Kinematics& kin, const ReggeFactors& factors,
                          const ConstantMatrices& constants, bool fast, bool realPhoton) {
  // Copied as bytes: the slashes of `kin` hold no values yet.
  static_assert(std::is_trivially_copyable_v<Kinematics>);
  Kinematics whole;
  std::memcpy(&whole, &kin, sizeof whole);
  computeSlashes(whole);
  if (realPhoton) {
    return fast ? accumulateRealPhotonResponsesFast(whole, factors, constants)
                : accumulateRealPhotonResponses(whole, factors, constants);
  }
  return fast ? accumulateResponsesFast(whole, factors, constants)
              : accumulateResponses(whole, factors, constants);
}

// The sums of the group's points in one call of the kernel; a point whose
// lane is not valid, or every point if the kernel raised a watched flag, by
// the one-point form.
void formGroupSums(const LaneKernel& kernel, const LaneGroup& group,
                   std::span<const Kinematics* const> kin, const ConstantMatrices& constants,
                   const std::array<double, constantFastSumsFieldCount>& constantFields,
                   std::span<PointEvaluation> out) {
  alignas(64) std::array<double, fastSumsFieldCount * maxLanes> fields;
  for (int lane = 0; lane < kernel.lanes; ++lane) {
    const std::size_t i = group.index[lane < group.count ? lane : 0];
    gatherFastSumsFields(*kin[i], out[i].reggeFactors, fields.data() + lane, maxLanes);
  }
  alignas(64) std::array<double, 4 * maxLanes> sums;
  unsigned valid = 0;
  const LaneSumsFunction formSums = group.realPhoton ? kernel.formRealPhotonSums : kernel.formSums;
  const FlagWatch watch = startFlagWatch();
  formSums(fields.data(), constantFields.data(), sums.data(), &valid);
  const bool accepted = endFlagWatch(watch, true);
  for (int lane = 0; lane < group.count; ++lane) {
    const std::size_t i = group.index[lane];
    if (accepted && ((valid >> lane) & 1U) != 0) {
      out[i].sums = {sums[lane], sums[maxLanes + lane], sums[2 * maxLanes + lane],
                     sums[3 * maxLanes + lane]};
    } else {
      out[i].sums = onePointSums(*kin[i], out[i].reggeFactors, constants, true, group.realPhoton);
    }
  }
}

}  // namespace

PointEvaluation evaluatePointFast(const Kinematics& kin, const Cutoffs& cutoffs,
                                  const ConstantMatrices& constants) {
  PointEvaluation point{};
  point.formFactors = computeFormFactors(kin.Q2, cutoffs.pion, cutoffs.rho, cutoffs.nucleon);
  point.reggeFactors = computeReggeFactors(kin, point.formFactors);
  if (hasOrdinaryInputs(cutoffs, point.formFactors)) {
    point.sums = accumulateResponsesFast(kin, point.reggeFactors, constants);
  } else {
    point.sums = accumulateResponses(kin, point.reggeFactors, constants);
  }
  point.crossSections = computeCrossSections(point.sums, kin);
  return point;
}

PointEvaluation evaluateRealPhotonPointFast(const Kinematics& kin,
                                            const ConstantMatrices& constants) {
  PointEvaluation point{};
  point.formFactors = {1.0, 1.0, 1.0};
  point.reggeFactors = computeReggeFactors(kin, point.formFactors);
  point.sums = accumulateRealPhotonResponsesFast(kin, point.reggeFactors, constants);
  point.crossSections = computeCrossSections(point.sums, kin);
  point.crossSections.sigmaL = 0.0;
  point.crossSections.sigmaLT = 0.0;
  return point;
}

namespace {

// Q^2 = 0 of either sign (a bit test, which raises no flag).
bool isRealPhotonPoint(const Kinematics& kin, bool realPhotonAtZero) {
  return realPhotonAtZero && isExactZero(kin.Q2);
}

}  // namespace

void evaluatePointsFast(const LaneKernel& kernel, std::span<const Kinematics* const> kin,
                        const Cutoffs& cutoffs, const ConstantMatrices& constants,
                        std::span<PointEvaluation> out, bool realPhotonAtZero) {
  if (kernel.formSums == nullptr) {
    for (std::size_t i = 0; i < kin.size(); ++i) {
      out[i] = isRealPhotonPoint(*kin[i], realPhotonAtZero)
                   ? evaluateRealPhotonPointFast(*kin[i], constants)
                   : evaluatePointFast(*kin[i], cutoffs, constants);
    }
    return;
  }
  // The checks of pointSuitsFastForm that do not depend on the point; the
  // kernel makes the others, lane by lane.
  const bool constantsSuit =
      sameBits(constants.gamma5Matrix, gamma5Table) && isOrdinary(constants.protonMassMatrix);
  const std::array<double, constantFastSumsFieldCount> constantFields =
      constantFastSumsFields(constants);
  std::array<LaneGroup, 2> groups;  // virtual photons, real photons
  groups[1].realPhoton = true;
  for (std::size_t i = 0; i < kin.size(); ++i) {
    PointEvaluation& point = out[i];
    const bool realPhoton = isRealPhotonPoint(*kin[i], realPhotonAtZero);
    if (realPhoton) {
      // As evaluateRealPhotonPoint: no cut-off is read.
      point.formFactors = {1.0, 1.0, 1.0};
    } else {
      point.formFactors =
          computeFormFactors(kin[i]->Q2, cutoffs.pion, cutoffs.rho, cutoffs.nucleon);
    }
    point.reggeFactors = computeReggeFactors(*kin[i], point.formFactors);
    if (!constantsSuit || (!realPhoton && !hasOrdinaryInputs(cutoffs, point.formFactors))) {
      // What the one-point form does when the fast sums do not apply.
      point.sums = onePointSums(*kin[i], point.reggeFactors, constants, false, realPhoton);
      continue;
    }
    LaneGroup& group = groups[realPhoton ? 1 : 0];
    group.index[group.count++] = i;
    if (group.count == kernel.lanes) {
      formGroupSums(kernel, group, kin, constants, constantFields, out);
      group.count = 0;
    }
  }
  for (const LaneGroup& group : groups) {
    if (group.count > 0) {
      formGroupSums(kernel, group, kin, constants, constantFields, out);
    }
  }
  for (std::size_t i = 0; i < kin.size(); ++i) {
    out[i].crossSections = computeCrossSections(out[i].sums, *kin[i]);
    if (isRealPhotonPoint(*kin[i], realPhotonAtZero)) {
      out[i].crossSections.sigmaL = 0.0;
      out[i].crossSections.sigmaLT = 0.0;
    }
  }
}

}  // namespace pep
