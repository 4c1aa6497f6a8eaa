#pragma once
/// @file pep/acceptance.h
/// @brief The acceptances of an experiment: spectrometers (a central
/// ray, a momentum bite and angles about the ray) and large-acceptance
/// detectors (ranges of polar angle, azimuth and momentum), one per final
/// particle at most; what is not given is not cut.
///
/// Conventions (stated once, for everything in this header)
/// - Frames as in pep/lepton.h: the frame of the beams, +z along the
///   electron beam (fixed target) or the proton beam (collider), azimuths
///   about +z from +x. With +y up, +x is the left of the beam (looking
///   downstream): the horizontal plane is the x-z plane.
/// - A spectrometer (fixed target only) sits on the left (+x) or the right
///   (-x) of the beam. Its central ray makes the angle theta_0 with the beam
///   in the horizontal plane, raised by the out-of-plane offset beta (a
///   rotation of the ray about the horizontal axis normal to it):
///     z_s = (s sin(theta_0) cos(beta), sin(beta), cos(theta_0) cos(beta)),
///   s = +1 left, -1 right. About the ray, x_s points down (the dispersive
///   direction, as TRANSPORT's x) and y_s = z_s x x_s lies in the plane of the
///   ray and the beam, towards larger scattering angle on the left and
///   towards the beam on the right (both spectrometers use the same
///   right-handed frame about their rays; for beta != 0, y_s stays the
///   horizontal axis of beta's rotation and x_s = (s sin(theta_0) sin(beta),
///   -cos(beta), cos(theta_0) sin(beta))). A particle of momentum p and direction
///   n = (x' x_s + y' y_s + z_s) / sqrt(1 + x'^2 + y'^2) has the
///   coordinates delta = (p - p_0) / p_0, dx/dz = x' (out of plane) and
///   dy/dz = y' (in plane), the angles in mrad in the records.
/// - Solid angle: dOmega = dx' dy' / (1 + x'^2 + y'^2)^(3/2) (sr), exact.
/// - The angles' shape: a rectangle [x'_min, x'_max] x [y'_min, y'_max] or
///   the ellipse inscribed in it.
/// - Presets are nominal: the published momentum bite and angular
///   acceptance of the two Hall C spectrometers as a rectangle or an ellipse
///   in (dx/dz, dy/dz), no optics, no apertures, no extended-target effect.
///     SHMS: p_0 2 to 11 GeV, delta -10 % to +22 %, dy/dz +-24 mrad,
///           dx/dz +-40 mrad (about 4 msr), theta_0 5.5 to 40 degrees;
///     HMS:  p_0 0.4 to 7.4 GeV, delta +-10 %, dy/dz +-27.5 mrad,
///           dx/dz +-70 mrad (about 6.7 msr with its collimator),
///           theta_0 10.5 to 90 degrees.
///   A central setting outside a preset's ranges is refused by name.
/// - A detector (either setup) accepts a particle whose polar angle from +z,
///   azimuth and momentum in the frame of the beams are in its ranges (noCut:
///   not cut); for a collider, +z is the proton beam, so a far-forward
///   neutron detector is a polar angle range [0, a few mrad].
/// - Nothing throws but std::bad_alloc; every function may be called from
///   any thread.

#include <string>

#include "pep/beams.h"
#include "pep/export.h"
#include "pep/window.h"

