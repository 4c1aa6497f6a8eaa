#pragma once
/// @file pep/beams.h
/// @brief The beams of e p -> e' pi+ n, the masses and the units of the
/// lepton level. The frames, units and conventions are stated at the top of
/// pep/lepton.h.
///
/// The frame of the beams: fixed target: the proton at rest, the electron
/// beam along +z; collider: the electron along -z, the proton along +z, head
/// on (the frame in which collider generators hand events to a separate
/// crossing-angle step).

namespace pep {

/// The model's proton mass, GeV (= protonMass / 1000 of the model, MeV).
inline constexpr double protonMass_GeV = 0.93827197265625;
/// The model's neutron mass, GeV.
inline constexpr double neutronMass_GeV = 0.93956500244140625;
/// The model's pi+ mass (single-precision 139.57 MeV), GeV.
inline constexpr double pionMass_GeV = 0.13957000732421875;
/// The electron mass, GeV (CODATA 2018: 0.51099895000 MeV).
inline constexpr double electronMass_GeV = 0.51099895000e-3;
/// The fine-structure constant (CODATA 2018: 1/137.035999084).
inline constexpr double fineStructureConstant = 1.0 / 137.035999084;

/// Nanobarns per microbarn, nb/ub: 1 ub = 1000 nb.
inline constexpr double nanobarnsPerMicrobarn = 1000.0;
/// Square centimetres per nanobarn, cm^2/nb: 1 nb = 1e-33 cm^2.
inline constexpr double squareCentimetresPerNanobarn = 1e-33;
/// Inverse nanobarns per inverse femtobarn: 1 fb^-1 = 1e6 nb^-1.
inline constexpr double inverseNanobarnsPerInverseFemtobarn = 1e6;

/// The setup of the beams, which fixes the frame of the beams.
enum class BeamSetup : int {
  fixedTarget = 0,  ///< proton at rest, electron along +z
  collider = 1,     ///< electron along -z, proton along +z, head on
};

/// The beams: their setup and energies in the frame of the beams.
struct Beams {
  BeamSetup setup;            ///< fixed target or collider
  double electronEnergy_GeV;  ///< E (fixed target) or E_e (collider), GeV, > m_e
  double protonEnergy_GeV;    ///< E_p >= M (collider), GeV; not read for a fixed target
};

/// A fixed-target setup: an electron beam of energy E (GeV) on a proton at
/// rest (its energy set to M).
inline constexpr Beams fixedTargetBeams(double electronEnergy_GeV) {
  return {BeamSetup::fixedTarget, electronEnergy_GeV, protonMass_GeV};
}
/// A collider setup: the electron of energy E_e (GeV) along -z, the proton of
/// energy E_p (GeV) along +z.
inline constexpr Beams colliderBeams(double electronEnergy_GeV, double protonEnergy_GeV) {
  return {BeamSetup::collider, electronEnergy_GeV, protonEnergy_GeV};
}

/// A four-momentum (E, px, py, pz) in the frame of the beams, GeV.
struct FourMomentum {
  double E_GeV;   ///< energy, GeV
  double px_GeV;  ///< x component of the momentum, GeV
  double py_GeV;  ///< y component of the momentum, GeV
  double pz_GeV;  ///< z component of the momentum, GeV
};

}  // namespace pep
