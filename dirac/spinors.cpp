/*
 * Builds the spin and photon-polarisation pieces of one helicity state at one kinematic point.
 * nucleonSpinor gives column spinors, and diracAdjoint turns one into a row. spinorSandwich
 * contracts a row, a matrix and a column. formPolarisation fills the photon fields of a
 * HelicityState from a Kinematics record whose angle stage is done, since it reads k and q.
 */
#include "dirac/spinors.h"

#include <cmath>

namespace pep {

void nucleonSpinor(Spinor& out, const FourVector& momentum, double mass, int spinIndex) {
  const double energy = momentum.c[0].re;
  const double px = momentum.c[1].re;
  const double py = momentum.c[2].re;
  const double pz = momentum.c[3].re;
  const double d = energy + mass;
  // For the neutron at W = 1500 MeV (E ≈ 1037.77), N ≈ 1.0258; at rest N = 1 and the lower
  // components vanish.
  const double n = std::sqrt(energy + mass) / std::sqrt(mass + mass);
  constexpr Complex zero{0.0, 0.0};
  if (spinIndex == 1) {
    const Complex pxPlusIpy = add(real(px), mul(imaginaryUnit, real(py)));
    out.c = {real(n), zero, real(n * pz / d), divideParts(mul(real(n), pxPlusIpy), d)};
  } else if (spinIndex == 2) {
    const Complex pxMinusIpy = sub(real(px), mul(imaginaryUnit, real(py)));
    out.c = {zero, real(n), divideParts(mul(real(n), pxMinusIpy), d), real(-(n * pz) / d)};
  }
}

Spinor diracAdjoint(const Spinor& u) {
  // gamma^0 is diag(1, 1, -1, -1) in the Dirac representation, so only the lower two components
  // change sign.
  return {{conj(u.c[0]), conj(u.c[1]), neg(conj(u.c[2])), neg(conj(u.c[3]))}};
}

Complex spinorSandwich(const Spinor& a, const DiracMatrix& m, const Spinor& v) {
  const std::array<Complex, 4> w = rowTimesMatrix(a.c, m);
  Complex sum{0.0, 0.0};
  for (int j = 0; j < 4; ++j) {
    // w is conjugated here, so the result conjugates the row, not the column.
    sum = add(sum, mul(conj(w[j]), v.c[j]));
  }
  return sum;
}

void photonPolarisation(FourVector& out, double k0, double q2, int helicityIndex) {
  constexpr Complex zero{0.0, 0.0};
  constexpr Complex transverseYComponent{-0.0, -transverseY};
  if (helicityIndex == 1) {
    out.c = {zero, real(-transverseX), transverseYComponent, zero};
  } else if (helicityIndex == 2) {
    const double rootQ2 = std::sqrt(q2);
    // This choice gives epsilon.epsilon = 1 and epsilon.k = 0 for k = (k0, 0, 0, sqrt(k0^2 +
    // Q^2)).
    out.c = {real(std::sqrt(k0 * k0 + q2) / rootQ2), zero, zero, real(k0 / rootQ2)};
  } else if (helicityIndex == 3) {
    out.c = {zero, real(transverseX), transverseYComponent, zero};
  }
}

void formPolarisation(HelicityState& state, const Kinematics& kin) {
  photonPolarisation(state.polarisation, kin.photonEnergy, kin.Q2, state.photonHelicityIndex);
  state.polarisationSlash = slash(state.polarisation);
  state.polarisationDotK = minkowskiDot(state.polarisation, kin.k);
  state.polarisationDotQ = minkowskiDot(state.polarisation, kin.q);
}

}  // namespace pep
