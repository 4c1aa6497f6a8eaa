#pragma once
// The fast evaluation of one kinematic point: the same numbers as
// evaluatePoint (point_evaluation.h), bit for bit, in a small fraction of
// the time.
//
// Conventions
// - Records and units as in point_evaluation.h and helicity_sums.h.
// - The form factors, the Regge factors and the cross sections are formed by
//   the very procedures evaluatePoint calls. Only the helicity sums are formed
//   differently: everything that depends on the point alone (the spinors per
//   spin index, the pole numerator, the gamma5 products, the polarisation
//   vectors, the rho vertex and its commutator with (q - k)-slash) once per
//   point, helicity or spin pair, and every product with an exact zero
//   dropped (dirac/fast_dirac_algebra.h). The remaining terms are added in
//   the literal order and grouping, so each amplitude agrees with the literal
//   one up to the signs of zeros, and the sums, which start from +0 and only
//   add products of those amplitudes, agree bit for bit, zeros included.
// - That argument holds for finite numbers and for the shapes this geometry
//   gives (real vectors with zero y components in the centre-of-mass frame).
//   The fast sums are used only when every number read is zero or normal
//   finite, the shapes are as expected (a diagonal real pole numerator, real
//   spinors, a real (q - k)-slash, gamma5 as tabulated), and forming them
//   raised none of the invalid, divide-by-zero, overflow, underflow (and, on
//   x86, denormal-operand) flags. Otherwise the flags are put back as they
//   were and the literal accumulateResponses forms the sums, so the flags
//   left raised are the literal ones as well.
// - Nothing allocates.

#include <array>
#include <cstddef>
#include <span>

#include "dirac/dirac_algebra.h"
#include "dirac/kinematics.h"
#include "model/regge_propagators.h"
#include "observables/helicity_sums.h"
#include "observables/lane_sums.h"
#include "observables/point_evaluation.h"

namespace pep {

// The number of values the fast sums read of a point (gatherFastSumsFields).
inline constexpr int fastSumsFieldCount = 54;

// Writes the values the fast sums read of a point, field f at
// fields[f * stride]: the components of k, p, q, p' and q - k (re, im),
// Q^2, k0, the invariants s and t and the four Regge factors (re, im), in
// that order. The fast sums form the slashes of p, k and q - k from the
// vectors: the point's kinematics are those of computeAngleKinematics.
void gatherFastSumsFields(const Kinematics& kin, const ReggeFactors& factors, double* fields,
                          std::size_t stride);

// The number of values the fast sums read of the constant matrices.
inline constexpr int constantFastSumsFieldCount = 32;

// The proton mass matrix (re, im of each element, row by row).
std::array<double, constantFastSumsFieldCount> constantFastSumsFields(
    const ConstantMatrices& constants);

// The fast helicity sums alone: returns true and fills `sums` when the fast
// form applies to the point (see above), else returns false with `sums`
// untouched and the floating-point flags as on entry.
bool tryAccumulateResponsesFast(const Kinematics& kin, const ReggeFactors& factors,
                                const ConstantMatrices& constants, ResponseSums& sums);

// accumulateResponses(kin, factors, constants), bit for bit and with the same
// flags raised: the fast form where it applies, the literal one elsewhere.
ResponseSums accumulateResponsesFast(const Kinematics& kin, const ReggeFactors& factors,
                                     const ConstantMatrices& constants);

// evaluatePoint(kin, cutoffs, constants), bit for bit and with the same flags
// raised. The literal sums are used outright when a cut-off or a form factor
// is not zero or normal finite. Needs all three stages of `kin`.
PointEvaluation evaluatePointFast(const Kinematics& kin, const Cutoffs& cutoffs,
                                  const ConstantMatrices& constants);

// The real photon (Q^2 = 0, point_evaluation.h): accumulateRealPhotonResponses
// and evaluateRealPhotonPoint, bit for bit and with the same flags raised,
// in the fast form where it applies (the conditions above, but for Q^2,
// which is zero, and the gauge term, which these sums do not read). The fast
// form leaves out the longitudinal helicity and the contact term, as the
// literal sums do, so it divides by no zero.
bool tryAccumulateRealPhotonResponsesFast(const Kinematics& kin, const ReggeFactors& factors,
                                          const ConstantMatrices& constants, ResponseSums& sums);
ResponseSums accumulateRealPhotonResponsesFast(const Kinematics& kin, const ReggeFactors& factors,
                                               const ConstantMatrices& constants);
PointEvaluation evaluateRealPhotonPointFast(const Kinematics& kin,
                                            const ConstantMatrices& constants);

// evaluatePointFast(*kin[i], cutoffs, constants) into out[i] for every i, bit
// for bit, the flags raised the union of those the points raise one by one;
// the fast sums of the points that take them formed `kernel.lanes` at a time
// (observables/lane_sums.h), the last lanes of a short group filled with
// copies of its first point. With a kernel of lanes, the points' slashes
// need not be formed (computeAngleKinematicsWithoutSlashes): the lanes form
// their own, and a point left to the one-point form gets them in a copy;
// they raise no flag for the points the lanes take. With realPhotonAtZero,
// a point of Q^2 = 0 (either sign) is evaluateRealPhotonPointFast(*kin[i],
// constants) instead, its lanes (kernel.formRealPhotonSums) holding real
// photons only. Nothing allocates.
void evaluatePointsFast(const LaneKernel& kernel, std::span<const Kinematics* const> kin,
                        const Cutoffs& cutoffs, const ConstantMatrices& constants,
                        std::span<PointEvaluation> out, bool realPhotonAtZero = false);

}  // namespace pep
