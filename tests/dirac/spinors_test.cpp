// Nucleon spinors, the sandwich and the photon polarisation vectors.

#include "dirac/spinors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "model/model_constants.h"
#include "support/test_points.h"

namespace pep {

namespace {

// ubar u = 1 and ubar g5 u = 0 hold to the rounding of components of order 1.
constexpr double normTolerance = 1e-14;

// Turns the out-parameter call into a value, starting from a zeroed spinor; the tests use index 1
// and 2 for the two spin states.
Spinor spinorOf(const FourVector& momentum, double mass, int index) {
  Spinor u{};
  nucleonSpinor(u, momentum, mass, index);
  return u;
}

}  // namespace

// At rest E = M, so the factor sqrt(E+M)/sqrt(2M) is exactly 1 and the ratio |p|/(E+M) is exactly
// 0. That is why exact equality with the unit spinors is expected.
TEST(Spinors, NucleonAtRest) {
  const FourVector rest{{real(protonMass), real(0.0), real(0.0), real(0.0)}};
  const Spinor up = spinorOf(rest, protonMass, 1);
  const Spinor down = spinorOf(rest, protonMass, 2);
  const double expectedUp[4] = {1, 0, 0, 0};
  const double expectedDown[4] = {0, 1, 0, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(up.c[i].re, expectedUp[i]);
    EXPECT_EQ(up.c[i].im, 0.0);
    EXPECT_EQ(down.c[i].re, expectedDown[i]);
    EXPECT_EQ(down.c[i].im, 0.0);
  }
}

TEST(Spinors, ProtonSpinorsOfAPointAreReal) {
  const Kinematics kin = pointAt(2220.0, 1.6e6, gridAngle(40));
  // These repeat the spinor's normalisation and lower-to-upper ratio. The proton's momentum has
  // magnitude photonMomentum, opposite the photon's, which gives up.c[2] its minus sign.
  const double n = std::sqrt(kin.protonEnergy + protonMass) / std::sqrt(protonMass + protonMass);
  const double ratio = kin.photonMomentum / (kin.protonEnergy + protonMass);
  const Spinor up = spinorOf(kin.p, protonMass, 1);
  const Spinor down = spinorOf(kin.p, protonMass, 2);
  EXPECT_EQ(up.c[0].re, n);
  // The lower components are compared to within a few ulps because the product n * ratio may round
  // differently.
  EXPECT_DOUBLE_EQ(up.c[2].re, -n * ratio);
  EXPECT_EQ(up.c[3].re, 0.0);
  EXPECT_EQ(down.c[1].re, n);
  EXPECT_DOUBLE_EQ(down.c[3].re, n * ratio);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(up.c[i].im, 0.0);
    EXPECT_EQ(down.c[i].im, 0.0);
  }
}

// This checks the ubar u = 1 normalisation rather than 2M, plus a vanishing pseudoscalar density.
// The imaginary parts must be exactly 0 for these real momenta.
TEST(Spinors, OnShellNormalisationAndPseudoscalarDensity) {
  const ConstantMatrices constants = prepareConstantMatrices();
  const DiracMatrix one = scalarMatrix(1.0);
  std::mt19937_64 generator(7);
  for (int n = 0; n < 200; ++n) {
    const Kinematics kin = randomPhysicalPoint(generator);
    for (int index = 1; index <= 2; ++index) {
      // 200 points, two spins and two nucleons make 800 checks of each identity.
      for (const Spinor& u :
           {spinorOf(kin.p, protonMass, index), spinorOf(kin.pPrime, neutronMass, index)}) {
        const Spinor bar = diracAdjoint(u);
        const Complex norm = spinorSandwich(bar, one, u);
        EXPECT_NEAR(norm.re, 1.0, normTolerance);
        EXPECT_EQ(norm.im, 0.0);
        const Complex pseudo = spinorSandwich(bar, constants.gamma5Matrix, u);
        EXPECT_NEAR(pseudo.re, 0.0, normTolerance);
        EXPECT_EQ(pseudo.im, 0.0);
      }
    }
  }
}

TEST(Spinors, DiracEquationHolds) {
  // (pslash - M) u = 0 for both spin states of both nucleons.
  std::mt19937_64 generator(11);
  for (int n = 0; n < 100; ++n) {
    const Kinematics kin = randomPhysicalPoint(generator);
    // References into kin, which outlives the loop body that uses them.
    const struct {
      const FourVector& momentum;
      double mass;
    } nucleons[] = {{kin.p, protonMass}, {kin.pPrime, neutronMass}};
    for (const auto& nucleon : nucleons) {
      // The operator is built once per nucleon and applied to both spin states.
      const DiracMatrix operatorMinusMass =
          matrixDifference(slash(nucleon.momentum), scalarMatrix(nucleon.mass));
      for (int index = 1; index <= 2; ++index) {
        const Spinor u = spinorOf(nucleon.momentum, nucleon.mass, index);
        for (int row = 0; row < 4; ++row) {
          Complex sum{0, 0};
          for (int col = 0; col < 4; ++col) {
            sum = add(sum, mul(operatorMinusMass.m[row][col], u.c[col]));
          }
          // The tolerance scales with the mass because pslash and M have MeV-sized entries.
          EXPECT_NEAR(sum.re, 0.0, 1e-12 * nucleon.mass);
          EXPECT_NEAR(sum.im, 0.0, 1e-12 * nucleon.mass);
        }
      }
    }
  }
}

