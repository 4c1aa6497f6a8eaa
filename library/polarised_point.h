#pragma once
// One point of a batch: the point of pep/evaluation.h together with its eps
// and phi, which are validated with it, and dsigma_U/dt, dsigma/dt(phi)
// formed from it.

#include <cstddef>
#include <span>

#include "observables/lane_sums.h"
#include "pep/batch.h"
#include "pep/cutoffs.h"
#include "pep/evaluation.h"

namespace pep::detail {

// The eps and phi (degrees) of a point, each given or not, and whether
// dsigma_U/dt (needs eps) and dsigma/dt(phi) (needs eps and phi) are wanted.
struct Polarisation {
  bool hasEpsilon = false;
  bool hasPhi = false;
  double epsilon = 0.0;
  double phi_deg = 0.0;
  bool wantU = false;
  bool wantPhi = false;
};

struct PolarisedPoint {
  PointResult point;   // its status includes the checks of eps and phi
  double dsigU_dt;     // ub/GeV^2, NaN unless wanted
  double dsig_dt_phi;  // ub/GeV^2, NaN unless wanted
};

// The most points of a group (evaluatePolarisedGroup).
inline constexpr std::size_t maxGroupPoints = 16;

// Up to maxGroupPoints points, each with its eps and phi.
struct PointGroup {
  std::span<const double> W_GeV;
  std::span<const double> Q2_GeV2;
  std::span<const double> angle;
  std::span<const Polarisation> polarisation;
};

// Each point (W, Q^2, angle) of the group with its eps and phi into out[i]:
// the checks of pep/evaluation.h, those of eps and phi among them, then (for
// an ok point, or any point in raw arithmetic) the evaluation and the wanted
// dsigma_U/dt, dsigma/dt(phi); with no eps and no phi a point is exactly
// evaluateAtMinusT / evaluateAtAngle, bit for bit. The flags raised are the
// union of those the points raise one by one; the fast sums of the
// evaluated points run in the lanes of `kernel`.
void evaluatePolarisedGroup(const Cutoffs& cutoffs, const PointGroup& group, AngleVariable variable,
                            Arithmetic arithmetic, const LaneKernel& kernel,
                            std::span<PolarisedPoint> out);

// evaluateAtMinusT (variable minusT) or evaluateAtAngle (theta) in raw
// arithmetic, but with the electroproduction formulas at every Q^2, also at
// Q^2 = 0, where the longitudinal photon's norm 1/Q makes them 0/0: the
// console program's evaluation, which has no real photon.
PointResult evaluateElectroproductionRaw(const Cutoffs& cutoffs, double W_GeV, double Q2_GeV2,
                                         double angle, AngleVariable variable);

}  // namespace pep::detail
