#pragma once
// The generator's trials inside two spectrometers (pep/generator.h, two-arm
// sampling) and what the acceptances share with them: the pi+ momentum along
// a direction from the neutron's missing mass, -t and the model's phi of a
// final state. Fixed-target beams (the proton at rest) throughout; GeV.
// docs/acceptance.md derives the density and the Jacobian.

#include "events/radiated_vertex.h"
#include "pep/acceptance.h"
#include "pep/beams.h"
#include "pep/generator.h"
#include "pep/lepton.h"

namespace pep::detail {

// The polar angle from +z and the azimuth in [0, 2 pi) of a unit direction.
double polarAngle(const Direction& n);
double azimuth(const Direction& n);

// The physical pi+ momenta |p| along the unit direction n with which the
// missing mass of A - pi is the neutron's, A = q + p of `lepton`:
//   E_A E_pi - (A.n) |p| = (W^2 + m_pi^2 - M_n^2) / 2,
// a quadratic in |p| once squared; a root is physical where |p| > 0, it
// solves the unsquared equation (E_pi > 0 on the right branch) and the
// neutron's energy is positive. Ascending; count 0, 1 or 2.
struct PionRoots {
  int count;
  double momentum[2];
  // |E_A |p| - E_pi (A.n)|, GeV^2, of each root: the denominator of
  // dOmega*/dOmega_lab = W |p|^2 / (p* |E_A |p| - E_pi (A.n)|).
  double slope[2];
};
PionRoots pionMomentaAlong(const LeptonKinematics& lepton, const Direction& n);

// -t = -(q - pi)^2, GeV^2.
double minusTOf(const FourMomentum& q, const FourMomentum& pion);

// The model's phi (degrees, [0, 360)) of a pi+ about the photon of `lepton`
// in the proton rest frame: the Trento azimuth, x along the beam electron's
// momentum transverse to q, y along q x k.
double modelPhiOf(const LeptonKinematics& lepton, const FourMomentum& pion);

// Whether the model's phi (degrees) is in the window's phi range after whole
// turns (an infinite end, or a range of a turn or more: every phi).
bool phiWithin(double phi_deg, const Range& range);

// A two-arm trial before the model: its kinematics formed from its
// four-momenta, and the density that makes d4sigma/(dQ^2 dW dt dphi) over it
// the trial's weight: the density of the draw in (E', Omega_e, Omega_pi)
// divided by the Jacobian |d(Q^2, W, t, phi, phi_e)/d(E', Omega_e, Omega_pi)|
// / (2 pi) (phi_e integrated).
struct TwoArmSample {
  bool physical = false;
  LeptonKinematics lepton{};
  FourMomentum pion{};
  FourMomentum neutron{};
  double minusT = 0.0;
  double phiDeg = 0.0;
  double electronPhi = 0.0;
  double density = 0.0;  // in (Q^2, W, t, phi), as the electron sampling's
  // With radiation (pep/generator.h): the detected electron, the photons and
  // the radiative trial's weight (1 without); `lepton` is then the vertex's.
  FourMomentum beamElectron{};  // the trial's beam electron (before its photon)
  FourMomentum detectedElectron{};
  FourMomentum incidentPhoton{};
  FourMomentum scatteredPhoton{};
  double radiativeWeight = 1.0;
};

// The trial of the uniform numbers u[0..6] (u1 .. u7) for these beams:
// u1..u3 the electron's delta, dx/dz, dy/dz, u4, u5 the pion's dx/dz, dy/dz
// (an ellipse mapped without rejection: radius sqrt(u), angle 2 pi u'), u7
// the root where two are physical. Not physical (no event) where the point
// is outside the pion's bite, the other acceptances or the window's ranges,
// or where no physical final state is there. With `radiation` (u13, u14;
// nullptr: none) the drawn electron is the detected one: it radiates
// (events/radiated_vertex.h, the vertex at `position`), the pi+ is solved at
// the vertex, the acceptances see the detected electron, the cuts on Q^2
// and W are the detected electron's and those on -t and phi the vertex's.
TwoArmSample sampleTwoArm(const GeneratorConfig& config, const Beams& beams, const double* u,
                          const RadiationUniforms* radiation = nullptr,
                          const Position& position = {0.0, 0.0, 0.0});

}  // namespace pep::detail
