#pragma once
// Regge propagators of the pion and rho trajectories and the Regge factors
// (t - m^2) P(s, t) F that the exchange currents multiply in.
//
// Units: s and t in MeV^2, propagators in MeV^-2, the factors dimensionless.
// Trajectories: alpha_pi(t) = alpha'_pi (t - m_pi^2) (no intercept constant),
// alpha_rho(t) = t alpha'_rho + alpha_rho(0).
// Propagators (no signature factor, full phase exp(-i pi alpha)):
//   P_pi  = alpha'_pi  (s/s0)^alpha_pi       exp(-i pi alpha_pi)  Gamma(1 - alpha_pi) / alpha_pi
//   P_rho = alpha'_rho (s/s0)^(alpha_rho - 1) exp(-i pi alpha_rho) Gamma(1 - alpha_rho)
// The trajectories read Re t only; everything else is complex arithmetic of
// complex_number.h. Nothing is validated: NaN kinematics give NaN factors.

#include "dirac/complex_number.h"
#include "dirac/kinematics.h"
#include "model/form_factors.h"

namespace pep {

struct ReggeFactors {
  Complex tChannelPion;     // R_pi F_pi, t-channel pion pole
  Complex sChannelNucleon;  // R_pi F_1, s-channel proton pole
  Complex gaugeTerm;        // tChannelPion - sChannelNucleon, contact term
  Complex tChannelRho;      // (P_rho d_rho) F_rho, rho exchange
};

// e^x (cos y + i sin y) for z = x + i y, the real e^x entering as (e^x, +0).
Complex complexExp(Complex z);

// Principal power z^w: 0 for |z| = 0; otherwise with r = hypot(Re z, Im z) and
// phi = atan2(Im z, Re z): modulus r^(Re w) and angle Re w phi when Im w = 0,
// else modulus exp(Re w ln r - Im w phi) and angle Im w ln r + Re w phi; the
// result modulus (cos angle + i sin angle), the modulus entering as (m, +0).
Complex complexPower(Complex z, Complex w);

// The gamma function of a real argument.
double gammaFunction(double x);

// alpha'_pi (t - m_pi^2), t in MeV^2.
double pionTrajectory(double t);

// t alpha'_rho + alpha_rho(0), t in MeV^2.
double rhoTrajectory(double t);

// ((exp(-i alpha pi) (alpha'_pi (s/s0)^alpha)) Gamma(1 - alpha)) / alpha, MeV^-2.
Complex pionPropagator(Complex sInvariant, double alphaPion);

// (exp(-i alpha pi) (alpha'_rho (s/s0)^(alpha - 1))) Gamma(1 - alpha), MeV^-2.
Complex rhoPropagator(Complex sInvariant, double alphaRho);

// The four Regge factors of a point from its invariants and form factors.
ReggeFactors computeReggeFactors(const Kinematics& kin, const FormFactors& formFactors);

}  // namespace pep
