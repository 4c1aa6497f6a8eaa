// The rate's estimate (pep/rate.h): sigma by the plain and the adaptive
// sampling against the window's quadrature over the same window and cuts
// (the adaptive one with far fewer trials), the same bits on 1 and 4 (3)
// threads for both samplings, the plain stopping rule against blocks summed here, the statuses, the
// events kept, the weighted quantiles of a small fixture with known answers, and the radiated cross
// section with a missing-mass cut: against the closed-form soft-photon factor at the central rays
// of a small acceptance, its growth with the cut as (Delta E)^(2 lambda), a point target's external
// radiation and the ratio's correlated error by a second pass over the events.

#include "pep/rate.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

#include "pep/radiative.h"
#include "pep/window.h"
#include "support/hall_c_setting.h"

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

// Both samplings against the quadrature; with the electron detector's cuts
// the adaptive grid needs far fewer trials than the plain ones for the same
// tolerance (the same seed: a fixed count). The pion's polar-angle cut
// bounds the quadrature's own error near 1e-2 (its edges in phi).
TEST(Rate, SigmaIsTheWindowsQuadratureWithTheSameCuts) {
  struct Case {
    const char* name;
    bool cuts;     // a detector of the electron, the window's cuts in the quadrature
    bool pionCut;  // a detector of the pion's polar angle, the window's pion cut
    double quadratureTolerance;
  };
  for (const Case& c :
       {Case{"no cuts", false, false, 1e-3}, Case{"detector cuts", true, false, 1e-3},
        Case{"pion's polar angle", false, true, 1e-2}}) {
    SCOPED_TRACE(c.name);
    std::uint64_t trials[2] = {0, 0};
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
    if (c.pionCut) {
      Detector pion;
      pion.polarAngle_rad = {10.0 * degree, 20.0 * degree};
      config.acceptance.pion = {AcceptanceKind::detector, {}, pion};
      window.pionTheta_rad = pion.polarAngle_rad;
    }
    const Generator generator = prepareGenerator(config);
    ASSERT_EQ(generator.status, GeneratorStatus::ok);
    QuadratureOptions quadrature;
    quadrature.relativeTolerance = c.quadratureTolerance;
    const WindowIntegral integral = integrateWindow(cutoffs, config.beams, window, quadrature);
    ASSERT_TRUE(integral.status == WindowStatus::ok ||
                integral.status == WindowStatus::toleranceNotReached);
    for (const RateSampling sampling : {RateSampling::plain, RateSampling::adaptive}) {
      SCOPED_TRACE(static_cast<int>(sampling));
      RateOptions options;
      options.relativeTolerance = 3e-3;
      options.threads = 4;
      options.sampling = sampling;
      const AcceptanceRate rate = estimateRate(generator, options, nullptr);
      ASSERT_EQ(rate.status, RateStatus::ok) << rateStatusText(rate.status);
      EXPECT_LE(rate.sigma.error_nb, 3e-3 * rate.sigma.sigma_nb);
      const double error = std::hypot(rate.sigma.error_nb, integral.error_nb);
      EXPECT_NEAR(rate.sigma.sigma_nb, integral.sigma_nb, 4.0 * error)
          << rate.sigma.sigma_nb << " +- " << rate.sigma.error_nb << " against "
          << integral.sigma_nb << " +- " << integral.error_nb;
      if ((c.cuts || c.pionCut) && sampling == RateSampling::plain) {
        EXPECT_LT(rate.acceptedShare, 0.9);  // the cuts took trials away
        EXPECT_GT(rate.acceptedShare, 0.0);
      }
      EXPECT_EQ(rate.warmupTrials,
                sampling == RateSampling::plain ? 0U : rateWarmupIterations * rateWarmupTrials);
      trials[static_cast<int>(sampling)] = rate.totals.trials;
    }
    if (c.cuts) {
      EXPECT_LE(4 * trials[1], trials[0]) << trials[1] << " adaptive, " << trials[0] << " plain";
    }
  }
}