namespace pep {

/// The final particles an acceptance may detect. Stable values.
enum class DetectedParticle : int {
  electron = 0,  ///< the scattered electron e'
  pion = 1,      ///< the pi+
  neutron = 2,   ///< the neutron (detectors only: no spectrometer bends it)
};

/// The side of the beam a spectrometer sits on, looking downstream.
enum class BeamSide : int {
  left = 0,   ///< +x
  right = 1,  ///< -x
};

/// The shape of a spectrometer's angular acceptance in (dx/dz, dy/dz).
enum class AngularShape : int {
  rectangle = 0,  ///< the rectangle of the two ranges
  ellipse = 1,    ///< the ellipse inscribed in that rectangle
};

/// A spectrometer's nominal acceptance. Stable values.
enum class SpectrometerPreset : int {
  custom = 0,  ///< the record's own ranges, no limits on the central setting
  hms = 1,     ///< Hall C's High Momentum Spectrometer (nominal)
  shms = 2,    ///< Hall C's Super High Momentum Spectrometer (nominal)
};

/// A spectrometer.
struct Spectrometer {
  SpectrometerPreset preset = SpectrometerPreset::custom;  ///< whose limits apply
  DetectedParticle particle = DetectedParticle::electron;  ///< what it detects
  int polarity = -1;                                       ///< the charge it is set for: -1 or +1
  BeamSide side = BeamSide::left;                          ///< the side of the beam
  double centralAngle_deg = 0.0;                           ///< theta_0, degrees, in (0, 180)
  double outOfPlaneAngle_deg = 0.0;                        ///< beta, degrees
  double centralMomentum_GeV = 0.0;                        ///< p_0, GeV, > 0
  Range delta{0.0, 0.0};                         ///< (p - p_0) / p_0, low < high, low > -1
  Range outOfPlane_mrad{0.0, 0.0};               ///< dx/dz, mrad, low < high
  Range inPlane_mrad{0.0, 0.0};                  ///< dy/dz, mrad, low < high
  AngularShape shape = AngularShape::rectangle;  ///< the angles' shape
};

/// The limits and nominal acceptance of a preset.
struct PresetLimits {
  const char* name;           ///< "HMS", "SHMS" ("custom" for none)
  Range centralMomentum_GeV;  ///< the central momenta it may be set to, GeV
  Range centralAngle_deg;     ///< the central angles it may be set to, degrees
  Range delta;                ///< its momentum bite
  Range outOfPlane_mrad;      ///< its dx/dz acceptance, mrad
  Range inPlane_mrad;         ///< its dy/dz acceptance, mrad
  AngularShape shape;         ///< its angles' shape
};

/// The limits of a preset (custom: no limits, infinite ranges).
PEP_API PresetLimits presetLimits(SpectrometerPreset preset);

/// A preset spectrometer set to detect `particle` (electron or pion; the
/// polarity its charge's) on `side` at theta_0 and p_0, with the preset's
/// nominal acceptance. The setting is not checked here (acceptanceFault does).
PEP_API Spectrometer presetSpectrometer(SpectrometerPreset preset, DetectedParticle particle,
                                        BeamSide side, double centralAngle_deg,
                                        double centralMomentum_GeV);

/// A large-acceptance detector: ranges in the frame of the beams.
struct Detector {
  Range polarAngle_rad = noCut;  ///< polar angle from +z, rad
  Range azimuth_rad = noCut;     ///< azimuth about +z from +x, rad, in (-pi, pi]
  Range momentum_GeV = noCut;    ///< |p|, GeV
};

/// What a particle's acceptance is.
enum class AcceptanceKind : int {
  none = 0,          ///< not cut
  spectrometer = 1,  ///< a Spectrometer
  detector = 2,      ///< a Detector
};

/// One particle's acceptance.
struct ParticleAcceptance {
  AcceptanceKind kind = AcceptanceKind::none;  ///< which of the two is used
  Spectrometer spectrometer{};                 ///< read where kind is spectrometer
  Detector detector{};                         ///< read where kind is detector
};

/// The acceptance of an experiment: one per final particle.
struct Acceptance {
  ParticleAcceptance electron{};  ///< e'
  ParticleAcceptance pion{};      ///< pi+
  ParticleAcceptance neutron{};   ///< n
};

/// What is wrong with an acceptance for these beams, in one line naming the
/// particle, the field and its value ("the pion spectrometer's central
/// momentum 12 GeV is outside the SHMS's 2 to 11 GeV"); empty where it is
/// valid. A spectrometer needs fixed-target beams, a particle and polarity
/// that match its place (the electron's spectrometer negative, the pion's
/// positive, none for the neutron), finite ranges with low < high, and a
/// central setting within its preset's limits.
PEP_API std::string acceptanceFault(const Acceptance& acceptance, const Beams& beams);

/// Whether the electron and the pi+ both have spectrometers (events are then
/// drawn inside them, see pep/generator.h).
PEP_API bool isTwoArm(const Acceptance& acceptance);

/// A particle's coordinates in a spectrometer.
struct SpectrometerCoordinates {
  double delta;            ///< (p - p_0) / p_0
  double outOfPlane_mrad;  ///< dx/dz, mrad
  double inPlane_mrad;     ///< dy/dz, mrad
  bool forward;            ///< the direction has a positive component along the ray
};

/// The coordinates of a four-momentum in a spectrometer.
PEP_API SpectrometerCoordinates spectrometerCoordinates(const Spectrometer& spectrometer,
                                                        const FourMomentum& momentum);

/// The four-momentum of a particle of mass `mass_GeV` at these coordinates.
PEP_API FourMomentum spectrometerMomentum(const Spectrometer& spectrometer, double delta,
                                          double outOfPlane_mrad, double inPlane_mrad,
                                          double mass_GeV);

/// The unit vector of the direction at (dx/dz, dy/dz), mrad, in the frame
/// of the beams: {x, y, z}.
struct Direction {
  double x;  ///< x component
  double y;  ///< y component
  double z;  ///< z component
};
/// The direction of a spectrometer's coordinates.
PEP_API Direction spectrometerDirection(const Spectrometer& spectrometer, double outOfPlane_mrad,
                                        double inPlane_mrad);

/// The solid angle of a spectrometer's angular acceptance, msr (exact
/// integral of dOmega over the rectangle or the ellipse).
PEP_API double spectrometerSolidAngle_msr(const Spectrometer& spectrometer);

/// Whether a four-momentum is inside a spectrometer (its delta and angles
/// in their ranges and shape, forward).
PEP_API bool insideSpectrometer(const Spectrometer& spectrometer, const FourMomentum& momentum);
/// Whether a four-momentum is inside a detector (every range of it).
PEP_API bool insideDetector(const Detector& detector, const FourMomentum& momentum);

/// Whether a final state is inside every acceptance given.
PEP_API bool insideAcceptance(const Acceptance& acceptance, const FourMomentum& electron,
                              const FourMomentum& pion, const FourMomentum& neutron);

/// The kinematics of a two-arm setting's central rays: the electron at p_0
/// along its spectrometer's ray, the pi+ along its ray with the momentum
/// that makes the missing mass the neutron's (the root nearer the pion
/// spectrometer's p_0 where there are two).
struct CentralKinematics {
  double Q2_GeV2;           ///< Q^2, GeV^2
  double W_GeV;             ///< W, GeV
  double xB;                ///< x_B
  double epsilon;           ///< the photon's polarisation
  double minusT_GeV2;       ///< -t, GeV^2
  double phi_deg;           ///< the model's phi, degrees
  double pionMomentum_GeV;  ///< the pi+'s momentum, GeV
  bool physical;            ///< false: no physical final state on the central rays (NaN)
};
/// The central kinematics of a two-arm acceptance for fixed-target beams.
PEP_API CentralKinematics centralKinematics(const Beams& beams, const Acceptance& acceptance);

}  // namespace pep
