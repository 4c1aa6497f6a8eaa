// The generator's two-arm sampling (pep/generator.h) and the acceptance as a
// cut: the weight's Jacobian against finite differences of the kinematics,
// the rate and the -t and phi distributions in an acceptance against the
// electron sampling with the acceptance as an indicator, every event exact
// and inside, the cut's events a subset of the uncut run's bit for bit, and
// the statuses of bad settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "pep/acceptance.h"
#include "pep/generator.h"
#include "pep/lepton.h"
#include "support/four_vectors.h"

namespace {

using pep::Event;
using pep::FourMomentum;

constexpr pep::Cutoffs cutoffs{0.6, 0.8, 0.843};
constexpr double pi = std::numbers::pi;

using pep::testing::cross;
using pep::testing::dot;
using pep::testing::dot3;
using pep::testing::minus;
using pep::testing::plus;
using pep::testing::spatial;
using pep::testing::trentoAzimuth;
using pep::testing::Vec3;

// A Hall C-like setting at 10.6 GeV: the electron in a spectrometer on the
// right at 10.8 degrees and 5.6 GeV (Q^2 about 2.1 GeV^2, W about 2.86 GeV),
// the pi+ on the left along q; the bites narrowed (custom) so that the
// electron sampling reaches the acceptance often enough.
pep::GeneratorConfig twoArmConfig() {
  pep::GeneratorConfig c;
  c.cutoffs = cutoffs;
  c.beams = pep::fixedTargetBeams(10.6);
  c.Q2_GeV2 = pep::noCut;
  c.W_GeV = pep::noCut;
  c.minusT_GeV2 = pep::noCut;
  c.phi_deg = pep::noCut;
  c.seed = 7;
  pep::Spectrometer e =
      pep::presetSpectrometer(pep::SpectrometerPreset::custom, pep::DetectedParticle::electron,
                              pep::BeamSide::right, 10.8, 5.6);
  e.delta = {-0.03, 0.03};
  e.outOfPlane_mrad = {-30.0, 30.0};
  e.inPlane_mrad = {-12.0, 12.0};
  e.shape = pep::AngularShape::rectangle;
  pep::Spectrometer p = pep::presetSpectrometer(
      pep::SpectrometerPreset::custom, pep::DetectedParticle::pion, pep::BeamSide::left, 11.6, 4.9);
  p.delta = {-0.1, 0.1};
  p.outOfPlane_mrad = {-20.0, 20.0};
  p.inPlane_mrad = {-20.0, 20.0};
  p.shape = pep::AngularShape::ellipse;
  c.acceptance.electron = {pep::AcceptanceKind::spectrometer, e, {}};
  c.acceptance.pion = {pep::AcceptanceKind::spectrometer, p, {}};
  return c;
}

// generateTrials over [0, n) on several threads, the events in index order.
pep::TrialTotals runTrials(const pep::Generator& g, double envelope, std::size_t n,
                           std::vector<Event>& events) {
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
  std::vector<std::vector<Event>> parts(threads);
  std::vector<pep::TrialTotals> totals(threads);
  std::vector<std::thread> workers;
  const std::size_t step = (n + threads - 1) / threads;
  for (unsigned k = 0; k < threads; ++k) {
    const std::size_t first = std::min(n, k * step);
    const std::size_t count = std::min(n, first + step) - first;
    workers.emplace_back([&, k, first, count] {
      totals[k] = pep::generateTrials(g, envelope, first, count, parts[k]);
    });
  }
  pep::TrialTotals sum;
  for (unsigned k = 0; k < threads; ++k) {
    workers[k].join();
    pep::addTotals(sum, totals[k]);
    events.insert(events.end(), parts[k].begin(), parts[k].end());
  }
  return sum;
}

// The density of a two-arm draw in (E', Omega_e, Omega_pi) from the
// spectrometers' definitions: delta, dx/dz, dy/dz uniform in the bite and
// the shape's area.
double drawDensity(const pep::GeneratorConfig& c, const Event& e) {
  const auto shapeArea = [](const pep::Spectrometer& s) {
    const double dx = (s.outOfPlane_mrad.high - s.outOfPlane_mrad.low) * 1e-3;
    const double dy = (s.inPlane_mrad.high - s.inPlane_mrad.low) * 1e-3;
    return s.shape == pep::AngularShape::ellipse ? pi * dx * dy / 4.0 : dx * dy;
  };
  const auto perSolidAngle = [](const pep::SpectrometerCoordinates& k) {
    const double r =
        1.0 + std::pow(k.outOfPlane_mrad * 1e-3, 2) + std::pow(k.inPlane_mrad * 1e-3, 2);
    return std::pow(r, 1.5);
  };
  const pep::Spectrometer& es = c.acceptance.electron.spectrometer;
  const pep::Spectrometer& ps = c.acceptance.pion.spectrometer;
  const pep::SpectrometerCoordinates ke = pep::spectrometerCoordinates(es, e.electron);
  const pep::SpectrometerCoordinates kp = pep::spectrometerCoordinates(ps, e.pion);
  const double p = std::sqrt(dot3(spatial(e.electron), spatial(e.electron)));
  const double perEnergy = e.electron.E_GeV / (p * es.centralMomentum_GeV);
  return perEnergy * perSolidAngle(ke) / ((es.delta.high - es.delta.low) * shapeArea(es)) *
         perSolidAngle(kp) / shapeArea(ps);
}

// (Q^2, W, t, phi (rad), phi_e) of the electron (E', theta_e, phi_e) and a
// pi+ along (theta_pi, phi_pi) whose missing mass is the neutron's, by
// Newton's method from the momentum p0.
std::array<double, 5> kinematicsOf(const pep::Beams& beams, const std::array<double, 5>& x,
                                   double p0) {
  const pep::LeptonKinematics l = pep::leptonKinematicsFromElectron(beams, x[0], x[1], x[2]);
  const FourMomentum A = plus(l.virtualPhoton, l.beamProton);
  const Vec3 n{std::sin(x[3]) * std::cos(x[4]), std::sin(x[3]) * std::sin(x[4]), std::cos(x[3])};
  const double m = pep::pionMass_GeV;
  double p = p0;
  for (int i = 0; i < 50; ++i) {
    const double E = std::hypot(p, m);
    const FourMomentum pion{E, p * n.x, p * n.y, p * n.z};
    const FourMomentum r = minus(A, pion);
    const double f = dot(r, r) - pep::neutronMass_GeV * pep::neutronMass_GeV;
    const double df = -2.0 * (A.E_GeV * p / E - dot3(spatial(A), n));
    p -= f / df;
  }
  const FourMomentum pion{std::hypot(p, m), p * n.x, p * n.y, p * n.z};
  const FourMomentum t = minus(l.virtualPhoton, pion);
  return {l.Q2_GeV2, l.W_GeV, dot(t, t), trentoAzimuth(l.virtualPhoton, l.beamElectron, pion),
          x[2]};
}

double determinant5(std::array<std::array<double, 5>, 5> a) {
  double det = 1.0;
  for (int c = 0; c < 5; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 5; ++r) {
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) {
        pivot = r;
      }
    }
    if (pivot != c) {
      std::swap(a[pivot], a[c]);
      det = -det;
    }
    det *= a[c][c];
    for (int r = c + 1; r < 5; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 5; ++k) {
        a[r][k] -= f * a[c][k];
      }
    }
  }
  return det;
}

