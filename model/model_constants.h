#pragma once
// Every fixed number of the Regge-exchange model of gamma* p -> pi+ n.
//
// Units: MeV, MeV^2 and MeV^-1 as stated per constant; the others are pure numbers.
// Precision: the model's literals were single-precision numbers; each constant
// below is that single-precision value widened to double, and squares and
// quotients of them are formed in double precision from the widened values.
// The two couplings are genuine double-precision values. The hex-float literals
// make the exact double visible; the decimal comment is its shortest
// round-trip text.

// The masses, pi and the unit factors are in dirac/physical_constants.h.

#include "dirac/physical_constants.h"

namespace pep {

// Square of the single-precision rho mass 775.26 MeV, MeV^2. (601028.082741797)
inline constexpr double rhoMassSquared = 0x1.257882a5d2200p+19;
// Pion trajectory slope alpha'_pi, MeV^-2: single-precision 0.7 / 1000000,
// i.e. 0.7 GeV^-2. (6.999999880790711e-07)
inline constexpr double pionSlope = 0x1.77cf440af1cb9p-21;
// Rho trajectory slope alpha'_rho, MeV^-2: single-precision 0.8 / 1000000. (8.00000011920929e-07)
inline constexpr double rhoSlope = 0x1.ad7f2a172abefp-21;
// Rho trajectory intercept alpha_rho(0): single-precision 0.55. (0.550000011920929)
inline constexpr double rhoIntercept = 0x1.19999a0000000p-1;
// Regge scale s0 = 1 GeV^2, MeV^2. (1000000.0)
inline constexpr double reggeScale = 0x1.e848000000000p+19;
// Overall coupling of the three pion-exchange terms (double precision). (5.738535069731987)
inline constexpr double pionCoupling = 0x1.6f442898dcab7p+2;
// Overall coupling of the rho-exchange term, MeV^-1 (double precision). (0.0010770650999049336)
inline constexpr double rhoCoupling = 0x1.1a589d84de680p-10;
// Tensor-to-vector coupling ratio of the rho at the nucleon: single-precision 1.525.
// (1.524999976158142)
inline constexpr double rhoTensorCoefficient = 0x1.8666660000000p+0;
// Proton magnetic moment in nuclear magnetons: single-precision 2.793. (2.7929999828338623)
inline constexpr double protonMagneticMoment = 0x1.6581060000000p+1;
// Single-precision 4 pi, in the phase-space factor. (12.566370964050293)
inline constexpr double fourPi = 0x1.921fb60000000p+3;
// Single-precision sqrt(2), in the LT cross section. (1.4142135381698608)
inline constexpr double sqrtTwo = 0x1.6a09e60000000p+0;
// Single-precision (hbar c)^2 in microbarn MeV^2: turns MeV^-2 into microbarn. (389379328.0)
inline constexpr double microbarnFactor = 0x1.7357500000000p+28;

}  // namespace pep
