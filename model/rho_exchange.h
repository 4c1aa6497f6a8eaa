#pragma once
// Rho-exchange amplitude of one helicity state. The photon and pion couple to
// the rho through eps_{mu nu rho sigma} eps^mu k^nu Delta^rho (Delta = q - k),
// the rho to the nucleon through a vector and a tensor coupling:
//   E = epsilonGamma(eps, k, Delta)
//   T = E Delta-slash - Delta-slash E
//   n = kappa' b(T) + b(E),  kappa' = kappa / Mp (scales both parts)
//   A_rho = (c_rho n) / d_rho,  c_rho = -i g_rho c_rho_t,  d_rho = t - m_rho^2
// with b(G) = spinorSandwich(ubar', G, u). Units: MeV^-1. Gauge invariant by
// itself: eps -> k makes E vanish.

#include "dirac/complex_number.h"
#include "dirac/kinematics.h"
#include "dirac/spinors.h"
#include "model/regge_propagators.h"

namespace pep {

// What the rho current needs of a point, formed once before the helicity loops.
struct RhoExchangePoint {
  Complex coefficient;  // c_rho: Re = g_rho Im c_rho_t, Im = -(g_rho Re c_rho_t)
  double tensorRatio;   // kappa' = rhoTensorCoefficient / protonMass, MeV^-1
  Complex denominator;  // d_rho = (Re t - m_rho^2) + i Im t, MeV^2
};

RhoExchangePoint prepareRhoExchange(const Kinematics& kin, const ReggeFactors& factors);

Complex rhoExchangeAmplitude(const Kinematics& kin, const RhoExchangePoint& point,
                             const HelicityState& state);

}  // namespace pep
