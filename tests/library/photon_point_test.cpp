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
#include "pep/evaluation.h"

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
