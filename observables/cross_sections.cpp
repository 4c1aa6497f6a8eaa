/*
 * Turns the four response sums of one kinematic point into separated cross sections and their
 * azimuthal distribution. computeCrossSections scales each sum by the flux and phase-space factor
 * from phaseSpaceFactor, which divides by the photon equivalent energy. The phi functions then
 * combine the sections with epsilon and convert the result through toDsigmaDt. No state is shared,
 * so the calls may come in any order.
 */
#include "observables/cross_sections.h"

#include <cmath>

#include "model/model_constants.h"

namespace pep {

namespace {

// cos(1 degree) and cos(2 degrees) with the single-precision pi: the values
// that cos((1 pi)/180) and cos(x + x) give.
constexpr double cosOneDegree = 0x1.ffec097f4854ep-1;   // 0.9998476951479149
constexpr double cosTwoDegrees = 0x1.ffb0278ba5ca6p-1;  // 0.9993908269851957

}  // namespace

double photonEquivalentEnergy(const Kinematics& kin) {
  return (kin.s - protonMass * protonMass) * 0.5 / kin.W;
}

double phaseSpaceFactor(const Kinematics& kin) {
  const double k = photonEquivalentEnergy(kin);
  const double w4pi = kin.W * fourPi;
  return kin.pionMomentum / k * (protonMass * neutronMass / (w4pi * w4pi)) * microbarnFactor;
}

CrossSections computeCrossSections(const ResponseSums& sums, const Kinematics& kin) {
  const double f = phaseSpaceFactor(kin);
  CrossSections sections{};
  sections.sigmaL = 0.5 * (sums.sumL * f);
  sections.sigmaT = sums.sumT * f * 0.25;
  sections.sigmaTT = -(sums.sumTT * f * 0.25);
  // Only sigmaLT carries the extra 1/sqrtTwo, and both interference sections are negated, so
  // positive sums give negative sigmaTT and sigmaLT.
  sections.sigmaLT = -(sums.sumLT * f / sqrtTwo * 0.25);
  return sections;
}

double toDsigmaDt(double sigma, const Kinematics& kin) {
  return sigma * pi / (kin.photonMomentum * kin.pionMomentum) * mev2PerGev2;
}

double sigmaU(const CrossSections& sections, double epsilon) {
  return sections.sigmaT + sections.sigmaL * epsilon;
}

double crossSectionAtCosines(const CrossSections& sections, double epsilon, double cosPhi,
                             double cosTwoPhi, const Kinematics& kin) {
  const double unpolarised = sigmaU(sections, epsilon);
  const double a = sections.sigmaTT * epsilon;
  // B = sqrt(2 eps (eps + 1)); for eps = 0.5 this is sqrt(1.5), about 1.2247.
  const double b = std::sqrt((epsilon + 1.0) * (epsilon + epsilon)) * sections.sigmaLT;
  // At phi = 90 degrees cosPhi is about 0 and cosTwoPhi about -1, so the result is close to
  // toDsigmaDt(sigmaU - sigmaTT eps).
  return toDsigmaDt(cosTwoPhi * a + unpolarised + cosPhi * b, kin);
}

double crossSectionAtPhi(const CrossSections& sections, double epsilon, double phiDegrees,
                         const Kinematics& kin) {
  const double x = phiDegrees * pi / degreesPerHalfTurn;
  return crossSectionAtCosines(sections, epsilon, std::cos(x), std::cos(x + x), kin);
}

std::array<double, phiCount> crossSectionVsPhi(const CrossSections& sections, double epsilon,
                                               const Kinematics& kin) {
  std::array<double, phiCount> values{};
  // Element 0 (phi = 1) uses the two stored cosines; elements 1 to 359 compute theirs for phi = 2
  // to 360.
  values[0] = crossSectionAtCosines(sections, epsilon, cosOneDegree, cosTwoDegrees, kin);
  for (int phi = 2; phi <= phiCount; ++phi) {
    values[phi - 1] = crossSectionAtPhi(sections, epsilon, static_cast<double>(phi), kin);
  }
  return values;
}

}  // namespace pep
