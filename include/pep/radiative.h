#pragma once
/// @file pep/radiative.h
/// @brief Radiative effects of (e, e' pi+): internal bremsstrahlung in the
/// peaking approximation, the virtual (non-radiative) factor 1 + delta,
/// external bremsstrahlung in the target, the radiated cross section at a
/// point for a cut on the photons and the radiative trial of one event.
/// docs/radiative.md gives every formula with its source and its limits.
///
/// Conventions (stated once, for everything in this header)
/// - Frame: the fixed-target frame of pep/lepton.h (proton at rest, beam
///   along +z). E is the beam energy, E' and theta_e the detected scattered
///   electron's energy and polar angle.
/// - Units: energies in GeV, Q^2 in GeV^2, angles in rad, lengths in cm,
///   densities in g/cm^3, radiation lengths in g/cm^2, thicknesses t in
///   radiation lengths (X0), photon densities per GeV of photon energy.
/// - The electrons radiate in the peaking approximation: every photon goes
///   along its electron. The incident electron radiates k_i before the
///   vertex, the scattered one k_f after it, so the vertex has the incident
///   energy E_s = E - k_i and the scattered energy E'_v = E' + k_f at the
///   detected theta_e. Electron masses are dropped except in the logarithm
///   of lambda: Q^2 = 4 E E' sin^2(theta_e/2) (detected) and at the vertex
///   4 E_s E'_v sin^2(theta_e/2).
/// - A line is one electron of energy E_line (E for the incident, E'_v for
///   the scattered). Its photon (the total energy radiated on it) has the
///   fraction v = k/E_line in (0, 1) and, with internal radiation lambda
///   and external thickness b t, the density (per GeV)
///     p(k) = F (lambda + b t phi(v)) v^(g-1) / E_line,  g = lambda + b t,
///     F = Gamma(1 + lambda) / Gamma(1 + g),  phi(v) = 1 - v + 3 v^2 / 4,
///   the convolution of the internal spectrum lambda k^(lambda-1)/E^lambda
///   with the thin radiator's (b t/k)(k/E)^(b t) phi(k/E)/Gamma(1 + b t)
///   for the soft photons, each spectrum's own for a hard one; b t = 0 is
///   the internal spectrum, lambda = 0 the external one.
/// - lambda is taken at the detected Q^2 for both lines; 1 + delta at the
///   detected point. Two-photon exchange and the hadronic vertex
///   corrections are not included.
///
/// Plain records and free functions; nothing throws, nothing allocates; a
/// function that cannot give a value gives NaN (or a status); every function
/// may be called from any thread.

#include "pep/beams.h"
#include "pep/export.h"
#include "pep/target.h"  // liquidHydrogenDensity_gPerCm3

