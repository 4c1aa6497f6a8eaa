/*
 * Evaluates the model's form factors at one Q^2. The pion and rho factors share one monopole
 * helper, and the proton Dirac factor is built on the dipole. computeFormFactors gathers all
 * three, with the proton mass fixed.
 */
#include "model/form_factors.h"

#include "model/model_constants.h"

namespace pep {

namespace {

double monopole(double q2, double cutoff) {
  // The cut-off goes from GeV to MeV to match Q^2 in MeV^2: Lambda 0.8 gives 800 MeV, so Q^2 =
  // 640000 MeV^2 yields 1/(1 + 1) = 0.5.
  const double cutoffMev = mevPerGev * cutoff;
  return 1.0 / (q2 / (cutoffMev * cutoffMev) + 1.0);
}

}  // namespace

double pionFormFactor(double q2, double cutoffPion) { return monopole(q2, cutoffPion); }

double rhoFormFactor(double q2, double cutoffRho) { return monopole(q2, cutoffRho); }

double dipoleFormFactor(double q2, double cutoffNucleon) {
  const double cutoffMev = mevPerGev * cutoffNucleon;
  const double x = q2 / (cutoffMev * cutoffMev) + 1.0;
  return 1.0 / (x * x);
}

double diracFormFactor(double q2, double cutoffNucleon, double nucleonMass) {
  const double dipole = dipoleFormFactor(q2, cutoffNucleon);
  const double tau = q2 * 0.25 / (nucleonMass * nucleonMass);
  return (dipole + tau * (dipole * protonMagneticMoment)) / (1.0 + tau);
}

FormFactors computeFormFactors(double q2, double cutoffPion, double cutoffRho,
                               double cutoffNucleon) {
  return {pionFormFactor(q2, cutoffPion), rhoFormFactor(q2, cutoffRho),
          diracFormFactor(q2, cutoffNucleon, protonMass)};
}

}  // namespace pep
