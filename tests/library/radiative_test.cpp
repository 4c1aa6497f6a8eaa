// The radiative effects of (e, e' pi+) (pep/radiative.h) by independent
// routes: the Spence function at its known closed-form values and against a
// quadrature of -ln(1 - t)/t; lambda and delta at a Hall C point against the
// hand calculation below; the spectra against the formulas as written in
// docs/radiative.md and their cumulatives against quadratures of the
// densities; the draws' photon energies against the spectra
// (Kolmogorov-Smirnov); the normalisation over every photon energy, with the
// integral over the detected energy taken in the other order; the cut
// dependence (Delta E/E)^lambda; external radiation going to internal as
// b t -> 0; the trials' mean against the quadrature; the target's geometry;
// the statuses.

#include "pep/radiative.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/quadrature/exp_sinh.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/quadrature/tanh_sinh.hpp>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "pep/beams.h"
#include "pep/lepton.h"

namespace pep {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double alpha = fineStructureConstant;
constexpr double me = electronMass_GeV;
constexpr double inf = std::numeric_limits<double>::infinity();
using GK = boost::math::quadrature::gauss_kronrod<double, 31>;

double relative(double a, double b) { return std::abs(a - b) / std::abs(b); }

// The Hall C point E = 10.6 GeV, Q^2 = 2 GeV^2, W = 2.2 GeV (M the model's
// proton mass): nu = (W^2 - M^2 + Q^2)/(2M) = 3.175863 GeV, E' = E - nu =
// 7.424137 GeV, sin^2(theta/2) = Q^2/(4 E E') = 0.0063536, theta = 0.159588 rad
// (9.144 deg).
struct HallCPoint {
  double E = 10.6;
  double Q2 = 2.0;
  double W = 2.2;
  double nu = (W * W - protonMass_GeV * protonMass_GeV + Q2) / (2.0 * protonMass_GeV);
  double Ep = E - nu;
  double theta = 2.0 * std::asin(std::sqrt(Q2 / (4.0 * E * Ep)));
};

// The Spence function as the integral that defines it, in y = -ln(1 - t):
// -int_0^x ln(1 - t)/t dt = int_0^Y y/(e^y - 1) dy, Y = -ln(1 - x), a smooth
// integrand (the logarithm at t = 1 goes to the infinite end of y), by
// Gauss-Kronrod quadrature (exp-sinh to Y = infinity).
double spenceByQuadrature(double x) {
  auto f = [](double y) { return y == 0.0 ? 1.0 : y / std::expm1(y); };
  if (x == 1.0) {
    return boost::math::quadrature::exp_sinh<double>().integrate(f, 0.0, inf);
  }
  const double Y = -std::log1p(-x);
  return GK::integrate(f, 0.0, Y, 15, 1e-13);
}

TEST(SpenceFunction, TakesItsClosedFormValues) {
  const double golden = (1.0 + std::sqrt(5.0)) / 2.0;
  const double lg = std::log(golden);
  const double l2 = std::log(2.0);
  struct Case {
    double x, value;
  };
  const Case cases[] = {
      {0.0, 0.0},
      {1.0, pi * pi / 6.0},
      {-1.0, -pi * pi / 12.0},
      {0.5, pi * pi / 12.0 - l2 * l2 / 2.0},
      {(3.0 - std::sqrt(5.0)) / 2.0, pi * pi / 15.0 - lg * lg},
      {(std::sqrt(5.0) - 1.0) / 2.0, pi * pi / 10.0 - lg * lg},
      {-(std::sqrt(5.0) - 1.0) / 2.0, -pi * pi / 15.0 + lg * lg / 2.0},
      {-golden, -pi * pi / 10.0 - lg * lg},
  };
  for (const Case& c : cases) {
    if (c.value == 0.0) {
      EXPECT_EQ(spenceFunction(c.x), 0.0);
    } else {
      EXPECT_LT(relative(spenceFunction(c.x), c.value), 4e-16) << c.x;
    }
  }
  EXPECT_TRUE(std::isnan(spenceFunction(1.0 + 1e-15)));
  EXPECT_TRUE(std::isnan(spenceFunction(std::nan(""))));
}

TEST(SpenceFunction, IsTheIntegralOfMinusLnOneMinusTOverT) {
  // Across the three pieces of the evaluation (x < -1, [-1, 1/2], (1/2, 1]).
  for (double x : {-50.0, -3.0, -1.0001, -0.9999, -0.5, -1e-3, 1e-8, 0.2, 0.4999, 0.5001, 0.7, 0.9,
                   0.99, 0.9936464253441118, 1.0 - 1e-9, 1.0}) {
    EXPECT_LT(relative(spenceFunction(x), spenceByQuadrature(x)), 1e-14) << x;
  }
}

TEST(RadiativeCorrection, LambdaAndDeltaAtAHallCPointAreTheHandCalculation) {
  const HallCPoint p;
  // By hand: ln(Q^2/m_e^2) = ln(2/(0.51099895e-3)^2) = 15.8514332;
  // lambda = (alpha/pi)(15.8514332 - 1) = 0.00232282 * 14.8514332 = 0.0344972;
  // cos^2(theta/2) = 1 - 0.0063536 = 0.9936464, Phi(0.9936464) =
  // pi^2/6 - ln(x) ln(1 - x) - Phi(1 - x) = 1.6449341 - 0.0321971 - 0.0064102
  // = 1.6063268;
  // delta = 2 * 0.00232282 * (13/12 * 15.8514332 - 14/9)      = 0.0725552
  //       - 0.00116141 * ln^2(10.6/7.4241374) = -0.00116141 * 0.1270 = -0.0001475
  //       + 0.00232282 * (1.6449341 - 1.6063268)               = 0.0000897
  //       = 0.0724925.
  EXPECT_NEAR(electronLineLambda(p.Q2), 0.0344972, 1e-7);
  EXPECT_NEAR(p.Ep, 7.4241374, 1e-7);
  EXPECT_NEAR(std::cos(p.theta / 2) * std::cos(p.theta / 2), 0.9936464, 1e-7);
  const double phi = std::cos(p.theta / 2) * std::cos(p.theta / 2);
  EXPECT_NEAR(spenceFunction(phi), 1.6063268, 1e-7);
  EXPECT_NEAR(virtualDelta(p.E, p.Ep, p.theta, p.Q2), 0.0724925, 1e-7);
  // The closed form at missing-energy cuts of 0.1 and 0.05 GeV:
  // 1.0724925 (0.1/10.6)^0.0344972 (0.1/7.4241374)^0.0344972 = 0.787036,
  // with 0.05: 0.750284.
  const RadiativeEffects internal{};
  EXPECT_NEAR(softPhotonFactor(p.E, p.Ep, p.theta, {0.1, 0.1, 0.0}, internal).factor, 0.787036,
              1e-6);
  EXPECT_NEAR(softPhotonFactor(p.E, p.Ep, p.theta, {0.05, 0.05, 0.0}, internal).factor, 0.750284,
              1e-6);
}

TEST(RadiativeCorrection, TheSpectraAreTheirFormulas) {
  const double E = 7.0;
  const double lambda = 0.0345;
  for (double k : {1e-6, 0.01, 1.0, 6.9}) {
    EXPECT_LT(relative(internalPhotonDensity_perGeV(k, E, lambda),
                       lambda * std::pow(k, lambda - 1.0) / std::pow(E, lambda)),
              1e-14);
    for (double bt : {0.01, 0.3}) {
      const double v = k / E;
      const double thin =
          bt / k * std::pow(v, bt) * (1.0 - v + 0.75 * v * v) / std::tgamma(1.0 + bt);
      EXPECT_LT(relative(externalPhotonDensity_perGeV(k, E, bt), thin), 1e-14);
    }
  }
  EXPECT_EQ(internalPhotonDensity_perGeV(E, E, lambda), 0.0);
  EXPECT_EQ(internalPhotonDensity_perGeV(-1.0, E, lambda), 0.0);
}

TEST(RadiativeCorrection, TheCumulativesAreTheIntegralsOfTheDensities) {
  const double E = 5.0;
  struct Case {
    double lambda, bt;
  };
  for (const Case c : {Case{0.0345, 0.0}, Case{0.0, 0.02}, Case{0.0345, 0.03}, Case{0.03, 0.4}}) {
    // Integrated in ln k, which takes the power k^(g-1) to a smooth integrand.
    auto density = [&](double x) {
      const double k = std::exp(x);
      return k * linePhotonDensity_perGeV(k, E, c.lambda, c.bt);
    };
    const double g = c.lambda + c.bt;
    const double F = std::tgamma(1.0 + c.lambda) / std::tgamma(1.0 + g);
    for (double kCut : {1e-4, 0.05, 1.0, 4.0}) {
      const double above = GK::integrate(density, std::log(kCut), std::log(E), 20, 1e-13);
      // Below: by quadrature down to e^-200 of the cut, and below that the
      // soft limit F (lambda + b t) v^(g-1) (phi = 1 there) in closed form.
      const double vLow = kCut / E * std::exp(-200.0);
      double below = F * std::pow(vLow, g);
      for (int piece = 0; piece < 200; ++piece) {
        below +=
            GK::integrate(density, std::log(kCut) - piece - 1, std::log(kCut) - piece, 15, 1e-14);
      }
      EXPECT_LT(relative(linePhotonProbabilityAbove(kCut, E, c.lambda, c.bt), above), 1e-11)
          << c.lambda << " " << c.bt << " " << kCut;
      EXPECT_LT(relative(linePhotonProbabilityBelow(kCut, E, c.lambda, c.bt), below), 1e-11)
          << c.lambda << " " << c.bt << " " << kCut;
    }
  }
  // The internal spectrum alone is normalised; the thin radiator nearly:
  // 1/Gamma(1 + b t) (1 - b t/(1 + b t) + (3/4) b t/(2 + b t)) = 1 - (5/8 - gamma_E) b t.
  EXPECT_NEAR(linePhotonProbabilityAbove(0.1, E, 0.0345, 0.0) +
                  linePhotonProbabilityBelow(0.1, E, 0.0345, 0.0),
              1.0, 1e-15);
  const double bt = 1e-3;
  EXPECT_NEAR(
      linePhotonProbabilityAbove(0.1, E, 0.0, bt) + linePhotonProbabilityBelow(0.1, E, 0.0, bt),
      1.0 - (5.0 / 8.0 - std::numbers::egamma) * bt, 1e-6);
}

// The Kolmogorov-Smirnov distance of a sample from a distribution function.
template <class Cdf>
double ksDistance(std::vector<double> sample, Cdf cdf) {
  std::sort(sample.begin(), sample.end());
  const double n = static_cast<double>(sample.size());
  double d = 0.0;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    const double f = cdf(sample[i]);
    d = std::max({d, std::abs(f - static_cast<double>(i) / n),
                  std::abs(static_cast<double>(i + 1) / n - f)});
  }
  return d;
}

