// The cross section inside an acceptance by the generator's weighted trials
// (pep/rate.h): blocks of trials on worker threads, summed in block order,
// and the weighted quantiles of the accepted events' kinematics.

#include "pep/rate.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "events/radiated_vertex.h"

namespace pep {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr const char* rateStatusTexts[] = {"ok", "invalid generator", "tolerance not reached",
                                           "empty acceptance", "invalid options"};
// Blocks computed per worker ahead of the one being summed.
constexpr std::uint64_t blocksAheadPerWorker = 2;

// A block's trials: their totals, their accepted events and the sums of
// the radiated cross section (where asked).
struct Block {
  TrialTotals totals;
  std::vector<Event> events;
  RadiatedSums radiated;
};

Block blockOf(const Generator& generator, const RadiatedCut& cut, std::uint64_t index) {
  Block b;
  b.totals = generateTrials(generator, 0.0, index * rateBlockTrials,
                            static_cast<std::size_t>(rateBlockTrials), b.events);
  if (cut.enabled) {
    addRadiatedSums(b.radiated, b.events, generator.config, cut);
  }
  return b;
}

bool radiatedCutValid(const RadiatedCut& cut, const GeneratorConfig& config) {
  return std::isfinite(cut.missingMassMax_GeV) && cut.missingMassMax_GeV > neutronMass_GeV &&
         config.beams.setup == BeamSetup::fixedTarget &&
         (cut.radiation == RateRadiation::none || cut.radiation == RateRadiation::internal ||
          cut.radiation == RateRadiation::internalAndExternal);
}

// The blocks [0, blocks) on `threads` workers, handed to `take` in block
// order on the calling thread until it returns false. A block's content
// depends on its index alone.
template <typename Take>
void runBlocks(const Generator& generator, const RadiatedCut& cut, std::uint64_t blocks,
               unsigned threads, Take take) {
  if (threads <= 1) {
    for (std::uint64_t k = 0; k < blocks; ++k) {
      if (!take(blockOf(generator, cut, k))) {
        return;
      }
    }
    return;
  }
  std::mutex mutex;
  std::condition_variable blockDone;
  std::condition_variable roomAhead;
  std::map<std::uint64_t, Block> done;  // computed, not yet summed
  std::uint64_t nextToCompute = 0;
  std::uint64_t nextToTake = 0;
  bool stopping = false;
  const std::uint64_t ahead = blocksAheadPerWorker * threads;
  const auto work = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      roomAhead.wait(lock, [&] {
        return stopping || nextToCompute >= blocks || nextToCompute < nextToTake + ahead;
      });
      if (stopping || nextToCompute >= blocks) {
        return;
      }
      const std::uint64_t index = nextToCompute++;
      lock.unlock();
      Block b = blockOf(generator, cut, index);
      lock.lock();
      done.emplace(index, std::move(b));
      blockDone.notify_one();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (unsigned k = 0; k < threads; ++k) {
    workers.emplace_back(work);
  }
  {
    std::unique_lock lock(mutex);
    while (nextToTake < blocks) {
      blockDone.wait(lock, [&] { return done.count(nextToTake) > 0; });
      Block b = std::move(done.at(nextToTake));
      done.erase(nextToTake);
      ++nextToTake;
      roomAhead.notify_all();
      lock.unlock();
      const bool more = take(std::move(b));
      lock.lock();
      if (!more) {
        break;
      }
    }
    stopping = true;
    roomAhead.notify_all();
  }
  for (std::thread& w : workers) {
    w.join();
  }
}

// The weighted quantiles of (value, weight) pairs of positive weights and
// finite values: the smallest value at which the cumulative weight, in
// increasing order of the values, reaches the share q of the total.
Quantiles quantilesOf(std::vector<std::pair<double, double>>& values) {
  Quantiles q{notANumber, notANumber, notANumber, notANumber,
              notANumber, notANumber, notANumber, notANumber};
  if (values.empty()) {
    return q;
  }
  std::sort(values.begin(), values.end());
  double total = 0.0;
  double moment = 0.0;
  for (const auto& [v, w] : values) {
    total += w;
    moment += w * v;
  }
  const auto at = [&](double share) {
    const double needed = share * total;
    double cumulative = 0.0;
    for (const auto& [v, w] : values) {
      cumulative += w;
      if (cumulative >= needed) {
        return v;
      }
    }
    return values.back().first;
  };
  q.min = values.front().first;
  q.max = values.back().first;
  q.p05 = at(0.05);
  q.p25 = at(0.25);
  q.median = at(0.5);
  q.p75 = at(0.75);
  q.p95 = at(0.95);
  q.mean = moment / total;
  return q;
}

double dot(const FourMomentum& a, const FourMomentum& b) {
  return a.E_GeV * b.E_GeV - a.px_GeV * b.px_GeV - a.py_GeV * b.py_GeV - a.pz_GeV * b.pz_GeV;
}

}  // namespace

