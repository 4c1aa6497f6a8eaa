#pragma once
// One kinematic point from its kinematics to its cross sections: the form
// factors at the point's Q^2, the Regge factors, the helicity sums and the
// separated cross sections, in that order.

#include "dirac/dirac_algebra.h"
#include "dirac/kinematics.h"
#include "model/form_factors.h"
#include "model/regge_propagators.h"
#include "observables/cross_sections.h"
#include "observables/helicity_sums.h"
#include "pep/cutoffs.h"

namespace pep {

struct PointEvaluation {
  FormFactors formFactors;
  ReggeFactors reggeFactors;
  ResponseSums sums;
  CrossSections crossSections;  // dsigma/dOmega, microbarn/sr
};

// Needs all three stages of `kin`.
PointEvaluation evaluatePoint(const Kinematics& kin, const Cutoffs& cutoffs,
                              const ConstantMatrices& constants);

// The real photon, Q^2 = 0 (kin.Q2 == 0): the form factors are 1, whatever
// the cut-offs (none is read), the sums those of accumulateRealPhotonResponses
// and sigmaL = sigmaLT = +0. The limit Q^2 -> 0 of evaluatePoint; no
// division by Q^2 or its root is made. Needs all three stages of `kin`.
PointEvaluation evaluateRealPhotonPoint(const Kinematics& kin, const ConstantMatrices& constants);

}  // namespace pep
