// Timings: one kinematic point by the literal and by the fast evaluation side
// by side, a whole 180-angle scan of choice 1 (kinematics, evaluation and the
// four dsigma/dt values, no file writing), and the 25-character real items of
// the result files.
//
// The point is the one of the reference runs: W = 2.22 GeV, Q^2 = 1.6 GeV^2,
// theta = 30 degrees (grid angle 30), cut-offs 0.6, 0.8 and 0.843 GeV; the
// real photon's is the same at Q^2 = 0.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <limits>

#include "dirac/dirac_algebra.h"
#include "dirac/kinematics.h"
#include "driver/number_text.h"
#include "observables/cross_sections.h"
#include "observables/fast_point_evaluation.h"
#include "observables/point_evaluation.h"

namespace pep {

namespace {

constexpr double energyW = 2220.0;      // MeV
constexpr double virtualityQ2 = 1.6e6;  // MeV^2
constexpr int angleIndex = 30;          // degrees
constexpr Cutoffs cutoffs{0.6, 0.8, 0.843};

Kinematics benchmarkKinematics(double q2) {
  Kinematics kin{};
  computeEnergyKinematics(kin, energyW);
  computeVirtualityKinematics(kin, q2);
  computeAngleKinematics(kin, gridAngle(angleIndex));
  return kin;
}

using PointEvaluator = PointEvaluation (*)(const Kinematics&, const Cutoffs&,
                                           const ConstantMatrices&);

// The real photon (Q^2 = 0) at the same W and angle; the cut-offs are not read.
PointEvaluation realPhotonLiteral(const Kinematics& kin, const Cutoffs&,
                                  const ConstantMatrices& constants) {
  return evaluateRealPhotonPoint(kin, constants);
}
PointEvaluation realPhotonFast(const Kinematics& kin, const Cutoffs&,
                               const ConstantMatrices& constants) {
  return evaluateRealPhotonPointFast(kin, constants);
}

// One point, evaluated again and again.
void pointEvaluation(benchmark::State& state, PointEvaluator evaluate, double q2) {
  const ConstantMatrices constants = prepareConstantMatrices();
  const Kinematics kin = benchmarkKinematics(q2);
  for (auto _ : state) {
    PointEvaluation point = evaluate(kin, cutoffs, constants);
    benchmark::DoNotOptimize(point);
  }
}

// The 180 grid angles of choice 1 at the benchmark W and Q^2, as the scan of
// the program forms them.
void choiceOneScan(benchmark::State& state, PointEvaluator evaluate) {
  const ConstantMatrices constants = prepareConstantMatrices();
  for (auto _ : state) {
    Kinematics kin{};
    computeEnergyKinematics(kin, energyW);
    computeVirtualityKinematics(kin, virtualityQ2);
    for (int a = 0; a < angleGridSize; ++a) {
      computeAngleKinematics(kin, gridAngle(a));
      const CrossSections sections = evaluate(kin, cutoffs, constants).crossSections;
      std::array<double, 5> records{
          minusTInGev2(kin), toDsigmaDt(sections.sigmaT, kin), toDsigmaDt(sections.sigmaL, kin),
          toDsigmaDt(sections.sigmaTT, kin), toDsigmaDt(sections.sigmaLT, kin)};
      benchmark::DoNotOptimize(records);
    }
  }
  state.SetItemsProcessed(state.iterations() * angleGridSize);
}

// Values of the kinds the result files hold: cross sections over many
// decades, -t values, zeros of both signs, and the special values.
const std::array<double, 16> itemValues{0.012345678901234567,
                                        3.9120839428316011e-05,
                                        1.7976931348623157e+308,
                                        -2.5e-3,
                                        0.63829191410794361,
                                        12.345678901234567,
                                        -0.0,
                                        0.0,
                                        4.9406564584124654e-324,
                                        1e17,
                                        0.1,
                                        99999999999999999.0,
                                        -7.3126e-12,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        2.2250738585072014e-308};

void realItems(benchmark::State& state) {
  for (auto _ : state) {
    for (double x : itemValues) {
      RealItemText text = formatRealItem(x);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(itemValues.size()));
}

}  // namespace

BENCHMARK_CAPTURE(pointEvaluation, literal, &evaluatePoint, virtualityQ2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pointEvaluation, fast, &evaluatePointFast, virtualityQ2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pointEvaluation, real_photon_literal, &realPhotonLiteral, 0.0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pointEvaluation, real_photon_fast, &realPhotonFast, 0.0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(choiceOneScan, fast, &evaluatePointFast)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(choiceOneScan, literal, &evaluatePoint)->Unit(benchmark::kMillisecond);
BENCHMARK(realItems)->Unit(benchmark::kNanosecond);

}  // namespace pep
