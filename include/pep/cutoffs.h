#pragma once
/// @file pep/cutoffs.h
/// @brief The three free parameters of the model.
///
/// The model has no neutral default for them: every evaluation takes all
/// three. Units: GeV.

namespace pep {

/// The cut-offs of the monopole form factors of the pion and the rho and of
/// the dipole-based Dirac form factor of the proton, GeV.
struct Cutoffs {
  double pion;     ///< Lambda_pi, GeV
  double rho;      ///< Lambda_rho, GeV
  double nucleon;  ///< Lambda_N, GeV
};

}  // namespace pep
