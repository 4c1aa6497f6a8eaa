#pragma once
// What the lepton-level code (library/lepton.cpp) and the window integral
// (library/window_integral.cpp) share: the beams as four-momenta, the reach
// of the beams in W and the physical range of -t. GeV throughout.

#include "pep/beams.h"
#include "pep/lepton.h"

namespace pep::detail {

// The beams of a valid setup as four-momenta along z and their invariants.
struct BeamFrame {
  FourMomentum k;     // the beam electron
  FourMomentum p;     // the proton
  double pk;          // p.k, GeV^2
  double sqrtLambda;  // sqrt((p.k)^2 - M^2 m_e^2) = M |k| in the proton rest frame, GeV^2
  double kMomentum;   // |k| in the frame of the beams, GeV
};

// The four-momenta of `beams`; false (and `frame` untouched) where the beams
// are not valid (see LeptonStatus::invalidBeams).
bool beamFrame(const Beams& beams, BeamFrame& frame);

// The largest W (GeV) the beams reach at Q^2 (GeV^2): the scattered electron
// at the smallest energy its direction allows (theta_e = pi in the proton
// rest frame, or theta_e = 0 at a Q^2 below about 2 m_e E). NaN where no W at
// or above M is reached.
double largestW_GeV(const BeamFrame& frame, double Q2_GeV2);

// The pi+ n threshold, GeV: the model's neutron and pion masses.
inline constexpr double pionThreshold_GeV = neutronMass_GeV + pionMass_GeV;

// The physical range of -t (GeV^2) at W and Q^2 as the model forms it (-t at
// theta = 0 and at theta = pi); low and high are NaN at or below threshold.
struct MinusTRange {
  double low;
  double high;
};
MinusTRange physicalMinusT(double W_GeV, double Q2_GeV2);

// The pi+ of a point at -t as a function of phi: pi = fixed + alongX cos(phi_T)
// + alongY sin(phi_T), phi_T = trentoPhi_rad(phi); what finalState builds.
// Where status is not ok the vectors are NaN.
struct PionBasis {
  FourMomentum fixed;
  FourMomentum alongX;
  FourMomentum alongY;
  double thetaCm;  // the model's theta, rad
  LeptonStatus status;
};
PionBasis pionBasis(const LeptonKinematics& lepton, double minusT_GeV2);
FourMomentum pionAt(const PionBasis& basis, double phi_deg);

}  // namespace pep::detail
