// The event generator (pep/generator.h): every event exact, the weighted sum
// against the window's quadrature, the model's sigma_LT and sigma_TT back
// from the azimuthal moments, the unweighted sample's -t, phi, Q^2 and W
// histograms against the model, each sampled variable against its sampling
// density, the envelope's own random numbers, the events independent of
// chunks, the unweighted sample, steep slopes and the statuses.

#include "pep/generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "pep/evaluation.h"
#include "pep/lepton.h"
#include "pep/window.h"
#include "support/four_vectors.h"

namespace {

using pep::Event;
using pep::FourMomentum;

constexpr pep::Cutoffs cutoffs{0.6, 0.8, 0.843};

pep::GeneratorConfig fixedTargetConfig() {
  pep::GeneratorConfig c;
  c.cutoffs = cutoffs;
  c.beams = pep::fixedTargetBeams(6.0);
  c.Q2_GeV2 = {0.5, 3.0};
  c.W_GeV = {1.9, 2.4};
  c.minusT_GeV2 = {0.0, 0.5};
  c.minusTSlope_perGeV2 = 3.0;
  c.seed = 12345;
  return c;
}

using pep::testing::cross;
using pep::testing::dot;
using pep::testing::dot3;
using pep::testing::minus;
using pep::testing::spatial;
using pep::testing::Vec3;

// The Trento azimuth of the pi+ about q in the proton rest frame (the
// fixed-target frame): x along the electron's momentum transverse to q.
double trentoAzimuth(const Event& e) {
  return pep::testing::trentoAzimuth(e.photon, e.beamElectron, e.pion);
}

void expectExact(const Event& e, double masses[3]) {
  const FourMomentum in{
      e.beamElectron.E_GeV + e.beamProton.E_GeV, e.beamElectron.px_GeV + e.beamProton.px_GeV,
      e.beamElectron.py_GeV + e.beamProton.py_GeV, e.beamElectron.pz_GeV + e.beamProton.pz_GeV};
  const FourMomentum out{e.electron.E_GeV + e.pion.E_GeV + e.neutron.E_GeV,
                         e.electron.px_GeV + e.pion.px_GeV + e.neutron.px_GeV,
                         e.electron.py_GeV + e.pion.py_GeV + e.neutron.py_GeV,
                         e.electron.pz_GeV + e.pion.pz_GeV + e.neutron.pz_GeV};
  const double scale = in.E_GeV;
  EXPECT_NEAR(in.E_GeV, out.E_GeV, 1e-13 * scale);
  EXPECT_NEAR(in.px_GeV, out.px_GeV, 1e-13 * scale);
  EXPECT_NEAR(in.py_GeV, out.py_GeV, 1e-13 * scale);
  EXPECT_NEAR(in.pz_GeV, out.pz_GeV, 1e-13 * scale);
  const FourMomentum* particles[3] = {&e.electron, &e.pion, &e.neutron};
  for (int i = 0; i < 3; ++i) {
    const double E = particles[i]->E_GeV;
    EXPECT_NEAR(std::sqrt(std::max(0.0, dot(*particles[i], *particles[i]))), masses[i],
                1e-12 * E * E / std::max(masses[i], 1e-3));
  }
  const FourMomentum q = minus(e.beamElectron, e.electron);
  EXPECT_NEAR(-dot(q, q), e.Q2_GeV2, 1e-11 * e.Q2_GeV2 * scale);
  const FourMomentum pq{e.beamProton.E_GeV + q.E_GeV, e.beamProton.px_GeV + q.px_GeV,
                        e.beamProton.py_GeV + q.py_GeV, e.beamProton.pz_GeV + q.pz_GeV};
  EXPECT_NEAR(std::sqrt(dot(pq, pq)), e.W_GeV, 1e-11 * scale);
  const FourMomentum t = minus(q, e.pion);
  EXPECT_NEAR(-dot(t, t), e.minusT_GeV2, 1e-10 * scale);
}

TEST(Generator, EveryEventConservesAndGivesBackItsKinematics) {
  double masses[3] = {pep::electronMass_GeV, pep::pionMass_GeV, pep::neutronMass_GeV};
  struct Case {
    const char* name;
    pep::Beams beams;
    bool restFrame;
  };
  const Case cases[] = {{"fixed target", pep::fixedTargetBeams(6.0), true},
                        {"collider", pep::colliderBeams(5.0, 41.0), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pep::GeneratorConfig config = fixedTargetConfig();
    config.beams = c.beams;
    const pep::Generator g = pep::prepareGenerator(config);
    ASSERT_EQ(g.status, pep::GeneratorStatus::ok);
    std::vector<Event> events;
    const pep::TrialTotals totals = pep::generateTrials(g, 0.0, 0, 2000, events);
    EXPECT_EQ(totals.trials, 2000U);
    EXPECT_GT(totals.events, 1990U);  // only rounding at an edge may fail
    for (const Event& e : events) {
      expectExact(e, masses);
      EXPECT_GE(e.W_GeV, 1.9);
      EXPECT_LE(e.W_GeV, 2.4);
      EXPECT_GE(e.Q2_GeV2, 0.5);
      EXPECT_LE(e.Q2_GeV2, 3.0);
      EXPECT_LE(e.minusT_GeV2, 0.5);
      EXPECT_GT(e.trialWeight_nb, 0.0);
      EXPECT_EQ(e.eventWeight, e.trialWeight_nb);
      if (c.restFrame) {
        // The pion's azimuth about the photon is the model's phi (Trento).
        const double sampled = pep::trentoPhi_rad(e.phi_deg);
        const double d = std::remainder(trentoAzimuth(e) - sampled, 2.0 * std::numbers::pi);
        EXPECT_NEAR(d, 0.0, 1e-9);
      }
    }
  }
}

TEST(Generator, WeightedSumIsTheWindowsIntegral) {
  const pep::GeneratorConfig base = fixedTargetConfig();
  pep::Window window;
  window.Q2_GeV2 = base.Q2_GeV2;
  window.W_GeV = base.W_GeV;
  window.minusT_GeV2 = base.minusT_GeV2;
  const pep::WindowIntegral quadrature =
      pep::integrateWindow(cutoffs, base.beams, window, {1e-5, 12});
  ASSERT_EQ(quadrature.status, pep::WindowStatus::ok);
  // Every sampling density must give the same integral.
  struct Case {
    double power;
    double slope;
    std::uint64_t seed;
  };
  for (const Case& c : {Case{1.0, 3.0, 1}, Case{2.0, 0.0, 2}, Case{2.5, 6.0, 3}}) {
    SCOPED_TRACE(c.power);
    pep::GeneratorConfig config = base;
    config.Q2Power = c.power;
    config.minusTSlope_perGeV2 = c.slope;
    config.seed = c.seed;
    const pep::Generator g = pep::prepareGenerator(config);
    ASSERT_EQ(g.status, pep::GeneratorStatus::ok);
    std::vector<Event> events;
    const pep::TrialTotals totals = pep::generateTrials(g, 0.0, 0, 40000, events);
    const pep::SigmaEstimate estimate = pep::sigmaEstimate(totals);
    EXPECT_GT(estimate.error_nb, 0.0);
    EXPECT_LT(estimate.error_nb, 0.02 * estimate.sigma_nb);
    EXPECT_NEAR(estimate.sigma_nb, quadrature.sigma_nb, 3.0 * estimate.error_nb);
  }
}

TEST(Generator, AzimuthalMomentsGiveBackSigmaLTAndSigmaTT) {
  // A narrow bin: the weight is C (1 + a cos phi + b cos 2 phi) with
  // a = sqrt(2 eps (1 + eps)) sigma_LT / sigma_U, b = eps sigma_TT / sigma_U,
  // and 2 <w cos phi> / <w> = a, 2 <w cos 2 phi> / <w> = b.
  pep::GeneratorConfig config = fixedTargetConfig();
  config.Q2_GeV2 = {1.0, 1.001};
  config.W_GeV = {2.2, 2.201};
  config.minusT_GeV2 = {0.3, 0.301};
  config.minusTSlope_perGeV2 = 0.0;
  const pep::Generator g = pep::prepareGenerator(config);
  ASSERT_EQ(g.status, pep::GeneratorStatus::ok);
  std::vector<Event> events;
  const std::size_t n = 20000;
  pep::generateTrials(g, 0.0, 0, n, events);
  ASSERT_EQ(events.size(), n);
  double sw = 0, swc = 0, swc2 = 0, swc_2 = 0, swc2_2 = 0;
  for (const Event& e : events) {
    const double phi = e.phi_deg * std::numbers::pi / 180.0;
    sw += e.trialWeight_nb;
    swc += e.trialWeight_nb * std::cos(phi);
    swc2 += e.trialWeight_nb * std::cos(2 * phi);
    swc_2 += std::pow(e.trialWeight_nb * std::cos(phi), 2);
    swc2_2 += std::pow(e.trialWeight_nb * std::cos(2 * phi), 2);
  }
  const double mean = sw / n;
  const double a = 2 * swc / sw;
  const double b = 2 * swc2 / sw;
  const double errA = 2 * std::sqrt(swc_2 / n - std::pow(swc / n, 2)) / std::sqrt(n) / mean;
  const double errB = 2 * std::sqrt(swc2_2 / n - std::pow(swc2 / n, 2)) / std::sqrt(n) / mean;

  const pep::LeptonKinematics lepton =
      pep::leptonKinematicsAtQ2W(config.beams, 1.0005, 2.2005, 0.0);
  const pep::PointResult point = pep::evaluateAtMinusT(cutoffs, 2.2005, 1.0005, 0.3005);
  const double eps = lepton.epsilon;
  const double sigmaU = point.dsigT_dt + eps * point.dsigL_dt;
  const double expectedA = std::sqrt(2 * eps * (1 + eps)) * point.dsigLT_dt / sigmaU;
  const double expectedB = eps * point.dsigTT_dt / sigmaU;
  // Statistical error and the variation over the bin (well below 1e-3).
  EXPECT_NEAR(a, expectedA, 3 * errA + 1e-3);
  EXPECT_NEAR(b, expectedB, 3 * errB + 1e-3);
  // The moments must be resolved to mean anything.
  EXPECT_LT(errA, 0.2 * std::abs(expectedA));
}

// chi^2 of the events' histogram of `value` in equal bins over [low, high]
// against the expected shares of the bins (any normalisation: scaled to the
// events' count).
template <typename Value>
double histogramChi2(const std::vector<Event>& events, double low, double high,
                     const std::vector<double>& expected, Value value) {
  const int bins = static_cast<int>(expected.size());
  std::vector<double> counts(expected.size(), 0.0);
  for (const Event& e : events) {
    const int b = static_cast<int>((value(e) - low) / (high - low) * bins);
    counts[std::clamp(b, 0, bins - 1)] += 1.0;
  }
  double sum = 0.0;
  for (const double x : expected) {
    sum += x;
  }
  double total = 0.0;
  for (int b = 0; b < bins; ++b) {
    const double mu = expected[b] / sum * static_cast<double>(events.size());
    total += (counts[b] - mu) * (counts[b] - mu) / mu;
  }
  return total;
}

// The bins' shares of a curve by the midpoint rule on 8 points a bin.
template <typename Curve>
std::vector<double> midpointShares(int bins, double low, double high, Curve curve) {
  std::vector<double> shares(bins, 0.0);
  for (int b = 0; b < bins; ++b) {
    for (int k = 0; k < 8; ++k) {
      shares[b] += curve(low + (high - low) * (b + (k + 0.5) / 8.0) / bins);
    }
  }
  return shares;
}

// The 99.9 % quantiles of chi^2 with 9 and 11 degrees of freedom.
constexpr double chi2Quantile9 = 27.9;
constexpr double chi2Quantile11 = 31.3;

// An unweighted sample of 60000 trials with the envelope of 20000 (times
// `safety`): more than 10000 events, none an overweight.
void unweightedSample(const pep::GeneratorConfig& config, double safety,
                      std::vector<Event>& events) {
  const pep::Generator g = pep::prepareGenerator(config);
  const pep::Envelope envelope = pep::findEnvelope(g, 20000, safety);
  ASSERT_EQ(envelope.status, pep::GeneratorStatus::ok);
  const pep::TrialTotals totals = pep::generateTrials(g, envelope.envelope_nb, 0, 60000, events);
  ASSERT_EQ(totals.overweights, 0U);
  ASSERT_GT(events.size(), 10000U);
}

TEST(Generator, UnweightedHistogramsFollowTheModel) {
  // An unweighted sample at a narrow (Q^2, W) bin: its -t and phi histograms
  // against the model's curves, by a chi^2 at a fixed seed.
  pep::GeneratorConfig config = fixedTargetConfig();
  config.Q2_GeV2 = {1.0, 1.02};
  config.W_GeV = {2.2, 2.22};
  config.minusT_GeV2 = {0.2, 0.6};
  config.seed = 77;
  std::vector<Event> events;
  ASSERT_NO_FATAL_FAILURE(unweightedSample(config, 1.2, events));
  const double Q2 = 1.01;
  const double W = 2.21;
  const double eps = pep::leptonKinematicsAtQ2W(config.beams, Q2, W, 0.0).epsilon;
  // -t: dsigma_U/dt (phi integrated over its whole range).
  const double chi2T = histogramChi2(
      events, 0.2, 0.6,
      midpointShares(
          10, 0.2, 0.6,
          [&](double t) { return pep::dsigmaU_dt(pep::evaluateAtMinusT(cutoffs, W, Q2, t), eps); }),
      [](const Event& e) { return e.minusT_GeV2; });
  // phi: dsigma/dt(eps, phi) integrated over -t (a few points suffice: its shape).
  const double chi2Phi = histogramChi2(
      events, 0.0, 360.0,
      midpointShares(12, 0.0, 360.0,
                     [&](double phi) {
                       double sum = 0.0;
                       for (int k = 0; k < 16; ++k) {
                         const double t = 0.2 + 0.4 * (k + 0.5) / 16.0;
                         sum += pep::dsigma_dt(pep::evaluateAtMinusT(cutoffs, W, Q2, t), eps, phi);
                       }
                       return sum;
                     }),
      [](const Event& e) { return e.phi_deg; });
  EXPECT_LT(chi2T, chi2Quantile9);
  EXPECT_LT(chi2Phi, chi2Quantile11);
}

TEST(Generator, UnweightedQ2AndWFollowTheWindowIntegrals) {
  // An unweighted sample of the whole window (sampled with the density
  // (Q^2)^-3 and exp(-5 (-t)), as the command's defaults): its Q^2 and W
  // histograms against the bins' sigma by the model's quadrature
  // (pep::integrateWindow over each bin), by a chi^2 at a fixed seed.
  pep::GeneratorConfig config = fixedTargetConfig();
  config.Q2Power = 3.0;
  config.minusTSlope_perGeV2 = 5.0;
  config.seed = 78;
  std::vector<Event> events;
  ASSERT_NO_FATAL_FAILURE(unweightedSample(config, 1.5, events));
  pep::Window whole;
  whole.Q2_GeV2 = config.Q2_GeV2;
  whole.W_GeV = config.W_GeV;
  whole.minusT_GeV2 = config.minusT_GeV2;
  const auto binSigmas = [&](pep::Range pep::Window::*axis) {
    const pep::Range all = whole.*axis;
    std::vector<double> sigmas(10);
    for (int b = 0; b < 10; ++b) {
      pep::Window bin = whole;
      bin.*axis = {all.low + (all.high - all.low) * b / 10.0,
                   all.low + (all.high - all.low) * (b + 1) / 10.0};
      const pep::WindowIntegral in = pep::integrateWindow(cutoffs, config.beams, bin, {1e-4, 12});
      EXPECT_EQ(in.status, pep::WindowStatus::ok);
      sigmas[b] = in.sigma_nb;
    }
    return sigmas;
  };
  const double chi2Q2 = histogramChi2(events, 0.5, 3.0, binSigmas(&pep::Window::Q2_GeV2),
                                      [](const Event& e) { return e.Q2_GeV2; });
  const double chi2W = histogramChi2(events, 1.9, 2.4, binSigmas(&pep::Window::W_GeV),
                                     [](const Event& e) { return e.W_GeV; });
  EXPECT_LT(chi2Q2, chi2Quantile9);
  EXPECT_LT(chi2W, chi2Quantile9);
}

bool sameBytes(const std::vector<Event>& a, const std::vector<Event>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Field by field: the struct has padding after `physical`.
    if (a[i].index != b[i].index || a[i].physical != b[i].physical ||
        std::memcmp(&a[i].beamElectron, &b[i].beamElectron,
                    offsetof(Event, physical) - offsetof(Event, beamElectron)) != 0) {
      return false;
    }
  }
  return true;
}

TEST(Generator, EventsDependOnlyOnSeedAndIndex) {
  const pep::Generator g = pep::prepareGenerator(fixedTargetConfig());
  const pep::Envelope envelope = pep::findEnvelope(g, 2000, 1.2);
  ASSERT_EQ(envelope.status, pep::GeneratorStatus::ok);
  for (double env : {0.0, envelope.envelope_nb}) {
    std::vector<Event> whole;
    std::vector<Event> parts;
    pep::TrialTotals t = pep::generateTrials(g, env, 0, 600, whole);
    pep::TrialTotals p = pep::generateTrials(g, env, 0, 250, parts);
    pep::addTotals(p, pep::generateTrials(g, env, 250, 350, parts));
    EXPECT_TRUE(sameBytes(whole, parts));
    EXPECT_EQ(t.events, p.events);
    EXPECT_EQ(t.trials, p.trials);
    EXPECT_EQ(t.overweights, p.overweights);
  }
  // A run's weighted events are the single trials, bit for bit (the runs
  // evaluate the model of several trials at once, in SIMD lanes).
  std::vector<Event> run;
  pep::generateTrials(g, 0.0, 5, 300, run);
  std::vector<Event> single;
  for (std::uint64_t i = 5; i < 305; ++i) {
    const Event e = pep::trialEvent(g, i);
    if (e.physical) {
      single.push_back(e);
    }
  }
  EXPECT_TRUE(sameBytes(run, single));
  pep::GeneratorConfig other = fixedTargetConfig();
  other.seed += 1;
  std::vector<Event> a;
  std::vector<Event> b;
  pep::generateTrials(g, 0.0, 0, 10, a);
  pep::generateTrials(pep::prepareGenerator(other), 0.0, 0, 10, b);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_NE(a[i].Q2_GeV2, b[i].Q2_GeV2);
  }
}

