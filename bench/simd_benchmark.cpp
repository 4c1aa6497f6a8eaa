// The batch of 10^5 physical points on one thread with each SIMD set this
// processor runs, side by side (the scalar one-point form first), and the
// floating-point operations of the fast helicity sums of one point, counted
// by running the very sums of the lanes over a number type that counts its
// additions, subtractions, multiplications, divisions and square roots.
//
// Counters: points_per_s; flops_per_point (the fast sums alone, the same on
// every set); fast_sums_GFLOPs, the rate of those operations at the
// measured point rate (a lower bound of the rate inside the sums, since the
// point's time also holds the kinematics, the libm functions of the Regge
// factors and the cross sections).

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dirac/dirac_algebra.h"
#include "dirac/fast_dirac_algebra.h"
#include "dirac/kinematics.h"
#include "dirac/physical_constants.h"
#include "dirac/spinors.h"
#include "model/form_factors.h"
#include "model/model_constants.h"
#include "model/regge_propagators.h"
#include "observables/fast_point_evaluation.h"
#include "observables/helicity_sums.h"
#include "pep/batch.h"

namespace pep::counting {

inline std::uint64_t operations = 0;

// A double that counts the arithmetic done on it.
struct CountedReal {
  double x;
  CountedReal() = default;
  explicit CountedReal(double v) : x(v) {}
};
inline CountedReal counted(double v) {
  ++operations;
  return CountedReal(v);
}
inline CountedReal operator+(CountedReal a, CountedReal b) { return counted(a.x + b.x); }
inline CountedReal operator-(CountedReal a, CountedReal b) { return counted(a.x - b.x); }
inline CountedReal operator*(CountedReal a, CountedReal b) { return counted(a.x * b.x); }
inline CountedReal operator/(CountedReal a, CountedReal b) { return counted(a.x / b.x); }
inline CountedReal operator-(CountedReal a) { return CountedReal(-a.x); }  // a sign flip
inline CountedReal squareRoot(CountedReal a) { return counted(std::sqrt(a.x)); }

struct CountedComplex {
  CountedReal re;
  CountedReal im;
};
inline CountedComplex real(CountedReal x) { return {x, CountedReal(0.0)}; }
// Smith's quotient: two divisions, three multiplications, three additions.
inline CountedComplex div(CountedComplex a, CountedComplex b) {
  const Complex q = pep::div({a.re.x, a.im.x}, {b.re.x, b.im.x});
  operations += 8;
  return {CountedReal(q.re), CountedReal(q.im)};
}
inline bool both(bool a, bool b) { return a && b; }
inline bool anyValid(bool v) { return v; }
inline bool isExactZero(CountedReal a) { return pep::isExactZero(a.x); }
inline bool isOrdinary(CountedReal a) { return pep::isOrdinary(a.x); }
inline bool isNonZero(CountedReal a) { return !pep::isExactZero(a.x); }
inline bool isExactZero(CountedComplex z) { return isExactZero(z.re) && isExactZero(z.im); }
inline bool isOrdinary(CountedComplex z) { return isOrdinary(z.re) && isOrdinary(z.im); }
struct CountedShape {
  static bool zero(CountedReal x) { return isExactZero(x); }
  static bool zero(CountedComplex z) { return isExactZero(z); }
};

}  // namespace pep::counting

#define PEP_KERNEL_NAMESPACE counting
#include "dirac/fast_dirac-inl.h"
#include "observables/fast_sums-inl.h"
#undef PEP_KERNEL_NAMESPACE

namespace pep {

namespace {

constexpr Cutoffs cutoffs{0.6, 0.8, 0.843};
constexpr std::size_t batchSize = 100000;

// The operations of the fast sums at W = 2.22 GeV, Q^2 = 1.6 GeV^2 (or the
// real photon's, Q^2 = 0), 30 degrees.
double flopsPerPoint(bool realPhoton) {
  Kinematics kin{};
  computeEnergyKinematics(kin, 2.22 * mevPerGev);
  computeVirtualityKinematics(kin, realPhoton ? 0.0 : 1.6 * mev2PerGev2);
  computeAngleKinematics(kin, gridAngle(30));
  const FormFactors f =
      realPhoton ? FormFactors{1.0, 1.0, 1.0}
                 : computeFormFactors(kin.Q2, cutoffs.pion, cutoffs.rho, cutoffs.nucleon);
  const ReggeFactors factors = computeReggeFactors(kin, f);
  std::array<double, fastSumsFieldCount> fields{};
  gatherFastSumsFields(kin, factors, fields.data(), 1);
  const auto constantFields = constantFastSumsFields(prepareConstantMatrices());
  const auto in = counting::loadFastSumsInput<counting::CountedComplex>(
      [&](int i) { return counting::CountedReal(fields[i]); },
      [&](int g) { return counting::CountedReal(constantFields[g]); });
  counting::operations = 0;
  counting::CountedShape shape;
  counting::FastSumsOf<counting::CountedReal> sums{};
  if (realPhoton) {
    counting::formFastSumsOf<false, true>(in, shape, sums);
  } else {
    counting::formFastSumsOf<false>(in, shape, sums);
  }
  return static_cast<double>(counting::operations);
}

// The batch's points: Q^2 from 0.1 to 5 GeV^2, or the real photon (Q^2 = 0)
// with argument 1.
void batchOnOneThread(benchmark::State& state) {
  const auto simd = static_cast<SimdTarget>(state.range(0));
  const bool realPhoton = state.range(1) != 0;
  if (resolveSimdTarget(simd) != simd) {
    state.SkipWithError("this processor does not run the set");
    return;
  }
  state.SetLabel(simdTargetName(simd));  // the name says real_photon:1 for Q^2 = 0
  std::vector<double> w(batchSize), q2(batchSize), theta(batchSize), l(batchSize), t(batchSize);
  for (std::size_t i = 0; i < batchSize; ++i) {
    w[i] = 1.2 + 2.8 * static_cast<double>(i % 97) / 96.0;
    q2[i] = realPhoton ? 0.0 : 0.1 + 4.9 * static_cast<double>(i % 89) / 88.0;
    theta[i] = gridAngle(static_cast<int>(i % angleGridSize));
  }
  const PointArrays points{w, q2, theta, AngleVariable::theta, {}, {}};
  const ResultArrays results{.dsigT_dt = t, .dsigL_dt = l};
  for (auto _ : state) {
    BatchSummary summary = evaluateBatch(cutoffs, points, results, {1, Arithmetic::checked, simd});
    benchmark::DoNotOptimize(summary);
    benchmark::ClobberMemory();
  }
  const double flops = flopsPerPoint(realPhoton);
  const auto points_done = static_cast<double>(state.iterations() * batchSize);
  state.counters["points_per_s"] = benchmark::Counter(points_done, benchmark::Counter::kIsRate);
  state.counters["flops_per_point"] = flops;
  state.counters["fast_sums_GFLOPs"] =
      benchmark::Counter(points_done * flops * 1e-9, benchmark::Counter::kIsRate);
}

BENCHMARK(batchOnOneThread)
    ->ArgNames({"set", "real_photon"})
    ->ArgsProduct({{static_cast<int>(SimdTarget::scalar), static_cast<int>(SimdTarget::sse4),
                    static_cast<int>(SimdTarget::avx2), static_cast<int>(SimdTarget::avx512)},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace pep