namespace pep {

/// b of the thin radiator's spectrum (Tsai's b = 4/3 without the small
/// Z-dependent term).
inline constexpr double externalRadiatorB = 4.0 / 3.0;
/// The radiation length of hydrogen, g/cm^2.
inline constexpr double hydrogenRadiationLength_gPerCm2 = 63.04;

/// The Spence function (dilogarithm) Phi(x) = -int_0^x ln(1 - t)/t dt for
/// real x <= 1 (Phi(1) = pi^2/6); NaN for x > 1 or NaN. Accurate to a few
/// units of the last place.
PEP_API double spenceFunction(double x);

/// lambda = (alpha/pi) [ln(Q^2/m_e^2) - 1]: the exponent of one electron
/// line's photon spectrum (internal radiation). NaN for Q^2 not positive.
PEP_API double electronLineLambda(double Q2_GeV2);

/// The pi+'s own lambda = (alpha/pi) [(1/beta) ln((1 + beta)/(1 - beta)) - 2],
/// beta = p/E, for the pi+ of energy E and momentum p (the soft-photon
/// exponent of a charged massive particle; the interference with the
/// electrons' radiation is not included). NaN unless 0 < p < E.
PEP_API double pionLineLambda(double pionEnergy_GeV, double pionMomentum_GeV);

/// The virtual and non-radiative factor's delta (1 + delta multiplies the
/// radiated cross section):
///   delta = (2 alpha/pi) [(13/12) ln(Q^2/m_e^2) - 14/9]
///         - (alpha/(2 pi)) ln^2(E/E') + (alpha/pi) [pi^2/6 - Phi(cos^2(theta_e/2))].
/// NaN unless E, E' and Q^2 are positive and theta_e in [0, pi].
PEP_API double virtualDelta(double incidentEnergy_GeV, double scatteredEnergy_GeV,
                            double scatteredTheta_rad, double Q2_GeV2);

/// The internal spectrum lambda k^(lambda-1)/E^lambda, per GeV, 0 < k < E.
PEP_API double internalPhotonDensity_perGeV(double photonEnergy_GeV, double lineEnergy_GeV,
                                            double lambda);
/// The thin radiator's spectrum (b t/k)(k/E)^(b t) phi(k/E)/Gamma(1 + b t),
/// per GeV, 0 < k < E, for the thickness b t (b = externalRadiatorB times t
/// in X0).
PEP_API double externalPhotonDensity_perGeV(double photonEnergy_GeV, double lineEnergy_GeV,
                                            double bt);
/// A line's density with both (see the top): p(k) for 0 < k < E_line.
PEP_API double linePhotonDensity_perGeV(double photonEnergy_GeV, double lineEnergy_GeV,
                                        double lambda, double bt);
/// The probability that a line radiates a photon above k_min: the integral
/// of linePhotonDensity_perGeV from k_min to E_line (closed form).
PEP_API double linePhotonProbabilityAbove(double minPhotonEnergy_GeV, double lineEnergy_GeV,
                                          double lambda, double bt);
/// The probability of a photon below k_max: the integral from 0 to k_max.
/// Above plus below is 1 for b t = 0, and for the thin radiator alone
/// (1 - b t/(1 + b t) + (3/4) b t/(2 + b t))/Gamma(1 + b t) = 1 - (5/8 - gamma_E) b t
/// + O((b t)^2) (its spectrum is normalised only nearly).
PEP_API double linePhotonProbabilityBelow(double maxPhotonEnergy_GeV, double lineEnergy_GeV,
                                          double lambda, double bt);

/// One line's photon drawn from a uniform number. Where the inputs are not
/// valid every double is NaN.
struct LinePhotonDraw {
  double photonEnergy_GeV;  ///< k, GeV; 0 where the photon is below k_min
  double lineEnergy_GeV;    ///< the line's energy at the vertex (E, or E'_v = E' + k)
  double weight;            ///< the draw's weight (docs/radiative.md, "The draws")
  bool aboveMinimum;        ///< the photon is at or above k_min (it shifts the vertex)
};

/// The incident line's photon: v = u^(1/g), k = E v; below k_min the photon
/// is soft, k = 0, and the weight is the probability below k_min over
/// (k_min/E)^g (the soft photons integrated); above it F (lambda + b t phi(v))/g.
/// Valid for 0 <= u < 1, E > 0, 0 <= k_min < E, lambda, b t >= 0.
PEP_API LinePhotonDraw drawIncidentPhoton(double uniform, double incidentEnergy_GeV,
                                          double minPhotonEnergy_GeV, double lambda, double bt);
/// The scattered line's photon for the detected energy E': v = u^(1/g) is the
/// fraction of the vertex energy E'_v = E'/(1 - v), k = E' v/(1 - v); above
/// k_min the weight is F (lambda + b t phi(v))/(g (1 - v)), the factor
/// 1/(1 - v) = dE'_v/dE' at fixed v; below it k = 0 and the weight is that
/// integrated over v < k_min/(E' + k_min), over (k_min/(E' + k_min))^g.
/// Valid for 0 <= u < 1, E' > 0, 0 <= k_min <= E', lambda, b t >= 0.
PEP_API LinePhotonDraw drawScatteredPhoton(double uniform, double detectedEnergy_GeV,
                                           double minPhotonEnergy_GeV, double lambda, double bt);

/// A target cell: a cylinder of liquid along the beam, the beam on its axis.
struct TargetCell {
  double length_cm = 10.0;                                           ///< along the beam, cm
  double radius_cm = 2.0;                                            ///< cm
  double density_gPerCm3 = liquidHydrogenDensity_gPerCm3;            ///< the liquid's, g/cm^3
  double radiationLength_gPerCm2 = hydrogenRadiationLength_gPerCm2;  ///< its X0, g/cm^2
};

/// The material before and after the vertex, X0 (the liquid only: add the
/// cell's windows and walls and anything beyond to these).
struct RadiatorThicknesses {
  double before_X0;  ///< along the beam from the cell's upstream end to the vertex
  double after_X0;   ///< along the scattered electron from the vertex to the cell's side or end
};

/// The thicknesses for a vertex at z (cm from the upstream end, 0 <= z <=
/// length) on the axis and the scattered electron at theta_e: before z rho/X0;
/// after the path to the nearer of the side (R/sin theta_e) and the end
/// ((L - z)/cos theta_e forward, z/|cos theta_e| backward) times rho/X0.
/// NaN where the cell or the inputs are not valid.
PEP_API RadiatorThicknesses targetThicknesses(const TargetCell& cell, double vertexZ_cm,
                                              double scatteredTheta_rad);

/// The radiation asked of events and rates. Stable values.
enum class RadiationKind : int {
  none = 0,                 ///< no radiation: the Born level
  internal = 1,             ///< internal bremsstrahlung and 1 + delta
  internalAndExternal = 2,  ///< and the external one in the target's liquid
};

/// Which effects are on.
struct RadiativeEffects {
  bool internal = true;             ///< internal bremsstrahlung and 1 + delta
  bool external = false;            ///< external bremsstrahlung with the thicknesses below
  double thicknessBefore_X0 = 0.0;  ///< t before the vertex, X0
  double thicknessAfter_X0 = 0.0;   ///< t after the vertex, X0
  bool pionRadiates = false;        ///< the pi+'s own soft radiation (the cut factors only)
  double pionEnergy_GeV = 0.0;      ///< the pi+'s energy, GeV, where it radiates
  double pionMomentum_GeV = 0.0;    ///< its momentum, GeV
};

/// What became of a radiative computation. The numeric values are stable.
enum class RadiativeStatus : int {
  ok = 0,                   ///< done, every value finite
  invalidInput = 1,         ///< an input NaN, infinite or out of its range
  bornNotPositive = 2,      ///< the Born cross section at the detected point is not positive
  nonFiniteResult = 3,      ///< the Born gave a non-finite value, or the result is not finite
  toleranceNotReached = 4,  ///< the quadrature did not reach its tolerance (the value is kept)
};

/// A short lower-case English text for a status; "unknown status" otherwise.
PEP_API const char* radiativeStatusText(RadiativeStatus status);

/// One radiative trial. Where status is not ok every double is NaN.
struct RadiativeTrial {
  double incidentPhoton_GeV;         ///< k_i, GeV (0: below k_min)
  double scatteredPhoton_GeV;        ///< k_f, GeV (0: below k_min)
  double vertexIncidentEnergy_GeV;   ///< E_s = E - k_i, GeV
  double vertexScatteredEnergy_GeV;  ///< E'_v = E' + k_f, GeV
  double vertexQ2_GeV2;              ///< 4 E_s E'_v sin^2(theta_e/2), GeV^2
  double weight;                     ///< (1 + delta) w_i w_f (docs/radiative.md)
  RadiativeStatus status;            ///< what became of the trial
};

/// The radiative trial at the detected (E, E', theta_e): the incident line's
/// photon from uniformIncident, the scattered line's from uniformScattered
/// (each in [0, 1)), k_min the softest photon that shifts the vertex
/// (0 <= k_min <= E'). The mean over uniform draws of weight times the Born
/// cross section d sigma/(dE' dOmega ...) at (E_s, E'_v, theta_e) is the
/// radiated cross section at the detected point with every photon (the
/// Born 0 where the vertex has no final state). With effects.internal off,
/// delta = 0 and lambda = 0; the pi+'s radiation is not drawn.
PEP_API RadiativeTrial radiativeTrial(double beamEnergy_GeV, double scatteredEnergy_GeV,
                                      double scatteredTheta_rad, double minPhotonEnergy_GeV,
                                      const RadiativeEffects& effects, double uniformIncident,
                                      double uniformScattered);

/// The cut on the photons of an event: the largest energy of each line's
/// photon that the event keeps (photonCutsFromMissingEnergy gives them for a
/// cut on the missing energy; +infinity keeps every photon of the line).
struct PhotonCuts {
  double incidentPhotonMax_GeV;   ///< Delta E_i, GeV
  double scatteredPhotonMax_GeV;  ///< Delta E_f, GeV
  double pionPhotonMax_GeV;       ///< Delta E_pi, GeV (read where the pi+ radiates)
};

/// The photon cuts of a cut on the missing energy E_m = (M_X^2 - M_n^2)/(2 M_n),
/// M_X the mass recoiling against e' pi+ (the neutron plus the photons), M_n
/// the neutron's: a photon k along the unit vector u of its line adds
/// k (E_n - p_n . u)/M_n to E_m, so each line's cut is
/// Delta E M_n/(E_n - p_n . u) with the neutron (E_n, p_n) of the Born point,
/// u = +z for the incident line and the scattered electron's direction
/// (theta_e, phi_e) for the scattered one; the pi+'s cut is taken as Delta E
/// (its direction is not given: a slow neutron's factor, near 1).
/// NaN where Delta E is negative or NaN, or the neutron not timelike.
PEP_API PhotonCuts photonCutsFromMissingEnergy(double missingEnergyCut_GeV,
                                               const FourMomentum& neutron,
                                               double scatteredTheta_rad, double scatteredPhi_rad);

/// The radiated cross section at a point with a cut, over the Born.
/// Where status is not ok (and not toleranceNotReached) every double is NaN.
struct RadiativeFactor {
  double factor;           ///< sigma_rad(cuts) / sigma_Born at the detected point
  double error;            ///< the quadrature's error estimate of factor (0 for the closed form)
  double delta;            ///< delta at the detected point (0 with internal off)
  double lambda;           ///< lambda at the detected Q^2 (0 with internal off)
  double bornAtPoint;      ///< the Born at the detected point (NaN for the closed form)
  RadiativeStatus status;  ///< what became of the computation
};

/// The soft-photon closed form: (1 + delta) P_i(Delta E_i/E) P_f(Delta E_f/E')
/// [(Delta E_pi/E_pi)^lambda_pi], P the probability below the cut of each
/// line with its energy (E, and E' for the scattered line):
/// (1 + delta) (Delta E_i/E)^lambda (Delta E_f/E')^lambda for internal
/// radiation. Cuts at or above the line's energy keep every photon.
PEP_API RadiativeFactor softPhotonFactor(double beamEnergy_GeV, double scatteredEnergy_GeV,
                                         double scatteredTheta_rad, const PhotonCuts& cuts,
                                         const RadiativeEffects& effects);

/// The Born cross section at vertex kinematics (E_s, E'_v, theta_e), in any
/// unit, the same for every call: 0 where the vertex has no final state;
/// a NaN ends the computation (nonFiniteResult). `context` is handed on.
using BornCrossSection = double (*)(const void* context, double incidentEnergy_GeV,
                                    double scatteredEnergy_GeV, double scatteredTheta_rad);

/// The radiated cross section with the cuts by quadrature of the Born at the
/// shifted kinematics, over the Born at the detected point:
///   (1 + delta) int_0^{Delta E_i} dk_i p_i(k_i) int_0^{Delta E_f} dk_f p_f(k_f)
///   sigma_B(E - k_i, E' + k_f, theta_e) / sigma_B(E, E', theta_e)
/// [(Delta E_pi/E_pi)^lambda_pi], p_f the scattered line's density at the
/// vertex energy E' + k_f (nested adaptive Gauss-Kronrod, relative
/// tolerance `relativeTolerance` > 0, at least 1e-12).
PEP_API RadiativeFactor integratedRadiativeFactor(double beamEnergy_GeV, double scatteredEnergy_GeV,
                                                  double scatteredTheta_rad, const PhotonCuts& cuts,
                                                  const RadiativeEffects& effects,
                                                  BornCrossSection born, const void* context,
                                                  double relativeTolerance);

}  // namespace pep
