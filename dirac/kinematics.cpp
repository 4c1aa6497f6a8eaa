/*
 * Fills a Kinematics record in three dependent stages and converts between pion angle and -t. The
 * energy stage sets s, the pion and neutron energies and |q| from W. The virtuality stage then
 * reads s and W to set the photon and proton energies and |k|. The angle stage reads both to build
 * the four momenta, the invariants and the slashes. The -t helpers read the stored stage values,
 * so those stages must come first.
 */
#include "dirac/kinematics.h"

#include <cmath>
#include <numbers>

#include "dirac/physical_constants.h"

namespace pep {

void computeEnergyKinematics(Kinematics& kin, double energyW) {
  kin.W = energyW;
  kin.s = energyW * energyW;
  const double twoW = energyW + energyW;
  // E_pi + E_n = W and E_pi^2 - E_n^2 = m_pi^2 - Mn^2 give both energies; for W = 1500 MeV, E_pi ≈
  // 462.23 and E_n ≈ 1037.77 MeV, summing to W.
  kin.pionEnergy = (kin.s - neutronMassSquared + pionMassSquared) / twoW;
  kin.neutronEnergy = (kin.s + neutronMassSquared - pionMassSquared) / twoW;
  kin.pionMomentum = std::sqrt(kin.pionEnergy * kin.pionEnergy - pionMassSquared);
}

void computeVirtualityKinematics(Kinematics& kin, double virtualityQ2) {
  kin.Q2 = virtualityQ2;
  const double twoW = kin.W + kin.W;
  // k0 + E_p = W, with k0^2 - E_p^2 = -Q^2 - Mp^2 since photon and proton share |k|.
  kin.photonEnergy = (kin.s - virtualityQ2 - protonMassSquared) / twoW;
  kin.protonEnergy = (protonMassSquared + (kin.s + virtualityQ2)) / twoW;
  // k.k = k0^2 - |k|^2 = -Q^2 gives |k|.
  kin.photonMomentum = std::sqrt(virtualityQ2 + kin.photonEnergy * kin.photonEnergy);
}

void computeAngleKinematicsWithoutSlashes(Kinematics& kin, double theta) {
  kin.theta = theta;
  const double sinTheta = std::sin(theta);
  const double cosTheta = std::cos(theta);
  const double a = kin.pionMomentum * sinTheta;
  const double b = kin.pionMomentum * cosTheta;
  kin.k = {{real(kin.photonEnergy), real(0.0), real(0.0), real(kin.photonMomentum)}};
  kin.p = {{real(kin.protonEnergy), real(0.0), real(0.0), real(-kin.photonMomentum)}};
  kin.q = {{real(kin.pionEnergy), real(a), real(0.0), real(b)}};
  kin.pPrime = {{real(kin.neutronEnergy), real(-a), real(0.0), real(-b)}};
  const FourVector kPlusP = vectorSum(kin.k, kin.p);
  kin.qMinusK = vectorDifference(kin.q, kin.k);
  // k + p has zero spatial part, so this equals W*W up to rounding.
  kin.sInvariant = minkowskiDot(kPlusP, kPlusP);
  kin.tInvariant = minkowskiDot(kin.qMinusK, kin.qMinusK);
}

void computeSlashes(Kinematics& kin) {
  kin.kSlash = slash(kin.k);
  kin.pSlash = slash(kin.p);
  kin.qMinusKSlash = slash(kin.qMinusK);
}

void computeAngleKinematics(Kinematics& kin, double theta) {
  computeAngleKinematicsWithoutSlashes(kin, theta);
  computeSlashes(kin);
}

double gridAngle(int index) { return static_cast<double>(index) * pi / degreesPerHalfTurn; }

double cosAngleFromMinusT(const Kinematics& kin, double minusT) {
  // From t = m_pi^2 - Q^2 - 2(E_pi k0 - |q||k| cos theta) solved for cos theta, with t = -1e6
  // minusT in MeV^2.
  const double numerator =
      -mev2PerGev2 * minusT - pionMassSquared + 2.0 * kin.photonEnergy * kin.pionEnergy + kin.Q2;
  // Zero when |q| or |k| is zero, giving an infinite or NaN cosine.
  const double denominator = 2.0 * kin.pionMomentum * kin.photonMomentum;
  return numerator / denominator;
}

double angleFromMinusT(const Kinematics& kin, double minusT) {
  return std::acos(cosAngleFromMinusT(kin, minusT));
}

double minusTInGev2(const Kinematics& kin) { return -(kin.tInvariant.re / mev2PerGev2); }

double minusTAtAngleGev2(const Kinematics& kin, double c, double s) {
  const double d0 = kin.pionEnergy - kin.photonEnergy;
  const double d1 = kin.pionMomentum * s - 0.0;
  const double d3 = kin.pionMomentum * c - kin.photonMomentum;
  const double t = d0 * d0 - d1 * d1 - 0.0 - d3 * d3;
  return -(t / mev2PerGev2);
}

MinusTRangeGev2 physicalMinusTRangeGev2(const Kinematics& kin) {
  // Cosine 1 (sine 0) gives the low end of the range, cosine -1 the high end.
  constexpr double largestAngle = std::numbers::pi;
  return {minusTAtAngleGev2(kin, 1.0, 0.0),
          minusTAtAngleGev2(kin, std::cos(largestAngle), std::sin(largestAngle))};
}

}  // namespace pep