TEST(TwoArm, WeightIsTheCrossSectionTimesTheJacobianOfTheKinematicsOverTheDraw) {
  const pep::GeneratorConfig config = twoArmConfig();
  const pep::Generator g = pep::prepareGenerator(config);
  ASSERT_EQ(g.status, pep::GeneratorStatus::ok);
  int checked = 0;
  for (std::uint64_t i = 0; checked < 12 && i < 200; ++i) {
    const Event e = pep::trialEvent(g, i);
    if (!e.physical) {
      continue;
    }
    ++checked;
    const Vec3 ke = spatial(e.electron);
    const Vec3 kp = spatial(e.pion);
    const double pe = std::sqrt(dot3(ke, ke));
    const double pp = std::sqrt(dot3(kp, kp));
    const std::array<double, 5> x{e.electron.E_GeV, std::acos(ke.z / pe), std::atan2(ke.y, ke.x),
                                  std::acos(kp.z / pp), std::atan2(kp.y, kp.x)};
    // |d(Q^2, W, t, phi, phi_e)/d(E', theta_e, phi_e, theta_pi, phi_pi)| by
    // central differences; per solid angle: over sin(theta_e) sin(theta_pi).
    std::array<std::array<double, 5>, 5> d{};
    const double steps[5] = {1e-5, 1e-6, 1e-6, 1e-6, 1e-6};
    for (int j = 0; j < 5; ++j) {
      std::array<double, 5> up = x, down = x;
      up[j] += steps[j];
      down[j] -= steps[j];
      const std::array<double, 5> fu = kinematicsOf(config.beams, up, pp);
      const std::array<double, 5> fd = kinematicsOf(config.beams, down, pp);
      for (int r = 0; r < 5; ++r) {
        d[r][j] = (fu[r] - fd[r]) / (2.0 * steps[j]);
      }
    }
    const double jacobian = std::abs(determinant5(d)) / (std::sin(x[1]) * std::sin(x[3]));
    const pep::LeptonKinematics lepton =
        pep::leptonKinematicsFromElectron(config.beams, x[0], x[1], x[2]);
    const pep::LeptonCrossSection xs =
        pep::leptonCrossSection(cutoffs, lepton, e.minusT_GeV2, e.phi_deg);
    ASSERT_EQ(xs.status, pep::LeptonStatus::ok);
    const double expected =
        xs.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad * jacobian / (2.0 * pi) / drawDensity(config, e);
    EXPECT_NEAR(e.trialWeight_nb / expected, 1.0, 1e-7) << "trial " << i;
  }
  EXPECT_EQ(checked, 12);
}

