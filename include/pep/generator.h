#pragma once
/// @file pep/generator.h
/// @brief Events of e p -> e' pi+ n: weighted, or unweighted by
/// accept-reject, reproducible on any number of threads.
///
/// Sampling. A trial draws, from six uniform numbers u1..u6 in (0, 1):
/// - Q^2 with the density Q^-2p (p the power; p = 1: uniform in ln Q^2) over
///   the window's Q^2 range, cut below to smallestQ2_GeV2 of pep/lepton.h
///   (where the massless lepton current holds) and above to the Q^2 at which
///   the beams still reach a W in the window above the pi+ n threshold;
/// - W uniform over the window's W range cut to [threshold, the largest W
///   the beams reach at this Q^2];
/// - -t over the window's -t range cut to the physical range at this W and
///   Q^2, with the density exp(-b (-t)) truncated to that range (b the slope,
///   GeV^-2; b = 0: uniform; a slope so steep that the far half of the
///   range would see no trial is refused, see largestMinusTSlope);
/// - phi (the model's, degrees) uniform over the window's phi range, and the
///   electron's azimuth phi_e uniform in [0, 2 pi) (nothing depends on it);
/// - u6 decides acceptance in the unweighted mode.
/// Acceptances (pep/acceptance.h) other than two spectrometers are a cut on
/// these trials: a trial whose final state is outside gives no event (its
/// weight 0), so that the mean weight is sigma inside the window and the
/// acceptance.
///
/// Two-arm sampling (isTwoArm: the electron and the pi+ in spectrometers,
/// fixed-target beams). A trial draws the electron's delta, dx/dz and dy/dz
/// from u1, u2, u3 and the pion's dx/dz and dy/dz from u4, u5, uniformly in
/// their spectrometers (a rectangle directly; an ellipse without rejection:
/// the half axes times sqrt(u), the angle 2 pi u'); the pion's momentum along
/// its direction makes the missing mass the neutron's, and where two roots
/// are physical u7 takes either with probability 1/2 (its weight doubled).
/// The weight is d5sigma/(dE' dOmega_e dOmega_pi) (lab solid angles) over
/// the density of the draw in (E', Omega_e, Omega_pi), that is
/// d4sigma/(dQ^2 dW dt dphi) times |d(Q^2, W, phi_e)/d(E', Omega_e)| / (2 pi)
/// = (2 M k k' / W) / (2 pi) times dt dphi / dOmega_pi =
/// 2 |q*| W p^2 / |E_A p - E_pi (A.n)| (A = q + p, n the pion's direction,
/// p its momentum) over that density (docs/acceptance.md derives it).
/// Q^2, W, -t and phi of the event are formed from its four-momenta. A trial
/// outside the pion's bite, the neutron's acceptance or the window's ranges
/// (which are cuts here, and may be noCut; Q2Power and the -t slope are not
/// used) gives no event (weight 0).
/// The weight of a trial, nb, is d4sigma/(dQ^2 dW dt dphi) (pep/lepton.h,
/// per rad of phi) divided by the density of the trial in (Q^2, W, -t, phi
/// in rad), so that the mean weight over trials estimates the window's
/// sigma, nb (pep::integrateWindow's, without its cuts). A trial whose point
/// the model refuses (at an edge, by rounding) has the weight 0 and no event.
///
/// Random numbers. Philox4x64-10 of Random123 (counter-based): the key is
/// (seed, stream), the counter (trial index, block, 0, 0); block 0 gives u1..u4,
/// block 1 gives u5..u8 (u7: the two-arm sampling's root); block 2 gives u9..u12 (each word's
/// top 52 bits k: (2 k + 1) 2^-53), drawn only for a target of
/// length > 0, a raster (a shape and a size > 0) or a beam energy spread
/// (u9, u10 the raster's x, y, u11 the z along the target, u12 the beam
/// energy's normal number: pep::vertexOf, pep::beamEnergyOf). A trial is the
/// same whatever thread or chunk computes it.
///
/// The beam energy spread. A trial's electron beam has the energy
/// E (1 + s g(u12)) (s = beamEnergySpread), and its physics (kinematics,
/// flux, final state, beamElectron) is that of its own energy: the mean
/// weight estimates sigma averaged over the beam's energies. The Q^2 range
/// is prepared at the largest energy a trial can have (g about 8.21); W is
/// cut to the reach of the trial's own energy, and a trial whose energy
/// reaches no W of the window at its Q^2 has the weight 0. The generation's trials are stream 0;
/// the pre-scan of the envelope is stream 1, so it takes none of the generation's numbers.
///
/// The event: the four-momenta of pep::finalState in the frame of the beams
/// (exact: on their mass shells, conserving energy and momentum; Q^2, W, -t
/// and phi formed back from them equal the sampled ones within rounding).
///
/// Unweighted events: a trial of weight w is accepted when u6 envelope < w.
/// A trial with w above the envelope (an overweight) is always accepted and
/// keeps w / envelope (> 1) as its event weight; every other accepted event has
/// the weight 1. The run counts the overweights so that a user sees how
/// honest the sample is.
///
/// Radiated photons (GeneratorConfig::radiation, pep/radiative.h; fixed-target
/// electron beams). The electrons radiate in the peaking approximation:
/// the trial's sampled Q^2, W and phi_e (or, with two arms, its drawn
/// electron) are the *detected* electron's, at the trial's beam energy E;
/// pep::radiativeTrial at the detected (E, E', theta_e) with u13, u14 (block
/// 3, drawn only with radiation) gives the incident line's photon k_i and the
/// scattered line's k_f, so the vertex has the incident energy E - k_i and the
/// scattered energy E' + k_f at the detected angles; -t and phi are then
/// sampled (or, with two arms, formed) at the vertex, whose kinematics the
/// model is evaluated at. The weight is the radiative trial's weight
/// (1 + delta) w_i w_f times the vertex's d4sigma times the ratio of the
/// lepton Jacobians |d(Q^2, W)/d(E', cos theta_e)| of the vertex and of the
/// detected point, over the density of the trial: the mean weight is the
/// radiated cross section of the window in the detected electron's Q^2 and
/// W and the vertex's -t and phi (with two arms: the cuts on Q^2 and W are
/// the detected electron's, those on -t and phi the vertex's). Photons below
/// the minimum energy k_min are integrated into the weight (the vertex is not
/// shifted by them) and the event has none; above it the event carries it.
/// The photons' four-momenta are the differences of the on-shell electron
/// lines (the beam electron less the vertex's incident one, the vertex's
/// scattered electron less the detected one): along their electrons,
/// massless to O(m_e^2 k/E^2), and k + p = e' + photons + pi+ + n holds to
/// rounding. With external radiation the thicknesses are the target cell's
/// liquid from the event's vertex (pep::targetThicknesses; the raster's
/// offset from the axis not counted; 0 for a point target). A trial whose
/// vertex has no final state (below threshold) has the weight 0.
///
/// A real photon beam (GeneratorConfig::photonBeam enabled, pep/photon_beam.h)
/// samples E_gamma, -t and the pi+'s azimuth instead, with the same random
/// numbers, envelope and runs of trials.
///
/// Nothing here throws; every function may be called from any thread on a
/// prepared Generator (which is not changed by them).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pep/acceptance.h"
#include "pep/beams.h"
#include "pep/cutoffs.h"
#include "pep/export.h"
#include "pep/photon_beam.h"
#include "pep/radiative.h"
#include "pep/target.h"
#include "pep/window.h"