// sqrt(N) D below 1.95: the 0.1 % level of Kolmogorov's distribution.
constexpr double ksLimit = 1.95;
constexpr int draws = 20000;

TEST(RadiativeDraws, TheIncidentPhotonsFollowTheInternalSpectrum) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double E = 10.6;
  const double lambda = 0.0345;
  const double kMin = 1e-3;
  std::vector<double> hard;
  for (int n = 0; n < draws; ++n) {
    const LinePhotonDraw d = drawIncidentPhoton(uniform(random), E, kMin, lambda, 0.0);
    EXPECT_EQ(d.weight, 1.0);  // the internal spectrum is its own proposal
    EXPECT_EQ(d.aboveMinimum, d.photonEnergy_GeV >= kMin);
    if (d.aboveMinimum) {
      hard.push_back(d.photonEnergy_GeV);
    }
  }
  // Above k_min the distribution is ((k/E)^lambda - (k_min/E)^lambda) /
  // (1 - (k_min/E)^lambda), and the fraction above is 1 - (k_min/E)^lambda.
  const double below = std::pow(kMin / E, lambda);
  EXPECT_NEAR(static_cast<double>(hard.size()) / draws, 1.0 - below,
              4.0 * std::sqrt(below * (1 - below) / draws));
  auto cdf = [&](double k) { return (std::pow(k / E, lambda) - below) / (1.0 - below); };
  EXPECT_LT(std::sqrt(static_cast<double>(hard.size())) * ksDistance(hard, cdf), ksLimit);
}

