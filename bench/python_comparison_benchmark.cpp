// Timing of pep::evaluateBatch over the 100 000 points that the Python
// package's timing script (python/bench/evaluate_timing.py) hands to
// pion_electroproduction.evaluate, so that the cost of the Python call can be
// set against the library's own.
//
// The points: W = 2.2 GeV, Q^2 = 1.6 GeV^2, theta_i = (i mod 180) pi_f / 180
// (the console's grid angles over and over), cut-offs 0.6, 0.8, 0.843 GeV; the
// four separated cross sections, theta, the three -t values and the status
// are formed, as by evaluate(). Wall-clock time; the argument is the number
// of threads (0: every core).
//
//   build-bench/bench/pythonComparisonBenchmark --benchmark_repetitions=20
//       --benchmark_report_aggregates_only=true   (one command line)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dirac/kinematics.h"
#include "pep/batch.h"

namespace pep {

namespace {

constexpr std::size_t pointCount = 100000;
constexpr double energyW = 2.2;       // GeV
constexpr double virtualityQ2 = 1.6;  // GeV^2
constexpr Cutoffs cutoffs{0.6, 0.8, 0.843};

void batchOfPoints(benchmark::State& state) {
  std::vector<double> W(pointCount, energyW), Q2(pointCount, virtualityQ2), theta(pointCount);
  for (std::size_t i = 0; i < pointCount; ++i) {
    theta[i] = gridAngle(static_cast<int>(i % angleGridSize));
  }
  std::vector<double> t(pointCount), l(pointCount), tt(pointCount), lt(pointCount);
  std::vector<double> angle(pointCount), minusT(pointCount), low(pointCount), high(pointCount);
  std::vector<Status> status(pointCount);
  PointArrays points{W, Q2, theta, AngleVariable::theta, {}, {}};
  ResultArrays results{};
  results.dsigT_dt = t;
  results.dsigL_dt = l;
  results.dsigTT_dt = tt;
  results.dsigLT_dt = lt;
  results.theta = angle;
  results.minusT = minusT;
  results.minusTMin = low;
  results.minusTMax = high;
  results.status = status;
  BatchOptions options{};
  options.threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    BatchSummary summary = evaluateBatch(cutoffs, points, results, options);
    benchmark::DoNotOptimize(summary);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pointCount));
}

}  // namespace

// The least time of the repetitions, next to mean and median: on a shared
// machine the least is the one least disturbed.
double least(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

BENCHMARK(batchOfPoints)
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", least);

}  // namespace pep
