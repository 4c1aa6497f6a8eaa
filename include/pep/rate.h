#pragma once
/// @file pep/rate.h
/// @brief The cross section inside an acceptance (or a window with cuts)
/// by the generator's weighted trials, to a requested relative error, and
/// the coverage of the accepted events in (Q^2, W, -t, x_B, eps, phi).
///
/// Conventions (stated once, for everything in this header)
/// - The estimate is the mean trial weight of stream 0 of the generator
///   (pep/generator.h: its acceptance, window and sampling), in blocks of
///   rateBlockTrials trials summed in block order; after each block the
///   relative standard error is compared with the tolerance, so that the
///   result (and where it stops) depends on the generator and the options
///   alone, never on the number of threads.
/// - The run ends at the tolerance (ok), or at maxTrials trials
///   (toleranceNotReached, the estimate so far given), or with no accepted
///   trial after all of them (emptyAcceptance).
/// - Coverage: weighted quantiles (the trial weights) of the accepted
///   trials' sampled kinematics; x_B and y from the four-momenta.
/// - Nothing throws but std::bad_alloc; may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pep/export.h"
#include "pep/generator.h"

namespace pep {

/// Trials per block of a rate's estimate.
inline constexpr std::uint64_t rateBlockTrials = 16384;

/// The settings of an estimate.
struct RateOptions {
  double relativeTolerance = 1e-3;        ///< > 0: the relative standard error aimed at
  std::uint64_t maxTrials = 100'000'000;  ///< the bound on the trials, >= rateBlockTrials
  unsigned threads = 1;                   ///< worker threads (0: the hardware's)
  std::size_t keepEvents = 200'000;       ///< accepted events kept for the coverage (the first)
};

/// What became of an estimate. Stable values.
enum class RateStatus : int {
  ok = 0,                   ///< the relative error is within the tolerance
  invalidGenerator = 1,     ///< the generator is not ready (its status says why)
  toleranceNotReached = 2,  ///< maxTrials reached first: the estimate so far
  emptyAcceptance = 3,      ///< no trial landed inside the acceptance
  invalidOptions = 4,       ///< a tolerance not positive or finite, maxTrials too small
};

/// A short lower-case English text of a status.
PEP_API const char* rateStatusText(RateStatus status);

/// The estimate of sigma inside the acceptance.
struct AcceptanceRate {
  SigmaEstimate sigma{};                             ///< nb, with its standard error
  TrialTotals totals{};                              ///< the trials counted
  double acceptedShare = 0;                          ///< the share of trials inside the acceptance
  RateStatus status = RateStatus::invalidGenerator;  ///< what became of it
};

/// Estimates sigma (nb) inside the generator's acceptance and window;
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