TEST(RadiativeDraws, TheScatteredPhotonsTakeTheirFractionOfTheVertexEnergy) {
  // The scattered line's photon is the fraction v of the vertex energy
  // E'_v = E' + k with density lambda v^(lambda-1), and its weight is the
  // Jacobian dE'_v/dE' = E'_v/E'.
  std::mt19937_64 random(12);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double Ep = 3.0;
  const double lambda = 0.0345;
  std::vector<double> fractions;
  for (int n = 0; n < draws; ++n) {
    const LinePhotonDraw d = drawScatteredPhoton(uniform(random), Ep, 0.0, lambda, 0.0);
    EXPECT_EQ(d.lineEnergy_GeV, Ep + d.photonEnergy_GeV);
    EXPECT_LT(relative(d.weight, (Ep + d.photonEnergy_GeV) / Ep), 1e-12);
    fractions.push_back(d.photonEnergy_GeV / d.lineEnergy_GeV);
  }
  auto cdf = [&](double v) { return std::pow(v, lambda); };
  EXPECT_LT(std::sqrt(static_cast<double>(draws)) * ksDistance(fractions, cdf), ksLimit);
}

TEST(RadiativeDraws, TheWeightedPhotonsFollowTheThinRadiatorAndTheLineSpectra) {
  // Accepted with the probability weight/(largest weight), the draws follow
  // the spectrum F (lambda + b t phi(v)) v^(g-1), here with its distribution
  // function written out.
  std::mt19937_64 random(13);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double E = 8.0;
  struct Case {
    double lambda, bt;
  };
  for (const Case c : {Case{0.0, 0.05}, Case{0.0, 0.5}, Case{0.0345, 0.3}}) {
    const double g = c.lambda + c.bt;
    const double F = std::tgamma(1.0 + c.lambda) / std::tgamma(1.0 + g);
    const double largest = F;  // (lambda + b t phi)/g <= 1
    auto integral = [&](double v) {
      return c.lambda * std::pow(v, g) / g +
             c.bt * (std::pow(v, g) / g - std::pow(v, g + 1) / (g + 1) +
                     0.75 * std::pow(v, g + 2) / (g + 2));
    };
    std::vector<double> accepted;
    for (int n = 0; n < 4 * draws; ++n) {
      const LinePhotonDraw d = drawIncidentPhoton(uniform(random), E, 0.0, c.lambda, c.bt);
      if (uniform(random) * largest < d.weight) {
        accepted.push_back(d.photonEnergy_GeV / E);
      }
    }
    ASSERT_GT(accepted.size(), 10000u);
    auto cdf = [&](double v) { return integral(v) / integral(1.0); };
    EXPECT_LT(std::sqrt(static_cast<double>(accepted.size())) * ksDistance(accepted, cdf), ksLimit)
        << c.lambda << " " << c.bt;
  }
}

