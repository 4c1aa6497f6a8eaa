#pragma once
// Pion-exchange amplitude of one helicity state: the t-channel pion pole, the
// s-channel proton pole (Dirac coupling only) and the contact term that makes
// their sum gauge invariant. All three share g_pi and the pion Regge factor.
//
// With b(G) = spinorSandwich(ubar', G, u):
//   A_s = ((c_s b(g5 (pslash + kslash + Mp) epsslash)) g_pi) / d_s
//   A_t = (((g_pi c_t) ((eps.q + eps.q) - eps.k)) b(g5)) / d_t
//   A_g = (((g_pi c_g) b(g5)) eps.k) / Q^2
//   A_pi = A_s - A_g + A_t
// d_s = s - Mp^2 and d_t = t - m_pi^2 are complex, divided as complex numbers;
// g_pi and Q^2 scale both parts directly. Units: MeV^-1.

#include "dirac/complex_number.h"
#include "dirac/dirac_algebra.h"
#include "dirac/kinematics.h"
#include "dirac/spinors.h"
#include "model/regge_propagators.h"

namespace pep {

// The three pieces of A_pi, kept apart because the helicity sums add them
// part by part in the order A_s, -A_g, A_t.
struct PionExchangeTerms {
  Complex sChannel;  // A_s
  Complex contact;   // A_g
  Complex tChannel;  // A_t
};

// What the pion current needs of a point, formed once before the helicity loops.
struct PionExchangePoint {
  Complex sDenominator;       // d_s = (Re s - Mp^2) + i Im s, MeV^2
  Complex tDenominator;       // d_t = (Re t - m_pi^2) + i Im t, MeV^2
  DiracMatrix poleNumerator;  // N_s = (pslash + kslash) + Mp 1, MeV
};

PionExchangePoint preparePionExchange(const Kinematics& kin, const ConstantMatrices& constants);

PionExchangeTerms pionExchangeTerms(const Kinematics& kin, const PionExchangePoint& point,
                                    const HelicityState& state, const ReggeFactors& factors,
                                    const ConstantMatrices& constants);

// The terms of a real photon (Q^2 = 0) of transverse polarisation: A_s and
// A_t as above, and A_g = 0. For Q^2 > 0 the contact term of a transverse
// photon is already zero, as eps.k = 0 (both its factors are exact zeros);
// at Q^2 = 0 the form factors are 1, so c_g = c_t - c_s = 0 as well: the
// term is absent, not 0/0.
PionExchangeTerms realPhotonPionExchangeTerms(const PionExchangePoint& point,
                                              const HelicityState& state,
                                              const ReggeFactors& factors,
                                              const ConstantMatrices& constants);

// A_s - A_g + A_t.
Complex pionExchangeAmplitude(const Kinematics& kin, const PionExchangePoint& point,
                              const HelicityState& state, const ReggeFactors& factors,
                              const ConstantMatrices& constants);

}  // namespace pep
