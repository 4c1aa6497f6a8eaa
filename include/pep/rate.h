#pragma once
/// @file pep/rate.h
/// @brief The cross section inside an acceptance (or a window with cuts)
/// by the generator's weighted trials, to a requested relative error, and
/// the coverage of the accepted events in (Q^2, W, -t, x_B, eps, phi).
///
/// Conventions (stated once, for everything in this header)
/// - The estimate is the mean trial weight of stream 0 of the generator
///   (pep/generator.h: its acceptance, window and sampling), in blocks of
///   rateBlockTrials trials summed in block order. With the adaptive
///   sampling (the default) each trial's u1..u5 are first mapped by a
///   separable grid of 64 intervals per axis (VEGAS-like), and its weight is
///   the generator's at the mapped numbers times the map's Jacobian: the
///   same unbiased mean, with a smaller spread. The grid starts with equal
///   intervals and is refined (a tenth of a uniform density mixed into each
///   axis's: no axis's Jacobian above 10) after each of
///   rateWarmupIterations iterations of rateWarmupTrials trials of stream 2
///   (no trial of stream 0), its sums added in order, and is then fixed for
///   the estimate. After each block the
///   relative standard error is compared with the tolerance, so that the
///   result (and where it stops) depends on the generator and the options
///   alone, never on the number of threads.
/// - The run ends at the tolerance (ok), or at maxTrials trials
///   (toleranceNotReached, the estimate so far given), or with no accepted
///   trial after all of them (emptyAcceptance).
/// - Coverage: weighted quantiles (the trial weights, the Jacobian
///   included) of the accepted trials' sampled kinematics; x_B and y from
///   the four-momenta. The kept events' trialWeight_nb and eventWeight are
///   these weights (the radiated sums too).
/// - Nothing throws but std::bad_alloc; may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pep/export.h"
#include "pep/generator.h"
#include "pep/radiative.h"

