// The cross section inside an acceptance by the generator's weighted trials
// (pep/rate.h): blocks of trials on worker threads, summed in block order,
// and the weighted quantiles of the accepted events' kinematics.

#include "pep/rate.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

#include "events/adaptive_grid.h"
#include "events/four_momenta.h"
#include "events/given_uniforms.h"
#include "events/radiated_vertex.h"

namespace pep {

namespace {

using detail::dot;

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr const char* rateStatusTexts[] = {"ok", "invalid generator", "tolerance not reached",
                                           "empty acceptance", "invalid options"};
// Blocks computed per worker ahead of the one being summed.
constexpr std::uint64_t blocksAheadPerWorker = 2;

// A block's trials: their totals, their accepted events (kept) and the sums
// of the radiated cross section (where asked).
struct Block {
  TrialTotals totals;
  std::vector<Event> events;
  RadiatedSums radiated;
};

// Trials formed at once (a reused buffer: no block's whole list of events
// is built when none of them is kept).
constexpr std::size_t chunkTrials = 512;
// The warm-up's trials of one piece of work.
constexpr std::uint64_t warmupChunkTrials = 2048;
// The kept events whose room is reserved at once.
constexpr std::size_t reservedEvents = std::size_t{1} << 18;
// The stream of the adaptive grid's warm-up.
constexpr std::uint64_t warmupStream = 2;

// The lists of events of blocks taken already, for the blocks still to be
// computed: their memory is reused, not faulted in afresh for every block.
class SpareLists {
 public:
  std::vector<Event> take() {
    const std::lock_guard lock(mutex_);
    if (lists_.empty()) {
      return {};
    }
    std::vector<Event> list = std::move(lists_.back());
    lists_.pop_back();
    return list;
  }
  void give(std::vector<Event> list) {
    list.clear();
    const std::lock_guard lock(mutex_);
    lists_.push_back(std::move(list));
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<Event>> lists_;
};

// What the blocks of an estimate share: the generator, the radiated cut,
// the grid (nullptr: plain trials), the events a block keeps at most,
// whether enough are kept already (then none) and the spare lists.
struct BlockPlan {
  const Generator& generator;
  const RadiatedCut& cut;
  const detail::AdaptiveGrid* grid;
  std::size_t keep;
  const std::atomic<bool>& enough;
  SpareLists& spares;
};

// The events of the trials [first, first + n) of `stream` through the grid:
// their weights times the Jacobian; the bins of their numbers in `bins`
// where given.
void mappedEvents(const Generator& generator, const detail::AdaptiveGrid& grid,
                  std::uint64_t stream, std::uint64_t first, std::span<Event> out,
                  detail::AdaptiveGrid::Bins* bins) {
  std::array<detail::TrialUniforms, chunkTrials> u{};
  std::array<double, chunkTrials> jacobian{};
  const std::size_t n = out.size();
  for (std::size_t k = 0; k < n; ++k) {
    u[k] = detail::trialUniforms(generator, stream, first + k);
    jacobian[k] = grid.map(u[k].data(), bins != nullptr ? &bins[k] : nullptr);
  }
  detail::trialEventsOfUniforms(generator, first, stream, std::span(u).first(n), out);
  for (std::size_t k = 0; k < n; ++k) {
    if (out[k].physical) {
      out[k].trialWeight_nb *= jacobian[k];
      out[k].eventWeight = out[k].trialWeight_nb;
    }
  }
}

Block blockOf(const BlockPlan& plan, std::uint64_t index) {
  Block b;
  const bool keeping = !plan.enough.load(std::memory_order_relaxed);
  if (keeping) {
    b.events = plan.spares.take();
  }
  std::vector<Event> chunk;
  chunk.reserve(chunkTrials);
  std::array<Event, chunkTrials> mapped{};
  const std::uint64_t first = index * rateBlockTrials;
  for (std::uint64_t begin = 0; begin < rateBlockTrials; begin += chunkTrials) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunkTrials, rateBlockTrials - begin));
    chunk.clear();
    if (plan.grid == nullptr) {
      generateTrials(plan.generator, 0.0, first + begin, n, chunk);  // the physical trials
    } else {
      mappedEvents(plan.generator, *plan.grid, 0, first + begin, std::span(mapped).first(n),
                   nullptr);
      std::copy_if(mapped.begin(), mapped.begin() + static_cast<std::ptrdiff_t>(n),
                   std::back_inserter(chunk), [](const Event& e) { return e.physical; });
    }
    // Summed trial by trial across the block, as one run of its trials
    // (generateTrials) sums them: the same bits.
    b.totals.trials += n;
    for (const Event& e : chunk) {
      const double w = e.trialWeight_nb;
      b.totals.sumWeight_nb += w;
      b.totals.sumWeight2_nb2 += w * w;
      ++b.totals.events;
    }
    if (plan.cut.enabled) {
      addRadiatedSums(b.radiated, chunk, plan.generator.config, plan.cut);
    }
    if (keeping && b.events.size() < plan.keep) {
      const std::size_t m = std::min(chunk.size(), plan.keep - b.events.size());
      b.events.insert(b.events.end(), chunk.begin(),
                      chunk.begin() + static_cast<std::ptrdiff_t>(m));
    }
  }
  return b;
}

bool radiatedCutValid(const RadiatedCut& cut, const GeneratorConfig& config) {
  return std::isfinite(cut.missingMassMax_GeV) && cut.missingMassMax_GeV > neutronMass_GeV &&
         config.beams.setup == BeamSetup::fixedTarget &&
         (cut.radiation == RateRadiation::none || cut.radiation == RateRadiation::internal ||
          cut.radiation == RateRadiation::internalAndExternal);
}