double eventRadiativeFactor(const Event& e, const GeneratorConfig& config, const RadiatedCut& cut) {
  if (!e.physical || !radiatedCutValid(cut, config)) {
    return notANumber;
  }
  if (cut.radiation == RateRadiation::none) {
    return 1.0;
  }
  const FourMomentum& k = e.electron;
  const double theta = std::atan2(std::hypot(k.px_GeV, k.py_GeV), k.pz_GeV);
  const double phi = std::atan2(k.py_GeV, k.px_GeV);
  const double mn = neutronMass_GeV;
  const double missingEnergy =
      (cut.missingMassMax_GeV * cut.missingMassMax_GeV - mn * mn) / (2.0 * mn);
  const PhotonCuts cuts = photonCutsFromMissingEnergy(missingEnergy, e.neutron, theta, phi);
  const RadiativeEffects effects = detail::effectsAt(
      config, cut.radiation == RateRadiation::internalAndExternal, e.vertex, theta);
  return softPhotonFactor(e.beamElectron.E_GeV, k.E_GeV, theta, cuts, effects).factor;
}

void addRadiatedSums(RadiatedSums& sums, std::span<const Event> events,
                     const GeneratorConfig& config, const RadiatedCut& cut) {
  for (const Event& e : events) {
    const double w = e.eventWeight;
    const double f = eventRadiativeFactor(e, config, cut);
    sums.sumWeightFactor_nb += w * f;
    sums.sumWeightFactor2_nb2 += (w * f) * (w * f);
    sums.sumWeight2Factor_nb2 += w * w * f;
  }
}

RadiatedRate radiatedRateOf(const TrialTotals& totals, const RadiatedSums& sums) {
  RadiatedRate r;
  r.sums = sums;
  if (totals.trials == 0 || !(totals.sumWeight_nb > 0.0)) {
    r.sigma = {notANumber, notANumber};
    r.ratio = notANumber;
    r.ratioError = notANumber;
    return r;
  }
  const double n = static_cast<double>(totals.trials);
  const double mean = sums.sumWeightFactor_nb / n;
  const double variance = std::max(0.0, sums.sumWeightFactor2_nb2 / n - mean * mean);
  r.sigma = {mean, std::sqrt(variance / n)};
  r.ratio = sums.sumWeightFactor_nb / totals.sumWeight_nb;
  // sum (w F - R w)^2 = sum (w F)^2 - 2 R sum w^2 F + R^2 sum w^2.
  const double spread =
      std::max(0.0, sums.sumWeightFactor2_nb2 - 2.0 * r.ratio * sums.sumWeight2Factor_nb2 +
                        r.ratio * r.ratio * totals.sumWeight2_nb2);
  r.ratioError = std::sqrt(spread) / totals.sumWeight_nb;
  return r;
}

