// The scan command against the library alone: a grid of 10^6 points
// (W = 2.00 .. 2.99 GeV, Q^2 = 0.50 .. 1.49 GeV^2, theta = 0 .. 99 degrees,
// eps = 0.5; all inside the physical region), once through the whole scan
// written as CSV to /dev/null (parsing, chunks, evaluation, text, writes),
// once as one pep::evaluateBatch of the same points with the same results
// asked for, on all cores in both. The scan's summary line goes to standard
// error at every iteration.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "cli/grid.h"
#include "cli/scan_command.h"
#include "dirac/physical_constants.h"
#include "pep/batch.h"

namespace pep {

namespace {

// The scan's arguments, then "--jobs" and the number of threads (0: all cores).
std::vector<std::string> scanArguments(long threads) {
  std::vector<std::string> arguments = {
      "pion_electroproduction", "scan", "--cutoffs", "0.6,0.8,0.843", "--W", "2.0:2.99:0.01",
      "--Q2", "0.5:1.49:0.01", "--theta", "0:99:1", "--eps", "0.5", "--output", "/dev/null"};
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

// Argument: the number of threads (0: all cores).
void scanToCsv(benchmark::State& state) {
  const std::vector<std::string> arguments = scanArguments(state.range(0));
  std::vector<const char*> argv;
  for (const std::string& a : arguments) {
    argv.push_back(a.c_str());
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(runCommandLine(static_cast<int>(argv.size()), argv.data()));
  }
}

// Argument: the number of threads (0: all cores).
void batchAlone(benchmark::State& state) {
  Grid grid;
  grid.W = range(2.0, 0.01, 100);
  grid.Q2 = range(0.5, 0.01, 100);
  grid.angle = range(0.0, 1.0, 100);
  grid.angleIsTheta = true;
  grid.eps.list = {0.5};
  const std::size_t n = 1000000;
  std::vector<double> W(n), Q2(n), thetaDeg(n), theta(n), eps(n);
  gridPoints(grid, 0, n, W.data(), Q2.data(), thetaDeg.data(), eps.data(), nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    theta[i] = thetaDeg[i] * pi / degreesPerHalfTurn;
  }
  std::vector<double> T(n), L(n), TT(n), LT(n), angle(n), minusT(n), tMin(n), tMax(n), U(n);
  std::vector<Status> status(n);
  const PointArrays points{W, Q2, theta, AngleVariable::theta, eps, {}};
  const ResultArrays results{T, L, TT, LT, angle, minusT, tMin, tMax, U, {}, status};
  const Cutoffs cutoffs{0.6, 0.8, 0.843};
  const BatchOptions options{static_cast<unsigned>(state.range(0)), Arithmetic::checked};
  for (auto _ : state) {
    benchmark::DoNotOptimize(evaluateBatch(cutoffs, points, results, options).points);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(scanToCsv)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(batchAlone)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace pep