// The pieces of work [0, count) on `threads` workers: compute(index) on any
// of them, handed to `take` in index order on the calling thread until it
// returns false. A piece's result depends on its index alone.
template <typename Result, typename Compute, typename Take>
void runInOrder(std::uint64_t count, unsigned threads, Compute compute, Take take) {
  if (threads <= 1) {
    for (std::uint64_t k = 0; k < count; ++k) {
      if (!take(compute(k))) {
        return;
      }
    }
    return;
  }
  std::mutex mutex;
  std::condition_variable pieceDone;
  std::condition_variable roomAhead;
  std::map<std::uint64_t, Result> done;  // computed, not yet taken
  std::uint64_t nextToCompute = 0;
  std::uint64_t nextToTake = 0;
  bool stopping = false;
  const std::uint64_t ahead = blocksAheadPerWorker * threads;
  const auto work = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      roomAhead.wait(lock, [&] {
        return stopping || nextToCompute >= count || nextToCompute < nextToTake + ahead;
      });
      if (stopping || nextToCompute >= count) {
        return;
      }
      const std::uint64_t index = nextToCompute++;
      lock.unlock();
      Result r = compute(index);
      lock.lock();
      done.emplace(index, std::move(r));
      pieceDone.notify_one();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (unsigned k = 0; k < threads; ++k) {
    workers.emplace_back(work);
  }
  {
    std::unique_lock lock(mutex);
    while (nextToTake < count) {
      pieceDone.wait(lock, [&] { return done.count(nextToTake) > 0; });
      Result r = std::move(done.at(nextToTake));
      done.erase(nextToTake);
      ++nextToTake;
      roomAhead.notify_all();
      lock.unlock();
      const bool more = take(std::move(r));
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

// The grid trained on the warm-up stream: each iteration's trials drawn
// through the grid so far, their sums of (w J)^2 added in order, the grid
// refined by them.
detail::AdaptiveGrid trainedGrid(const Generator& generator, unsigned threads) {
  detail::AdaptiveGrid grid;
  constexpr std::uint64_t pieces = rateWarmupTrials / warmupChunkTrials;
  for (unsigned iteration = 0; iteration < rateWarmupIterations; ++iteration) {
    const std::uint64_t start = iteration * rateWarmupTrials;
    detail::AdaptiveGrid::Sums sums;
    runInOrder<detail::AdaptiveGrid::Sums>(
        pieces, threads,
        [&](std::uint64_t piece) {
          detail::AdaptiveGrid::Sums s;
          std::array<Event, chunkTrials> events{};
          std::array<detail::AdaptiveGrid::Bins, chunkTrials> bins{};
          for (std::uint64_t begin = 0; begin < warmupChunkTrials; begin += chunkTrials) {
            const std::uint64_t first = start + piece * warmupChunkTrials + begin;
            mappedEvents(generator, grid, warmupStream, first, events, bins.data());
            for (std::size_t k = 0; k < chunkTrials; ++k) {
              if (events[k].physical && std::isfinite(events[k].trialWeight_nb)) {
                detail::AdaptiveGrid::add(s, bins[k], events[k].trialWeight_nb);
              }
            }
          }
          return s;
        },
        [&](const detail::AdaptiveGrid::Sums& s) {
          sums.add(s);
          return true;
        });
    grid = grid.refined(sums);
  }
  return grid;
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

}  // namespace

double eventRadiativeFactor(const Event& e, const GeneratorConfig& config, const RadiatedCut& cut) {
  if (!e.physical || !radiatedCutValid(cut, config)) {
    return notANumber;
  }
  if (cut.radiation == RateRadiation::none) {
    return 1.0;
  }
  const FourMomentum& k = e.electron;
  const double theta = detail::polarAngleOf(k);
  const double phi = detail::azimuthOf(k);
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
      (options.sampling != RateSampling::plain && options.sampling != RateSampling::adaptive) ||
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
  const bool adaptive =
      options.sampling == RateSampling::adaptive && !generator.config.photonBeam.enabled;
  detail::AdaptiveGrid grid;
  if (adaptive) {
    grid = trainedGrid(generator, threads);
    result.warmupTrials = static_cast<std::uint64_t>(rateWarmupIterations) * rateWarmupTrials;
  }
  TrialTotals totals;
  RadiatedSums radiated;
  std::size_t kept = 0;
  bool reached = false;
  std::atomic<bool> enough = events == nullptr || options.keepEvents == 0;
  SpareLists spares;
  if (events != nullptr) {
    events->reserve(events->size() + std::min(options.keepEvents, reservedEvents));
  }
  const BlockPlan plan{generator,          options.radiated, adaptive ? &grid : nullptr,
                       options.keepEvents, enough,           spares};
  runInOrder<Block>(
      blocks, threads, [&](std::uint64_t k) { return blockOf(plan, k); },
      [&](Block b) {
        addTotals(totals, b.totals);
        radiated.sumWeightFactor_nb += b.radiated.sumWeightFactor_nb;
        radiated.sumWeightFactor2_nb2 += b.radiated.sumWeightFactor2_nb2;
        radiated.sumWeight2Factor_nb2 += b.radiated.sumWeight2Factor_nb2;
        if (events != nullptr && kept < options.keepEvents) {
          const std::size_t n = std::min(b.events.size(), options.keepEvents - kept);
          events->insert(events->end(), b.events.begin(),
                         b.events.begin() + static_cast<std::ptrdiff_t>(n));
          kept += n;
          if (kept >= options.keepEvents) {
            enough.store(true, std::memory_order_relaxed);
          }
        }
        if (b.events.capacity() > 0) {
          spares.give(std::move(b.events));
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
