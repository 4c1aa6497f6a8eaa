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

// Proton mass, MeV: single-precision 938.272. (938.27197265625)
inline constexpr double protonMass = 0x1.d522d00000000p+9;
// Neutron mass, MeV: single-precision 939.565. (939.5650024414062)
inline constexpr double neutronMass = 0x1.d5c8520000000p+9;
// protonMass squared, MeV^2. (880354.2946722507)
inline constexpr double protonMassSquared = 0x1.addc496df4800p+19;
// neutronMass squared, MeV^2. (882782.3938127197)
inline constexpr double neutronMassSquared = 0x1.af0bcc9a1d220p+19;
// Square of the single-precision charged-pion mass 139.57 MeV, MeV^2. (19479.786944482476)
inline constexpr double pionMassSquared = 0x1.305f25d4c6400p+14;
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
// Single-precision pi, used for every pi of the model. (3.1415927410125732)
inline constexpr double pi = 0x1.921fb60000000p+1;
// Single-precision 4 pi, in the phase-space factor. (12.566370964050293)
inline constexpr double fourPi = 0x1.921fb60000000p+3;
// Single-precision sqrt(2), in the LT cross section. (1.4142135381698608)
inline constexpr double sqrtTwo = 0x1.6a09e60000000p+0;
// Single-precision (hbar c)^2 in microbarn MeV^2: turns MeV^-2 into microbarn. (389379328.0)
inline constexpr double microbarnFactor = 0x1.7357500000000p+28;

// Unit factors.
// GeV -> MeV (W and the cut-offs). (1000.0)
inline constexpr double mevPerGev = 1000.0;
// GeV^2 -> MeV^2 (Q^2, s0 and the -t of the result records). (1000000.0)
inline constexpr double mev2PerGev2 = 1000000.0;
// Degrees in a half turn, for degrees -> radians with `pi`. (180.0)
inline constexpr double degreesPerHalfTurn = 180.0;