TEST(RadiativeDraws, TheSoftPhotonsWeightIsTheirProbability) {
  const double E = 6.0;
  const double kMin = 0.02;
  for (double bt : {0.0, 0.01, 0.2}) {
    const double lambda = 0.0345;
    const double g = lambda + bt;
    // Incident: the soft weight times the proposal's probability (k_min/E)^g
    // is the probability below k_min.
    const LinePhotonDraw i = drawIncidentPhoton(1e-300, E, kMin, lambda, bt);
    EXPECT_FALSE(i.aboveMinimum);
    EXPECT_EQ(i.photonEnergy_GeV, 0.0);
    EXPECT_LT(
        relative(i.weight * std::pow(kMin / E, g), linePhotonProbabilityBelow(kMin, E, lambda, bt)),
        1e-14);
    // Scattered: the same over v < k_min/(E' + k_min) with the Jacobian
    // 1/(1 - v), by quadrature in ln v.
    const double v0 = kMin / (E + kMin);
    auto integrand = [&](double y) {
      const double v = v0 * std::exp(-y);
      return v * linePhotonDensity_perGeV(v, 1.0, lambda, bt) / (1.0 - v);
    };
    const double soft = boost::math::quadrature::exp_sinh<double>().integrate(integrand, 0.0, inf);
    const LinePhotonDraw f = drawScatteredPhoton(1e-300, E, kMin, lambda, bt);
    EXPECT_FALSE(f.aboveMinimum);
    EXPECT_LT(relative(f.weight * std::pow(v0, g), soft), 1e-9) << bt;
  }
}

// A Born cross section of the test: g(E'_v) h(E_s) with a peak in E'_v,
// context the peak's position and width.
struct Peak {
  double at, width, E;
};

double peakedBorn(const void* context, double Es, double Epv, double) {
  const Peak& p = *static_cast<const Peak*>(context);
  const double x = (Epv - p.at) / p.width;
  return std::exp(-0.5 * x * x) * (Es / p.E) * (Es / p.E);
}

TEST(RadiativeCorrection, OverEveryPhotonEnergyTheRadiatedCrossSectionIsOnePlusDeltaTimesTheBorn) {
  // sigma_Born = g(E'_v) (E_s/E)^2. Over the detected E', with every photon,
  //   int dE' sigma_rad(E')/(1 + delta(E'))
  //     = int dE'_v g(E'_v) int_0^1 dv lambda v^(lambda-1) I(lambda),
  //   I(lambda) = int_0^1 lambda w^(lambda-1) (1 - w)^2 dw
  //             = 1 - 2 lambda/(lambda + 1) + lambda/(lambda + 2),
  // lambda at the detected E' = E'_v (1 - v): the left side by the library at
  // each E', the right side here in the other order of integration. With a
  // lambda that did not depend on E' the v integral would be 1: it is so to
  // the order kept (lambda changes by (alpha/pi) ln(1 - v)).
  const double E = 10.6;
  const double theta = 0.3;
  const Peak peak{5.0, 0.4, E};
  const RadiativeEffects internal{};
  const PhotonCuts everyPhoton{E, inf, 0.0};
  const double low = 0.5;  // the detected E' from here to 10 GeV
  auto radiated = [&](double Ep) {
    const RadiativeFactor r =
        integratedRadiativeFactor(E, Ep, theta, everyPhoton, internal, peakedBorn, &peak, 1e-10);
    EXPECT_EQ(r.status, RadiativeStatus::ok) << Ep;
    return r.factor * r.bornAtPoint / (1.0 + r.delta);
  };
  const double left = GK::integrate(radiated, low, 10.0, 15, 1e-10);

  auto lambdaAt = [&](double Ep) {
    const double s = std::sin(theta / 2);
    return alpha / pi * (std::log(4 * E * Ep * s * s / (me * me)) - 1.0);
  };
  auto incident = [](double l) { return 1.0 - 2.0 * l / (l + 1.0) + l / (l + 2.0); };
  auto vertex = [&](double Epv) {
    // v from 0 to 1 - low/E'_v (the detected E' above `low`), in s = v^l0,
    // l0 = lambda at v = 0: lambda v^(lambda-1) dv = (lambda/l0) v^(lambda-l0) ds.
    const double l0 = lambdaAt(Epv);
    const double sMax = std::pow(1.0 - low / Epv, l0);
    auto inner = [&](double s) {
      const double v = std::pow(s, 1.0 / l0);
      const double l = lambdaAt(Epv * (1.0 - v));
      return l / l0 * std::pow(v, l - l0) * incident(l);
    };
    const double x = (Epv - peak.at) / peak.width;
    return std::exp(-0.5 * x * x) * GK::integrate(inner, 0.0, sMax, 15, 1e-12);
  };
  const double right = GK::integrate(vertex, 1.0, 9.0, 15, 1e-12);
  EXPECT_LT(relative(left, right), 2e-7);
  // And to the order kept the Born's own integral, sqrt(2 pi) width times
  // I(lambda) at the peak: right/born = 1 - O(alpha/pi) (here 0.6 %; a
  // line's factor of the Jacobian or of the spectrum's normalisation is of
  // order lambda = 4 %).
  const double born = std::sqrt(2.0 * pi) * peak.width * incident(lambdaAt(peak.at));
  EXPECT_LT(relative(left, born), 1e-2);
}

