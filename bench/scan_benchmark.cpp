// The scan command against the library alone, side by side: a grid of 10^6
// points (W = 2.00 .. 2.99 GeV, Q^2 = 0.50 .. 1.49 GeV^2, theta = 0 .. 99
// degrees, eps = 0.5; all inside the physical region), once through the
// whole scan written as CSV to /dev/null (options, chunks, evaluation, text,
// writes), once as one pep::evaluateBatch of the same points with the same
// results asked for. Each iteration makes both, in alternating order; the
// counters are medians over the iterations, so that a busy machine, which
// slows both alike within an iteration, disturbs the ratios little: real and
// processor time (all threads, user and system) of each, in ms, and the
// medians of the per-iteration ratios scan / batch. Argument: the number of
// threads (0: all cores). The scan's summary line goes to standard error at
// every iteration.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "bench/median.h"
#include "cli/grid.h"
#include "cli/scan_command.h"
#include "dirac/physical_constants.h"
#include "pep/batch.h"

namespace pep {

namespace {

constexpr std::size_t pointCount = 1000000;

// The scan's arguments, with "--jobs N" unless N is 0 (all cores).
std::vector<std::string> scanArguments(unsigned threads) {
  std::vector<std::string> arguments = {"pion_electroproduction",
                                        "scan",
                                        "--cutoffs",
                                        "0.6,0.8,0.843",
                                        "--W",
                                        "2.0:2.99:0.01",
                                        "--Q2",
                                        "0.5:1.49:0.01",
                                        "--theta",
                                        "0:99:1",
                                        "--eps",
                                        "0.5",
                                        "--output",
                                        "/dev/null"};
  if (threads != 0) {
    arguments.insert(arguments.end(), {"--jobs", std::to_string(threads)});
  }
  return arguments;
}

Axis range(double start, double step, std::size_t count) {
  Axis axis;
  axis.isRange = true;
  axis.start = start;
  axis.step = step;
  axis.rangeCount = count;
  return axis;
}

// The scan's points and result arrays for one pep::evaluateBatch.
struct BatchArrays {
  std::vector<double> W, Q2, thetaDeg, theta, eps;
  std::vector<double> T, L, TT, LT, angle, minusT, tMin, tMax, U;
  std::vector<Status> status;
};

void prepareBatch(BatchArrays& a) {
  Grid grid;
  grid.W = range(2.0, 0.01, 100);
  grid.Q2 = range(0.5, 0.01, 100);
  grid.angle = range(0.0, 1.0, 100);
  grid.angleIsTheta = true;
  grid.eps.list = {0.5};
  for (std::vector<double>* v : {&a.W, &a.Q2, &a.thetaDeg, &a.theta, &a.eps, &a.T, &a.L, &a.TT,
                                 &a.LT, &a.angle, &a.minusT, &a.tMin, &a.tMax, &a.U}) {
    v->resize(pointCount);
  }
  a.status.resize(pointCount);
  gridPoints(grid, 0, pointCount, a.W.data(), a.Q2.data(), a.thetaDeg.data(), a.eps.data(),
             nullptr);
  for (std::size_t i = 0; i < pointCount; ++i) {
    a.theta[i] = a.thetaDeg[i] * pi / degreesPerHalfTurn;
  }
}

struct Timing {
  double realMs;
  double processorMs;
};

template <typename Work>
Timing timed(Work work) {
  const double cpu = processorMs();
  const auto start = std::chrono::steady_clock::now();
  work();
  const auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::milli>(end - start).count(), processorMs() - cpu};
}

void scanBesideBatch(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(0));
  const std::vector<std::string> arguments = scanArguments(threads);
  std::vector<const char*> argv;
  for (const std::string& a : arguments) {
    argv.push_back(a.c_str());
  }
  BatchArrays a;
  prepareBatch(a);
  const PointArrays points{a.W, a.Q2, a.theta, AngleVariable::theta, a.eps, {}};
  const ResultArrays results{a.T,    a.L,    a.TT, a.LT, a.angle, a.minusT,
                             a.tMin, a.tMax, a.U,  {},   a.status};
  const Cutoffs cutoffs{0.6, 0.8, 0.843};
  const BatchOptions options{threads, Arithmetic::checked};
  const auto batch = [&] {
    benchmark::DoNotOptimize(evaluateBatch(cutoffs, points, results, options));
  };
  const auto scan = [&] {
    if (runCommandLine(static_cast<int>(argv.size()), argv.data()) != 0) {
      state.SkipWithError("the scan did not end with status 0");
    }
  };
  std::vector<double> batchReal, batchCpu, scanReal, scanCpu, ratio, cpuRatio;
  bool scanFirst = false;
  for (auto _ : state) {
    Timing b{};
    Timing s{};
    if (scanFirst) {
      s = timed(scan);
      b = timed(batch);
    } else {
      b = timed(batch);
      s = timed(scan);
    }
    scanFirst = !scanFirst;
    batchReal.push_back(b.realMs);
    batchCpu.push_back(b.processorMs);
    scanReal.push_back(s.realMs);
    scanCpu.push_back(s.processorMs);
    ratio.push_back(s.realMs / b.realMs);
    cpuRatio.push_back(s.processorMs / b.processorMs);
  }
  state.counters["batchMs"] = median(batchReal);
  state.counters["batchCpuMs"] = median(batchCpu);
  state.counters["scanMs"] = median(scanReal);
  state.counters["scanCpuMs"] = median(scanCpu);
  state.counters["ratio"] = median(ratio);
  state.counters["cpuRatio"] = median(cpuRatio);
}

}  // namespace

BENCHMARK(scanBesideBatch)
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace pep
