// The exchange currents: gauge invariance (epsilon -> k) and the forward-angle
// zeros of angular-momentum conservation.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dirac/spinors.h"
#include "model/form_factors.h"
#include "model/model_constants.h"
#include "model/pion_exchange.h"
#include "model/regge_propagators.h"
#include "model/rho_exchange.h"
#include "support/test_points.h"

namespace pep {

namespace {

// The three pion pieces cancel when epsilon is replaced by k; what is left is
// rounding of the largest piece, a few units of 1e-16 of it.
constexpr double cancellationTolerance = 1e-12;

// Holds everything prepared once per kinematic point, so that all four spin pairs, and every
// helicity, reuse the same Regge factors and prepared exchange points.
struct PointFixture {
  Kinematics kin;
  ReggeFactors factors;
  PionExchangePoint pionPoint;
  RhoExchangePoint rhoPoint;
  ConstantMatrices constants;
};

PointFixture fixtureAt(const Kinematics& kin, const FormFactors& formFactors) {
  // The order of the calls matters: preparePionExchange takes the constant matrices and
  // prepareRhoExchange takes the Regge factors, so both must be filled before them. The
  // value-initialisation leaves no field undefined.
  PointFixture f{};
  f.kin = kin;
  f.constants = prepareConstantMatrices();
  f.factors = computeReggeFactors(kin, formFactors);
  f.pionPoint = preparePionExchange(kin, f.constants);
  f.rhoPoint = prepareRhoExchange(kin, f.factors);
  return f;
}

// A state whose "polarisation" is the photon momentum itself.
HelicityState gaugeState(const Kinematics& kin, int protonSpin, int neutronSpin) {
  // The braces zero every field this function does not set, such as photonHelicityIndex, which
  // only physicalState fills in.
  HelicityState state{};
  state.protonSpinIndex = protonSpin;
  state.neutronSpinIndex = neutronSpin;
  nucleonSpinor(state.protonSpinor, kin.p, protonMass, protonSpin);
  nucleonSpinor(state.neutronSpinor, kin.pPrime, neutronMass, neutronSpin);
  state.neutronAdjoint = diracAdjoint(state.neutronSpinor);
  // The photon momentum takes the place of the polarisation. Its slash and both dot products are
  // taken from k as well, so every stored form agrees with the substituted vector.
  state.polarisation = kin.k;
  state.polarisationSlash = kin.kSlash;
  state.polarisationDotK = minkowskiDot(kin.k, kin.k);
  state.polarisationDotQ = minkowskiDot(kin.k, kin.q);
  return state;
}

HelicityState physicalState(const Kinematics& kin, int protonSpin, int neutronSpin, int helicity) {
  // The spinors come from gaugeState. The helicity index is set before formPolarisation, which is
  // given the whole state and the kinematics.
  HelicityState state = gaugeState(kin, protonSpin, neutronSpin);
  state.photonHelicityIndex = helicity;
  formPolarisation(state, kin);
  return state;
}

// std::hypot avoids the overflow or underflow that squaring the parts could cause.
double modulus(Complex z) { return std::hypot(z.re, z.im); }

}  // namespace

TEST(ExchangeCurrents, AreConservedAtRandomPhysicalPoints) {
  // The fixed seed makes the 200 points and their cut-offs, drawn from [0.4, 1.5), the same on
  // every run.
  std::mt19937_64 generator(1234);
  std::uniform_real_distribution<double> cutoff(0.4, 1.5);
  for (int n = 0; n < 200; ++n) {
    const Kinematics kin = randomPhysicalPoint(generator);
    const FormFactors formFactors =
        computeFormFactors(kin.Q2, cutoff(generator), cutoff(generator), cutoff(generator));
    const PointFixture f = fixtureAt(kin, formFactors);
    for (int protonSpin = 1; protonSpin <= 2; ++protonSpin) {
      for (int neutronSpin = 1; neutronSpin <= 2; ++neutronSpin) {
        const HelicityState state = gaugeState(kin, protonSpin, neutronSpin);
        const PionExchangeTerms terms =
            pionExchangeTerms(kin, f.pionPoint, state, f.factors, f.constants);
        const Complex total =
            pionExchangeAmplitude(kin, f.pionPoint, state, f.factors, f.constants);
        // The bound is relative to the largest of the three pieces. If that piece is 1e-3, the
        // total must be at most 1e-15. If all three are zero, the bound is 0 and the total must be
        // exactly zero.
        const double size = std::fmax(modulus(terms.sChannel),
                                      std::fmax(modulus(terms.contact), modulus(terms.tChannel)));
        // At theta = 0 some spin pairs have no pion-exchange amplitude at all.
        EXPECT_LE(modulus(total), cancellationTolerance * size)
            << "W=" << kin.W << " Q2=" << kin.Q2 << " theta=" << kin.theta;
        // The Levi-Civita vertex with two equal vectors vanishes exactly.
        const DiracMatrix e = epsilonGamma(kin.k, kin.k, kin.qMinusK);
        // Every entry must be exactly zero, not merely small.
        for (const auto& row : e.m) {
          for (const Complex& z : row) {
            EXPECT_EQ(z.re, 0.0);
            EXPECT_EQ(z.im, 0.0);
          }
        }
        // The rho amplitude must vanish exactly for every spin pair, not within the pion
        // tolerance.
        const Complex rho = rhoExchangeAmplitude(kin, f.rhoPoint, state);
        EXPECT_EQ(rho.re, 0.0);
        EXPECT_EQ(rho.im, 0.0);
      }
    }
  }
}

TEST(ExchangeCurrents, ForwardAngleZeros) {
  // W is 2220 MeV, Q^2 is 1.6e6 MeV^2, and the angle is grid point 0, the forward direction. The
  // cut-offs are in GeV.
  const Kinematics kin = pointAt(2220.0, 1.6e6, gridAngle(0));
  const PointFixture f = fixtureAt(kin, computeFormFactors(kin.Q2, 0.6, 0.8, 0.843));
  for (int protonSpin = 1; protonSpin <= 2; ++protonSpin) {
    for (int neutronSpin = 1; neutronSpin <= 2; ++neutronSpin) {
      // Transverse photons: eps.q = 0 exactly, so the t-channel pole vanishes.
      for (int helicity : {1, 3}) {
        const HelicityState state = physicalState(kin, protonSpin, neutronSpin, helicity);
        EXPECT_EQ(state.polarisationDotQ.re, 0.0);
        EXPECT_EQ(state.polarisationDotQ.im, 0.0);
        const PionExchangeTerms terms =
            pionExchangeTerms(kin, f.pionPoint, state, f.factors, f.constants);
        EXPECT_EQ(terms.tChannel.re, 0.0);
        EXPECT_EQ(terms.tChannel.im, 0.0);
      }
      // Longitudinal photon: eps, k and Delta lie in the t-z plane, E = 0.
      const HelicityState state = physicalState(kin, protonSpin, neutronSpin, 2);
      const Complex rho = rhoExchangeAmplitude(kin, f.rhoPoint, state);
      EXPECT_EQ(rho.re, 0.0);
      EXPECT_EQ(rho.im, 0.0);
    }
  }
}

TEST(ExchangeCurrents, EqualFormFactorsRemoveTheContactTerm) {
  const Kinematics kin = pointAt(2000.0, 1.0e6, gridAngle(45));
  // The pion and Dirac form factors are both 0.4 and the rho one is 0.5. Equal F_pi and F_1 make
  // the gauge term exactly zero, so the contact term must be zero for every helicity.
  const PointFixture f = fixtureAt(kin, FormFactors{0.4, 0.5, 0.4});
  for (int helicity = 1; helicity <= 3; ++helicity) {
    const HelicityState state = physicalState(kin, 1, 2, helicity);
    const PionExchangeTerms terms =
        pionExchangeTerms(kin, f.pionPoint, state, f.factors, f.constants);
    EXPECT_EQ(terms.contact.re, 0.0);
    EXPECT_EQ(terms.contact.im, 0.0);
  }
}

TEST(ExchangeCurrents, RhoPointCoefficients) {
  // Only tChannelRho and tInvariant are set; all else stays zero. Worked example: -i g (0.25 -
  // 0.5i) = -0.5 g - 0.25 g i. The denominator is -200000 - 601028.08..., which is t - m_rho^2.
  ReggeFactors factors{};
  factors.tChannelRho = {0.25, -0.5};
  Kinematics kin{};
  kin.tInvariant = {-200000.0, 0.0};
  const RhoExchangePoint point = prepareRhoExchange(kin, factors);
  // c_rho = -i g_rho c_rho_t.
  EXPECT_EQ(point.coefficient.re, rhoCoupling * -0.5);
  EXPECT_EQ(point.coefficient.im, -(rhoCoupling * 0.25));
  EXPECT_EQ(point.tensorRatio, rhoTensorCoefficient / protonMass);
  EXPECT_EQ(point.denominator.re, -200000.0 - rhoMassSquared);
}

}  // namespace pep
