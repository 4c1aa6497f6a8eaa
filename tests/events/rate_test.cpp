// The rate's estimate (pep/rate.h): sigma against the window's quadrature
// over the same window and cuts, the same bits on 1 and 4 threads, the
// stopping rule against blocks summed here, the statuses, the events kept,
// and the weighted quantiles of a small fixture with known answers.

#include "pep/rate.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

#include "pep/window.h"

namespace pep {
namespace {

constexpr Cutoffs cutoffs{0.6, 0.8, 0.843};
constexpr double degree = std::numbers::pi / 180.0;

GeneratorConfig windowConfig() {
  GeneratorConfig c;
  c.cutoffs = cutoffs;
  c.beams = fixedTargetBeams(6.0);
  c.Q2_GeV2 = {0.5, 3.0};
  c.W_GeV = {1.9, 2.4};
  c.minusT_GeV2 = {0.0, 0.5};
  c.minusTSlope_perGeV2 = 3.0;
  c.Q2Power = 1.0;
  c.seed = 7;
  return c;
}

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(Rate, SigmaIsTheWindowsQuadratureWithTheSameCuts) {
  struct Case {
    const char* name;
    bool cuts;  // a detector of the electron, the window's cuts in the quadrature
  };
  for (const Case& c : {Case{"no cuts", false}, Case{"detector cuts", true}}) {
    SCOPED_TRACE(c.name);
    GeneratorConfig config = windowConfig();
    Window window;
    window.Q2_GeV2 = config.Q2_GeV2;
    window.W_GeV = config.W_GeV;
    window.minusT_GeV2 = config.minusT_GeV2;
    if (c.cuts) {
      Detector electron;
      electron.polarAngle_rad = {15.0 * degree, 30.0 * degree};
      electron.momentum_GeV = {2.0, 4.5};
      config.acceptance.electron = {AcceptanceKind::detector, {}, electron};
      // E' and |k'| differ by m_e^2 / (2 E'), some 1e-7 GeV: far below the errors.
      window.electronTheta_rad = electron.polarAngle_rad;
      window.electronEnergy_GeV = electron.momentum_GeV;
    }
    const Generator generator = prepareGenerator(config);
    ASSERT_EQ(generator.status, GeneratorStatus::ok);
    RateOptions options;
    options.relativeTolerance = 3e-3;
    options.threads = 4;
    const AcceptanceRate rate = estimateRate(generator, options, nullptr);
    ASSERT_EQ(rate.status, RateStatus::ok) << rateStatusText(rate.status);
    EXPECT_LE(rate.sigma.error_nb, 3e-3 * rate.sigma.sigma_nb);
    QuadratureOptions quadrature;
    quadrature.relativeTolerance = 1e-3;
    const WindowIntegral integral = integrateWindow(cutoffs, config.beams, window, quadrature);
    ASSERT_TRUE(integral.status == WindowStatus::ok ||
                integral.status == WindowStatus::toleranceNotReached);
    const double error = std::hypot(rate.sigma.error_nb, integral.error_nb);
    EXPECT_NEAR(rate.sigma.sigma_nb, integral.sigma_nb, 4.0 * error)
        << rate.sigma.sigma_nb << " +- " << rate.sigma.error_nb << " against " << integral.sigma_nb
        << " +- " << integral.error_nb;
    if (c.cuts) {
      EXPECT_LT(rate.acceptedShare, 0.9);  // the cuts took trials away
      EXPECT_GT(rate.acceptedShare, 0.0);
    }
  }
}

TEST(Rate, StopsAtTheFirstBlockWithinTheToleranceOnAnyThreads) {
  const Generator generator = prepareGenerator(windowConfig());
  RateOptions options;
  options.relativeTolerance = 4e-3;
  options.keepEvents = 1000;
  std::vector<Event> one;
  options.threads = 1;
  const AcceptanceRate single = estimateRate(generator, options, &one);
  std::vector<Event> four;
  options.threads = 4;
  const AcceptanceRate parallel = estimateRate(generator, options, &four);
  ASSERT_EQ(single.status, RateStatus::ok);
  EXPECT_EQ(parallel.status, RateStatus::ok);
  EXPECT_TRUE(sameBits(single.sigma.sigma_nb, parallel.sigma.sigma_nb));
  EXPECT_TRUE(sameBits(single.sigma.error_nb, parallel.sigma.error_nb));
  EXPECT_EQ(single.totals.trials, parallel.totals.trials);
  EXPECT_TRUE(sameBits(single.totals.sumWeight2_nb2, parallel.totals.sumWeight2_nb2));
  ASSERT_EQ(one.size(), 1000U);
  ASSERT_EQ(four.size(), 1000U);
  for (std::size_t k = 0; k < one.size(); ++k) {
    EXPECT_EQ(one[k].index, four[k].index);
    EXPECT_TRUE(sameBits(one[k].eventWeight, four[k].eventWeight));
  }

  // The blocks summed here in order: the first after which the error is
  // within the tolerance is where the estimate stopped.
  TrialTotals totals;
  std::uint64_t blocks = 0;
  std::vector<Event> events;
  for (;;) {
    std::vector<Event> block;
    addTotals(totals, generateTrials(generator, 0.0, blocks * rateBlockTrials,
                                     static_cast<std::size_t>(rateBlockTrials), block));
    events.insert(events.end(), block.begin(), block.end());
    ++blocks;
    const SigmaEstimate s = sigmaEstimate(totals);
    if (s.error_nb <= 4e-3 * s.sigma_nb) {
      break;
    }
  }
  EXPECT_GT(blocks, 1U);
  EXPECT_EQ(single.totals.trials, blocks * rateBlockTrials);
  EXPECT_EQ(single.totals.events, totals.events);
  EXPECT_TRUE(sameBits(single.sigma.sigma_nb, sigmaEstimate(totals).sigma_nb));
  EXPECT_DOUBLE_EQ(single.acceptedShare,
                   static_cast<double>(totals.events) / static_cast<double>(totals.trials));
  // The events kept are the first accepted ones in index order.
  for (std::size_t k = 0; k < one.size(); ++k) {
    EXPECT_EQ(one[k].index, events[k].index);
  }
}

TEST(Rate, Statuses) {
  const Generator generator = prepareGenerator(windowConfig());
  struct Case {
    const char* name;
    double tolerance;
    std::uint64_t maxTrials;
    RateStatus status;
  };
  const Case cases[] = {
      {"zero tolerance", 0.0, 100'000, RateStatus::invalidOptions},
      {"NaN tolerance", std::nan(""), 100'000, RateStatus::invalidOptions},
      {"fewer trials than a block", 1e-3, rateBlockTrials - 1, RateStatus::invalidOptions},
      {"two blocks, far from the tolerance", 1e-9, 2 * rateBlockTrials + 5,
       RateStatus::toleranceNotReached},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RateOptions options;
    options.relativeTolerance = c.tolerance;
    options.maxTrials = c.maxTrials;
    const AcceptanceRate rate = estimateRate(generator, options, nullptr);
    EXPECT_EQ(rate.status, c.status);
    if (c.status == RateStatus::toleranceNotReached) {
      EXPECT_EQ(rate.totals.trials, 2 * rateBlockTrials);  // whole blocks only
      EXPECT_GT(rate.sigma.sigma_nb, 0.0);                 // the estimate so far
    }
  }
  RateOptions options;
  options.maxTrials = 3 * rateBlockTrials;
  EXPECT_EQ(estimateRate(Generator{}, options, nullptr).status, RateStatus::invalidGenerator);

  // A neutron detector no neutron of a 6 GeV beam reaches: no trial lands.
  GeneratorConfig config = windowConfig();
  Detector neutron;
  neutron.momentum_GeV = {100.0, 200.0};
  config.acceptance.neutron = {AcceptanceKind::detector, {}, neutron};
  std::vector<Event> kept;
  const AcceptanceRate empty = estimateRate(prepareGenerator(config), options, &kept);
  EXPECT_EQ(empty.status, RateStatus::emptyAcceptance);
  EXPECT_EQ(empty.totals.trials, 3 * rateBlockTrials);
  EXPECT_EQ(empty.acceptedShare, 0.0);
  EXPECT_TRUE(kept.empty());

  EXPECT_STREQ(rateStatusText(RateStatus::ok), "ok");
  EXPECT_STREQ(rateStatusText(RateStatus::emptyAcceptance), "empty acceptance");
  EXPECT_STREQ(rateStatusText(static_cast<RateStatus>(9)), "unknown status");
}

// An event of the fixture: its kinematics and weight; x_B = Q^2 / (2 M nu)
// from its proton at rest and its photon's energy nu.
Event fixtureEvent(double value, double weight, bool physical = true) {
  Event e{};
  e.physical = physical;
  e.eventWeight = weight;
  e.Q2_GeV2 = value;
  e.W_GeV = value + 1.0;
  e.minusT_GeV2 = 2.0 * value;
  e.epsilon = value / 10.0;
  e.phi_deg = 90.0 * value;
  e.beamProton = {0.5, 0.0, 0.0, 0.0};
  e.photon = {value, 0.3, -0.2, 0.7};  // p.q = 0.5 value: x_B = 1
  return e;
}

TEST(Rate, CoverageIsTheWeightedQuantiles) {
  // Values 1, 2, 3 of weights 1, 2, 7 (total 10): 5 % of the weight is
  // reached at 1, 25 % at 2, 50 %, 75 % and 95 % at 3; the mean 2.6. An
  // event of weight 0 and one the model refused count for nothing.
  const std::vector<Event> events = {fixtureEvent(3.0, 7.0), fixtureEvent(1.0, 1.0),
                                     fixtureEvent(9.0, 0.0), fixtureEvent(2.0, 2.0),
                                     fixtureEvent(-5.0, 4.0, false)};
  const Coverage c = coverageOf(events);
  EXPECT_EQ(c.events, 3U);
  const Quantiles& q = c.Q2_GeV2;
  EXPECT_EQ(q.min, 1.0);
  EXPECT_EQ(q.p05, 1.0);
  EXPECT_EQ(q.p25, 2.0);
  EXPECT_EQ(q.median, 3.0);
  EXPECT_EQ(q.p75, 3.0);
  EXPECT_EQ(q.p95, 3.0);
  EXPECT_EQ(q.max, 3.0);
  EXPECT_DOUBLE_EQ(q.mean, 2.6);
  EXPECT_EQ(c.W_GeV.p25, 3.0);
  EXPECT_EQ(c.minusT_GeV2.p05, 2.0);
  EXPECT_DOUBLE_EQ(c.epsilon.mean, 0.26);
  EXPECT_EQ(c.phi_deg.max, 270.0);
  EXPECT_EQ(c.xB.min, 1.0);
  EXPECT_EQ(c.xB.max, 1.0);

  // Equal weights 1, 2, 3, 4: the quantile is the first value whose
  // cumulative weight reaches the share.
  const std::vector<Event> equal = {fixtureEvent(4.0, 1.0), fixtureEvent(2.0, 1.0),
                                    fixtureEvent(1.0, 1.0), fixtureEvent(3.0, 1.0)};
  const Quantiles e = coverageOf(equal).Q2_GeV2;
  EXPECT_EQ(e.p05, 1.0);
  EXPECT_EQ(e.p25, 1.0);
  EXPECT_EQ(e.median, 2.0);
  EXPECT_EQ(e.p75, 3.0);
  EXPECT_EQ(e.p95, 4.0);
  EXPECT_EQ(e.mean, 2.5);

  const Coverage none = coverageOf({});
  EXPECT_EQ(none.events, 0U);
  EXPECT_TRUE(std::isnan(none.Q2_GeV2.median));
  EXPECT_TRUE(std::isnan(none.phi_deg.mean));
}

}  // namespace
}  // namespace pep