TEST(Rate, StopsAtTheFirstBlockWithinTheToleranceOnAnyThreads) {
  const Generator generator = prepareGenerator(windowConfig());
  RateOptions options;
  options.relativeTolerance = 4e-3;
  options.keepEvents = 1000;
  options.sampling = RateSampling::plain;  // the generator's own trials, summed here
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
  options.sampling = static_cast<RateSampling>(2);
  EXPECT_EQ(estimateRate(generator, options, nullptr).status, RateStatus::invalidOptions);
  options.sampling = RateSampling::adaptive;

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

// The Hall C setting of docs/planning.md (HMS right at 14 deg, 5.7 GeV for
// the electron, SHMS left at 15.7 deg, 4.6 GeV for the pi+), with the
// electron's bite and both arms' angles narrowed by `narrow` (1: nominal).
GeneratorConfig hallCConfig(double targetLength_cm, bool narrow) {
  GeneratorConfig c;
  c.cutoffs = cutoffs;
  c.beams = fixedTargetBeams(10.6);
  c.Q2_GeV2 = noCut;
  c.W_GeV = noCut;
  c.minusT_GeV2 = noCut;
  c.acceptance = hallCArms();
  if (narrow) {
    Spectrometer& e = c.acceptance.electron.spectrometer;
    Spectrometer& pi = c.acceptance.pion.spectrometer;
    e.delta = {-0.002, 0.002};
    e.outOfPlane_mrad = e.inPlane_mrad = {-1.0, 1.0};
    pi.outOfPlane_mrad = pi.inPlane_mrad = {-1.0, 1.0};
  }
  c.target.length_cm = targetLength_cm;
  return c;
}

// The adaptive estimate inside two spectrometers: the same bits on 1 and 3
// threads (the grid's warm-up too), the events kept the same, their weights
// those the estimate summed (the Jacobian included).
TEST(Rate, AdaptiveSamplingIsTheSameOnAnyThreads) {
  const Generator generator = prepareGenerator(hallCConfig(10.0, false));
  RateOptions options;
  options.relativeTolerance = 1e-2;
  options.keepEvents = 100'000;
  std::vector<Event> one;
  options.threads = 1;
  const AcceptanceRate single = estimateRate(generator, options, &one);
  std::vector<Event> three;
  options.threads = 3;
  const AcceptanceRate parallel = estimateRate(generator, options, &three);
  ASSERT_EQ(single.status, RateStatus::ok);
  EXPECT_EQ(parallel.status, RateStatus::ok);
  EXPECT_TRUE(sameBits(single.sigma.sigma_nb, parallel.sigma.sigma_nb));
  EXPECT_TRUE(sameBits(single.sigma.error_nb, parallel.sigma.error_nb));
  EXPECT_EQ(single.totals.trials, parallel.totals.trials);
  EXPECT_EQ(single.totals.events, parallel.totals.events);
  ASSERT_EQ(one.size(), single.totals.events);  // every accepted event kept
  ASSERT_EQ(three.size(), one.size());
  double sum = 0.0;
  double squares = 0.0;
  for (std::size_t k = 0; k < one.size(); ++k) {
    EXPECT_EQ(one[k].index, three[k].index);
    EXPECT_TRUE(sameBits(one[k].eventWeight, three[k].eventWeight));
    EXPECT_TRUE(sameBits(one[k].eventWeight, one[k].trialWeight_nb));
    sum += one[k].eventWeight;
    squares += one[k].eventWeight * one[k].eventWeight;
  }
  EXPECT_NEAR(sum, single.totals.sumWeight_nb, 1e-12 * sum);
  EXPECT_NEAR(squares, single.totals.sumWeight2_nb2, 1e-12 * squares);
}

double missingEnergyOf(double missingMass_GeV) {
  return (missingMass_GeV * missingMass_GeV - neutronMass_GeV * neutronMass_GeV) /
         (2.0 * neutronMass_GeV);
}

// In an acceptance of +-0.2 % in E' and +-1 mrad in the angles every event
// is near the central rays: sigma_rad / sigma_Born is the closed form of
// pep::softPhotonFactor at the central rays' e' and n (built here from the
// spectrometers' central directions and momentum conservation). Tolerance
// 1e-4 relative (found: 3e-6 for the point target, 2e-5 in the cell): F = (1 + delta)(Delta
// E_i/E)^lambda (Delta E_f/E')^lambda over the acceptance changes through E' (lambda 0.2 % = 7e-5),
// the neutron's E_n - p_n.u (a 1 mrad turn of the pi+ of 4.8 GeV moves p_n by 5 MeV, a per cent of
// E_n - p_n.u: lambda 1 % = 4e-4 at the edges, but the weighted mean over the acceptance, nearly
// symmetric about the central rays, cancels the first order), and lambda and delta with Q^2 (1e-5);
// with the 10 cm cell the factor is averaged over the vertex's depth (near
// the upstream end the electron leaves through the side, and the sum of the
// thicknesses before and after drops from 0.016 to 0.013 X0: the factor at
// the middle would be 1.2e-3 low). The ratio's statistical error, far below
// the Born's relative error of 1e-2, is within 1e-4.
TEST(RadiatedRate, InASmallAcceptanceIsTheSoftPhotonFactorAtTheCentralRays) {
  struct Case {
    const char* name;
    double targetLength_cm;
    RateRadiation radiation;
  };
  for (const Case& c :
       {Case{"internal, point target", 0.0, RateRadiation::internal},
        Case{"internal and external, 10 cm cell", 10.0, RateRadiation::internalAndExternal}}) {
    SCOPED_TRACE(c.name);
    const GeneratorConfig config = hallCConfig(c.targetLength_cm, true);
    const Generator generator = prepareGenerator(config);
    ASSERT_EQ(generator.status, GeneratorStatus::ok);
    const CentralKinematics central = centralKinematics(config.beams, config.acceptance);
    ASSERT_TRUE(central.physical);
    const double E = 10.6;
    const FourMomentum beam{E, 0.0, 0.0, std::sqrt(E * E - electronMass_GeV * electronMass_GeV)};
    const FourMomentum electron = spectrometerMomentum(config.acceptance.electron.spectrometer, 0.0,
                                                       0.0, 0.0, electronMass_GeV);
    const Direction u = spectrometerDirection(config.acceptance.pion.spectrometer, 0.0, 0.0);
    const double p = central.pionMomentum_GeV;
    const FourMomentum pion{std::sqrt(p * p + pionMass_GeV * pionMass_GeV), p * u.x, p * u.y,
                            p * u.z};
    const FourMomentum neutron{beam.E_GeV + protonMass_GeV - electron.E_GeV - pion.E_GeV,
                               -electron.px_GeV - pion.px_GeV, -electron.py_GeV - pion.py_GeV,
                               beam.pz_GeV - electron.pz_GeV - pion.pz_GeV};
    const double theta = std::atan2(std::hypot(electron.px_GeV, electron.py_GeV), electron.pz_GeV);
    const double phi = std::atan2(electron.py_GeV, electron.px_GeV);
    for (const double cut : {0.98, 1.0}) {
      SCOPED_TRACE(cut);
      const PhotonCuts cuts =
          photonCutsFromMissingEnergy(missingEnergyOf(cut), neutron, theta, phi);
      // The factor at the central rays, averaged over the vertex's depth in
      // the cell (uniform: no raster, no offset) by the midpoint rule.
      const int depths = c.targetLength_cm > 0.0 ? 2000 : 1;
      double expected = 0.0;
      for (int k = 0; k < depths; ++k) {
        RadiativeEffects effects;
        if (c.targetLength_cm > 0.0) {
          TargetCell cell;
          cell.length_cm = c.targetLength_cm;
          const RadiatorThicknesses t =
              targetThicknesses(cell, (k + 0.5) * c.targetLength_cm / depths, theta);
          effects.external = true;
          effects.thicknessBefore_X0 = t.before_X0;
          effects.thicknessAfter_X0 = t.after_X0;
        }
        const RadiativeFactor f = softPhotonFactor(E, electron.E_GeV, theta, cuts, effects);
        ASSERT_EQ(f.status, RadiativeStatus::ok);
        expected += f.factor / depths;
      }
      RateOptions options;
      options.relativeTolerance = 1e-2;
      options.threads = 4;
      options.radiated = {true, cut, c.radiation};
      const AcceptanceRate rate = estimateRate(generator, options, nullptr);
      ASSERT_EQ(rate.status, RateStatus::ok) << rateStatusText(rate.status);
      EXPECT_NEAR(rate.radiated.ratio, expected, 1e-4 * expected);
      EXPECT_LT(rate.radiated.ratioError, 1e-4 * expected);
      EXPECT_NEAR(rate.radiated.sigma.sigma_nb, rate.radiated.ratio * rate.sigma.sigma_nb,
                  1e-12 * rate.radiated.sigma.sigma_nb);
    }
  }
}

// A looser cut keeps more of the radiative tail: sigma_rad grows with
// M_cut, and each event's factor grows as (Delta E)^(2 lambda), lambda
// between its values at the smallest and the largest Q^2 of the accepted
// events; without radiation sigma_rad is sigma_Born, bit for bit; the
// external radiation of a point target is none (the internal's bits).
TEST(RadiatedRate, GrowsWithTheCutAsDeltaEToTwiceLambda) {
  const Generator generator = prepareGenerator(hallCConfig(0.0, false));
  ASSERT_EQ(generator.status, GeneratorStatus::ok);
  RateOptions options;
  options.maxTrials = rateBlockTrials;
  options.threads = 2;
  std::vector<Event> events;
  const std::vector<double> cuts = {0.96, 0.98, 1.0, 1.1};
  std::vector<AcceptanceRate> rates;
  for (const double cut : cuts) {
    options.radiated = {true, cut, RateRadiation::internal};
    rates.push_back(estimateRate(generator, options, cut == cuts.front() ? &events : nullptr));
    ASSERT_EQ(rates.back().status, RateStatus::toleranceNotReached);
    EXPECT_LT(rates.back().radiated.ratio, 1.0);
  }
  const Coverage coverage = coverageOf(events);
  const double lambdaLow = electronLineLambda(coverage.Q2_GeV2.min);
  const double lambdaHigh = electronLineLambda(coverage.Q2_GeV2.max);
  for (std::size_t k = 1; k < cuts.size(); ++k) {
    SCOPED_TRACE(cuts[k]);
    EXPECT_GT(rates[k].radiated.sigma.sigma_nb, rates[k - 1].radiated.sigma.sigma_nb);
    const double growth = rates[k].radiated.ratio / rates[k - 1].radiated.ratio;
    const double energies = missingEnergyOf(cuts[k]) / missingEnergyOf(cuts[k - 1]);
    EXPECT_GT(growth, std::pow(energies, 2.0 * lambdaLow));
    EXPECT_LT(growth, std::pow(energies, 2.0 * lambdaHigh));
  }

  options.radiated = {true, 0.98, RateRadiation::none};
  const AcceptanceRate none = estimateRate(generator, options, nullptr);
  EXPECT_TRUE(sameBits(none.radiated.sigma.sigma_nb, none.sigma.sigma_nb));
  EXPECT_TRUE(sameBits(none.radiated.sigma.error_nb, none.sigma.error_nb));
  EXPECT_EQ(none.radiated.ratio, 1.0);
  EXPECT_EQ(none.radiated.ratioError, 0.0);

  options.radiated = {true, 0.98, RateRadiation::internalAndExternal};
  const AcceptanceRate point = estimateRate(generator, options, nullptr);
  EXPECT_TRUE(sameBits(point.radiated.sigma.sigma_nb, rates[1].radiated.sigma.sigma_nb));
  EXPECT_TRUE(sameBits(point.radiated.ratio, rates[1].radiated.ratio));
  EXPECT_TRUE(sameBits(point.radiated.ratioError, rates[1].radiated.ratioError));

  // The cell's liquid radiates: a smaller factor than the internal one.
  const Generator cell = prepareGenerator(hallCConfig(10.0, false));
  ASSERT_EQ(cell.status, GeneratorStatus::ok);
  const AcceptanceRate external = estimateRate(cell, options, nullptr);
  options.radiated = {true, 0.98, RateRadiation::internal};
  const AcceptanceRate internal = estimateRate(cell, options, nullptr);
  EXPECT_LT(external.radiated.ratio, 0.97 * internal.radiated.ratio);
}

// The errors from the per-trial values, by a second pass over every event
// of the trials (trials without one have w = 0): sigma_rad's from the
// spread of w F, the ratio's from the spread of w F - R w (the two means'
// correlation kept), which is far below the two relative errors added in
// quadrature (F varies little from event to event).
TEST(RadiatedRate, ErrorsAreThoseOfThePerTrialValues) {
  const GeneratorConfig config = hallCConfig(10.0, false);
  const Generator generator = prepareGenerator(config);
  RateOptions options;
  options.maxTrials = 2 * rateBlockTrials;
  options.keepEvents = 2 * rateBlockTrials;
  options.threads = 3;
  options.radiated = {true, 1.0, RateRadiation::internalAndExternal};
  std::vector<Event> events;
  const AcceptanceRate rate = estimateRate(generator, options, &events);
  ASSERT_EQ(rate.status, RateStatus::toleranceNotReached);
  ASSERT_EQ(events.size(), rate.totals.events);
  const double n = static_cast<double>(rate.totals.trials);
  double sumW = 0.0;
  double sumWF = 0.0;
  for (const Event& e : events) {
    const double f = eventRadiativeFactor(e, config, options.radiated);
    ASSERT_GT(f, 0.5);
    ASSERT_LT(f, 1.0);
    sumW += e.eventWeight;
    sumWF += e.eventWeight * f;
  }
  const double sigma = sumWF / n;
  const double ratio = sumWF / sumW;
  double spreadRad = 0.0;
  double spreadRatio = 0.0;
  for (const Event& e : events) {
    const double wf = e.eventWeight * eventRadiativeFactor(e, config, options.radiated);
    spreadRad += (wf - sigma) * (wf - sigma);
    spreadRatio += (wf - ratio * e.eventWeight) * (wf - ratio * e.eventWeight);
  }
  spreadRad += (n - static_cast<double>(events.size())) * sigma * sigma;  // the w = 0 trials
  EXPECT_NEAR(sumW, rate.totals.sumWeight_nb, 1e-12 * sumW);              // the estimate's weights
  EXPECT_NEAR(rate.radiated.sigma.sigma_nb, sigma, 1e-12 * sigma);
  EXPECT_NEAR(rate.radiated.sigma.error_nb, std::sqrt(spreadRad) / n,
              1e-9 * rate.radiated.sigma.error_nb);
  EXPECT_NEAR(rate.radiated.ratio, ratio, 1e-12 * ratio);
  const double ratioError = std::sqrt(spreadRatio) / sumW;
  EXPECT_NEAR(rate.radiated.ratioError, ratioError, 1e-6 * ratioError);
  const double quadrature =
      ratio * std::hypot(rate.sigma.error_nb / rate.sigma.sigma_nb,
                         rate.radiated.sigma.error_nb / rate.radiated.sigma.sigma_nb);
  EXPECT_LT(rate.radiated.ratioError, 0.05 * quadrature);
}

TEST(RadiatedRate, RefusesACutAtOrBelowTheNeutronsMass) {
  const Generator generator = prepareGenerator(hallCConfig(0.0, false));
  RateOptions options;
  options.maxTrials = rateBlockTrials;
  for (const double cut : {neutronMass_GeV, 0.9, std::nan("")}) {
    SCOPED_TRACE(cut);
    options.radiated = {true, cut, RateRadiation::internal};
    const AcceptanceRate rate = estimateRate(generator, options, nullptr);
    EXPECT_EQ(rate.status, RateStatus::invalidOptions);
    EXPECT_TRUE(std::isnan(rate.radiated.ratio));
  }
  options.radiated = {true, 0.98, RateRadiation::internal};
  EXPECT_EQ(estimateRate(prepareGenerator(windowConfig()), options, nullptr).status,
            RateStatus::toleranceNotReached);  // a window's sampling, fixed target: fine
}

}  // namespace
}  // namespace pep