namespace pep {

/// The electrons' radiation in the events (see the top).
struct EventRadiation {
  RadiationKind kind = RadiationKind::none;  ///< none: the Born level
  double minPhotonEnergy_GeV = 1e-3;         ///< k_min, GeV, > 0: softer photons are in the weight
  double targetRadius_cm = 2.0;              ///< the target cell's radius, cm, > 0 (external)
  double radiationLength_gPerCm2 = hydrogenRadiationLength_gPerCm2;  ///< its liquid's X0, > 0
};

/// What a generation needs.
struct GeneratorConfig {
  Cutoffs cutoffs{};                 ///< the model's cut-offs, GeV
  Beams beams{};                     ///< the beams
  Range Q2_GeV2{};                   ///< 0 < low < high
  Range W_GeV{};                     ///< 0 <= low < high
  Range minusT_GeV2{};               ///< 0 <= low < high
  Range phi_deg{0.0, 360.0};         ///< the model's phi, degrees, low < high <= low + 360
  double minusTSlope_perGeV2 = 0.0;  ///< b of exp(-b (-t)), >= 0 (0: -t uniform)
  double Q2Power = 1.0;              ///< p of the density (Q^2)^-p, finite (1: uniform in ln Q^2)
  std::uint64_t seed = 0;            ///< the key of the random numbers
  Acceptance acceptance{};           ///< per final particle (pep/acceptance.h; none: not cut)
  Target target{};                   ///< the vertex's target and raster (pep/target.h)
  double beamEnergySpread = 0.0;     ///< sigma_E / E of the electron beam, >= 0 (0: none)
  PhotonBeam photonBeam{};           ///< enabled: a real photon beam (pep/photon_beam.h) in place
                                     ///< of the beams, Q^2, W and the Q^2 power
  EventRadiation radiation{};        ///< radiated photons (see the top; none: the Born level)
};

/// The largest beam energy spread sigma_E / E a configuration may have (the
/// smallest energy a trial can have is then about 0.17 E).
inline constexpr double largestBeamEnergySpread = 0.1;

/// What became of a generator's preparation or its envelope. Stable values.
enum class GeneratorStatus : int {
  ok = 0,
  invalidBeams = 1,      ///< beams not valid (see LeptonStatus::invalidBeams)
  invalidWindow = 2,     ///< a bound NaN or infinite, low not below high, Q^2 low <= 0, -t low < 0,
                         ///< W low < 0, a phi range longer than 360 degrees, a negative or
                         ///< non-finite slope, a non-finite power, a cut-off not positive or a
                         ///< beam energy spread negative, non-finite or above
                         ///< largestBeamEnergySpread (generatorInvalidReason names which)
  emptyWindow = 3,       ///< no physical point in the window: W below threshold or beyond the
                         ///< beams' reach at the lowest Q^2, or -t above the physical region
  envelopeNotFound = 4,  ///< the pre-scan found no positive finite weight
  minusTSlopeTooSteep = 5,  ///< the slope leaves the far part of the -t range no trial (see
                            ///< largestMinusTSlope): exp(-b (-t)) underflows across the
                            ///< window's -t range, or the pre-scan's trials would see less
                            ///< than one trial in its far half
  invalidAcceptance = 6,    ///< acceptanceFault(config.acceptance, config.beams) is not empty
                            ///< (it says what is wrong)
  invalidTarget = 7,        ///< the target is not valid (pep::targetFault names the field)
  invalidRadiation = 8,     ///< the radiation is not valid: an unknown kind, k_min not positive
                            ///< or not below the beam energy, a radius or X0 not positive, or
                            ///< radiation with collider or photon beams
                            ///< (generatorRadiationReason names which)
};

/// A short lower-case English text of a status ("ok", "invalid beams",
/// "invalid window", "empty window", "envelope not found", "t slope too
/// steep", "invalid acceptance", "invalid target", "invalid radiation");
/// "unknown status" otherwise.
PEP_API const char* generatorStatusText(GeneratorStatus status);

/// Why prepareGenerator refuses a configuration as an invalid window
/// (GeneratorStatus::invalidWindow): a short lower-case English text naming
/// the first range, slope, power or cut-off at fault (e.g. "the phi range is
/// longer than 360 degrees"); nullptr where they are valid. With two arms
/// the ranges are cuts: any numbers with low < high, infinite ends allowed
/// (a finite phi range at most 360 degrees long).
PEP_API const char* generatorInvalidReason(const GeneratorConfig& config);

/// Why prepareGenerator refuses a configuration's radiation
/// (GeneratorStatus::invalidRadiation): a short lower-case English text;
/// nullptr where it is valid (always for RadiationKind::none).
PEP_API const char* generatorRadiationReason(const GeneratorConfig& config);

/// A generator ready to draw: the configuration and the ranges it samples.
struct Generator {
  GeneratorConfig config{};  ///< as given
  double Q2Low_GeV2 = 0.0;   ///< the smallest Q^2 sampled, GeV^2
  double Q2High_GeV2 = 0.0;  ///< the largest Q^2 sampled (the window's cut to the beams' reach)
  GeneratorStatus status = GeneratorStatus::invalidWindow;  ///< ok when it may draw
  PhotonSampling photon{};  ///< a photon beam's energies and spectrum (pep/photon_beam.h)
};

/// Checks the configuration (beams, then acceptance, then window) and finds
/// the Q^2 range the beams reach. With two arms no range is searched (an
/// acceptance no event reaches gives envelopeNotFound, an estimate with no
/// weight); Q2Low and Q2High are then the window's Q^2 range cut below to
/// smallestQ2_GeV2.
/// The window is empty (emptyWindow) when the beams reach no W above the
/// pi+ n threshold in it at its lowest Q^2, or when its lowest -t is at or
/// above the largest -t of the physical region at the highest W and Q^2 the
/// beams reach in it (which grows with both: no point of the window is
/// physical then).
/// minusTSlopeTooSteep where exp(-b w) is below the smallest normal double,
/// w the width of the window's -t range (the density has no weight left at
/// its far end).
PEP_API Generator prepareGenerator(const GeneratorConfig& config);

/// The steepest slope b (GeV^-2) with which `trials` trials expect at least
/// one trial in the far half of the window's -t range (of width w: its share
/// of exp(-b (-t)) is 1 / (1 + exp(b w / 2))): 2 ln(trials - 1) / w, and 0
/// for fewer than 3 trials (b = 0, -t uniform, is always allowed). A steeper
/// slope leaves the far part of the range to a vanishing share of the
/// trials, and the mean weight misses its cross section. findEnvelope
/// refuses it for its pre-scan; a weighted run should check it for its
/// trials. Two-arm sampling has no -t density: +infinity (any slope).
PEP_API double largestMinusTSlope(const GeneratorConfig& config, std::uint64_t trials);

/// One event (or trial that gave none).
struct Event {
  std::uint64_t index;        ///< the trial's index (its counter)
  FourMomentum beamElectron;  ///< k
  FourMomentum beamProton;    ///< p
  FourMomentum photon;        ///< q = k - k' (with radiation: the vertex's)
  FourMomentum electron;      ///< k' (with radiation: the detected one, after its photon)
  FourMomentum pion;          ///< pi+
  FourMomentum neutron;       ///< n
  double Q2_GeV2;             ///< sampled Q^2 (two arms or radiation: formed from the vertex's
                              ///< four-momenta; radiation: the vertex's, where the model is)
  double W_GeV;               ///< sampled W (two arms or radiation: formed, the vertex's)
  double minusT_GeV2;         ///< sampled -t (two arms: formed from the four-momenta)
  double phi_deg;             ///< sampled model phi, degrees (two arms: formed, in [0, 360))
  double electronPhi_rad;     ///< sampled azimuth of the scattered electron
  double epsilon;             ///< the photon's polarisation at this point (the vertex's)
  double trialWeight_nb;      ///< d4sigma / density, nb (two arms: d5sigma / density); 0 where
                              ///< the point failed or is outside the acceptance or the cuts
  double eventWeight;         ///< weighted: trialWeight_nb; unweighted: 1 or trialWeight/envelope
  bool physical;              ///< false: the model refused the point, or it is outside the
                              ///< acceptance or the cuts; no four-momenta (NaN)
  Position vertex;            ///< the vertex, mm (0, 0, 0 for a point target and no raster)
  FourMomentum incidentPhoton{};   ///< radiated by the beam electron before the vertex (see
                                   ///< the top); all 0 where none (or no radiation)
  FourMomentum scatteredPhoton{};  ///< radiated by the scattered electron after it; 0 where none
};

/// The trial `index` of stream 0 (the generation's) or 1 (the envelope's);
/// eventWeight = trialWeight_nb.
PEP_API Event trialEvent(const Generator& generator, std::uint64_t index, std::uint64_t stream = 0);

/// The sixth uniform number of a trial (acceptance), in (0, 1).
PEP_API double acceptanceNumber(const Generator& generator, std::uint64_t index,
                                std::uint64_t stream = 0);

/// The envelope: the largest weight of `trials` trials of stream 1 times
/// `safetyFactor` (>= 1).
struct Envelope {
  double envelope_nb;       ///< the envelope, nb
  double largestWeight_nb;  ///< the largest weight seen in the pre-scan, nb
  GeneratorStatus status;   ///< envelopeNotFound where no trial had a positive finite weight
};
/// Pre-scans `trials` trials of stream 1; minusTSlopeTooSteep (and no
/// pre-scan) where the slope is above largestMinusTSlope(config, trials),
/// envelopeNotFound for no trials.
PEP_API Envelope findEnvelope(const Generator& generator, std::size_t trials, double safetyFactor);

/// What a run of trials added up to.
struct TrialTotals {
  std::uint64_t trials = 0;       ///< trials drawn
  std::uint64_t events = 0;       ///< events kept (weighted: physical trials; unweighted: accepted)
  std::uint64_t overweights = 0;  ///< accepted trials whose weight exceeded the envelope
  double sumWeight_nb = 0.0;      ///< sum of trial weights, nb
  double sumWeight2_nb2 = 0.0;    ///< sum of squared trial weights, nb^2
  double largestOverweight = 0.0;  ///< largest trial weight / envelope of an overweight (0: none)
};

/// Adds b's counts and sums to a's.
PEP_API void addTotals(TrialTotals& a, const TrialTotals& b);

/// The trials [first, first + count) of stream 0: appends the events they
/// give to `events`, in index order (weighted when envelope_nb is 0: every
/// physical trial; unweighted otherwise: the accepted ones, weighted 1 or
/// w / envelope) and returns their totals. The result depends only on the
/// generator, the envelope and the indices.
PEP_API TrialTotals generateTrials(const Generator& generator, double envelope_nb,
                                   std::uint64_t first, std::size_t count,
                                   std::vector<Event>& events);

/// sigma (nb) and its statistical error from totals: the mean trial weight
/// and its standard error.
struct SigmaEstimate {
  double sigma_nb;  ///< sum w / trials
  double error_nb;  ///< sqrt((sum w^2 / trials - sigma^2) / trials)
};
/// The estimate of the totals (NaN for no trials).
PEP_API SigmaEstimate sigmaEstimate(const TrialTotals& totals);

}  // namespace pep