const char* rateStatusText(RateStatus status) {
  const int i = static_cast<int>(status);
  return i >= 0 && i < static_cast<int>(std::size(rateStatusTexts)) ? rateStatusTexts[i]
                                                                    : "unknown status";
}

AcceptanceRate estimateRate(const Generator& generator, const RateOptions& options,
                            std::vector<Event>* events) {
  AcceptanceRate result;
  result.sigma = {notANumber, notANumber};
  result.acceptedShare = notANumber;
  result.radiated = radiatedRateOf(TrialTotals{}, RadiatedSums{});
  if (!(std::isfinite(options.relativeTolerance) && options.relativeTolerance > 0.0) ||
      options.maxTrials < rateBlockTrials ||
      (options.radiated.enabled && !radiatedCutValid(options.radiated, generator.config))) {
    result.status = RateStatus::invalidOptions;
    return result;
  }
  if (generator.status != GeneratorStatus::ok) {
    result.status = RateStatus::invalidGenerator;
    return result;
  }
  const unsigned threads =
      options.threads != 0 ? options.threads : std::max(1U, std::thread::hardware_concurrency());
  const std::uint64_t blocks = options.maxTrials / rateBlockTrials;
  TrialTotals totals;
  RadiatedSums radiated;
  std::size_t kept = 0;
  bool reached = false;
  runBlocks(generator, options.radiated, blocks, threads, [&](Block b) {
    addTotals(totals, b.totals);
    radiated.sumWeightFactor_nb += b.radiated.sumWeightFactor_nb;
    radiated.sumWeightFactor2_nb2 += b.radiated.sumWeightFactor2_nb2;
    radiated.sumWeight2Factor_nb2 += b.radiated.sumWeight2Factor_nb2;
    if (events != nullptr && kept < options.keepEvents) {
      const std::size_t n = std::min(b.events.size(), options.keepEvents - kept);
      events->insert(events->end(), b.events.begin(),
                     b.events.begin() + static_cast<std::ptrdiff_t>(n));
      kept += n;
    }
    if (totals.events > 0 && totals.sumWeight_nb > 0.0) {
      const SigmaEstimate s = sigmaEstimate(totals);
      reached = s.error_nb <= options.relativeTolerance * s.sigma_nb;
    }
    return !reached;
  });
  result.totals = totals;
  result.sigma = sigmaEstimate(totals);
  if (options.radiated.enabled) {
    result.radiated = radiatedRateOf(totals, radiated);
  }
  result.acceptedShare = static_cast<double>(totals.events) / static_cast<double>(totals.trials);
  if (totals.events == 0 || !(totals.sumWeight_nb > 0.0)) {
    result.status = RateStatus::emptyAcceptance;
  } else {
    result.status = reached ? RateStatus::ok : RateStatus::toleranceNotReached;
  }
  return result;
}

Coverage coverageOf(std::span<const Event> events) {
  std::vector<std::pair<double, double>> columns[6];
  std::uint64_t used = 0;
  for (const Event& e : events) {
    const double w = e.eventWeight;
    if (!e.physical || !(w > 0.0) || !std::isfinite(w)) {
      continue;
    }
    ++used;
    const double pq = dot(e.beamProton, e.photon);
    const double values[6] = {e.Q2_GeV2, e.W_GeV,  e.minusT_GeV2, e.Q2_GeV2 / (2 * pq),
                              e.epsilon, e.phi_deg};
    for (int k = 0; k < 6; ++k) {
      if (std::isfinite(values[k])) {
        columns[k].emplace_back(values[k], w);
      }
    }
  }
  Coverage c{};
  c.Q2_GeV2 = quantilesOf(columns[0]);
  c.W_GeV = quantilesOf(columns[1]);
  c.minusT_GeV2 = quantilesOf(columns[2]);
  c.xB = quantilesOf(columns[3]);
  c.epsilon = quantilesOf(columns[4]);
  c.phi_deg = quantilesOf(columns[5]);
  c.events = used;
  return c;
}

}  // namespace pep
