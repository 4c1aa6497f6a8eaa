// The centre-of-mass kinematics: invariants, exact zeros, threshold and the
// inversion from -t to the pion angle.

#include "dirac/kinematics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "model/model_constants.h"
#include "support/test_points.h"

namespace pep {

namespace {

// Relative accuracy of invariants built from MeV-sized components whose
// squares are about 1e6 MeV^2 and cancel: a few hundred units of rounding.
constexpr double invariantTolerance = 1e-12;

void expectInvariant(Complex value, double expected, double scale) {
  EXPECT_NEAR(value.re, expected, invariantTolerance * scale);
  EXPECT_EQ(value.im, 0.0);
}

}  // namespace

TEST(Kinematics, InvariantsAtRandomPhysicalPoints) {
  std::mt19937_64 generator(20261216);
  for (int n = 0; n < 500; ++n) {
    const Kinematics kin = randomPhysicalPoint(generator);
    const double scale = kin.s;
    expectInvariant(minkowskiDot(kin.k, kin.k), -kin.Q2, scale);
    expectInvariant(minkowskiDot(kin.p, kin.p), protonMassSquared, scale);
    expectInvariant(minkowskiDot(kin.q, kin.q), pionMassSquared, scale);
    expectInvariant(minkowskiDot(kin.pPrime, kin.pPrime), neutronMassSquared, scale);
    // k + p = (W, 0, 0, 0) and p + k = p' + q.
    const FourVector total = vectorSum(kin.k, kin.p);
    EXPECT_NEAR(total.c[0].re, kin.W, 1e-12 * kin.W);
    EXPECT_EQ(total.c[3].re, 0.0);
    const FourVector final = vectorSum(kin.pPrime, kin.q);
    for (int mu = 0; mu < 4; ++mu) {
      EXPECT_NEAR(final.c[mu].re, total.c[mu].re, 1e-12 * kin.W);
    }
    expectInvariant(kin.sInvariant, kin.s, scale);
    EXPECT_EQ(kin.tInvariant.im, 0.0);
    // t = m_pi^2 - Q^2 - 2 k0 E_pi + 2 |k||q| cos(theta).
    const double t = pionMassSquared - kin.Q2 - 2.0 * kin.photonEnergy * kin.pionEnergy +
                     2.0 * kin.photonMomentum * kin.pionMomentum * std::cos(kin.theta);
    EXPECT_NEAR(kin.tInvariant.re, t, invariantTolerance * scale);
  }
}

TEST(Kinematics, ForwardAngleHasExactZeros) {
  const Kinematics kin = pointAt(2220.0, 1.6e6, gridAngle(0));
  EXPECT_EQ(kin.theta, 0.0);
  EXPECT_EQ(kin.q.c[1].re, 0.0);
  EXPECT_EQ(kin.q.c[3].re, kin.pionMomentum);
  EXPECT_EQ(kin.pPrime.c[1].re, 0.0);
  EXPECT_EQ(kin.pPrime.c[3].re, -kin.pionMomentum);
  // t is largest at theta = 0.
  const Kinematics later = pointAt(2220.0, 1.6e6, gridAngle(1));
  EXPECT_GT(kin.tInvariant.re, later.tInvariant.re);
}

TEST(Kinematics, AngleGridUsesTheSinglePrecisionPi) {
  EXPECT_EQ(gridAngle(0), 0.0);
  EXPECT_EQ(gridAngle(1), pi / 180.0);
  EXPECT_EQ(gridAngle(179), 179.0 * pi / 180.0);
  EXPECT_EQ(gridAngle(180), pi);  // not on the grid, which ends at index 179
  EXPECT_EQ(angleGridSize, 180);
}

TEST(Kinematics, RealPhotonAtZeroVirtuality) {
  const Kinematics kin = pointAt(2000.0, 0.0, gridAngle(30));
  EXPECT_EQ(kin.photonMomentum, std::fabs(kin.photonEnergy));
  EXPECT_EQ(minkowskiDot(kin.k, kin.k).re, 0.0);
}

TEST(Kinematics, BelowThresholdThePionSideIsNaN) {
  const Kinematics kin = pointAt(1000.0, 1.0e6, gridAngle(10));
  EXPECT_TRUE(std::isnan(kin.pionMomentum));
  EXPECT_TRUE(std::isnan(kin.q.c[3].re));
  EXPECT_TRUE(std::isnan(kin.pPrime.c[1].re));
  EXPECT_TRUE(std::isnan(kin.tInvariant.re));
  // The photon and proton side stays finite.
  EXPECT_TRUE(std::isfinite(kin.photonMomentum));
  EXPECT_TRUE(std::isfinite(kin.sInvariant.re));
  EXPECT_TRUE(std::isfinite(kin.kSlash.m[0][0].re));
}

TEST(Kinematics, AngleFromMinusTInvertsT) {
  struct Row {
    double minusT;  // GeV^2
    const char* name;
  };
  const Row rows[] = {{0.2, "mid range"}, {0.5, "larger |t|"}, {1.2, "backward half"}};
  for (const Row& r : rows) {
    Kinematics kin = pointAt(2220.0, 1.6e6, 0.0);
    const double theta = angleFromMinusT(kin, r.minusT);
    computeAngleKinematics(kin, theta);
    EXPECT_NEAR(minusTInGev2(kin), r.minusT, 1e-12) << r.name;
  }
  // The -t of theta = 0 gives an argument of 1 up to rounding: a small angle or
  // a NaN when the rounding exceeds 1; a -t below it gives NaN.
  Kinematics kin = pointAt(2220.0, 1.6e6, 0.0);
  const double forward = minusTInGev2(kin);
  const double theta = angleFromMinusT(kin, forward);
  EXPECT_TRUE(std::isnan(theta) || theta < 1e-6);
  EXPECT_TRUE(std::isnan(angleFromMinusT(kin, forward - 0.01)));
}

TEST(Kinematics, MinusTOfTheRecordsIsInGev2) {
  Kinematics kin{};
  kin.tInvariant = {-250000.0, 0.0};
  EXPECT_EQ(minusTInGev2(kin), 0.25);
}

}  // namespace pep