double constantBorn(const void*, double, double, double) { return 1.0; }

TEST(RadiativeCorrection, TheCutFactorIsDeltaEOverETheLambdaAtAPoint) {
  const HallCPoint p;
  const RadiativeEffects internal{};
  const double lambda = electronLineLambda(p.Q2);
  const double delta = virtualDelta(p.E, p.Ep, p.theta, p.Q2);
  for (double dE : {1e-3, 0.01, 0.05, 0.1, 0.3}) {
    const PhotonCuts cuts{dE, dE, 0.0};
    const RadiativeFactor closed = softPhotonFactor(p.E, p.Ep, p.theta, cuts, internal);
    ASSERT_EQ(closed.status, RadiativeStatus::ok);
    EXPECT_LT(relative(closed.factor,
                       (1.0 + delta) * std::pow(dE / p.E, lambda) * std::pow(dE / p.Ep, lambda)),
              1e-14);
    EXPECT_EQ(closed.lambda, lambda);
    EXPECT_EQ(closed.delta, delta);
    // With a constant Born the quadrature is the soft-photon form up to the
    // scattered line's (1 + Delta E/E')^(-lambda) against its Jacobian, which
    // cancel at first order: a difference of order lambda^2 v0 + lambda v0^2,
    // v0 = Delta E/E'.
    const RadiativeFactor quadrature =
        integratedRadiativeFactor(p.E, p.Ep, p.theta, cuts, internal, constantBorn, nullptr, 1e-11);
    ASSERT_EQ(quadrature.status, RadiativeStatus::ok);
    const double v0 = dE / p.Ep;
    EXPECT_LT(relative(quadrature.factor, closed.factor), lambda * lambda * v0 + lambda * v0 * v0)
        << dE;
  }
}

// The model's d5sigma/(dE' dOmega_e dt dphi) at the vertex, at -t = 0.25 GeV^2
// and phi = 0, as the Born: 0 where the vertex has no such point.
double modelBorn(const void*, double Es, double Epv, double theta) {
  const LeptonKinematics k = leptonKinematicsFromElectron(fixedTargetBeams(Es), Epv, theta, 0.0);
  if (k.status != LeptonStatus::ok) {
    return 0.0;
  }
  const LeptonCrossSection x = leptonCrossSection({0.6, 0.8, 0.843}, k, 0.25, 0.0);
  return x.status == LeptonStatus::ok ? x.d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad : 0.0;
}

TEST(RadiativeCorrection, WithTheModelsBornTheQuadratureGoesToTheClosedFormForSoftCuts) {
  // The Born's slope over the photons' energies is what the closed form
  // leaves out: the difference falls linearly with the cut.
  const HallCPoint p;
  const RadiativeEffects internal{};
  double previous = inf;
  for (double dE : {0.1, 0.01, 1e-3}) {
    const PhotonCuts cuts{dE, dE, 0.0};
    const RadiativeFactor quad =
        integratedRadiativeFactor(p.E, p.Ep, p.theta, cuts, internal, modelBorn, nullptr, 1e-8);
    ASSERT_EQ(quad.status, RadiativeStatus::ok);
    EXPECT_EQ(quad.bornAtPoint, modelBorn(nullptr, p.E, p.Ep, p.theta));
    const double difference =
        quad.factor / softPhotonFactor(p.E, p.Ep, p.theta, cuts, internal).factor - 1.0;
    EXPECT_GT(difference, 0.0) << dE;  // the Born grows with E'_v here
    EXPECT_LT(difference, 0.15 * dE) << dE;
    EXPECT_LT(difference, 0.2 * previous) << dE;
    previous = difference;
  }
}