namespace pep {

/// Trials per block of a rate's estimate.
inline constexpr std::uint64_t rateBlockTrials = 16384;

/// The radiative correction of a radiated cross section (pep/radiative.h's
/// kinds: none, internal, internalAndExternal).
using RateRadiation = RadiationKind;

/// The radiated cross section asked of an estimate: sigma_rad(M_X < M_cut)
/// = sum_i w_i F_i / N over the same N trials as the Born's, F_i the
/// closed-form soft-photon factor (pep::softPhotonFactor) of event i for the
/// missing-energy cut E_m = (M_cut^2 - M_n^2)/(2 M_n) turned into each
/// line's photon cut at the event's neutron (pep::photonCutsFromMissingEnergy),
/// at the event's own beam energy, E' and theta_e. External radiation: the
/// liquid's thicknesses (pep::targetThicknesses) from the event's vertex to
/// the generator's target cell (its length, offset and density; the radius
/// and the radiation length of GeneratorConfig::radiation, by default
/// pep::TargetCell's; 0 for a point target). This is the peaking-approximation, exponentiated
/// soft-photon factor per event: the hard photons' migration of events is not simulated.
/// Fixed-target beams only.
struct RadiatedCut {
  bool enabled = false;                               ///< compute the radiated cross section
  double missingMassMax_GeV = 0.0;                    ///< M_cut, GeV, above the neutron's mass
  RateRadiation radiation = RateRadiation::internal;  ///< which effects
};

/// How the trials of an estimate are drawn. Stable values.
enum class RateSampling : int {
  plain = 0,     ///< the generator's trials as they are (its Philox numbers)
  adaptive = 1,  ///< through an adaptive grid over u1..u5, trained on a warm-up stream
};

/// The trials of the adaptive grid's warm-up: iterations of
/// rateWarmupTrials trials each of stream 2, each refining the grid.
inline constexpr std::uint64_t rateWarmupTrials = 8192;
/// The warm-up's iterations.
inline constexpr unsigned rateWarmupIterations = 5;

/// The settings of an estimate.
struct RateOptions {
  double relativeTolerance = 1e-3;        ///< > 0: the relative standard error aimed at
  std::uint64_t maxTrials = 100'000'000;  ///< the bound on the trials, >= rateBlockTrials
  unsigned threads = 1;                   ///< worker threads (0: the hardware's)
  std::size_t keepEvents = 200'000;       ///< accepted events kept for the coverage (the first)
  RadiatedCut radiated{};                 ///< the radiated cross section, where enabled
  RateSampling sampling = RateSampling::adaptive;  ///< plain or adaptive (a photon beam: plain)
};

/// What became of an estimate. Stable values.
enum class RateStatus : int {
  ok = 0,                   ///< the relative error is within the tolerance
  invalidGenerator = 1,     ///< the generator is not ready (its status says why)
  toleranceNotReached = 2,  ///< maxTrials reached first: the estimate so far
  emptyAcceptance = 3,      ///< no trial landed inside the acceptance
  invalidOptions = 4,       ///< a tolerance not positive or finite, maxTrials too small, a
                            ///< sampling not of RateSampling, or a radiated cut at or below
                            ///< M_n, not finite, or with collider beams
};

/// A short lower-case English text of a status.
PEP_API const char* rateStatusText(RateStatus status);

/// The sums over the trials of a radiated cross section (w the trial
/// weight, F its event's factor; trials without an event add nothing).
struct RadiatedSums {
  double sumWeightFactor_nb = 0.0;    ///< sum of w F, nb
  double sumWeightFactor2_nb2 = 0.0;  ///< sum of (w F)^2, nb^2
  double sumWeight2Factor_nb2 = 0.0;  ///< sum of w^2 F, nb^2
};

/// The radiated cross section and its ratio to the Born (NaN where not asked).
struct RadiatedRate {
  SigmaEstimate sigma{};    ///< sigma_rad(M_X < M_cut), nb, with its standard error
  double ratio = 0.0;       ///< sigma_rad / sigma_Born over the same trials
  double ratioError = 0.0;  ///< its standard error from the per-trial values (correlated)
  RadiatedSums sums{};      ///< the sums it was formed from
};

/// The estimate of sigma inside the acceptance.
struct AcceptanceRate {
  SigmaEstimate sigma{};                             ///< nb, with its standard error
  TrialTotals totals{};                              ///< the trials counted
  double acceptedShare = 0;                          ///< the share of trials inside the acceptance
  RateStatus status = RateStatus::invalidGenerator;  ///< what became of it
  RadiatedRate radiated{};  ///< the radiated cross section (NaN unless options.radiated.enabled)
  std::uint64_t warmupTrials = 0;  ///< the adaptive grid's warm-up trials (not in totals; 0: plain)
};

/// The factor F of one event for a radiated cut (see RadiatedCut): 1 for
/// RateRadiation::none; NaN for an event that is not physical, a cut at or
/// below M_n or beams that are not fixed-target.
PEP_API double eventRadiativeFactor(const Event& event, const GeneratorConfig& config,
                                    const RadiatedCut& cut);

/// Adds the events' w F, (w F)^2 and w^2 F (w = eventWeight) to `sums`.
PEP_API void addRadiatedSums(RadiatedSums& sums, std::span<const Event> events,
                             const GeneratorConfig& config, const RadiatedCut& cut);

/// The radiated cross section of the sums over the trials of `totals`:
/// sigma_rad = sum w F / N with the error sqrt(((sum (w F)^2)/N - sigma_rad^2)/N);
/// the ratio R = sum w F / sum w with the error
/// sqrt(sum (w F - R w)^2) / sum w (the delta method of the ratio of two
/// means of the same trials); NaN for no trials or no weight.
PEP_API RadiatedRate radiatedRateOf(const TrialTotals& totals, const RadiatedSums& sums);

/// Estimates sigma (nb) inside the generator's acceptance and window (with
/// options.radiated enabled also the radiated cross section of every
/// accepted event, summed block by block in block order like the Born's);
/// appends up to options.keepEvents of the accepted (weighted) events to
/// `events` (nullptr: none) for the coverage.
PEP_API AcceptanceRate estimateRate(const Generator& generator, const RateOptions& options,
                                    std::vector<Event>* events);

/// Weighted quantiles of one variable.
struct Quantiles {
  double min;     ///< the smallest value
  double p05;     ///< 5 %
  double p25;     ///< 25 %
  double median;  ///< 50 %
  double p75;     ///< 75 %
  double p95;     ///< 95 %
  double max;     ///< the largest value
  double mean;    ///< the weighted mean
};

/// The coverage of accepted events.
struct Coverage {
  Quantiles Q2_GeV2;      ///< Q^2, GeV^2
  Quantiles W_GeV;        ///< W, GeV
  Quantiles minusT_GeV2;  ///< -t, GeV^2
  Quantiles xB;           ///< x_B
  Quantiles epsilon;      ///< eps
  Quantiles phi_deg;      ///< the model's phi, degrees
  std::uint64_t events;   ///< events used
};

/// The coverage of events, weighted by their event weights (NaN for none).
PEP_API Coverage coverageOf(std::span<const Event> events);

}  // namespace pep
