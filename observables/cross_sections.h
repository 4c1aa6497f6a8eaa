#pragma once
// Cross sections of one kinematic point from its response sums.
//
// Units: the separated cross sections dsigma/dOmega in microbarn per
// steradian; toDsigmaDt turns any of them into dsigma/dt in microbarn per
// GeV^2. Kinematics in MeV. Flux and phase space:
//   K_cm = ((s - Mp Mp) 0.5) / W
//   F = ((|q| / K_cm) ((Mp Mn) / ((W 4pi)(W 4pi)))) c_mub
//   sigmaL = 0.5 (S_L F),  sigmaT = (S_T F) 0.25,
//   sigmaTT = -((S_TT F) 0.25),  sigmaLT = -(((S_LT F) / sqrt2) 0.25)
// with the single-precision 4pi, sqrt2 and (hbar c)^2 of model_constants.h.
// Nothing is validated; NaN and infinities propagate.

#include <array>

#include "dirac/kinematics.h"
#include "observables/helicity_sums.h"

namespace pep {

struct CrossSections {
  double sigmaT;   // transverse, microbarn/sr
  double sigmaL;   // longitudinal, microbarn/sr
  double sigmaTT;  // transverse-transverse interference, microbarn/sr
  double sigmaLT;  // longitudinal-transverse interference, microbarn/sr
};

// Number of azimuthal angles of the phi distribution: phi = 1 .. 360 degrees.
inline constexpr int phiCount = 360;

// K_cm = (W^2 - Mp^2)/(2W), the photon equivalent energy in the hadronic
// centre-of-mass frame, MeV (Hand's K = (W^2 - Mp^2)/(2 Mp) is that of the
// proton rest frame).
double photonEquivalentEnergy(const Kinematics& kin);

// F, the phase-space and flux factor, microbarn MeV^2.
double phaseSpaceFactor(const Kinematics& kin);

CrossSections computeCrossSections(const ResponseSums& sums, const Kinematics& kin);

// ((sigma pi) / (|k| |q|)) 1e6: dsigma/dOmega (microbarn/sr) -> dsigma/dt
// (microbarn/GeV^2), the product |k| |q| formed first.
double toDsigmaDt(double sigma, const Kinematics& kin);

// sigmaT + sigmaL epsilon, microbarn/sr.
double sigmaU(const CrossSections& sections, double epsilon);

// dsigma/dt at phi = 1 .. 360 degrees (element phi - 1), microbarn/GeV^2:
// toDsigmaDt(((cos2phi A) + sigmaU) + cosphi B) with A = sigmaTT eps and
// B = sqrt((eps + 1)(eps + eps)) sigmaLT.
// dsigma/dt at one azimuth from cos(phi) and cos(2 phi), microbarn/GeV^2:
// toDsigmaDt(((cos2phi A) + sigmaU) + cosphi B) with A and B as below.
double crossSectionAtCosines(const CrossSections& sections, double epsilon, double cosPhi,
                             double cosTwoPhi, const Kinematics& kin);

// dsigma/dt at phi degrees, microbarn/GeV^2: crossSectionAtCosines with
// cos(x) and cos(x + x), x = (phi pi) / 180 with the single-precision pi.
double crossSectionAtPhi(const CrossSections& sections, double epsilon, double phiDegrees,
                         const Kinematics& kin);

std::array<double, phiCount> crossSectionVsPhi(const CrossSections& sections, double epsilon,
                                               const Kinematics& kin);

}  // namespace pep