TEST(RadiativeCorrection, ExternalRadiationGoesToTheInternalResultAsTheThicknessVanishes) {
  const HallCPoint p;
  const RadiativeEffects internal{};
  const Peak peak{p.Ep, 1.5, p.E};
  const PhotonCuts cuts{0.2, 0.2, 0.0};
  const RadiativeFactor closed0 = softPhotonFactor(p.E, p.Ep, p.theta, cuts, internal);
  const RadiativeFactor quad0 =
      integratedRadiativeFactor(p.E, p.Ep, p.theta, cuts, internal, peakedBorn, &peak, 1e-11);
  const RadiativeTrial trial0 = radiativeTrial(p.E, p.Ep, p.theta, 0.01, internal, 0.9, 0.7);
  double previous = inf;
  for (double t : {1e-2, 1e-4, 1e-6, 1e-9}) {
    RadiativeEffects withTarget = internal;
    withTarget.external = true;
    withTarget.thicknessBefore_X0 = t;
    withTarget.thicknessAfter_X0 = 2 * t;
    const double closed = softPhotonFactor(p.E, p.Ep, p.theta, cuts, withTarget).factor;
    const double quad =
        integratedRadiativeFactor(p.E, p.Ep, p.theta, cuts, withTarget, peakedBorn, &peak, 1e-11)
            .factor;
    const RadiativeTrial trial = radiativeTrial(p.E, p.Ep, p.theta, 0.01, withTarget, 0.9, 0.7);
    // Linear in b t (the logarithm of the cut over the energy, some 4, per unit).
    const double difference = relative(closed, closed0.factor);
    EXPECT_LT(difference, 20.0 * t) << t;
    EXPECT_LT(difference, previous);
    previous = difference;
    EXPECT_LT(relative(quad, quad0.factor), 20.0 * t + 1e-10) << t;
    EXPECT_LT(relative(trial.weight, trial0.weight), 20.0 * t) << t;
    if (t <= 1e-4) {  // the same photons, a little harder
      EXPECT_LT(relative(trial.vertexIncidentEnergy_GeV, trial0.vertexIncidentEnergy_GeV),
                20.0 * t);
    }
  }
  // At a finite thickness the cut removes more: the target's photons are hard too.
  RadiativeEffects thick = internal;
  thick.external = true;
  thick.thicknessBefore_X0 = 0.02;
  thick.thicknessAfter_X0 = 0.01;
  EXPECT_LT(softPhotonFactor(p.E, p.Ep, p.theta, cuts, thick).factor, closed0.factor);
}

// A Born that falls with the vertex energies: exp(-(E'_v - E')/1 GeV) (E_s/E)^3.
struct Falling {
  double E, Ep;
};
double fallingBorn(const void* context, double Es, double Epv, double) {
  const Falling& f = *static_cast<const Falling*>(context);
  return std::exp(-(Epv - f.Ep)) * std::pow(Es / f.E, 3);
}

TEST(RadiativeTrial, TheMeanOfTheWeightTimesTheBornIsTheRadiatedCrossSection) {
  const HallCPoint p;
  const Falling falling{p.E, p.Ep};
  RadiativeEffects withTarget{};
  withTarget.external = true;
  withTarget.thicknessBefore_X0 = 0.02;
  withTarget.thicknessAfter_X0 = 0.03;
  std::mt19937_64 random(21);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double kMin = 1e-3;
  for (const RadiativeEffects& effects : {RadiativeEffects{}, withTarget}) {
    double sum = 0.0;
    double sum2 = 0.0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
      const RadiativeTrial t =
          radiativeTrial(p.E, p.Ep, p.theta, kMin, effects, uniform(random), uniform(random));
      ASSERT_EQ(t.status, RadiativeStatus::ok);
      EXPECT_EQ(t.vertexIncidentEnergy_GeV, p.E - t.incidentPhoton_GeV);
      EXPECT_EQ(t.vertexScatteredEnergy_GeV, p.Ep + t.scatteredPhoton_GeV);
      const double x = t.weight * fallingBorn(&falling, t.vertexIncidentEnergy_GeV,
                                              t.vertexScatteredEnergy_GeV, p.theta);
      sum += x;
      sum2 += x * x;
    }
    const double mean = sum / n;
    const double error = std::sqrt((sum2 / n - mean * mean) / n);
    const RadiativeFactor r = integratedRadiativeFactor(p.E, p.Ep, p.theta, {p.E, inf, 0.0},
                                                        effects, fallingBorn, &falling, 1e-10);
    ASSERT_EQ(r.status, RadiativeStatus::ok);
    const double expected = r.factor * r.bornAtPoint;
    // The photons below k_min do not shift the vertex: a bias below
    // (slope 3/E + 1/GeV) k_min of their share.
    EXPECT_LT(std::abs(mean - expected), 4.0 * error + 1.5e-3 * expected)
        << mean << " " << expected << " " << error;
    EXPECT_LT(error, 2e-3 * expected);
  }
}

TEST(RadiativeTrial, HasTheWeightOfItsTwoDrawsAndOnePlusDelta) {
  const HallCPoint p;
  const RadiativeEffects internal{};
  const double lambda = electronLineLambda(p.Q2);
  const double delta = virtualDelta(p.E, p.Ep, p.theta, p.Q2);
  const RadiativeTrial t = radiativeTrial(p.E, p.Ep, p.theta, 0.01, internal, 0.4, 0.9);
  const LinePhotonDraw i = drawIncidentPhoton(0.4, p.E, 0.01, lambda, 0.0);
  const LinePhotonDraw f = drawScatteredPhoton(0.9, p.Ep, 0.01, lambda, 0.0);
  EXPECT_EQ(t.incidentPhoton_GeV, i.photonEnergy_GeV);
  EXPECT_EQ(t.scatteredPhoton_GeV, f.photonEnergy_GeV);
  EXPECT_EQ(t.weight, (1.0 + delta) * i.weight * f.weight);
  const double s = std::sin(p.theta / 2);
  EXPECT_LT(relative(t.vertexQ2_GeV2,
                     4 * t.vertexIncidentEnergy_GeV * t.vertexScatteredEnergy_GeV * s * s),
            1e-15);
  // Without internal radiation nor a target: no photon, weight 1.
  RadiativeEffects none{};
  none.internal = false;
  const RadiativeTrial bare = radiativeTrial(p.E, p.Ep, p.theta, 0.01, none, 0.4, 0.9);
  EXPECT_EQ(bare.weight, 1.0);
  EXPECT_EQ(bare.vertexIncidentEnergy_GeV, p.E);
  EXPECT_EQ(bare.vertexScatteredEnergy_GeV, p.Ep);
}