TEST(TwoArm, EveryEventIsExactAndInsideItsAcceptance) {
  pep::GeneratorConfig config = twoArmConfig();
  config.Q2_GeV2 = {2.0, pep::noCut.high};  // a cut on one side
  config.phi_deg = {-90.0, 90.0};
  // The neutron in a detector: a cut on the two-arm trials too.
  config.acceptance.neutron.kind = pep::AcceptanceKind::detector;
  config.acceptance.neutron.detector.momentum_GeV = {0.0, 0.6};
  const pep::Generator g = pep::prepareGenerator(config);
  ASSERT_EQ(g.status, pep::GeneratorStatus::ok);
  std::vector<Event> events;
  const pep::TrialTotals totals = pep::generateTrials(g, 0.0, 0, 4000, events);
  EXPECT_GT(totals.events, 200U);
  EXPECT_LT(totals.events, 3000U);  // the cuts take some
  for (const Event& e : events) {
    EXPECT_TRUE(pep::insideAcceptance(config.acceptance, e.electron, e.pion, e.neutron));
    EXPECT_GE(e.Q2_GeV2, 2.0);
    const double phi = std::remainder(e.phi_deg, 360.0);
    EXPECT_LE(std::abs(phi), 90.0);
    // On their shells, the missing mass the neutron's, energy and momentum kept.
    EXPECT_NEAR(std::sqrt(dot(e.electron, e.electron)), pep::electronMass_GeV, 2e-8);
    EXPECT_NEAR(std::sqrt(dot(e.pion, e.pion)), pep::pionMass_GeV, 1e-12);
    const FourMomentum missing =
        minus(plus(e.beamElectron, e.beamProton), plus(e.electron, e.pion));
    EXPECT_NEAR(std::sqrt(dot(missing, missing)), pep::neutronMass_GeV, 1e-12);
    const FourMomentum balance =
        minus(plus(e.beamElectron, e.beamProton), plus(e.electron, plus(e.pion, e.neutron)));
    for (const double c : {balance.E_GeV, balance.px_GeV, balance.py_GeV, balance.pz_GeV}) {
      EXPECT_NEAR(c, 0.0, 1e-13 * 11.6);
    }
    // The event's kinematics formed from its four-momenta.
    const FourMomentum q = minus(e.beamElectron, e.electron);
    EXPECT_NEAR(-dot(q, q), e.Q2_GeV2, 1e-12 * 11.6);
    const FourMomentum A = plus(q, e.beamProton);
    EXPECT_NEAR(std::sqrt(dot(A, A)), e.W_GeV, 1e-12 * 11.6);
    const FourMomentum t = minus(q, e.pion);
    EXPECT_NEAR(-dot(t, t), e.minusT_GeV2, 1e-11 * 11.6);
    const double d = std::remainder(
        trentoAzimuth(q, e.beamElectron, e.pion) - pep::trentoPhi_rad(e.phi_deg), 2.0 * pi);
    EXPECT_NEAR(d, 0.0, 1e-9);
    const double azimuth = std::atan2(e.electron.py_GeV, e.electron.px_GeV);
    EXPECT_NEAR(e.electronPhi_rad, azimuth < 0.0 ? azimuth + 2.0 * pi : azimuth, 1e-12);
  }
}

