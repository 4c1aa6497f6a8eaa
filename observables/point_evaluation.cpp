/*
 * Runs one point through the form factors, Regge factors, helicity sums and cross sections, each
 * stage taking the previous stage's result. The real-photon path fixes the form factors and the
 * longitudinal terms instead of computing them.
 */
#include "observables/point_evaluation.h"

namespace pep {

PointEvaluation evaluatePoint(const Kinematics& kin, const Cutoffs& cutoffs,
                              const ConstantMatrices& constants) {
  PointEvaluation point{};
  point.formFactors = computeFormFactors(kin.Q2, cutoffs.pion, cutoffs.rho, cutoffs.nucleon);
  point.reggeFactors = computeReggeFactors(kin, point.formFactors);
  point.sums = accumulateResponses(kin, point.reggeFactors, constants);
  point.crossSections = computeCrossSections(point.sums, kin);
  return point;
}

PointEvaluation evaluateRealPhotonPoint(const Kinematics& kin, const ConstantMatrices& constants) {
  PointEvaluation point{};
  point.formFactors = {1.0, 1.0, 1.0};
  point.reggeFactors = computeReggeFactors(kin, point.formFactors);
  point.sums = accumulateRealPhotonResponses(kin, point.reggeFactors, constants);
  point.crossSections = computeCrossSections(point.sums, kin);
  // Both are overwritten after computeCrossSections, so they are +0 whatever it returned.
  point.crossSections.sigmaL = 0.0;
  point.crossSections.sigmaLT = 0.0;
  return point;
}

}  // namespace pep
