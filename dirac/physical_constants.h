#pragma once
// The physical constants that the kinematics needs: the masses of the
// particles of gamma* p -> pi+ n, the number pi and the unit factors.
//
// Units: MeV and MeV^2 as stated per constant; the others are pure numbers.
// Precision: each mass and pi is a single-precision value widened to double,
// and squares of them are formed in double precision from the widened
// values. The hex-float literals make the exact double visible; the decimal
// comment is its shortest round-trip text.

// Proton mass, MeV: single-precision 938.272. (938.27197265625)
namespace pep {

inline constexpr double protonMass = 0x1.d522d00000000p+9;
// Neutron mass, MeV: single-precision 939.565. (939.5650024414062)
inline constexpr double neutronMass = 0x1.d5c8520000000p+9;
// protonMass squared, MeV^2. (880354.2946722507)
inline constexpr double protonMassSquared = 0x1.addc496df4800p+19;
// neutronMass squared, MeV^2. (882782.3938127197)
inline constexpr double neutronMassSquared = 0x1.af0bcc9a1d220p+19;
// Charged-pion mass, MeV: single-precision 139.57. (139.57000732421875)
inline constexpr double pionMass = 0x1.1723d80000000p+7;
// pionMass squared, MeV^2. (19479.786944482476)
inline constexpr double pionMassSquared = 0x1.305f25d4c6400p+14;
// Single-precision pi, used for every pi of the model. (3.1415927410125732)
inline constexpr double pi = 0x1.921fb60000000p+1;

// Unit factors.
// GeV -> MeV (W and the cut-offs). (1000.0)
inline constexpr double mevPerGev = 1000.0;
// GeV^2 -> MeV^2 (Q^2, s0 and the -t of the result records). (1000000.0)
inline constexpr double mev2PerGev2 = 1000000.0;
// Degrees in a half turn, for degrees -> radians with `pi`. (180.0)
inline constexpr double degreesPerHalfTurn = 180.0;

}  // namespace pep