// chi^2 of the counts of unweighted events in bins against weighted
// expectations (sum of weights and of squared weights per bin, scaled to the
// events): each bin's variance its expected count plus the expectation's
// own.
double chi2(const std::vector<double>& counts, const std::vector<double>& sw,
            const std::vector<double>& sw2) {
  double n = 0.0, w = 0.0;
  for (std::size_t b = 0; b < counts.size(); ++b) {
    n += counts[b];
    w += sw[b];
  }
  double total = 0.0;
  for (std::size_t b = 0; b < counts.size(); ++b) {
    const double mu = sw[b] / w * n;
    const double variance = mu + sw2[b] * (n / w) * (n / w);
    total += (counts[b] - mu) * (counts[b] - mu) / variance;
  }
  return total;
}

// The electron sampling over a window that holds the two-arm events (their
// span in Q^2, W and -t, lo and hi, widened by a tenth on each side; phi
// whole), the electron's spectrometer its cut; the pion's is left to the
// caller as an indicator.
pep::GeneratorConfig electronSamplingOf(const pep::GeneratorConfig& config,
                                        const std::vector<Event>& events, double lo[3],
                                        double hi[3]) {
  for (int k = 0; k < 3; ++k) {
    lo[k] = 1e9;
    hi[k] = 0.0;
  }
  for (const Event& e : events) {
    const double v[3] = {e.Q2_GeV2, e.W_GeV, e.minusT_GeV2};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], v[k]);
      hi[k] = std::max(hi[k], v[k]);
    }
  }
  pep::GeneratorConfig electron = config;
  for (int k = 0; k < 3; ++k) {
    const double pad = 0.1 * (hi[k] - lo[k]);
    const pep::Range r{std::max(0.0, lo[k] - pad), hi[k] + pad};
    (k == 0 ? electron.Q2_GeV2 : k == 1 ? electron.W_GeV : electron.minusT_GeV2) = r;
  }
  electron.phi_deg = {0.0, 360.0};
  electron.minusTSlope_perGeV2 = 0.0;
  electron.acceptance.pion = {};
  return electron;
}