TEST(Spinors, SandwichConjugatesTheRow) {
  // For real spinors and M = i times the unit matrix: -i ubar u, not +i ubar u.
  const Kinematics kin = pointAt(2220.0, 1.6e6, gridAngle(25));
  const Spinor u = spinorOf(kin.p, protonMass, 1);
  DiracMatrix iOne{};
  for (int i = 0; i < 4; ++i) {
    iOne.m[i][i] = imaginaryUnit;
  }
  // ubar u is 1, so the value is -i up to rounding, with a real part of exactly 0.
  const Complex value = spinorSandwich(diracAdjoint(u), iOne, u);
  EXPECT_NEAR(value.im, -1.0, normTolerance);
  EXPECT_EQ(value.re, 0.0);
}

// The adjoint conjugates every component and negates the lower two; for example, (5, 6) becomes
// (5, -6) and then (-5, 6).
TEST(Spinors, AdjointConjugatesAndFlipsTheLowerComponents) {
  const Spinor u{{Complex{1, 2}, Complex{3, -4}, Complex{5, 6}, Complex{-7, 8}}};
  const Spinor bar = diracAdjoint(u);
  const Complex expected[4] = {{1, -2}, {3, 4}, {-5, 6}, {7, 8}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bar.c[i].re, expected[i].re);
    EXPECT_EQ(bar.c[i].im, expected[i].im);
  }
}

TEST(PhotonPolarisation, ComponentsAndSignedZeros) {
  FourVector plus{};
  FourVector minus{};
  photonPolarisation(plus, 500.0, 1.0e6, 1);
  photonPolarisation(minus, 500.0, 1.0e6, 3);
  // Index 1: (0, -a, -0 - i b, 0); index 3: (0, +a, -0 - i b, 0).
  EXPECT_EQ(plus.c[1].re, -0x1.6a09e60000000p-1);
  EXPECT_EQ(minus.c[1].re, 0x1.6a09e60000000p-1);
  for (const FourVector& e : {plus, minus}) {
    // signbit tells -0 from +0, which EXPECT_EQ cannot.
    EXPECT_TRUE(std::signbit(e.c[2].re));
    EXPECT_EQ(e.c[2].im, -0x1.6a09e6cfe779bp-1);
    EXPECT_FALSE(std::signbit(e.c[0].re));
    EXPECT_FALSE(std::signbit(e.c[3].re));
    EXPECT_FALSE(std::signbit(e.c[1].im));
    // eps . conj(eps) = -(a^2 + b^2), which is not exactly -1.
    FourVector conjugate = e;
    for (Complex& component : conjugate.c) {
      component = conj(component);
    }
    const double a = 0x1.6a09e60000000p-1;
    const double b = 0x1.6a09e6cfe779bp-1;
    // Exact equality holds because the parts are summed as exact squares of the same constants.
    EXPECT_EQ(minkowskiDot(e, conjugate).re, -(a * a + b * b));
    EXPECT_NE(minkowskiDot(e, conjugate).re, -1.0);
  }
  // The longitudinal vector (|k|, 0, 0, k0)/Q: eps.eps = +1.
  FourVector longitudinal{};
  photonPolarisation(longitudinal, 500.0, 1.0e6, 2);
  // Here Q = sqrt(1e6) = 1000, so c[0] = sqrt(1.25e6)/1000, about 1.118, and c[3] = 500/1000 =
  // 0.5. Then eps.eps = (1.25e6 - 0.25e6)/1e6 = 1.
  EXPECT_EQ(longitudinal.c[0].re, std::sqrt(500.0 * 500.0 + 1.0e6) / 1000.0);
  EXPECT_EQ(longitudinal.c[3].re, 0.5);
  EXPECT_NEAR(minkowskiDot(longitudinal, longitudinal).re, 1.0, 1e-15);
}

// Indices 1 and 3 must give exactly zero, since every product meets a zero component. Index 2
// cancels only to rounding, so its tolerance scales with |k|.
TEST(PhotonPolarisation, TransverseToThePhotonMomentum) {
  std::mt19937_64 generator(3);
  for (int n = 0; n < 200; ++n) {
    const Kinematics kin = randomPhysicalPoint(generator);
    HelicityState state{};
    for (int index = 1; index <= 3; ++index) {
      state.photonHelicityIndex = index;
      formPolarisation(state, kin);
      if (index == 2) {
        EXPECT_NEAR(state.polarisationDotK.re, 0.0, 1e-12 * kin.photonMomentum);
      } else {
        EXPECT_EQ(state.polarisationDotK.re, 0.0);
        EXPECT_EQ(state.polarisationDotK.im, 0.0);
      }
    }
  }
}

// With Q2 = 0 the division is by Q = 0: 500/0 gives inf, while a photon at rest gives 0/0, so NaN
// in both the time and z components.
TEST(PhotonPolarisation, RealPhotonHasNoFiniteLongitudinalVector) {
  FourVector e{};
  photonPolarisation(e, 500.0, 0.0, 2);
  EXPECT_TRUE(std::isinf(e.c[0].re));
  FourVector atRest{};
  photonPolarisation(atRest, 0.0, 0.0, 2);
  EXPECT_TRUE(std::isnan(atRest.c[0].re));
  EXPECT_TRUE(std::isnan(atRest.c[3].re));
}

}  // namespace pep
