// Response sums and cross sections: the normalisation example, the response
// inequalities, forward-angle interference and the phi distribution.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "model/model_constants.h"
#include "observables/cross_sections.h"
#include "observables/point_evaluation.h"
#include "support/test_points.h"

namespace pep {

namespace {

const Cutoffs laboratoryCutoffs{0.6, 0.8, 0.843};

bool sameBits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

TEST(CrossSections, WorkedNormalisation) {
  // W = 2 GeV, Q^2 = 1 GeV^2: |q|, |k|, K_cm and F of the worked example, and
  // 1 microbarn/sr -> about 3.5973747 microbarn/GeV^2.
  const Kinematics kin = pointAt(2000.0, 1.0e6, 0.0);
  EXPECT_EQ(kin.s, 4000000.0);
  EXPECT_EQ(kin.pionMomentum, 771.6538223585057);
  EXPECT_EQ(kin.photonMomentum, 1131.7270517917066);
  EXPECT_EQ(photonEquivalentEnergy(kin), 779.9114263319373);
  EXPECT_NEAR(phaseSpaceFactor(kin), 537682.56164, 0.5e-5);
  EXPECT_NEAR(toDsigmaDt(1.0, kin), 3.5973747, 0.5e-7);
}

TEST(CrossSections, SignsAndFactors) {
  const Kinematics kin = pointAt(2000.0, 1.0e6, 0.0);
  const CrossSections c = computeCrossSections({2.0e-12, 2.0e-12, 1.0e-12, 1.0e-12}, kin);
  EXPECT_EQ(c.sigmaL, 2.0 * c.sigmaT);  // equal sums: sigmaL = 2 sigmaT
  EXPECT_LT(c.sigmaTT, 0.0);            // positive S_TT, negative sigmaTT
  EXPECT_LT(c.sigmaLT, 0.0);
  EXPECT_EQ(sigmaU(c, 0.0), c.sigmaT);
  EXPECT_EQ(sigmaU(c, 0.5), c.sigmaT + c.sigmaL * 0.5);
}

TEST(ResponseSums, InequalitiesAtRandomPhysicalPoints) {
  std::mt19937_64 generator(99);
  const ConstantMatrices constants = prepareConstantMatrices();
  for (int n = 0; n < 300; ++n) {
    const Kinematics kin = randomPhysicalPoint(generator);
    const ResponseSums r = evaluatePoint(kin, laboratoryCutoffs, constants).sums;
    EXPECT_GE(r.sumT, 0.0);
    EXPECT_GE(r.sumL, 0.0);
    EXPECT_LE(std::fabs(r.sumTT), r.sumT);
    EXPECT_LE(std::fabs(r.sumLT), r.sumL + 2.0 * r.sumT);
  }
}

TEST(ResponseSums, ForwardInterferenceIsNegligible) {
  const ConstantMatrices constants = prepareConstantMatrices();
  for (double w : {1200.0, 2220.0, 3500.0}) {
    for (double q2 : {0.1e6, 1.6e6, 4.0e6}) {
      const ResponseSums r =
          evaluatePoint(pointAt(w, q2, gridAngle(0)), laboratoryCutoffs, constants).sums;
      const double total = r.sumT + r.sumL;
      EXPECT_LT(std::fabs(r.sumTT), 1e-6 * total);
      EXPECT_LT(std::fabs(r.sumLT), 1e-6 * total);
    }
  }
}

TEST(ResponseSums, APointDoesNotDependOnThePreviousOne) {
  const ConstantMatrices constants = prepareConstantMatrices();
  const Kinematics kin = pointAt(2220.0, 1.6e6, gridAngle(17));
  const ResponseSums first = evaluatePoint(kin, laboratoryCutoffs, constants).sums;
  evaluatePoint(pointAt(1500.0, 0.3e6, gridAngle(120)), laboratoryCutoffs, constants);
  const ResponseSums again = evaluatePoint(kin, laboratoryCutoffs, constants).sums;
  EXPECT_EQ(first.sumT, again.sumT);
  EXPECT_EQ(first.sumL, again.sumL);
  EXPECT_EQ(first.sumTT, again.sumTT);
  EXPECT_EQ(first.sumLT, again.sumLT);
}

TEST(PhiDistribution, CosinesOfTheSinglePrecisionPi) {
  // With sigmaT = sigmaL = 0, sigmaTT = 1 and eps = 1 (A = 1, B = 0) the
  // values are toDsigmaDt(cos 2phi); with sigmaLT = 1/2 (B = sqrt(2 * 2)/2 = 1,
  // A = 0) they are toDsigmaDt(cos phi).
  const Kinematics kin = pointAt(2220.0, 1.6e6, gridAngle(20));
  const auto cos2 = crossSectionVsPhi({0.0, 0.0, 1.0, 0.0}, 1.0, kin);
  const auto cos1 = crossSectionVsPhi({0.0, 0.0, 0.0, 0.5}, 1.0, kin);
  struct Row {
    int phi;
    double cosPhi;
    double cosTwoPhi;
  };
  const Row rows[] = {
      {1, 0.9998476951479149, 0.9993908269851957},     // the fixed cosines of phi = 1
      {180, -0.9999999999999962, 0.9999999999999847},  // x is the single-precision pi
      {360, 0.9999999999999847, 0.9999999999999388},   // not exactly 1
  };
  for (const Row& r : rows) {
    EXPECT_EQ(cos1[r.phi - 1], toDsigmaDt(r.cosPhi, kin)) << r.phi;
    EXPECT_EQ(cos2[r.phi - 1], toDsigmaDt(r.cosTwoPhi, kin)) << r.phi;
  }
  // The fixed cosines of phi = 1 are what the formula gives.
  const double x = 1.0 * pi / 180.0;
  EXPECT_EQ(std::cos(x), 0.9998476951479149);
  EXPECT_EQ(std::cos(x + x), 0.9993908269851957);
}

TEST(PhiDistribution, EpsilonLimits) {
  const ConstantMatrices constants = prepareConstantMatrices();
  const Kinematics kin = pointAt(2220.0, 1.6e6, gridAngle(20));
  const CrossSections c = evaluatePoint(kin, laboratoryCutoffs, constants).crossSections;
  // eps = 0: A = B = 0, all 360 values are toDsigmaDt(sigmaT).
  for (double v : crossSectionVsPhi(c, 0.0, kin)) {
    EXPECT_EQ(v, toDsigmaDt(c.sigmaT, kin));
  }
  // -1 < eps < 0: the square root of a negative number, every value NaN.
  for (double v : crossSectionVsPhi(c, -0.5, kin)) {
    EXPECT_TRUE(std::isnan(v));
  }
}

TEST(CrossSections, BelowThresholdEverythingIsNaN) {
  const ConstantMatrices constants = prepareConstantMatrices();
  const Kinematics kin = pointAt(1000.0, 1.0e6, gridAngle(5));
  const CrossSections c = evaluatePoint(kin, laboratoryCutoffs, constants).crossSections;
  for (double v : {c.sigmaT, c.sigmaL, c.sigmaTT, c.sigmaLT}) {
    EXPECT_TRUE(std::isnan(toDsigmaDt(v, kin)));
  }
  EXPECT_TRUE(sameBits(minusTInGev2(kin), std::nan("")));
}

TEST(CrossSections, AtThresholdZeroOverZeroIsNaN) {
  // |q| = 0 exactly where E_pi^2 = m_pi^2; F = 0 and the dsigma/dt division is 0/0.
  Kinematics kin = pointAt(2000.0, 1.0e6, 0.0);
  kin.pionMomentum = 0.0;
  const CrossSections c = computeCrossSections({1.0e-12, 1.0e-12, 1.0e-13, 1.0e-13}, kin);
  EXPECT_EQ(c.sigmaT, 0.0);
  EXPECT_TRUE(std::isnan(toDsigmaDt(c.sigmaT, kin)));
}

}  // namespace pep
