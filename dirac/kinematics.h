#pragma once
// Centre-of-mass kinematics of gamma*(k) + p(p) -> pi+(q) + n(p').
//
// Frame: the hadronic centre-of-mass frame; the photon moves along +z, the
// proton along -z; the pion lies in the x-z plane at azimuth 0 with
// x component |q| sin(theta) >= 0; the neutron recoils opposite to it.
// Units: MeV, MeV^2, radians. Metric (+, -, -, -), see dirac_algebra.h.
// Every four-vector is built with exactly zero imaginary parts; the complex
// invariants s and t are formed with minkowskiDot from those vectors.
// Nothing is validated: below threshold or for unphysical input the square
// roots and the arc cosine give NaN, which propagates.
//
// The record is filled in three stages that follow the nesting of the scan:
// energy (per W), virtuality (per Q^2), angle (per pion angle).

#include "dirac/dirac_algebra.h"

namespace pep {

struct Kinematics {
  // energy stage
  double W;              // total centre-of-mass energy, MeV
  double s;              // W*W, MeV^2
  double pionEnergy;     // E_pi, MeV
  double neutronEnergy;  // E_n, MeV
  double pionMomentum;   // |q|, MeV
  // virtuality stage
  double Q2;              // photon virtuality Q^2 (k.k = -Q^2), MeV^2
  double photonEnergy;    // k0, MeV
  double protonEnergy;    // E_p, MeV
  double photonMomentum;  // |k|, MeV
  // angle stage
  double theta;              // pion polar angle from +z, radians
  FourVector k;              // photon (k0, 0, 0, |k|), MeV
  FourVector p;              // proton (E_p, 0, 0, -|k|), MeV
  FourVector q;              // pion (E_pi, |q| sin, 0, |q| cos), MeV
  FourVector pPrime;         // neutron (E_n, -|q| sin, 0, -|q| cos), MeV
  FourVector qMinusK;        // q - k, momentum of the exchanged meson, MeV
  DiracMatrix kSlash;        // slash(k), MeV
  DiracMatrix pSlash;        // slash(p), MeV
  DiracMatrix qMinusKSlash;  // slash(q - k), MeV
  Complex sInvariant;        // (k + p).(k + p), Mandelstam s, MeV^2
  Complex tInvariant;        // (q - k).(q - k), Mandelstam t, MeV^2
};

// Energy stage from W (MeV): W, s = W W, E_pi = ((s - Mn^2) + m_pi^2)/(W + W),
// E_n = ((s + Mn^2) - m_pi^2)/(W + W), |q| = sqrt(E_pi E_pi - m_pi^2).
void computeEnergyKinematics(Kinematics& kin, double energyW);

// Virtuality stage from Q^2 (MeV^2); needs the energy stage:
// k0 = ((s - Q^2) - Mp^2)/(W + W), E_p = (Mp^2 + (s + Q^2))/(W + W),
// |k| = sqrt(Q^2 + k0 k0).
void computeVirtualityKinematics(Kinematics& kin, double virtualityQ2);

// Angle stage from theta (radians); needs both earlier stages. Fills the
// vectors, their slashes and the invariants s and t.
void computeAngleKinematics(Kinematics& kin, double theta);

// The angle stage but for the three slashes, and the slashes alone (from k,
// p and q - k): together computeAngleKinematics. The slashes of vectors with
// ordinary components are formed exactly and raise no floating-point flag.
void computeAngleKinematicsWithoutSlashes(Kinematics& kin, double theta);
void computeSlashes(Kinematics& kin);

// Number of angle steps of the grid of choices 1 and 2 (0 to 179 degrees).
inline constexpr int angleGridSize = 180;

// Grid angle of index i (0..179), radians: (i * pi_f) / 180 with the
// single-precision pi.
double gridAngle(int index);

// Pion angle (radians) for a typed -t in GeV^2; needs both earlier stages:
// acos((((-1e6 minusT) - m_pi^2) + (2 k0) E_pi) + Q^2) / ((2 |q|) |k|)).
double angleFromMinusT(const Kinematics& kin, double minusT);

// The cosine of that angle, the argument of its arc cosine (outside [-1, 1]
// for a -t off the physical range, and by rounding just at its ends).
double cosAngleFromMinusT(const Kinematics& kin, double minusT);

// -t of a point in GeV^2 as written in the result records: -(Re t / 1e6).
double minusTInGev2(const Kinematics& kin);

// -t in GeV^2 at the pion angle with cosine c and sine s; needs the energy
// and virtuality stages. Formed as the angle stage forms Re((q - k).(q - k))
// and minusTInGev2 turns it into -t: the imaginary parts are exact zeros,
// so each complex product is the product of the real parts and the y
// component adds an exact zero.
double minusTAtAngleGev2(const Kinematics& kin, double c, double s);

// The physical range of -t in GeV^2 (theta = 0 and theta = pi, the true pi:
// the model's single-precision pi lies beyond it); needs the energy and
// virtuality stages and a positive finite pion momentum.
struct MinusTRangeGev2 {
  double low;   // -t at theta = 0
  double high;  // -t at theta = pi
};
MinusTRangeGev2 physicalMinusTRangeGev2(const Kinematics& kin);

}  // namespace pep