TEST(Generator, UnweightedSampleAcceptsInProportionToTheWeight) {
  const pep::Generator g = pep::prepareGenerator(fixedTargetConfig());
  const pep::Envelope envelope = pep::findEnvelope(g, 5000, 1.5);
  ASSERT_EQ(envelope.status, pep::GeneratorStatus::ok);
  std::vector<Event> events;
  const pep::TrialTotals totals = pep::generateTrials(g, envelope.envelope_nb, 0, 20000, events);
  ASSERT_EQ(totals.events, events.size());
  std::uint64_t overweights = 0;
  for (const Event& e : events) {
    if (e.trialWeight_nb > envelope.envelope_nb) {
      ++overweights;
      EXPECT_EQ(e.eventWeight, e.trialWeight_nb / envelope.envelope_nb);
    } else {
      EXPECT_EQ(e.eventWeight, 1.0);
    }
  }
  EXPECT_EQ(overweights, totals.overweights);
  // The acceptance is sigma / envelope: the expected count within 4 sigma.
  const double expected = totals.sumWeight_nb / envelope.envelope_nb;
  EXPECT_NEAR(static_cast<double>(totals.events), expected, 4 * std::sqrt(expected));

  // An envelope far too low: every trial is an overweight, none lost.
  events.clear();
  const pep::TrialTotals low = pep::generateTrials(g, 1e-30, 0, 100, events);
  EXPECT_EQ(low.overweights, low.events);
  EXPECT_EQ(low.events, events.size());
  EXPECT_GT(low.largestOverweight, 1.0);
}

