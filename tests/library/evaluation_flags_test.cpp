// The floating-point flags of a point that passes the checks: exactly those
// of the console's own steps (the energy, virtuality and angle stages, the
// fast evaluation, dsigma/dOmega -> dsigma/dt), the x86 denormal-operand flag
// included, whether the point is given at theta or at -t. The checks' own
// arithmetic adds none, and the stages that the checks and the evaluation
// share raise theirs once for both.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dirac/dirac_algebra.h"
#include "dirac/kinematics.h"
#include "dirac/physical_constants.h"
#include "library/floating_point_flags.h"
#include "observables/cross_sections.h"
#include "observables/fast_point_evaluation.h"
#include "pep/evaluation.h"

namespace pep {

namespace {

constexpr Cutoffs referenceCutoffs{0.6, 0.8, 0.843};

struct FlagCase {
  const char* name;
  double wGev;
  double q2Gev2;
  double theta;  // rad
};

// The flags of the console's steps at a point, from clear flags.
int consoleStepFlags(const ConstantMatrices& constants, const FlagCase& p, double minusT) {
  detail::clearFlags();
  Kinematics kin{};
  computeEnergyKinematics(kin, p.wGev * mevPerGev);
  computeVirtualityKinematics(kin, p.q2Gev2 * mev2PerGev2);
  computeAngleKinematics(kin, minusT < 0.0 ? p.theta : angleFromMinusT(kin, minusT));
  const CrossSections sections = evaluatePointFast(kin, referenceCutoffs, constants).crossSections;
  volatile double sink = minusTInGev2(kin) + toDsigmaDt(sections.sigmaT, kin) +
                         toDsigmaDt(sections.sigmaL, kin) + toDsigmaDt(sections.sigmaTT, kin) +
                         toDsigmaDt(sections.sigmaLT, kin);
  (void)sink;
  return detail::raisedFlags();
}

TEST(EvaluationFlags, AValidPointRaisesTheFlagsOfTheConsolesStepsOnly) {
  const ConstantMatrices constants = prepareConstantMatrices();
  (void)evaluateAtAngle(referenceCutoffs, 2.22, 1.6, 0.5);  // the library's constants are made
  const std::vector<FlagCase> cases{
      {"the reference runs' point at grid angle 30", 2.22, 1.60, gridAngle(30)},
      {"forward angle", 2.22, 1.60, 0.0},
      {"Q^2 = 1e-320 GeV^2, a denormal number in MeV^2", 2.22, 1e-320, gridAngle(30)},
      {"Q^2 = 1e-310 GeV^2, a tiny normal number in MeV^2", 1.5, 1e-310, gridAngle(90)},
      {"W just above threshold", 1.0792, 0.3, gridAngle(45)},
      {"large W", 500.0, 2.0, gridAngle(3)},
  };
  for (const FlagCase& p : cases) {
    SCOPED_TRACE(p.name);
    detail::clearFlags();
    const PointResult atAngle = evaluateAtAngle(referenceCutoffs, p.wGev, p.q2Gev2, p.theta);
    const int atAngleFlags = detail::raisedFlags();
    ASSERT_EQ(atAngle.status, Status::ok);
    EXPECT_EQ(atAngleFlags, consoleStepFlags(constants, p, -1.0));

    detail::clearFlags();
    const PointResult atMinusT =
        evaluateAtMinusT(referenceCutoffs, p.wGev, p.q2Gev2, atAngle.minusT);
    const int atMinusTFlags = detail::raisedFlags();
    ASSERT_EQ(atMinusT.status, Status::ok);
    EXPECT_EQ(atMinusTFlags, consoleStepFlags(constants, p, atAngle.minusT));
  }
  detail::clearFlags();
}

TEST(EvaluationFlags, RawArithmeticRaisesTheFlagsOfTheConsolesStepsAtAnyPoint) {
  // Points that fail the checks, which the console evaluates all the same
  // (its closing note names the flags raised).
  const ConstantMatrices constants = prepareConstantMatrices();
  (void)evaluateAtAngle(referenceCutoffs, 2.22, 1.6, 0.5);
  const std::vector<FlagCase> cases{
      {"below threshold (the below-threshold reference run)", 1.0, 1.0, gridAngle(30)},
      {"W = 1e-200 GeV: s underflows", 1e-200, 1.0, gridAngle(30)},
      {"W = 1e200 GeV: s overflows", 1e200, 1.0, gridAngle(30)},
      {"Q^2 = 1e305 GeV^2: overflows in MeV^2", 2.22, 1e305, gridAngle(30)},
      {"negative Q^2", 2.22, -1.0, gridAngle(30)},
      {"zero W", 0.0, 1.0, gridAngle(30)},
      {"Q^2 = 1e-320 GeV^2", 2.22, 1e-320, gridAngle(30)},
      {"theta beyond pi", 2.22, 1.6, gridAngle(200)},
  };
  for (const FlagCase& p : cases) {
    SCOPED_TRACE(p.name);
    detail::clearFlags();
    (void)evaluateAtAngle(referenceCutoffs, p.wGev, p.q2Gev2, p.theta, Arithmetic::raw);
    const int flags = detail::raisedFlags();
    EXPECT_EQ(flags, consoleStepFlags(constants, p, -1.0));
  }
  detail::clearFlags();
}

}  // namespace

}  // namespace pep
