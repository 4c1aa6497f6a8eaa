// Timings of the library's public interface: one point through
// pep::evaluateAtAngle side by side with the internal steps the console's
// scan took before the library existed (the three kinematics stages, the fast
// point evaluation and the four dsigma/dOmega -> dsigma/dt conversions), and
// a batch of 10^5 points on one and on two threads.
//
// The point is the one of the reference runs: W = 2.22 GeV, Q^2 = 1.6 GeV^2,
// theta = 30 degrees (grid angle 30), cut-offs 0.6, 0.8 and 0.843 GeV.
//
// After the usual table the program prints the two ratios: the public
// interface's time for the point over the internal steps' (CPU time), and
// the batch's throughput on two threads over that on one (wall-clock time).
// With --benchmark_repetitions they are ratios of the medians.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "dirac/dirac_algebra.h"
#include "dirac/kinematics.h"
#include "dirac/physical_constants.h"
#include "observables/cross_sections.h"
#include "observables/fast_point_evaluation.h"
#include "pep/batch.h"
#include "pep/evaluation.h"

namespace pep {

namespace {

constexpr double energyGev = 2.22;
constexpr double virtualityGev2 = 1.6;
constexpr int angleIndex = 30;  // degrees
constexpr Cutoffs cutoffs{0.6, 0.8, 0.843};

// The point through the public interface.
void publicPoint(benchmark::State& state) {
  double w = energyGev;
  double q2 = virtualityGev2;
  double theta = gridAngle(angleIndex);
  for (auto _ : state) {
    benchmark::DoNotOptimize(w);
    benchmark::DoNotOptimize(q2);
    benchmark::DoNotOptimize(theta);
    PointResult point = evaluateAtAngle(cutoffs, w, q2, theta);
    benchmark::DoNotOptimize(point);
  }
}

// The same point through the internal steps, with the constant matrices
// formed once before (as the console formed them once per run).
void internalPoint(benchmark::State& state) {
  const ConstantMatrices constants = prepareConstantMatrices();
  double w = energyGev;
  double q2 = virtualityGev2;
  double theta = gridAngle(angleIndex);
  for (auto _ : state) {
    benchmark::DoNotOptimize(w);
    benchmark::DoNotOptimize(q2);
    benchmark::DoNotOptimize(theta);
    Kinematics kin{};
    computeEnergyKinematics(kin, w * mevPerGev);
    computeVirtualityKinematics(kin, q2 * mev2PerGev2);
    computeAngleKinematics(kin, theta);
    const CrossSections sections = evaluatePointFast(kin, cutoffs, constants).crossSections;
    std::array<double, 5> values{
        minusTInGev2(kin), toDsigmaDt(sections.sigmaT, kin), toDsigmaDt(sections.sigmaL, kin),
        toDsigmaDt(sections.sigmaTT, kin), toDsigmaDt(sections.sigmaLT, kin)};
    benchmark::DoNotOptimize(values);
  }
}

// 10^5 physical points: W from 1.2 to 4 GeV, Q^2 from 0.1 to 5 GeV^2 and the
// 180 grid angles, in a fixed interleaved order.
constexpr std::size_t batchSize = 100000;

struct BatchData {
  std::vector<double> w, q2, theta, dsigT, dsigL, dsigTT, dsigLT, minusT;
  BatchData()
      : w(batchSize),
        q2(batchSize),
        theta(batchSize),
        dsigT(batchSize),
        dsigL(batchSize),
        dsigTT(batchSize),
        dsigLT(batchSize),
        minusT(batchSize) {
    for (std::size_t i = 0; i < batchSize; ++i) {
      w[i] = 1.2 + 2.8 * static_cast<double>(i % 97) / 96.0;
      q2[i] = 0.1 + 4.9 * static_cast<double>(i % 89) / 88.0;
      theta[i] = gridAngle(static_cast<int>(i % angleGridSize));
    }
  }
};

void batch(benchmark::State& state) {
  BatchData data;
  const PointArrays points{data.w, data.q2, data.theta, AngleVariable::theta, {}, {}};
  const ResultArrays results{data.dsigT, data.dsigL, data.dsigTT, data.dsigLT, {}, data.minusT};
  const BatchOptions options{static_cast<unsigned>(state.range(0)), Arithmetic::checked};
  for (auto _ : state) {
    BatchSummary summary = evaluateBatch(cutoffs, points, results, options);
    benchmark::DoNotOptimize(summary);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(batchSize));
}

// The console's table, and the times of every run kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the default reporter does.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& run : reports) {
      if (run.error_occurred) {
        continue;
      }
      Times& times = times_[run.run_name.str()];
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") {
          times.medianCpu = run.GetAdjustedCPUTime();
          times.medianReal = run.GetAdjustedRealTime();
        }
      } else {
        times.cpu.push_back(run.GetAdjustedCPUTime());
        times.real.push_back(run.GetAdjustedRealTime());
      }
    }
    ConsoleReporter::ReportRuns(reports);
  }

  void printRatios() {
    const double publicCpu = cpuTime("publicPoint");
    const double internalCpu = cpuTime("internalPoint");
    const double oneThread = realTime("batch/threads:1/real_time");
    const double twoThreads = realTime("batch/threads:2/real_time");
    if (publicCpu > 0.0 && internalCpu > 0.0) {
      std::printf("one point, public interface / internal steps (CPU time): %.3f\n",
                  publicCpu / internalCpu);
    }
    if (oneThread > 0.0 && twoThreads > 0.0) {
      std::printf("batch of %zu points, throughput on 2 threads / on 1 thread (real time): %.3f\n",
                  batchSize, oneThread / twoThreads);
    }
  }

 private:
  struct Times {
    std::vector<double> cpu, real;  // of the repetitions
    double medianCpu = 0.0;         // of the aggregate, when reported
    double medianReal = 0.0;
  };

  static double median(std::vector<double> values) {
    if (values.empty()) {
      return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
  }
  double cpuTime(const std::string& name) {
    const Times& t = times_[name];
    return t.medianCpu > 0.0 ? t.medianCpu : median(t.cpu);
  }
  double realTime(const std::string& name) {
    const Times& t = times_[name];
    return t.medianReal > 0.0 ? t.medianReal : median(t.real);
  }

  std::map<std::string, Times> times_;
};

}  // namespace

BENCHMARK(publicPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(internalPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(batch)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace pep

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  pep::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