TEST(Generator, Statuses) {
  struct Case {
    const char* name;
    void (*change)(pep::GeneratorConfig&);
    pep::GeneratorStatus status;
  };
  const Case cases[] = {
      {"valid", [](pep::GeneratorConfig&) {}, pep::GeneratorStatus::ok},
      {"beam below the electron mass",
       [](pep::GeneratorConfig& c) { c.beams.electronEnergy_GeV = 1e-4; },
       pep::GeneratorStatus::invalidBeams},
      {"Q2 low at 0", [](pep::GeneratorConfig& c) { c.Q2_GeV2.low = 0.0; },
       pep::GeneratorStatus::invalidWindow},
      {"W low above high",
       [](pep::GeneratorConfig& c) {
         c.W_GeV = {2.4, 1.9};
       },
       pep::GeneratorStatus::invalidWindow},
      {"W without width",
       [](pep::GeneratorConfig& c) {
         c.W_GeV = {2.0, 2.0};
       },
       pep::GeneratorStatus::invalidWindow},
      {"-t infinite", [](pep::GeneratorConfig& c) { c.minusT_GeV2.high = INFINITY; },
       pep::GeneratorStatus::invalidWindow},
      {"phi NaN", [](pep::GeneratorConfig& c) { c.phi_deg.low = NAN; },
       pep::GeneratorStatus::invalidWindow},
      {"phi longer than a turn",
       [](pep::GeneratorConfig& c) {
         c.phi_deg = {-360.0, 720.0};
       },
       pep::GeneratorStatus::invalidWindow},
      {"phi to 1e300",
       [](pep::GeneratorConfig& c) {
         c.phi_deg = {0.0, 1e300};
       },
       pep::GeneratorStatus::invalidWindow},
      {"phi one turn from elsewhere",
       [](pep::GeneratorConfig& c) {
         c.phi_deg = {-90.0, 270.0};
       },
       pep::GeneratorStatus::ok},
      {"Q2 below the smallest",
       [](pep::GeneratorConfig& c) {
         c.Q2_GeV2 = {0.01, 0.2};
       },
       pep::GeneratorStatus::emptyWindow},
      {"negative slope", [](pep::GeneratorConfig& c) { c.minusTSlope_perGeV2 = -1.0; },
       pep::GeneratorStatus::invalidWindow},
      {"cut-off zero", [](pep::GeneratorConfig& c) { c.cutoffs.rho = 0.0; },
       pep::GeneratorStatus::invalidWindow},
      {"W below threshold",
       [](pep::GeneratorConfig& c) {
         c.W_GeV = {0.9, 1.05};
       },
       pep::GeneratorStatus::emptyWindow},
      {"Q2 beyond the beam's reach",
       [](pep::GeneratorConfig& c) {
         c.Q2_GeV2 = {20.0, 30.0};
       },
       pep::GeneratorStatus::emptyWindow},
      {"-t above the physical region",
       [](pep::GeneratorConfig& c) {
         c.minusT_GeV2 = {10.0, 20.0};
       },
       pep::GeneratorStatus::emptyWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pep::GeneratorConfig config = fixedTargetConfig();
    c.change(config);
    EXPECT_EQ(pep::prepareGenerator(config).status, c.status);
    const char* reason = pep::generatorInvalidReason(config);
    EXPECT_EQ(reason != nullptr, c.status == pep::GeneratorStatus::invalidWindow)
        << (reason ? reason : "none");
  }
  pep::GeneratorConfig longPhi = fixedTargetConfig();
  longPhi.phi_deg = {-360.0, 720.0};
  EXPECT_STREQ(pep::generatorInvalidReason(longPhi), "the phi range is longer than 360 degrees");
  // Q^2 is cut below to where the massless lepton current holds, and many
  // decades find the beams' reach.
  pep::GeneratorConfig wide = fixedTargetConfig();
  wide.Q2_GeV2 = {1e-300, 1e300};
  const pep::Generator w = pep::prepareGenerator(wide);
  ASSERT_EQ(w.status, pep::GeneratorStatus::ok);
  EXPECT_EQ(w.Q2Low_GeV2, pep::smallestQ2_GeV2);
  wide.Q2_GeV2 = {1.0, 20.0};
  EXPECT_NEAR(w.Q2High_GeV2, pep::prepareGenerator(wide).Q2High_GeV2, 1e-13 * w.Q2High_GeV2);
  // A Q^2 range partly beyond the beam's reach is cut to it.
  pep::GeneratorConfig partly = fixedTargetConfig();
  partly.Q2_GeV2 = {1.0, 20.0};
  const pep::Generator g = pep::prepareGenerator(partly);
  ASSERT_EQ(g.status, pep::GeneratorStatus::ok);
  EXPECT_LT(g.Q2High_GeV2, 20.0);
  EXPECT_GT(g.Q2High_GeV2, 3.0);
  EXPECT_EQ(pep::findEnvelope(g, 0, 1.5).status, pep::GeneratorStatus::envelopeNotFound);
  EXPECT_STREQ(pep::generatorStatusText(pep::GeneratorStatus::emptyWindow), "empty window");
}

// The window's -t range against the largest -t of the physical region at
// its corner of the highest W and Q^2 (2.4 GeV, 3 GeV^2, which the 6 GeV
// beam reaches): at it the window is empty, just below it not.
TEST(Generator, MinusTAboveThePhysicalRegionAtTheCorner) {
  const double largest = pep::evaluateAtMinusT(cutoffs, 2.4, 3.0, 0.0).minusTMax;
  ASSERT_GT(largest, 5.0);
  pep::GeneratorConfig config = fixedTargetConfig();
  config.minusT_GeV2 = {largest, largest + 1.0};
  EXPECT_EQ(pep::prepareGenerator(config).status, pep::GeneratorStatus::emptyWindow);
  config.minusT_GeV2.low = std::nextafter(largest, 0.0);
  const pep::Generator g = pep::prepareGenerator(config);
  ASSERT_EQ(g.status, pep::GeneratorStatus::ok);
  // A little lower, its trials that are events lie at the corner.
  config.minusT_GeV2.low = largest - 0.2;
  std::vector<pep::Event> events;
  pep::generateTrials(pep::prepareGenerator(config), 0.0, 0, 100000, events);
  EXPECT_FALSE(events.empty());
  for (const pep::Event& e : events) {
    EXPECT_GT(e.minusT_GeV2, largest - 0.2);
    EXPECT_GT(e.W_GeV, 2.3);
    EXPECT_GT(e.Q2_GeV2, 2.5);
  }
}

// Where eps is within rounding of 1 (a 10^4 x 10^4 GeV collider, a 10^8 GeV
// fixed target) the photon flux keeps its digits: the mean weight of the
// trials is the window's integral, an independent quadrature.
TEST(Generator, WeightsKeepTheirDigitsWhereEpsilonIsNearlyOne) {
  for (const pep::Beams beams : {pep::colliderBeams(1e4, 1e4), pep::fixedTargetBeams(1e8)}) {
    SCOPED_TRACE(beams.electronEnergy_GeV);
    pep::GeneratorConfig config = fixedTargetConfig();
    config.beams = beams;
    const pep::Generator g = pep::prepareGenerator(config);
    ASSERT_EQ(g.status, pep::GeneratorStatus::ok);
    ASSERT_LT(1.0 - pep::leptonKinematicsAtQ2W(beams, 0.5, 2.0, 0.0).epsilon, 1e-12);
    std::vector<pep::Event> events;
    const pep::TrialTotals totals = pep::generateTrials(g, 0.0, 0, 100000, events);
    const pep::SigmaEstimate estimate = pep::sigmaEstimate(totals);
    pep::Window window;
    window.Q2_GeV2 = config.Q2_GeV2;
    window.W_GeV = config.W_GeV;
    window.minusT_GeV2 = config.minusT_GeV2;
    const pep::WindowIntegral quadrature = pep::integrateWindow(cutoffs, beams, window, {1e-5, 12});
    ASSERT_EQ(quadrature.status, pep::WindowStatus::ok);
    EXPECT_NEAR(estimate.sigma_nb, quadrature.sigma_nb, 4.0 * estimate.error_nb);
    EXPECT_LT(estimate.error_nb, 0.02 * estimate.sigma_nb);
  }
}

// The Kolmogorov-Smirnov distance of values in [0, 1] from the uniform
// distribution.
double ksDistance(std::vector<double> u) {
  std::sort(u.begin(), u.end());
  const double n = static_cast<double>(u.size());
  double d = 0.0;
  for (std::size_t i = 0; i < u.size(); ++i) {
    d = std::max({d, u[i] - static_cast<double>(i) / n, static_cast<double>(i + 1) / n - u[i]});
  }
  return d;
}

// -t_min and -t_max of gamma* p -> pi+ n at (W, Q^2), by the two-body
// kinematics in the centre-of-mass frame (the model's masses).
std::pair<double, double> physicalMinusT(double W, double Q2) {
  const double M = pep::protonMass_GeV;
  const double mPi = pep::pionMass_GeV;
  const double mN = pep::neutronMass_GeV;
  const double qE = (W * W - Q2 - M * M) / (2 * W);
  const double qP = std::sqrt(qE * qE + Q2);
  const double piE = (W * W + mPi * mPi - mN * mN) / (2 * W);
  const double piP = std::sqrt(piE * piE - mPi * mPi);
  const double base = -Q2 + mPi * mPi - 2 * qE * piE;
  return {-(base + 2 * qP * piP), -(base - 2 * qP * piP)};
}

TEST(Generator, EachSampledVariableFollowsItsSamplingDensity) {
  // Every physical trial's Q^2, W, -t, phi and phi_e carried through its
  // sampling density's distribution function (given the variables it
  // depends on) is uniform in [0, 1]: the Kolmogorov-Smirnov distance of
  // 20000 trials at a fixed seed against its 99.9 % quantile 1.95 / sqrt(n).
  // The window lies inside the beams' reach and the physical -t range, so
  // that each density is the configuration's over the window's whole range.
  pep::GeneratorConfig config = fixedTargetConfig();
  config.Q2_GeV2 = {1.0, 1.5};
  config.W_GeV = {2.2, 2.4};
  config.minusT_GeV2 = {0.5, 1.0};
  config.phi_deg = {30.0, 300.0};
  config.Q2Power = 2.5;
  config.minusTSlope_perGeV2 = 4.0;
  config.seed = 4242;
  for (double W : {2.2, 2.4}) {
    for (double Q2 : {1.0, 1.5}) {
      const auto [low, high] = physicalMinusT(W, Q2);
      ASSERT_LT(low, 0.5);
      ASSERT_GT(high, 1.0);
    }
  }
  const pep::Generator g = pep::prepareGenerator(config);
  ASSERT_EQ(g.status, pep::GeneratorStatus::ok);
  ASSERT_EQ(g.Q2High_GeV2, 1.5);
  std::vector<Event> events;
  pep::generateTrials(g, 0.0, 0, 20000, events);
  ASSERT_GT(events.size(), 19990U);
  const double p = config.Q2Power;
  const double b = config.minusTSlope_perGeV2;
  struct Variable {
    const char* name;
    double (*cdf)(const Event&, double, double);
  };
  const Variable variables[] = {
      {"Q2",
       [](const Event& e, double power, double) {
         const auto F = [&](double x) { return std::pow(x, 1 - power); };
         return (F(e.Q2_GeV2) - F(1.0)) / (F(1.5) - F(1.0));
       }},
      {"W", [](const Event& e, double, double) { return (e.W_GeV - 2.2) / 0.2; }},
      {"-t",
       [](const Event& e, double, double slope) {
         return std::expm1(-slope * (e.minusT_GeV2 - 0.5)) / std::expm1(-slope * 0.5);
       }},
      {"phi", [](const Event& e, double, double) { return (e.phi_deg - 30.0) / 270.0; }},
      {"phi_e",
       [](const Event& e, double, double) { return e.electronPhi_rad / (2 * std::numbers::pi); }},
  };
  for (const Variable& v : variables) {
    SCOPED_TRACE(v.name);
    std::vector<double> u;
    for (const Event& e : events) {
      u.push_back(v.cdf(e, p, b));
      ASSERT_GE(u.back(), 0.0);
      ASSERT_LE(u.back(), 1.0);
    }
    EXPECT_LT(ksDistance(u), 1.95 / std::sqrt(static_cast<double>(u.size())));
  }
}

TEST(Generator, TheEnvelopeHasItsOwnRandomNumbers) {
  // The pre-scan is stream 1: its largest weight is that of the trials of
  // stream 1, bit for bit, and they are not the generation's trials.
  const pep::Generator g = pep::prepareGenerator(fixedTargetConfig());
  const pep::Envelope envelope = pep::findEnvelope(g, 500, 1.5);
  ASSERT_EQ(envelope.status, pep::GeneratorStatus::ok);
  double largest = 0.0;
  for (std::uint64_t i = 0; i < 500; ++i) {
    const Event own = pep::trialEvent(g, i, 1);
    const Event generation = pep::trialEvent(g, i, 0);
    EXPECT_NE(own.Q2_GeV2, generation.Q2_GeV2) << i;
    EXPECT_NE(pep::acceptanceNumber(g, i, 1), pep::acceptanceNumber(g, i, 0)) << i;
    if (own.physical) {
      largest = std::max(largest, own.trialWeight_nb);
    }
  }
  EXPECT_EQ(envelope.largestWeight_nb, largest);
  EXPECT_EQ(envelope.envelope_nb, 1.5 * largest);
}

TEST(Generator, SlopesThatLeaveTheFarEndNoTrialAreRefused) {
  pep::GeneratorConfig config = fixedTargetConfig();  // -t 0:0.5
  // 2 ln(trials - 1) / w: 1 / (1 + exp(b w / 2)) of the trials in the far half.
  EXPECT_DOUBLE_EQ(pep::largestMinusTSlope(config, 20000), 2 * std::log(19999.0) / 0.5);
  EXPECT_EQ(pep::largestMinusTSlope(config, 2), 0.0);
  const double bound = pep::largestMinusTSlope(config, 20000);
  config.minusTSlope_perGeV2 = bound;
  EXPECT_EQ(pep::findEnvelope(pep::prepareGenerator(config), 20000, 1.5).status,
            pep::GeneratorStatus::ok);
  config.minusTSlope_perGeV2 = std::nextafter(bound, 1e9);
  const pep::Generator steep = pep::prepareGenerator(config);
  ASSERT_EQ(steep.status, pep::GeneratorStatus::ok);
  EXPECT_EQ(pep::findEnvelope(steep, 20000, 1.5).status, pep::GeneratorStatus::minusTSlopeTooSteep);
  EXPECT_EQ(pep::findEnvelope(steep, 30000, 1.5).status, pep::GeneratorStatus::ok);
  // exp(-b w) below the smallest normal double: no generator at all.
  for (double b : {1e5, 1e308}) {
    config.minusTSlope_perGeV2 = b;
    EXPECT_EQ(pep::prepareGenerator(config).status, pep::GeneratorStatus::minusTSlopeTooSteep);
  }
  config.minusTSlope_perGeV2 = 1000.0;  // exp(-500): still a normal double
  EXPECT_EQ(pep::prepareGenerator(config).status, pep::GeneratorStatus::ok);
  EXPECT_STREQ(pep::generatorStatusText(pep::GeneratorStatus::minusTSlopeTooSteep),
               "t slope too steep");
}

}  // namespace