TEST(RadiativeCorrection, ThePionsRadiationMultipliesTheCutFactor) {
  const HallCPoint p;
  RadiativeEffects effects{};
  effects.pionRadiates = true;
  effects.pionEnergy_GeV = 3.0;
  effects.pionMomentum_GeV = std::sqrt(9.0 - pionMass_GeV * pionMass_GeV);
  const double beta = effects.pionMomentum_GeV / effects.pionEnergy_GeV;
  const double lambdaPi = alpha / pi * (std::log((1 + beta) / (1 - beta)) / beta - 2.0);
  EXPECT_LT(relative(pionLineLambda(effects.pionEnergy_GeV, effects.pionMomentum_GeV), lambdaPi),
            1e-13);
  const PhotonCuts cuts{0.1, 0.1, 0.1};
  const double with = softPhotonFactor(p.E, p.Ep, p.theta, cuts, effects).factor;
  const double without = softPhotonFactor(p.E, p.Ep, p.theta, cuts, RadiativeEffects{}).factor;
  EXPECT_LT(relative(with, without * std::pow(0.1 / 3.0, lambdaPi)), 1e-14);
}

TEST(RadiativeCorrection, TheMissingEnergyCutIsThePhotonsShareOfTheRecoilsMass) {
  // The neutron of the Hall C point at -t = 0.5 GeV^2, phi = 90 deg (out of
  // the lepton plane, with the electron at phi_e = 0.3): each line's photon
  // at its cut, added to the neutron, makes (M_X^2 - M_n^2)/(2 M_n) = Delta E.
  const HallCPoint p;
  const double phiE = 0.3;
  const LeptonKinematics k = leptonKinematicsAtQ2W(fixedTargetBeams(p.E), p.Q2, p.W, phiE);
  const FinalState f = finalState(k, 0.5, 90.0);
  ASSERT_EQ(f.status, LeptonStatus::ok);
  const double dE = 0.1;
  const PhotonCuts cuts = photonCutsFromMissingEnergy(dE, f.neutron, k.scatteredTheta_rad, phiE);
  const double s = std::sin(k.scatteredTheta_rad);
  struct Line {
    double cut, x, y, z;  // the photon's energy and direction
  };
  for (const Line& l : {Line{cuts.incidentPhotonMax_GeV, 0.0, 0.0, 1.0},
                        Line{cuts.scatteredPhotonMax_GeV, s * std::cos(phiE), s * std::sin(phiE),
                             std::cos(k.scatteredTheta_rad)}}) {
    const double E = f.neutron.E_GeV + l.cut;
    const double px = f.neutron.px_GeV + l.cut * l.x;
    const double py = f.neutron.py_GeV + l.cut * l.y;
    const double pz = f.neutron.pz_GeV + l.cut * l.z;
    const double mn2 = f.neutron.E_GeV * f.neutron.E_GeV - f.neutron.px_GeV * f.neutron.px_GeV -
                       f.neutron.py_GeV * f.neutron.py_GeV - f.neutron.pz_GeV * f.neutron.pz_GeV;
    const double mx2 = E * E - px * px - py * py - pz * pz;
    EXPECT_LT(relative((mx2 - mn2) / (2.0 * neutronMass_GeV), dE), 1e-9);
    EXPECT_GT(std::abs(l.cut - dE), 1e-3);  // the recoil moves: not Delta E itself
  }
  EXPECT_EQ(cuts.pionPhotonMax_GeV, dE);
  EXPECT_TRUE(
      std::isnan(photonCutsFromMissingEnergy(-0.1, f.neutron, 0.1, 0.0).incidentPhotonMax_GeV));
  EXPECT_TRUE(std::isnan(
      photonCutsFromMissingEnergy(0.1, {1.0, 2.0, 0.0, 0.0}, 0.1, 0.0).scatteredPhotonMax_GeV));
}

