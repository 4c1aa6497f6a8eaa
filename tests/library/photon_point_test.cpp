// The real photon, Q^2 = 0: the limit Q^2 -> 0 of the electroproduction
// values at a stated rate, values that no cut-off changes, arithmetic that
// raises no flag the formulas do not imply, the polarised photon and the beam
// asymmetry, the laboratory photon energy, and the fall with s that the
// model's Regge trajectories give.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "dirac/physical_constants.h"
#include "library/floating_point_flags.h"
#include "model/model_constants.h"
#include "model/regge_propagators.h"
#include "observables/cross_sections.h"
#include "observables/helicity_sums.h"
#include "pep/evaluation.h"
#include "support/test_points.h"

namespace pep {

namespace {

constexpr Cutoffs cutoffs{0.6, 0.8, 0.843};
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

#define EXPECT_SAME_BITS(a, b) EXPECT_EQ(bits(a), bits(b)) << (a) << " " << (b)

struct PhotonPoint {
  const char* name;
  double W;       // GeV
  double minusT;  // GeV^2
};

// From just above threshold to the SLAC energies and beyond, forward to
// backward.
const PhotonPoint photonPoints[] = {
    {"W = 3.2 GeV, -t = 0.3", 3.2, 0.3},          {"W = 1.5 GeV, -t = 0.2", 1.5, 0.2},
    {"E_gamma = 5 GeV, -t = 0.05", 3.2036, 0.05}, {"E_gamma = 8 GeV, -t = 1.0", 3.9866, 1.0},
    {"W = 2.2 GeV, -t = 2.5", 2.2, 2.5},          {"W = 10 GeV, -t = 0.02", 10.0, 0.02},
};

}  // namespace

TEST(PhotonPoint, IsTheLimitOfSmallQ2AtItsRate) {
  // The transverse cross sections and sigma_L are analytic in Q^2 at 0, with
  // sigma_L = O(Q^2) (the longitudinal amplitude is O(Q)); sigma_LT, linear
  // in that amplitude, is O(Q). So from Q^2 = 1e-10 to 1e-6 GeV^2 the
  // distance to the value at 0 shrinks tenfold per decade of Q^2 (sigma_T,
  // sigma_TT, sigma_L) and by sqrt(10) (sigma_LT), to 3 % (the next order,
  // Q^2 / Lambda^2 and Q^2 / W^2 times these, is below 1e-5 here).
  for (const PhotonPoint& p : photonPoints) {
    SCOPED_TRACE(p.name);
    const PointResult zero = evaluateAtMinusT(cutoffs, p.W, 0.0, p.minusT);
    ASSERT_EQ(zero.status, Status::ok);
    struct Part {
      const char* name;
      double PointResult::*value;
      double ratioPerDecade;
    };
    const Part parts[] = {{"T", &PointResult::dsigT_dt, 10.0},
                          {"TT", &PointResult::dsigTT_dt, 10.0},
                          {"L", &PointResult::dsigL_dt, 10.0},
                          {"LT", &PointResult::dsigLT_dt, std::sqrt(10.0)}};
    for (const Part& part : parts) {
      SCOPED_TRACE(part.name);
      double previous = 0.0;
      for (double q2 = 1e-10; q2 <= 1.001e-6; q2 *= 10.0) {
        const PointResult r = evaluateAtMinusT(cutoffs, p.W, q2, p.minusT);
        ASSERT_EQ(r.status, Status::ok);
        const double distance = std::fabs(r.*part.value - zero.*part.value);
        // Every distance is far from zero and far from the value itself.
        EXPECT_LT(distance, 1e-2 * std::fabs(zero.dsigT_dt)) << q2;
        if (previous > 0.0) {
          EXPECT_NEAR(distance / previous, part.ratioPerDecade, 0.03 * part.ratioPerDecade) << q2;
        }
        previous = distance;
      }
    }
  }
}

TEST(PhotonPoint, HasNoLongitudinalPhotonAndNoCutoff) {
  const Cutoffs others[] = {{0.3, 2.0, 1.5}, {5.0, 0.1, 0.2}, {1e-100, 1e100, 1e-150}};
  for (const PhotonPoint& p : photonPoints) {
    SCOPED_TRACE(p.name);
    const PointResult r = evaluateAtMinusT(cutoffs, p.W, 0.0, p.minusT);
    ASSERT_EQ(r.status, Status::ok);
    EXPECT_SAME_BITS(r.dsigL_dt, 0.0);
    EXPECT_SAME_BITS(r.dsigLT_dt, 0.0);
    EXPECT_SAME_BITS(r.sigmaL, 0.0);
    EXPECT_SAME_BITS(r.sigmaLT, 0.0);
    EXPECT_GT(r.dsigT_dt, 0.0);
    // -0 is the same photon; raw arithmetic the same values; no cut-off
    // changes a bit.
    const PointResult minusZero = evaluateAtMinusT(cutoffs, p.W, -0.0, p.minusT);
    const PointResult raw = evaluateAtMinusT(cutoffs, p.W, 0.0, p.minusT, Arithmetic::raw);
    for (const PointResult& other : {minusZero, raw}) {
      EXPECT_EQ(other.status, Status::ok);
      EXPECT_SAME_BITS(other.dsigT_dt, r.dsigT_dt);
      EXPECT_SAME_BITS(other.dsigTT_dt, r.dsigTT_dt);
    }
    for (const Cutoffs& c : others) {
      const PointResult o = evaluateAtMinusT(c, p.W, 0.0, p.minusT);
      EXPECT_SAME_BITS(o.dsigT_dt, r.dsigT_dt);
      EXPECT_SAME_BITS(o.dsigTT_dt, r.dsigTT_dt);
    }
    // The cut-offs are still checked.
    EXPECT_EQ(evaluateAtMinusT({0.0, 0.8, 0.843}, p.W, 0.0, p.minusT).status,
              Status::unphysicalInput);
  }
}

TEST(PhotonPoint, RaisesNoFlagOfADivisionByZero) {
  // The longitudinal photon is absent, not divided by zero: no invalid
  // operation, division by zero, overflow or underflow, at -t or at theta,
  // the ends of the angle range included, in either arithmetic.
  const int forbidden = flagInvalid | flagDivideByZero | flagOverflow | flagUnderflow;
  for (const PhotonPoint& p : photonPoints) {
    for (const Arithmetic a : {Arithmetic::checked, Arithmetic::raw}) {
      for (const double theta : {0.0, 0.7, std::numbers::pi}) {
        SCOPED_TRACE(std::string(p.name) + " theta " + std::to_string(theta));
        detail::clearFlags();
        const PointResult atT = evaluateAtMinusT(cutoffs, p.W, 0.0, p.minusT, a);
        const PointResult atAngle = evaluateAtAngle(cutoffs, p.W, 0.0, theta, a);
        const double polarised = polarisedPhotonDsigma_dt(atAngle, 0.7, 30.0, a) +
                                 dsigma_dt(atT, 0.4, 200.0, a) + beamAsymmetry(atT);
        EXPECT_EQ(detail::raisedFlags() & forbidden, 0);
        EXPECT_EQ(atAngle.status, Status::ok);
        EXPECT_TRUE(std::isfinite(polarised));
      }
    }
  }
  detail::clearFlags();
}

TEST(PhotonPoint, PolarisedPhotonsAreTheVirtualPhotonsAtEpsilonTheDegree) {
  for (const PhotonPoint& p : photonPoints) {
    SCOPED_TRACE(p.name);
    const PointResult r = evaluateAtMinusT(cutoffs, p.W, 0.0, p.minusT);
    const double sigma = beamAsymmetry(r);
    EXPECT_SAME_BITS(sigma, -(r.dsigTT_dt / r.dsigT_dt));
    EXPECT_GT(std::fabs(sigma), 0.01);
    EXPECT_LE(std::fabs(sigma), 1.0);
    for (const double degree : {0.0, 0.35, 1.0}) {
      for (const double psi : {0.0, 30.0, 90.0, 135.0, 271.5}) {
        const double value = polarisedPhotonDsigma_dt(r, degree, psi, Arithmetic::checked);
        EXPECT_SAME_BITS(value, dsigma_dt(r, degree, psi, Arithmetic::checked));
        // sigma_T (1 - P Sigma cos 2 psi), up to the single-precision pi of psi.
        const double c = std::cos(2.0 * psi * std::numbers::pi / 180.0);
        EXPECT_NEAR(value, r.dsigT_dt * (1.0 - degree * sigma * c), 1e-6 * r.dsigT_dt);
      }
    }
    // Photons polarised in the reaction plane (psi = 0) and normal to it.
    const double parallel = polarisedPhotonDsigma_dt(r, 1.0, 0.0, Arithmetic::checked);
    const double perpendicular = polarisedPhotonDsigma_dt(r, 1.0, 90.0, Arithmetic::checked);
    EXPECT_NEAR((perpendicular - parallel) / (perpendicular + parallel), sigma, 1e-6);
    // A degree outside [0, 1] or a non-finite angle: NaN when checked.
    for (const double degree : {-0.01, 1.01, nan}) {
      EXPECT_TRUE(std::isnan(polarisedPhotonDsigma_dt(r, degree, 0.0, Arithmetic::checked)));
    }
    EXPECT_TRUE(std::isnan(polarisedPhotonDsigma_dt(r, 0.5, nan, Arithmetic::checked)));
    EXPECT_FALSE(std::isnan(polarisedPhotonDsigma_dt(r, 1.5, 0.0, Arithmetic::raw)));
  }
  EXPECT_TRUE(std::isnan(beamAsymmetry(evaluateAtMinusT(cutoffs, 1.0, 0.0, 0.1))));
}

namespace {

// The exchanges of the model, each alone or both.
enum class Exchange { pion, rho, both };

// dsigma/dt (ub/GeV^2) of the real photon at (E_gamma, -t) with the chosen
// exchanges: the other's Regge factors set to zero.
double dsigmaDtWith(Exchange exchange, double photonEnergyGev, double minusTGev2) {
  const double w = wFromPhotonEnergy(photonEnergyGev);
  const PointResult point = evaluateAtMinusT(cutoffs, w, 0.0, minusTGev2);
  const Kinematics kin = pointAt(w * mevPerGev, 0.0, point.theta);
  ReggeFactors factors = computeReggeFactors(kin, FormFactors{1.0, 1.0, 1.0});
  if (exchange == Exchange::rho) {
    factors.tChannelPion = factors.sChannelNucleon = factors.gaugeTerm = {0.0, 0.0};
  } else if (exchange == Exchange::pion) {
    factors.tChannelRho = {0.0, 0.0};
  }
  const ResponseSums sums = accumulateRealPhotonResponses(kin, factors, prepareConstantMatrices());
  return toDsigmaDt(computeCrossSections(sums, kin).sigmaT, kin);
}

// The exponent n of dsigma/dt = c s^n, read by a least-squares line through
// ln s and the logarithm of the computed values at the photon energies; with
// `withoutFlux`, of (s - M_p^2)^2 dsigma/dt, without the flux's
// 1/(s - M_p^2)^2, which tends to s^-2.
double exponentOfS(Exchange exchange, double minusTGev2, const std::vector<double>& energies,
                   bool withoutFlux = false) {
  const double mp2 = protonMass * protonMass / 1e6;
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  for (const double e : energies) {
    const double w = wFromPhotonEnergy(e);
    const double s = w * w;
    const double x = std::log(s);
    const double flux = withoutFlux ? (s - mp2) * (s - mp2) : 1.0;
    const double y = std::log(flux * dsigmaDtWith(exchange, e, minusTGev2));
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const auto n = static_cast<double>(energies.size());
  return (n * sxy - sx * sy) / (n * sxx - sx * sx) - (withoutFlux ? 2.0 : 0.0);
}

}  // namespace

// The Regge behaviour as a check of the model: at fixed -t the computed
// dsigma/dt falls with s as s^(2 alpha(t) - 2) of the exchange, with the
// trajectories of docs/parameters.md, alpha_pi(t) = 0.7 GeV^-2 (t - m_pi^2)
// and alpha_rho(t) = 0.55 + 0.8 GeV^-2 t, formed here from those numbers.
// Each exchange alone follows its own trajectory to 0.01 in the exponent at
// E_gamma = 50 ... 400 GeV, where the corrections of order M_p^2/s are below
// that.
TEST(PhotonPoint, FallsWithSAsThePionTrajectorySays) {
  const double mPi2 = 0.13957 * 0.13957;
  const std::vector<double> high = {50.0, 100.0, 200.0, 400.0};
  const std::vector<double> slac = {5.0, 8.0, 11.0, 16.0};
  for (const double minusT : {0.005, 0.01, 0.05, 0.1, 0.3, 0.6}) {
    SCOPED_TRACE(minusT);
    const double alphaPion = 0.7 * (-minusT - mPi2);
    const double alphaRho = 0.55 - 0.8 * minusT;
    EXPECT_NEAR(exponentOfS(Exchange::pion, minusT, high), 2.0 * alphaPion - 2.0, 0.01);
    EXPECT_NEAR(exponentOfS(Exchange::rho, minusT, high), 2.0 * alphaRho - 2.0, 0.01);
  }
  // At the SLAC energies the full model, where the pion dominates (the
  // smallest -t): 2 alpha_pi - 2 to 0.02 once the flux factor, which differs
  // from s^-2 by 2 M_p^2/s there, is taken out. With -t the rho's larger
  // power takes over (at -t = 0.3 the exponent is near -2.1, not the pion's
  // -2.45).
  for (const double minusT : {0.005, 0.01}) {
    SCOPED_TRACE(minusT);
    const double alphaPion = 0.7 * (-minusT - mPi2);
    EXPECT_NEAR(exponentOfS(Exchange::both, minusT, slac, true), 2.0 * alphaPion - 2.0, 0.02);
    EXPECT_GT(std::fabs(exponentOfS(Exchange::both, minusT, slac) - (2.0 * alphaPion - 2.0)), 0.05)
        << "the flux factor matters at these energies";
  }
  EXPECT_GT(exponentOfS(Exchange::both, 0.3, slac), 2.0 * (0.7 * (-0.3 - mPi2)) - 2.0 + 0.2);
  // The sum through the public path is the sum here.
  EXPECT_NEAR(dsigmaDtWith(Exchange::both, 5.0, 0.3),
              evaluateAtMinusT(cutoffs, wFromPhotonEnergy(5.0), 0.0, 0.3).dsigT_dt,
              1e-14 * dsigmaDtWith(Exchange::both, 5.0, 0.3));
}

TEST(PhotonEnergy, IsTheLaboratoryEnergyOfW) {
  // W^2 = (E_gamma + M_p)^2 - E_gamma^2 in the laboratory, formed here apart.
  const double mp = protonMass / 1000.0;
  for (const double e : {0.2, 1.0, 5.0, 8.0, 16.0, 100.0}) {
    SCOPED_TRACE(e);
    const double w = wFromPhotonEnergy(e);
    EXPECT_NEAR(w, std::sqrt((e + mp) * (e + mp) - e * e), 1e-14 * w);
    EXPECT_NEAR(photonEnergyFromW(w), e, 1e-13 * e);
  }
  // The threshold of pi+ n: E_gamma = ((M_n + m_pi)^2 - M_p^2) / (2 M_p).
  const double threshold = photonEnergyFromW((neutronMass + pionMass) / 1000.0);
  EXPECT_NEAR(threshold, 0.15143694, 1e-8);
  EXPECT_EQ(evaluateAtAngle(cutoffs, wFromPhotonEnergy(0.999 * threshold), 0.0, 0.5).status,
            Status::belowThreshold);
  EXPECT_EQ(evaluateAtAngle(cutoffs, wFromPhotonEnergy(1.001 * threshold), 0.0, 0.5).status,
            Status::ok);
  detail::clearFlags();
  for (const double bad : {-1.0, -0.0001, nan, std::numeric_limits<double>::infinity()}) {
    EXPECT_TRUE(std::isnan(wFromPhotonEnergy(bad))) << bad;
  }
  EXPECT_TRUE(std::isnan(photonEnergyFromW(nan)));
  EXPECT_EQ(detail::raisedFlags() & flagInvalid, 0);
}

}  // namespace pep