TEST(TwoArm, RateAgreesWithTheElectronSamplingWhereThePionHasTwoRoots) {
  // Near threshold (W about 1.1 GeV) the pi n system moves faster than the
  // pi+ in it: along q both pion momenta are physical, each trial takes one
  // and doubles its weight. The pion arm's bite holds both.
  pep::GeneratorConfig config = twoArmConfig();
  config.beams = pep::fixedTargetBeams(4.0);
  pep::Spectrometer& e = config.acceptance.electron.spectrometer;
  e.centralAngle_deg = 10.75;
  e.centralMomentum_GeV = 3.56;
  e.delta = {-0.01, 0.01};
  pep::Spectrometer& p = config.acceptance.pion.spectrometer;
  p.centralAngle_deg = 45.0;
  p.centralMomentum_GeV = 0.5;
  p.delta = {-0.9, 1.0};
  p.outOfPlane_mrad = {-150.0, 150.0};
  p.inPlane_mrad = {-150.0, 150.0};
  const pep::CentralKinematics central = pep::centralKinematics(config.beams, config.acceptance);
  ASSERT_TRUE(central.physical);
  EXPECT_NEAR(central.W_GeV, 1.1, 0.02);
  const pep::Generator g = pep::prepareGenerator(config);
  ASSERT_EQ(g.status, pep::GeneratorStatus::ok);
  std::vector<Event> weighted;
  const pep::SigmaEstimate twoArm = pep::sigmaEstimate(runTrials(g, 0.0, 100000, weighted));
  // Both roots taken: the pion's momenta on either side of the cone's apex.
  std::size_t slow = 0;
  for (const Event& ev : weighted) {
    slow += std::sqrt(dot3(spatial(ev.pion), spatial(ev.pion))) < central.pionMomentum_GeV ? 1 : 0;
  }
  EXPECT_GT(slow, weighted.size() / 10);
  EXPECT_LT(slow, weighted.size() * 9 / 10);
  double lo[3], hi[3];
  const pep::Generator ge = pep::prepareGenerator(electronSamplingOf(config, weighted, lo, hi));
  ASSERT_EQ(ge.status, pep::GeneratorStatus::ok);
  std::vector<Event> indicated;
  const std::size_t n = 2000000;
  runTrials(ge, 0.0, n, indicated);
  double sum = 0.0, sum2 = 0.0;
  for (const Event& ev : indicated) {
    if (pep::insideSpectrometer(p, ev.pion)) {
      sum += ev.trialWeight_nb;
      sum2 += ev.trialWeight_nb * ev.trialWeight_nb;
    }
  }
  const double mean = sum / n;
  const double error = std::sqrt((sum2 / n - mean * mean) / n);
  EXPECT_LT(error, 0.05 * mean);
  EXPECT_NEAR(twoArm.sigma_nb, mean, 4.0 * std::hypot(error, twoArm.error_nb));
}

TEST(TwoArm, RateAndDistributionsAgreeWithTheElectronSamplingWithTheAcceptanceAsIndicator) {
  const pep::GeneratorConfig config = twoArmConfig();
  const pep::Generator g = pep::prepareGenerator(config);
  ASSERT_EQ(g.status, pep::GeneratorStatus::ok);
  std::vector<Event> weighted;
  const pep::SigmaEstimate twoArm = pep::sigmaEstimate(runTrials(g, 0.0, 200000, weighted));
  double lo[3], hi[3];
  const pep::Generator ge = pep::prepareGenerator(electronSamplingOf(config, weighted, lo, hi));
  ASSERT_EQ(ge.status, pep::GeneratorStatus::ok);
  std::vector<Event> indicated;
  const std::size_t n = 2000000;
  runTrials(ge, 0.0, n, indicated);
  const pep::Spectrometer& pionArm = config.acceptance.pion.spectrometer;
  constexpr int bins = 10;
  std::vector<double> tW(bins, 0.0), tW2(bins, 0.0), phiW(bins, 0.0), phiW2(bins, 0.0);
  // -t in equal bins over the lower 60 % of the events' span, the last bin
  // taking the sparse tail above.
  const auto tBin = [&](double t) {
    return std::clamp(static_cast<int>((t - lo[2]) / (0.6 * (hi[2] - lo[2])) * bins), 0, bins - 1);
  };
  const auto phiBin = [&](double phi) {
    return std::clamp(static_cast<int>(phi / 360.0 * bins), 0, bins - 1);
  };
  double sum = 0.0, sum2 = 0.0;
  for (const Event& e : indicated) {
    if (!pep::insideSpectrometer(pionArm, e.pion)) {
      continue;
    }
    const double w = e.trialWeight_nb;
    sum += w;
    sum2 += w * w;
    tW[tBin(e.minusT_GeV2)] += w;
    tW2[tBin(e.minusT_GeV2)] += w * w;
    phiW[phiBin(e.phi_deg)] += w;
    phiW2[phiBin(e.phi_deg)] += w * w;
  }
  const double mean = sum / n;
  const double error = std::sqrt((sum2 / n - mean * mean) / n);
  EXPECT_LT(error, 0.03 * mean);
  EXPECT_LT(twoArm.error_nb, 0.01 * twoArm.sigma_nb);
  EXPECT_NEAR(twoArm.sigma_nb, mean, 4.0 * std::hypot(error, twoArm.error_nb));

  // The unweighted two-arm events' -t and phi against the indicated sample's.
  const pep::Envelope envelope = pep::findEnvelope(g, 20000, 1.5);
  ASSERT_EQ(envelope.status, pep::GeneratorStatus::ok);
  std::vector<Event> events;
  runTrials(g, envelope.envelope_nb, 200000, events);
  std::vector<double> tCount(bins, 0.0), phiCount(bins, 0.0);
  for (const Event& e : events) {
    tCount[tBin(e.minusT_GeV2)] += 1.0;
    phiCount[phiBin(e.phi_deg)] += 1.0;
  }
  EXPECT_GT(events.size(), 5000U);
  // The 99.9 % quantile of chi^2 with 9 degrees of freedom.
  EXPECT_LT(chi2(tCount, tW, tW2), 27.9);
  EXPECT_LT(chi2(phiCount, phiW, phiW2), 27.9);
}

