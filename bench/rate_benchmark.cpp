// The rate's estimate to 10^-3 on one thread, the plain trials against the
// adaptive grid (pep/rate.h), in the settings of docs/performance.md
// (Planning): the HMS + SHMS setting of docs/planning.md (two-arm sampling)
// and the 6 GeV window with an electron detector as a cut. No events kept
// (sigma alone). The counters: the trials of the estimate and of the grid's
// warm-up, and the relative error reached (in 10^-6).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <numbers>

#include "pep/acceptance.h"
#include "pep/generator.h"
#include "pep/rate.h"

namespace pep {

namespace {

constexpr double degree = std::numbers::pi / 180.0;

GeneratorConfig hallC() {
  GeneratorConfig c;
  c.cutoffs = {0.6, 0.8, 0.843};
  c.beams = fixedTargetBeams(10.6);
  c.Q2_GeV2 = noCut;
  c.W_GeV = noCut;
  c.minusT_GeV2 = noCut;
  c.phi_deg = noCut;
  c.acceptance.electron = {AcceptanceKind::spectrometer,
                           presetSpectrometer(SpectrometerPreset::hms, DetectedParticle::electron,
                                              BeamSide::right, 14.0, 5.7),
                           {}};
  c.acceptance.pion = {AcceptanceKind::spectrometer,
                       presetSpectrometer(SpectrometerPreset::shms, DetectedParticle::pion,
                                          BeamSide::left, 15.7, 4.6),
                       {}};
  c.target.length_cm = 10.0;
  return c;
}

// The rate command's window sampling (t slope 5, Q^2 power 3) with an
// electron detector as a cut.
GeneratorConfig electronDetectorWindow() {
  GeneratorConfig c;
  c.cutoffs = {0.6, 0.8, 0.843};
  c.beams = fixedTargetBeams(6.0);
  c.Q2_GeV2 = {0.5, 3.0};
  c.W_GeV = {1.9, 2.4};
  c.minusT_GeV2 = {0.0, 0.5};
  c.minusTSlope_perGeV2 = 5.0;
  c.Q2Power = 3.0;
  Detector electron;
  electron.polarAngle_rad = {15.0 * degree, 30.0 * degree};
  electron.momentum_GeV = {2.0, 4.5};
  c.acceptance.electron = {AcceptanceKind::detector, {}, electron};
  return c;
}

void estimate(benchmark::State& state, const GeneratorConfig& config, RateSampling sampling) {
  const Generator g = prepareGenerator(config);
  RateOptions options;
  options.threads = 1;
  options.sampling = sampling;
  AcceptanceRate rate;
  for (auto _ : state) {
    rate = estimateRate(g, options, nullptr);
    // A const value: the read-write form's register constraint corrupts a
    // double with this benchmark library and g++.
    const double sigma = rate.sigma.sigma_nb;
    benchmark::DoNotOptimize(sigma);
  }
  if (rate.status != RateStatus::ok) {
    state.SkipWithError(rateStatusText(rate.status));
    return;
  }
  state.counters["trials"] = static_cast<double>(rate.totals.trials);
  state.counters["warmup_trials"] = static_cast<double>(rate.warmupTrials);
  state.counters["relative_error_ppm"] = 1e6 * rate.sigma.error_nb / rate.sigma.sigma_nb;
}

void BM_HallCPlain(benchmark::State& state) { estimate(state, hallC(), RateSampling::plain); }
void BM_HallCAdaptive(benchmark::State& state) { estimate(state, hallC(), RateSampling::adaptive); }
void BM_ElectronDetectorWindowPlain(benchmark::State& state) {
  estimate(state, electronDetectorWindow(), RateSampling::plain);
}
void BM_ElectronDetectorWindowAdaptive(benchmark::State& state) {
  estimate(state, electronDetectorWindow(), RateSampling::adaptive);
}

}  // namespace

BENCHMARK(BM_HallCPlain)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_HallCAdaptive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ElectronDetectorWindowPlain)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ElectronDetectorWindowAdaptive)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace pep
