// Regge propagators and factors: the worked example at s = 4 GeV^2,
// t = -0.1 GeV^2, and the primitives' special branches.

#include "model/regge_propagators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <utility>

#include "model/model_constants.h"

namespace pep {

namespace {

// The worked example gives its complex values to ten decimals.
constexpr double exampleDigits = 0.6e-10;

Kinematics invariantsOnly(double s, double t) {
  Kinematics kin{};
  kin.sInvariant = {s, 0.0};
  kin.tInvariant = {t, 0.0};
  return kin;
}

void expectNear(Complex value, double re, double im) {
  EXPECT_NEAR(value.re, re, exampleDigits);
  EXPECT_NEAR(value.im, im, exampleDigits);
}

}  // namespace

TEST(ReggePropagators, WorkedExample) {
  const double t = -100000.0;
  EXPECT_EQ(pionTrajectory(t), -0.08363584943682768);
  EXPECT_EQ(rhoTrajectory(t), 0.47000001072883607);

  const Complex s{4000000.0, 0.0};
  const Complex reggePion =
      mul(Complex{t - pionMassSquared, 0.0}, pionPropagator(s, pionTrajectory(t)));
  expectNear(reggePion, 0.8239775052, 0.2216236449);
  const Complex reggeRho =
      mul(rhoPropagator(s, rhoTrajectory(t)), Complex{t - rhoMassSquared, 0.0});
  expectNear(reggeRho, -0.0423922882, 0.4484639237);

  const FormFactors formFactors{0.5, 0.5, 0.34913926939129225};
  const ReggeFactors f = computeReggeFactors(invariantsOnly(4000000.0, t), formFactors);
  expectNear(f.tChannelPion, 0.4119887526, 0.1108118224);
  expectNear(f.sChannelNucleon, 0.2876829042, 0.0773775175);
  expectNear(f.gaugeTerm, 0.1243058484, 0.0334343050);
  expectNear(f.tChannelRho, -0.0211961441, 0.2242319618);
  // The gauge term is the difference of the two stored products.
  EXPECT_EQ(f.gaugeTerm.re, f.tChannelPion.re - f.sChannelNucleon.re);
  EXPECT_EQ(f.gaugeTerm.im, f.tChannelPion.im - f.sChannelNucleon.im);
}

TEST(ReggePropagators, PionFactorIsThePowerPhaseAndGammaFunction) {
  // (t - m_pi^2) alpha'_pi / alpha_pi = 1 for real t, so at s = s0 the factor's
  // modulus is Gamma(1 - alpha_pi).
  for (double t : {-50000.0, -400000.0, -2.0e6}) {
    const double alpha = pionTrajectory(t);
    const Complex factor =
        mul(Complex{t - pionMassSquared, 0.0}, pionPropagator({reggeScale, 0.0}, alpha));
    EXPECT_NEAR(std::hypot(factor.re, factor.im), std::tgamma(1.0 - alpha), 1e-14);
  }
}

TEST(ReggePropagators, ComplexPowerBranches) {
  struct Row {
    const char* name;
    Complex z;
    Complex w;
    Complex expected;
  };
  const Row rows[] = {
      {"zero base, real exponent", {0.0, 0.0}, {-0.3, 0.0}, {0.0, 0.0}},
      {"zero base, complex exponent", {0.0, 0.0}, {0.5, 2.0}, {0.0, 0.0}},
      {"unit base, real exponent: exactly 1", {1.0, 0.0}, {-0.0836, 0.0}, {1.0, 0.0}},
      {"real base, integer exponent", {4.0, 0.0}, {2.0, 0.0}, {16.0, 0.0}},
  };
  for (const Row& r : rows) {
    const Complex value = complexPower(r.z, r.w);
    EXPECT_EQ(value.re, r.expected.re) << r.name;
    EXPECT_EQ(value.im, r.expected.im) << r.name;
  }
  // i^i = exp(-pi/2), through the complex-exponent branch.
  const Complex ii = complexPower({0.0, 1.0}, {0.0, 1.0});
  EXPECT_NEAR(ii.re, std::exp(-M_PI / 2.0), 1e-15);
  EXPECT_NEAR(ii.im, 0.0, 1e-15);
  // Both parts of the exponent non-zero, against exp(w log z) of
  // std::complex: modulus exp(Re w ln r - Im w phi), angle Im w ln r + Re w phi.
  for (const auto& [z, w] : {std::pair<Complex, Complex>{{2.0, 1.0}, {0.5, 0.25}},
                             std::pair<Complex, Complex>{{-0.3, -1.7}, {-1.25, 0.75}}}) {
    const std::complex<double> expected =
        std::exp(std::complex<double>(w.re, w.im) * std::log(std::complex<double>(z.re, z.im)));
    const Complex value = complexPower(z, w);
    EXPECT_NEAR(value.re, expected.real(), 1e-15 * std::abs(expected));
    EXPECT_NEAR(value.im, expected.imag(), 1e-15 * std::abs(expected));
  }
  // (-1)^(1/2) = i on the principal branch.
  const Complex root = complexPower({-1.0, 0.0}, {0.5, 0.0});
  EXPECT_NEAR(root.re, 0.0, 1e-15);
  EXPECT_NEAR(root.im, 1.0, 1e-15);
}

TEST(ReggePropagators, ComplexExp) {
  const Complex one = complexExp({0.0, 0.0});
  EXPECT_EQ(one.re, 1.0);
  EXPECT_EQ(one.im, 0.0);
  const Complex e = complexExp({1.0, M_PI / 2.0});
  EXPECT_NEAR(e.re, 0.0, 1e-15);
  EXPECT_NEAR(e.im, std::exp(1.0), 1e-15);
}

TEST(ReggePropagators, SpecialPoints) {
  const FormFactors equal{0.7, 0.6, 0.7};
  const ReggeFactors f = computeReggeFactors(invariantsOnly(4.9e6, -300000.0), equal);
  // F_pi = F_1 makes the contact term exactly zero.
  EXPECT_EQ(f.gaugeTerm.re, 0.0);
  EXPECT_EQ(f.gaugeTerm.im, 0.0);
  // A zero s makes both powers, and with them all four factors, zero.
  const ReggeFactors zero = computeReggeFactors(invariantsOnly(0.0, -300000.0), equal);
  for (const Complex& c :
       {zero.tChannelPion, zero.sChannelNucleon, zero.gaugeTerm, zero.tChannelRho}) {
    EXPECT_EQ(c.re, 0.0);
    EXPECT_EQ(c.im, 0.0);
  }
  // At t = m_pi^2 the pion propagator is infinite and the factor not a number.
  const ReggeFactors pole = computeReggeFactors(invariantsOnly(4.0e6, pionMassSquared), equal);
  EXPECT_TRUE(std::isnan(pole.tChannelPion.re));
}

}  // namespace pep