TEST(AcceptanceCut, EventsOfTheElectronSamplingAreTheUncutRunsInsideBitForBit) {
  pep::GeneratorConfig config;
  config.cutoffs = cutoffs;
  config.beams = pep::fixedTargetBeams(6.0);
  config.Q2_GeV2 = {0.5, 3.0};
  config.W_GeV = {1.9, 2.4};
  config.minusT_GeV2 = {0.0, 0.5};
  config.minusTSlope_perGeV2 = 3.0;
  config.seed = 99;
  const pep::Generator plain = pep::prepareGenerator(config);
  // A detector for each particle: the electron forward of 30 degrees, the
  // pi+ on the left half (an azimuth range across pi: (90, 270) degrees),
  // the neutron below 0.7 GeV.
  config.acceptance.electron.kind = pep::AcceptanceKind::detector;
  config.acceptance.electron.detector.polarAngle_rad = {0.0, 30.0 * pi / 180.0};
  config.acceptance.pion.kind = pep::AcceptanceKind::detector;
  config.acceptance.pion.detector.azimuth_rad = {pi / 2.0, 3.0 * pi / 2.0};
  config.acceptance.neutron.kind = pep::AcceptanceKind::detector;
  config.acceptance.neutron.detector.momentum_GeV = {0.0, 0.7};
  const pep::Generator cut = pep::prepareGenerator(config);
  ASSERT_EQ(cut.status, pep::GeneratorStatus::ok);
  std::vector<Event> all, kept;
  const pep::TrialTotals allTotals = pep::generateTrials(plain, 0.0, 0, 3000, all);
  const pep::TrialTotals keptTotals = pep::generateTrials(cut, 0.0, 0, 3000, kept);
  EXPECT_EQ(keptTotals.trials, allTotals.trials);
  std::vector<Event> inside;
  double sum = 0.0;
  for (const Event& e : all) {
    const bool in = e.electron.pz_GeV > 0.0 &&
                    std::atan2(std::hypot(e.electron.px_GeV, e.electron.py_GeV),
                               e.electron.pz_GeV) <= 30.0 * pi / 180.0 &&
                    e.pion.px_GeV < 0.0 &&
                    std::sqrt(dot3(spatial(e.neutron), spatial(e.neutron))) <= 0.7;
    if (in) {
      inside.push_back(e);
      sum += e.trialWeight_nb;
    }
  }
  ASSERT_EQ(kept.size(), inside.size());
  EXPECT_GT(kept.size(), 100U);
  EXPECT_LT(kept.size(), all.size() / 2);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].index, inside[i].index);
    EXPECT_EQ(kept[i].trialWeight_nb, inside[i].trialWeight_nb);
    EXPECT_EQ(kept[i].pion.pz_GeV, inside[i].pion.pz_GeV);
  }
  EXPECT_EQ(keptTotals.sumWeight_nb, sum);
}

