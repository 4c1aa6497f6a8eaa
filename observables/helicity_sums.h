#pragma once
// Sums over the twelve spin and helicity states of one kinematic point.
//
// For each nucleon spin pair (proton index 1, 2 outer; neutron index 1, 2
// inner) the amplitudes A1 (helicity +1), A2 (longitudinal) and A3 (helicity
// -1) of A = A_pi + A_rho are formed, each part summed as
// ((A_s - A_g) + A_t) + A_rho, and reduced into
//   sumL  += |A2|^2
//   sumT  += |A1|^2 + |A3|^2
//   sumTT += 2 Re(A1 conj A3)
//   sumLT += 2 Re(A2 conj A1) - 2 Re(A2 conj A3)
// with the additions in the order written in helicity_sums.cpp.
// Units: MeV^-2. Nothing is carried over from one point to the next.

#include <array>

#include "dirac/dirac_algebra.h"
#include "dirac/kinematics.h"
#include "model/regge_propagators.h"

namespace pep {

struct ResponseSums {
  double sumT;   // transverse, MeV^-2
  double sumL;   // longitudinal, MeV^-2
  double sumTT;  // transverse-transverse interference, MeV^-2
  double sumLT;  // longitudinal-transverse interference, MeV^-2
};

// Adds the three amplitudes A1, A2, A3 of one nucleon spin pair (real parts
// x, imaginary parts y, MeV^-1) to the sums, in the order of the formulas above.
void addSpinPairResponses(ResponseSums& sums, const std::array<double, 3>& x,
                          const std::array<double, 3>& y);

ResponseSums accumulateResponses(const Kinematics& kin, const ReggeFactors& factors,
                                 const ConstantMatrices& constants);

// The sums of a real photon (kin.Q2 = 0): the transverse amplitudes A1, A3
// as in accumulateResponses but for the contact term, which is absent
// (realPhotonPionExchangeTerms), and A2 = 0, there being no longitudinal
// photon. So sumL = sumLT = 0 exactly.
ResponseSums accumulateRealPhotonResponses(const Kinematics& kin, const ReggeFactors& factors,
                                           const ConstantMatrices& constants);

}  // namespace pep
