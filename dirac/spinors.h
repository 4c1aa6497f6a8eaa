#pragma once
// Free nucleon spinors, the Dirac adjoint, the spinor sandwich and the photon
// polarisation vectors of one spin and helicity state.
//
// Conventions
// - Dirac representation (dirac_algebra.h); a Spinor is a column of four
//   complex components, the upper two the large ones. A Dirac adjoint is held
//   in the same record and used as a row.
// - Normalisation: u(p, s) = sqrt((E + M)/(2M)) (chi, sigma.p chi/(E + M)),
//   so that ubar u = 1 and u^dagger u = E/M on shell.
// - Spin index 1, 2: spin projection +1/2, -1/2 along the fixed z axis (the
//   photon direction) for both nucleons; these are not helicity states.
// - Photon helicity index 1 = helicity +1, 2 = longitudinal, 3 = helicity -1,
//   with respect to +z.
// - The only conjugating operation of the program is spinorSandwich, which
//   conjugates the row abar M before contracting it with the column.

#include <array>

#include "dirac/dirac_algebra.h"
#include "dirac/kinematics.h"

namespace pep {

struct Spinor {
  std::array<Complex, 4> c;  // components 1..4 stored at 0..3; dimensionless
};

// Constants of the transverse polarisation vectors: the single-precision
// value of 1/sqrt(2) (x component) and 1 divided by the single-precision
// sqrt(2) in double precision (y component). They differ in the eighth digit.
inline constexpr double transverseX = 0x1.6a09e60000000p-1;  // 0.7071067690849304
inline constexpr double transverseY = 0x1.6a09e6cfe779bp-1;  // 0.7071067932881648

struct HelicityState {
  int protonSpinIndex;            // 1 or 2
  int neutronSpinIndex;           // 1 or 2
  int photonHelicityIndex;        // 1, 2 or 3
  Spinor protonSpinor;            // u(p, protonSpinIndex)
  Spinor neutronSpinor;           // u(p', neutronSpinIndex)
  Spinor neutronAdjoint;          // ubar(p'), used as a row
  FourVector polarisation;        // photon polarisation vector epsilon
  DiracMatrix polarisationSlash;  // slash(epsilon)
  Complex polarisationDotK;       // epsilon.k, MeV
  Complex polarisationDotQ;       // epsilon.q, MeV
};

// Spinor of a nucleon of the given mass (MeV) and momentum (MeV); reads only
// the real parts of the momentum. With N = sqrt(E + M)/sqrt(M + M), D = E + M:
//   index 1: (N, 0, (N pz)/D, N (px + i py)/D)
//   index 2: (0, N, N (px - i py)/D, -(N pz)/D)
// the products with N complex (N as (N, +0)), the division by D applied to both
// parts. Any other index leaves `out` unchanged.
void nucleonSpinor(Spinor& out, const FourVector& momentum, double mass, int spinIndex);

// ubar = u^dagger gamma^0 = (conj u1, conj u2, -conj u3, -conj u4).
Spinor diracAdjoint(const Spinor& u);

// Row w = a M (a used as a row), then sum over j of conj(w_j) v_j, accumulated
// from zero. Called as spinorSandwich(ubar', M, u); for the real spinors of
// this geometry it is the complex conjugate of ubar' M u.
Complex spinorSandwich(const Spinor& a, const DiracMatrix& m, const Spinor& v);

// Polarisation vector for photon energy k0 (MeV) and virtuality Q^2 (MeV^2):
//   index 1: (0, -a, -0 - i b, 0)      index 3: (0, +a, -0 - i b, 0)
//   index 2: (sqrt(k0 k0 + Q^2)/sqrt(Q^2), 0, 0, k0/sqrt(Q^2))
// a = transverseX, b = transverseY; unlisted parts are +0. At Q^2 = 0 the
// longitudinal vector is infinite or NaN. Any other index leaves `out` unchanged.
void photonPolarisation(FourVector& out, double k0, double q2, int helicityIndex);

// Fills the photon fields of `state` for its photonHelicityIndex: the vector,
// its slash and its scalar products with k and q of the point.
void formPolarisation(HelicityState& state, const Kinematics& kin);

}  // namespace pep