TEST(TwoArm, Statuses) {
  const pep::GeneratorConfig base = twoArmConfig();
  // The window's ranges may be noCut with two arms, not without.
  pep::GeneratorConfig oneArm = base;
  oneArm.acceptance.pion = {};
  EXPECT_EQ(pep::prepareGenerator(oneArm).status, pep::GeneratorStatus::invalidWindow);
  EXPECT_EQ(pep::prepareGenerator(base).status, pep::GeneratorStatus::ok);
  EXPECT_EQ(pep::largestMinusTSlope(base, 20000), std::numeric_limits<double>::infinity());
  struct Case {
    const char* name;
    void (*change)(pep::GeneratorConfig&);
    pep::GeneratorStatus status;
  };
  const Case cases[] = {
      {"a steep slope is not used", [](pep::GeneratorConfig& c) { c.minusTSlope_perGeV2 = 1e6; },
       pep::GeneratorStatus::ok},
      {"collider beams", [](pep::GeneratorConfig& c) { c.beams = pep::colliderBeams(10.0, 100.0); },
       pep::GeneratorStatus::invalidAcceptance},
      {"the pion arm's polarity",
       [](pep::GeneratorConfig& c) { c.acceptance.pion.spectrometer.polarity = -1; },
       pep::GeneratorStatus::invalidAcceptance},
      {"invalid beams first",
       [](pep::GeneratorConfig& c) {
         c.beams = pep::fixedTargetBeams(-1.0);
         c.acceptance.pion.spectrometer.polarity = -1;
       },
       pep::GeneratorStatus::invalidBeams},
      {"an empty W cut",
       [](pep::GeneratorConfig& c) {
         c.W_GeV = {3.0, 3.0};
       },
       pep::GeneratorStatus::invalidWindow},
      {"a NaN cut",
       [](pep::GeneratorConfig& c) {
         c.minusT_GeV2.low = std::numeric_limits<double>::quiet_NaN();
       },
       pep::GeneratorStatus::invalidWindow},
      {"a phi cut over 360 degrees",
       [](pep::GeneratorConfig& c) {
         c.phi_deg = {0.0, 400.0};
       },
       pep::GeneratorStatus::invalidWindow},
      {"a beam energy spread above its largest",
       [](pep::GeneratorConfig& c) { c.beamEnergySpread = 0.5; },
       pep::GeneratorStatus::invalidWindow},
      {"a negative beam energy spread", [](pep::GeneratorConfig& c) { c.beamEnergySpread = -1e-3; },
       pep::GeneratorStatus::invalidWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pep::GeneratorConfig config = base;
    c.change(config);
    EXPECT_EQ(pep::prepareGenerator(config).status, c.status);
  }
  EXPECT_STREQ(pep::generatorStatusText(pep::GeneratorStatus::invalidAcceptance),
               "invalid acceptance");
  // An acceptance no event reaches: the pi+ arm far from q (no weight in
  // the envelope's pre-scan), or a cut that takes every trial.
  for (const bool byCut : {false, true}) {
    SCOPED_TRACE(byCut ? "a cut" : "the pion arm far from q");
    pep::GeneratorConfig config = base;
    if (byCut) {
      config.W_GeV = {5.0, 6.0};
    } else {
      config.acceptance.pion.spectrometer.centralAngle_deg = 60.0;
    }
    const pep::Generator g = pep::prepareGenerator(config);
    ASSERT_EQ(g.status, pep::GeneratorStatus::ok);
    EXPECT_EQ(pep::findEnvelope(g, 2000, 1.5).status, pep::GeneratorStatus::envelopeNotFound);
  }
}

}  // namespace