TEST(TargetThicknesses, AreTheLiquidAlongTheBeamAndAlongTheScatteredElectron) {
  const TargetCell cell{};  // 10 cm long, 2 cm radius, liquid hydrogen
  const double perCm = 0.0723 / 63.04;
  struct Case {
    double z, thetaDeg, afterCm;  // the scattered electron's path, by hand
  };
  const Case cases[] = {
      {5.0, 0.0, 5.0},                 // along the axis to the end
      {5.0, 10.0, 5.0 / 0.98480775},   // through the end cap: 5.0771 < 2/sin 10 = 11.52
      {5.0, 60.0, 2.0 / 0.86602540},   // through the side: 2.3094 < 5/cos 60 = 10
      {5.0, 120.0, 2.0 / 0.86602540},  // through the side, backward
      {2.0, 179.0, 2.0 / 0.99984770},  // back through the upstream end: 2.0003 < 114.6
      {10.0, 30.0, 0.0},               // at the downstream end, forward
  };
  for (const Case& c : cases) {
    const RadiatorThicknesses t = targetThicknesses(cell, c.z, c.thetaDeg * pi / 180.0);
    EXPECT_NEAR(t.before_X0, c.z * perCm, 1e-15);
    EXPECT_NEAR(t.after_X0, c.afterCm * perCm, 1e-9) << c.thetaDeg;
  }
  EXPECT_TRUE(std::isnan(targetThicknesses(cell, 10.5, 0.1).before_X0));
  EXPECT_TRUE(std::isnan(targetThicknesses(cell, -0.1, 0.1).after_X0));
  EXPECT_TRUE(std::isnan(targetThicknesses(TargetCell{0.0}, 0.0, 0.1).after_X0));
}

double nanBorn(const void*, double, double Epv, double) { return Epv > 7.5 ? std::nan("") : 1.0; }
double zeroBorn(const void*, double, double, double) { return 0.0; }

TEST(RadiativeStatus, NamesWhatIsWrong) {
  const HallCPoint p;
  const RadiativeEffects internal{};
  const PhotonCuts cuts{0.1, 0.1, 0.0};
  struct Case {
    RadiativeStatus status;
    RadiativeFactor factor;
  };
  RadiativeEffects badTarget{};
  badTarget.external = true;
  badTarget.thicknessBefore_X0 = -0.01;
  RadiativeEffects badPion{};
  badPion.pionRadiates = true;
  badPion.pionEnergy_GeV = 0.1;
  badPion.pionMomentum_GeV = 0.2;
  const Case cases[] = {
      {RadiativeStatus::invalidInput,
       softPhotonFactor(std::nan(""), p.Ep, p.theta, cuts, internal)},
      {RadiativeStatus::invalidInput, softPhotonFactor(p.E, -1.0, p.theta, cuts, internal)},
      {RadiativeStatus::invalidInput, softPhotonFactor(p.E, p.Ep, 0.0, cuts, internal)},
      {RadiativeStatus::invalidInput, softPhotonFactor(p.E, p.Ep, 4.0, cuts, internal)},
      {RadiativeStatus::invalidInput,
       softPhotonFactor(p.E, p.Ep, p.theta, {-0.1, 0.1, 0}, internal)},
      {RadiativeStatus::invalidInput, softPhotonFactor(p.E, p.Ep, p.theta, cuts, badTarget)},
      {RadiativeStatus::invalidInput, softPhotonFactor(p.E, p.Ep, p.theta, cuts, badPion)},
      {RadiativeStatus::invalidInput,
       integratedRadiativeFactor(p.E, p.Ep, p.theta, cuts, internal, nullptr, nullptr, 1e-6)},
      {RadiativeStatus::invalidInput,
       integratedRadiativeFactor(p.E, p.Ep, p.theta, cuts, internal, constantBorn, nullptr, 0.0)},
      {RadiativeStatus::bornNotPositive,
       integratedRadiativeFactor(p.E, p.Ep, p.theta, cuts, internal, zeroBorn, nullptr, 1e-6)},
      {RadiativeStatus::nonFiniteResult,
       integratedRadiativeFactor(p.E, p.Ep, p.theta, cuts, internal, nanBorn, nullptr, 1e-6)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.factor.status, c.status) << radiativeStatusText(c.status);
    EXPECT_TRUE(std::isnan(c.factor.factor));
  }
  for (const RadiativeTrial& t :
       {radiativeTrial(p.E, p.Ep, p.theta, 0.01, internal, 1.0, 0.5),
        radiativeTrial(p.E, p.Ep, p.theta, 0.01, internal, 0.5, -0.1),
        radiativeTrial(p.E, p.Ep, p.theta, p.Ep * 1.01, internal, 0.5, 0.5),
        radiativeTrial(p.E, p.Ep, p.theta, -1.0, internal, 0.5, 0.5)}) {
    EXPECT_EQ(t.status, RadiativeStatus::invalidInput);
    EXPECT_TRUE(std::isnan(t.weight));
  }
  EXPECT_STREQ(radiativeStatusText(RadiativeStatus::ok), "ok");
  EXPECT_STREQ(radiativeStatusText(RadiativeStatus::bornNotPositive), "born not positive");
  EXPECT_STREQ(radiativeStatusText(static_cast<RadiativeStatus>(9)), "unknown status");
  EXPECT_TRUE(std::isnan(electronLineLambda(0.0)));
  EXPECT_TRUE(std::isnan(virtualDelta(1.0, 1.0, 0.1, -1.0)));
  EXPECT_TRUE(std::isnan(pionLineLambda(1.0, 1.0)));
}

}  // namespace

}  // namespace pep
