#pragma once
// Electromagnetic form factors of the model at one photon virtuality.
//
// Units: Q^2 in MeV^2; every cut-off in GeV as typed, converted here to MeV
// (Lambda_MeV = 1000 Lambda). The form factors are real and dimensionless;
// they depend on Q^2 and the cut-offs only, not on W or the pion angle.
// Nothing is validated: a zero cut-off gives 0 (Q^2 > 0) or NaN (Q^2 = 0).

namespace pep {

struct FormFactors {
  double pion;   // F_pi(Q^2), monopole form factor of the pion
  double rho;    // F_rho(Q^2), monopole form factor of the rho
  double dirac;  // F_1(Q^2), Dirac form factor of the proton from the dipole
};

// Monopole 1 / (Q^2 / (1000 Lambda)^2 + 1), the square as (1000 L)(1000 L).
double pionFormFactor(double q2, double cutoffPion);
double rhoFormFactor(double q2, double cutoffRho);

// Dipole: x = Q^2 / (1000 Lambda_N)^2 + 1; G_D = 1 / (x x).
double dipoleFormFactor(double q2, double cutoffNucleon);

// Dirac form factor of the proton with G_E = G_D and G_M = mu_p G_D:
// tau = Q^2 0.25 / (M M); F_1 = (G_D + tau (G_D mu_p)) / (1 + tau).
// `nucleonMass` in MeV (the program passes protonMass).
double diracFormFactor(double q2, double cutoffNucleon, double nucleonMass);

// The three form factors at Q^2 (MeV^2) for the typed cut-offs (GeV).
FormFactors computeFormFactors(double q2, double cutoffPion, double cutoffRho,
                               double cutoffNucleon);

}  // namespace pep
