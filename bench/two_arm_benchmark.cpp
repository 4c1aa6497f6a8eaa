// Unweighted events inside two spectrometers on one thread: the two-arm
// sampling against the electron sampling with the acceptance as a cut.
//
// The setting: 10.6 GeV electrons on protons at rest, the electron in the
// HMS on the right at 11.12 degrees and 5.30 GeV (central Q^2 about
// 2.1 GeV^2, W about 2.95 GeV), the pi+ in the SHMS on the left along q
// (10.74 degrees, p_0 the central pion momentum), nominal acceptances. The
// electron sampling's window is the two-arm events' span in Q^2, W and -t,
// widened by a tenth on each side, with the command's default densities
// (Q^2 power 3, -t slope 5 GeV^-2); its electron spectrometer is the
// generator's cut (no model evaluation outside it) and the pion's the
// benchmark's indicator on the accepted events.
//
// Each iteration draws `eventCount` unweighted events in chunks of 1024
// trials after one envelope (20000 trials, safety 1.5): the counters are the
// events per second and the efficiency (events per trial), and the
// overweights.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pep/acceptance.h"
#include "pep/generator.h"

namespace pep {

namespace {

constexpr std::size_t eventCount = 5000;
constexpr std::size_t chunk = 1024;

GeneratorConfig twoArmConfig() {
  GeneratorConfig c;
  c.cutoffs = {0.6, 0.8, 0.843};
  c.beams = fixedTargetBeams(10.6);
  c.Q2_GeV2 = noCut;
  c.W_GeV = noCut;
  c.minusT_GeV2 = noCut;
  c.phi_deg = noCut;
  c.seed = 1;
  c.acceptance.electron = {AcceptanceKind::spectrometer,
                           presetSpectrometer(SpectrometerPreset::hms, DetectedParticle::electron,
                                              BeamSide::right, 11.12, 5.30),
                           {}};
  c.acceptance.pion = {AcceptanceKind::spectrometer,
                       presetSpectrometer(SpectrometerPreset::shms, DetectedParticle::pion,
                                          BeamSide::left, 10.74, 5.0),
                       {}};
  c.acceptance.pion.spectrometer.centralMomentum_GeV =
      centralKinematics(c.beams, c.acceptance).pionMomentum_GeV;
  return c;
}

// The electron sampling over the two-arm events' span, the electron's
// spectrometer a cut.
GeneratorConfig electronConfig(const GeneratorConfig& twoArm) {
  const Generator g = prepareGenerator(twoArm);
  std::vector<Event> events;
  generateTrials(g, 0.0, 0, 20000, events);
  double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {0.0, 0.0, 0.0};
  for (const Event& e : events) {
    const double v[3] = {e.Q2_GeV2, e.W_GeV, e.minusT_GeV2};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], v[k]);
      hi[k] = std::max(hi[k], v[k]);
    }
  }
  GeneratorConfig c = twoArm;
  Range* ranges[3] = {&c.Q2_GeV2, &c.W_GeV, &c.minusT_GeV2};
  for (int k = 0; k < 3; ++k) {
    const double pad = 0.1 * (hi[k] - lo[k]);
    *ranges[k] = {std::max(0.0, lo[k] - pad), hi[k] + pad};
  }
  c.phi_deg = {0.0, 360.0};
  c.Q2Power = 3.0;
  c.minusTSlope_perGeV2 = 5.0;
  c.acceptance.pion = {};
  return c;
}

// Unweighted events until `eventCount` are inside `pionArm` (none: every
// accepted event counts); the trials and overweights counted.
void unweighted(benchmark::State& state, const GeneratorConfig& config,
                const Spectrometer* pionArm) {
  const Generator g = prepareGenerator(config);
  const Envelope envelope = findEnvelope(g, 20000, 1.5);
  if (g.status != GeneratorStatus::ok || envelope.status != GeneratorStatus::ok) {
    state.SkipWithError("the generator or its envelope failed");
    return;
  }
  std::uint64_t first = 0, trials = 0, events = 0, overweights = 0;
  std::vector<Event> drawn;
  for (auto _ : state) {
    std::size_t inside = 0;
    while (inside < eventCount) {
      drawn.clear();
      const TrialTotals t = generateTrials(g, envelope.envelope_nb, first, chunk, drawn);
      first += chunk;
      trials += t.trials;
      overweights += t.overweights;
      for (const Event& e : drawn) {
        inside += pionArm == nullptr || insideSpectrometer(*pionArm, e.pion) ? 1 : 0;
      }
    }
    events += inside;
    benchmark::DoNotOptimize(inside);
  }
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
  state.counters["efficiency"] = static_cast<double>(events) / static_cast<double>(trials);
  state.counters["overweights"] = static_cast<double>(overweights);
}

void BM_TwoArmSampling(benchmark::State& state) { unweighted(state, twoArmConfig(), nullptr); }

void BM_ElectronSamplingWithTheAcceptanceAsCut(benchmark::State& state) {
  const GeneratorConfig twoArm = twoArmConfig();
  unweighted(state, electronConfig(twoArm), &twoArm.acceptance.pion.spectrometer);
}

}  // namespace

BENCHMARK(BM_TwoArmSampling)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ElectronSamplingWithTheAcceptanceAsCut)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace pep
