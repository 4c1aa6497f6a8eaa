// The generator's radiated photons (pep/generator.h, "Radiated photons"):
// every event conserves four-momentum with its photons, each photon goes
// along its electron and the vertex's kinematics are those the model saw;
// the photons' energies follow each line's drawn spectrum g v^(g-1) (a
// probability-integral transform, Kolmogorov-Smirnov), g = lambda + b t
// with the thicknesses of the vertex's depth in the cell; the cross section
// with a missing-mass cut is the closed-form soft-photon factor of the Born
// events (an independent route) and does not depend on the softest photon
// the events carry; b t -> 0 is the internal radiation; the configurations
// refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "pep/acceptance.h"
#include "pep/evaluation.h"
#include "pep/generator.h"
#include "pep/lepton.h"
#include "pep/radiative.h"
#include "pep/rate.h"
#include "support/four_vectors.h"
#include "support/hall_c_setting.h"

namespace pep {
namespace {

using testing::cross;
using testing::dot;
using testing::dot3;
using testing::minus;
using testing::plus;
using testing::spatial;

constexpr Cutoffs cutoffs{0.6, 0.8, 0.843};
constexpr double beamEnergy = 10.6;

// A 10.6 GeV window of Fpi-like kinematics (the detected electron's Q^2 and
// W), -t wide enough that the vertex of a photon of a tenth of its line's
// energy still has its physical -t range in it.
GeneratorConfig windowConfig(RadiationKind kind) {
  GeneratorConfig c;
  c.cutoffs = cutoffs;
  c.beams = fixedTargetBeams(beamEnergy);
  c.Q2_GeV2 = {1.8, 2.2};
  c.W_GeV = {2.0, 2.4};
  c.minusT_GeV2 = {0.0, 3.0};
  c.minusTSlope_perGeV2 = 1.0;
  c.Q2Power = 1.0;
  c.seed = 11;
  c.radiation.kind = kind;
  return c;
}

// 10 cm of liquid hydrogen, its centre 3 cm downstream of the origin.
void addCell(GeneratorConfig& c) {
  c.target.length_cm = 10.0;
  c.target.zOffset_cm = 3.0;
}

// The HMS and SHMS at the Hall C setting of the planning page.
GeneratorConfig twoArmConfig(RadiationKind kind) {
  GeneratorConfig c;
  c.cutoffs = cutoffs;
  c.beams = fixedTargetBeams(beamEnergy);
  c.Q2_GeV2 = c.W_GeV = c.minusT_GeV2 = noCut;
  c.acceptance = hallCArms();
  c.seed = 5;
  c.radiation.kind = kind;
  return c;
}

std::vector<Event> weightedEvents(const GeneratorConfig& config, std::size_t trials,
                                  TrialTotals* totals = nullptr) {
  const Generator g = prepareGenerator(config);
  EXPECT_EQ(g.status, GeneratorStatus::ok) << generatorStatusText(g.status);
  std::vector<Event> events;
  const TrialTotals t = generateTrials(g, 0.0, 0, trials, events);
  if (totals != nullptr) {
    *totals = t;
  }
  return events;
}

bool none(const FourMomentum& k) {
  return k.E_GeV == 0.0 && k.px_GeV == 0.0 && k.py_GeV == 0.0 && k.pz_GeV == 0.0;
}

double polarAngle(const FourMomentum& p) {
  return std::atan2(std::hypot(p.px_GeV, p.py_GeV), p.pz_GeV);
}

double massOf(const FourMomentum& p) { return std::sqrt(dot(p, p)); }

// The missing mass of the detected e' and pi+.
double missingMass(const Event& e) {
  return massOf(minus(minus(plus(e.beamElectron, e.beamProton), e.electron), e.pion));
}

TEST(RadiatedEvents, ConserveFourMomentumWithTheirPhotonsAlongTheirElectrons) {
  struct Case {
    const char* name;
    GeneratorConfig config;
  };
  GeneratorConfig external = windowConfig(RadiationKind::internalAndExternal);
  addCell(external);
  GeneratorConfig twoArm = twoArmConfig(RadiationKind::internalAndExternal);
  addCell(twoArm);
  for (const Case& c : {Case{"window, internal", windowConfig(RadiationKind::internal)},
                        Case{"window, internal and external, 10 cm cell", external},
                        Case{"HMS and SHMS, internal and external, 10 cm cell", twoArm}}) {
    SCOPED_TRACE(c.name);
    const double kMin = c.config.radiation.minPhotonEnergy_GeV;
    const std::vector<Event> events = weightedEvents(c.config, 20000);
    ASSERT_GT(events.size(), 1000u);
    int incident = 0;
    int scattered = 0;
    for (const Event& e : events) {
      const FourMomentum in = plus(e.beamElectron, e.beamProton);
      const FourMomentum out = plus(plus(plus(e.electron, e.pion), e.neutron),
                                    plus(e.incidentPhoton, e.scatteredPhoton));
      for (const double d : {in.E_GeV - out.E_GeV, in.px_GeV - out.px_GeV, in.py_GeV - out.py_GeV,
                             in.pz_GeV - out.pz_GeV}) {
        ASSERT_LT(std::abs(d), 1e-12 * beamEnergy) << "trial " << e.index;
      }
      // The incident photon along the beam, the scattered one along e',
      // each at least k_min, massless to O(m_e^2 k / E^2).
      if (!none(e.incidentPhoton)) {
        ++incident;
        EXPECT_EQ(e.incidentPhoton.px_GeV, 0.0);
        EXPECT_EQ(e.incidentPhoton.py_GeV, 0.0);
        EXPECT_GE(e.incidentPhoton.E_GeV, kMin * (1.0 - 1e-9));
        EXPECT_NEAR(e.incidentPhoton.pz_GeV, e.incidentPhoton.E_GeV, 1e-6 * e.incidentPhoton.E_GeV);
      }
      if (!none(e.scatteredPhoton)) {
        ++scattered;
        const testing::Vec3 k = spatial(e.scatteredPhoton);
        const testing::Vec3 p = spatial(e.electron);
        const testing::Vec3 n = cross(k, p);
        EXPECT_LT(std::sqrt(dot3(n, n)), 1e-9 * std::sqrt(dot3(k, k) * dot3(p, p)));
        EXPECT_GT(dot3(k, p), 0.0);
        EXPECT_GE(e.scatteredPhoton.E_GeV, kMin * (1.0 - 1e-9));
        EXPECT_LT(std::abs(dot(e.scatteredPhoton, e.scatteredPhoton)),
                  1e-6 * e.scatteredPhoton.E_GeV * e.scatteredPhoton.E_GeV);
      }
      // The vertex: q = k - k_i - (k' + k_f) gives the event's Q^2, W and -t.
      const FourMomentum q =
          minus(minus(e.beamElectron, e.incidentPhoton), plus(e.electron, e.scatteredPhoton));
      EXPECT_NEAR(-dot(q, q), e.Q2_GeV2, 1e-9 * e.Q2_GeV2);
      EXPECT_NEAR(massOf(plus(q, e.beamProton)), e.W_GeV, 1e-9 * e.W_GeV);
      EXPECT_NEAR(-dot(minus(q, e.pion), minus(q, e.pion)), e.minusT_GeV2, 1e-8);
      EXPECT_NEAR(e.photon.E_GeV, q.E_GeV, 1e-9 * beamEnergy);
      // The detected particles in the acceptances; the recoil of a photon
      // above the minimum is heavier than the neutron.
      EXPECT_TRUE(insideAcceptance(c.config.acceptance, e.electron, e.pion, e.neutron));
      if (none(e.incidentPhoton) && none(e.scatteredPhoton)) {
        EXPECT_NEAR(missingMass(e), neutronMass_GeV, 1e-9);
      } else {
        EXPECT_GT(missingMass(e), neutronMass_GeV);
      }
    }
    // Either line radiates above 1 MeV in about a quarter to a third of the events.
    EXPECT_GT(incident, static_cast<int>(events.size() / 6));
    EXPECT_GT(scattered, static_cast<int>(events.size() / 6));
  }
}

// The largest deviation of the empirical distribution of `u` from the
// uniform one on (0, 1), times sqrt(n) (Kolmogorov's statistic).
double kolmogorovStatistic(std::vector<double> u) {
  std::sort(u.begin(), u.end());
  const double n = static_cast<double>(u.size());
  double d = 0.0;
  for (std::size_t i = 0; i < u.size(); ++i) {
    d = std::max({d, (static_cast<double>(i) + 1.0) / n - u[i], u[i] - static_cast<double>(i) / n});
  }
  return d * std::sqrt(n);
}

// Each line's photon is drawn as v = u^(1/g) of its line's energy (the
// incident line's E, the scattered line's vertex energy E' + k_f), g =
// lambda + b t, lambda at the detected Q^2 = 4 E E' sin^2(theta_e/2), t the
// liquid before the vertex (incident) or after it along e' (scattered);
// below k_min (v below k_min / E, or k_min / (E' + k_min)) the photon is soft
// and none is carried. Among the events whose two photons are below a tenth
// of their lines' energies (all of which reach the window's vertex), (v/0.1)^g
// is uniform, censored below (v_min/0.1)^g: the soft share is the sum of those
// thresholds, and the rest is uniform above its threshold.
TEST(RadiatedEvents, PhotonEnergiesFollowTheirLinesSpectra) {
  struct Case {
    const char* name;
    bool cell;
  };
  for (const Case& c : {Case{"internal", false}, Case{"internal and external, 10 cm cell", true}}) {
    SCOPED_TRACE(c.name);
    GeneratorConfig config =
        windowConfig(c.cell ? RadiationKind::internalAndExternal : RadiationKind::internal);
    if (c.cell) {
      addCell(config);
    }
    const double kMin = config.radiation.minPhotonEnergy_GeV;
    const double perCm = config.target.density_gPerCm3 / config.radiation.radiationLength_gPerCm2;
    const std::vector<Event> events = weightedEvents(config, 120000);
    constexpr double vMax = 0.1;
    for (const bool incidentLine : {true, false}) {
      SCOPED_TRACE(incidentLine ? "incident line" : "scattered line");
      double softExpected = 0.0;
      double softVariance = 0.0;
      int soft = 0;
      std::vector<double> above;
      double upstreamSoft = 0.0;  // soft photons of the cell's upstream half, less expected
      for (const Event& e : events) {
        const double E = e.beamElectron.E_GeV;
        const double Ep = e.electron.E_GeV;
        const double theta = polarAngle(e.electron);
        const double s = std::sin(0.5 * theta);
        const double lambda = electronLineLambda(4.0 * E * Ep * s * s);
        const double vi = e.incidentPhoton.E_GeV / E;
        const double vf = e.scatteredPhoton.E_GeV / (Ep + e.scatteredPhoton.E_GeV);
        if (vi > vMax || vf > vMax) {
          continue;
        }
        double bt = 0.0;
        const double depth = 0.1 * e.vertex.z_mm - (config.target.zOffset_cm - 5.0);
        if (c.cell) {
          const double path = incidentLine
                                  ? depth
                                  : std::min((10.0 - depth) / std::cos(theta),
                                             config.radiation.targetRadius_cm / std::sin(theta));
          bt = externalRadiatorB * path * perCm;
        }
        const double g = lambda + bt;
        const double v = incidentLine ? vi : vf;
        const double vMin = incidentLine ? kMin / E : kMin / (Ep + kMin);
        const double threshold = std::pow(vMin / vMax, g);
        softExpected += threshold;
        softVariance += threshold * (1.0 - threshold);
        if (v == 0.0) {
          ++soft;
          if (depth < 5.0) {
            upstreamSoft += 1.0 - threshold;
          }
        } else {
          above.push_back((std::pow(v / vMax, g) - threshold) / (1.0 - threshold));
          if (depth < 5.0) {
            upstreamSoft -= threshold;
          }
        }
      }
      ASSERT_GT(above.size(), 10000u);
      EXPECT_LT(std::abs(soft - softExpected), 4.0 * std::sqrt(softVariance))
          << soft << " soft photons, " << softExpected << " expected";
      EXPECT_LT(kolmogorovStatistic(above), 1.95);
      // The upstream half of the cell alone: its soft share is that of its
      // own (thinner) liquid before the vertex.
      EXPECT_LT(std::abs(upstreamSoft), 4.0 * std::sqrt(softVariance));
    }
  }
}

// sigma with M_X below each cut, nb, of the weighted radiated events of
// `trials` trials, and its standard error.
std::vector<SigmaEstimate> sigmaBelow(const GeneratorConfig& config, std::size_t trials,
                                      const std::vector<double>& cuts) {
  TrialTotals totals;
  const std::vector<Event> events = weightedEvents(config, trials, &totals);
  std::vector<SigmaEstimate> result;
  for (const double cut : cuts) {
    double sum = 0.0;
    double sum2 = 0.0;
    for (const Event& e : events) {
      if (missingMass(e) < cut) {
        sum += e.trialWeight_nb;
        sum2 += e.trialWeight_nb * e.trialWeight_nb;
      }
    }
    const double n = static_cast<double>(totals.trials);
    const double mean = sum / n;
    result.push_back({mean, std::sqrt(std::max(0.0, sum2 / n - mean * mean) / n)});
  }
  return result;
}

// The radiated events' sigma below each missing-mass cut against the rate's
// closed form over the Born events of `born` (the same approximation by an
// independent route), within 4 errors and `systematic` of it; either keeps a
// share of the Born well below 1 + delta.
void expectTheClosedFormOfTheBornEvents(const GeneratorConfig& radiated,
                                        const GeneratorConfig& born, std::size_t trials,
                                        const std::vector<double>& cuts, double systematic) {
  const std::vector<SigmaEstimate> events = sigmaBelow(radiated, trials, cuts);
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    SCOPED_TRACE(cuts[k]);
    RateOptions options;
    options.relativeTolerance = 2e-3;
    options.threads = 4;
    options.keepEvents = 0;
    options.radiated = {true, cuts[k], radiated.radiation.kind};
    const AcceptanceRate rate = estimateRate(prepareGenerator(born), options, nullptr);
    ASSERT_EQ(rate.status, RateStatus::ok) << rateStatusText(rate.status);
    const double closed = rate.radiated.sigma.sigma_nb;
    const double error = std::hypot(events[k].error_nb, rate.radiated.sigma.error_nb);
    EXPECT_NEAR(events[k].sigma_nb, closed, 4.0 * error + systematic * closed)
        << "radiated events " << events[k].sigma_nb << " +- " << events[k].error_nb
        << ", closed form " << closed;
    EXPECT_LT(events[k].sigma_nb, 0.9 * rate.sigma.sigma_nb);
  }
}

// In the window: (1 + delta) (Delta E_i/E)^g (Delta E_f/E')^g ... at each
// Born event. They differ by the Born's change over the photons below the
// cut (a few 10^-3 here).
TEST(RadiatedEvents, WithAMissingMassCutTheirSigmaIsTheSoftPhotonFactorOfTheBornEvents) {
  struct Case {
    const char* name;
    RadiationKind kind;
    bool cell;
  };
  for (const Case& c :
       {Case{"internal, point target", RadiationKind::internal, false},
        Case{"internal and external, 10 cm cell", RadiationKind::internalAndExternal, true}}) {
    SCOPED_TRACE(c.name);
    GeneratorConfig radiated = windowConfig(c.kind);
    GeneratorConfig born = windowConfig(RadiationKind::none);
    if (c.cell) {
      addCell(radiated);
      addCell(born);
    }
    expectTheClosedFormOfTheBornEvents(radiated, born, 200000, {0.98, 1.02}, 1e-2);
  }
}

// Inside the HMS and SHMS (the two-arm sampling: the detected electron
// drawn in its arm, the pi+ solved at the vertex): they differ by the hard
// photons' migration into and out of the acceptances and the Born's change
// below the cut (0.7 % here).
TEST(RadiatedEvents, InsideTheHmsAndShmsTheirCutSigmaIsTheClosedFormOfTheBornEvents) {
  GeneratorConfig radiated = twoArmConfig(RadiationKind::internalAndExternal);
  addCell(radiated);
  GeneratorConfig born = twoArmConfig(RadiationKind::none);
  addCell(born);
  expectTheClosedFormOfTheBornEvents(radiated, born, 300000, {0.98, 1.0}, 1.5e-2);
}

// The Born d3sigma/(dE' dOmega_e), nb/(GeV sr), at the vertex (E_s, E'_v,
// theta_e): d5sigma/(dE' dOmega_e dt dphi) over phi (exactly, from phi = 45
// and 135 degrees, where the cos 2 phi term vanishes and the cos phi terms
// cancel) and over the physical -t (adaptive Gauss-Kronrod); 0 below the
// pi+ n threshold.
double bornOverPionAngles(const void*, double Es, double Epv, double theta) {
  const LeptonKinematics k = leptonKinematicsFromElectron(fixedTargetBeams(Es), Epv, theta, 0.0);
  if (k.status != LeptonStatus::ok || !(k.W_GeV > neutronMass_GeV + pionMass_GeV + 1e-9)) {
    return 0.0;
  }
  const double W = k.W_GeV;
  const double Q2 = k.Q2_GeV2;
  const double M = protonMass_GeV;
  const double m = pionMass_GeV;
  const double Mn = neutronMass_GeV;
  const double eGamma = (W * W - Q2 - M * M) / (2.0 * W);
  const double qStar = std::sqrt(eGamma * eGamma + Q2);
  const double ePion = (W * W + m * m - Mn * Mn) / (2.0 * W);
  const double pStar = std::sqrt(std::max(0.0, ePion * ePion - m * m));
  const double tLow = Q2 - m * m + 2.0 * (eGamma * ePion - qStar * pStar);
  const double tHigh = Q2 - m * m + 2.0 * (eGamma * ePion + qStar * pStar);
  const auto integrand = [&](double minusT) {
    const PointResult point = evaluateAtMinusT(cutoffs, W, Q2, minusT);
    if (point.status != Status::ok) {
      return 0.0;
    }
    const double a = leptonCrossSectionOf(k, point, 45.0).d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad;
    const double b = leptonCrossSectionOf(k, point, 135.0).d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad;
    return std::isfinite(a) && std::isfinite(b) ? std::numbers::pi * (a + b) : 0.0;
  };
  // The cross section falls steeply from -t_min: the range in pieces.
  double sum = 0.0;
  const double edges[] = {tLow, tLow + 0.1, tLow + 0.5, tLow + 2.0, tHigh};
  for (int i = 0; i + 1 < 5; ++i) {
    const double a = std::min(edges[i], tHigh);
    const double b = std::min(edges[i + 1], tHigh);
    if (b > a) {
      sum +=
          boost::math::quadrature::gauss_kronrod<double, 15>::integrate(integrand, a, b, 4, 1e-7);
    }
  }
  return sum;
}

// Up to photons of 1 GeV on either line (every vertex above the pi+ n
// threshold), the radiated events of a narrow window about a point have the
// radiated cross section of the quadrature of the Born at the shifted
// vertices (pep::integratedRadiativeFactor with these cuts, the Born over the
// pi+'s angles): dsigma/(dQ^2 dW) = factor d3sigma/(dE' dOmega_e) 2 pi / J
// at the point (the window's curvature a few 10^-5). This checks each
// factor of the weight: 1 + delta, the draws' weights and the ratio of the
// Jacobians at the vertex, about 10 % from 1 for the hardest photons here.
TEST(RadiatedEvents, UpToACutOnThePhotonsTheirSigmaIsTheQuadratureOfTheShiftedBorn) {
  constexpr double Q2 = 2.0;
  constexpr double W = 2.2;
  constexpr double kMax = 1.0;
  constexpr double kHard = 0.3;
  GeneratorConfig config = windowConfig(RadiationKind::internal);
  config.Q2_GeV2 = {Q2 * 0.995, Q2 * 1.005};
  config.W_GeV = {W - 0.005, W + 0.005};
  config.minusT_GeV2 = {0.0, 50.0};
  TrialTotals totals;
  const std::vector<Event> events = weightedEvents(config, 400000, &totals);
  const double volume = 0.01 * Q2 * 0.01;
  const LeptonKinematics point = leptonKinematicsAtQ2W(config.beams, Q2, W, 0.0);
  const double E = point.beamElectron.E_GeV;
  const double Ep = point.scatteredElectron.E_GeV;
  const double theta = polarAngle(point.scatteredElectron);
  // dsigma/(dQ^2 dW) of the quadrature with each line's photon below its cut.
  const auto quadrature = [&](double cutIncident, double cutScattered) {
    const RadiativeFactor f =
        integratedRadiativeFactor(E, Ep, theta, {cutIncident, cutScattered, 0.0},
                                  RadiativeEffects{}, bornOverPionAngles, nullptr, 1e-4);
    EXPECT_EQ(f.status, RadiativeStatus::ok) << radiativeStatusText(f.status);
    EXPECT_LT(f.error, 2e-4 * f.factor);
    return f.factor * f.bornAtPoint * 2.0 * std::numbers::pi / point.jacobianQ2W_GeV2;
  };
  const double whole = quadrature(kMax, kMax);
  struct Case {
    const char* name;
    double incidentLow;  // the slice of each line's photon energy: (low, kMax]
    double scatteredLow;
    double expected;
  };
  // The slices of hard photons (about 4 % of the events each), where the
  // vertex is far from the detected point.
  const Case cases[] = {
      {"both photons up to 1 GeV", -1.0, -1.0, whole},
      {"the incident photon from 0.3 to 1 GeV", kHard, -1.0, whole - quadrature(kHard, kMax)},
      {"the scattered photon from 0.3 to 1 GeV", -1.0, kHard, whole - quadrature(kMax, kHard)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double sum = 0.0;
    double sum2 = 0.0;
    for (const Event& e : events) {
      const double ki = e.incidentPhoton.E_GeV;
      const double kf = e.scatteredPhoton.E_GeV;
      if (ki > c.incidentLow && ki <= kMax && kf > c.scatteredLow && kf <= kMax) {
        sum += e.trialWeight_nb;
        sum2 += e.trialWeight_nb * e.trialWeight_nb;
      }
    }
    const double n = static_cast<double>(totals.trials);
    const double mean = sum / n / volume;
    const double error = std::sqrt((sum2 / n - (sum / n) * (sum / n)) / n) / volume;
    EXPECT_NEAR(mean, c.expected, 4.0 * error + 1e-3 * whole)
        << "events " << mean << " +- " << error << " nb/GeV^3, quadrature " << c.expected;
  }
}

// Photons below k_min are in the weight, those above it in the event: the
// cross section below a missing-mass cut and the whole one do not depend on
// where the split is (independent seeds, within their errors).
TEST(RadiatedEvents, TheSoftPhotonsSplitDoesNotChangeTheCrossSections) {
  GeneratorConfig fine = windowConfig(RadiationKind::internal);
  fine.radiation.minPhotonEnergy_GeV = 2e-4;
  GeneratorConfig coarse = windowConfig(RadiationKind::internal);
  coarse.radiation.minPhotonEnergy_GeV = 1e-2;
  coarse.seed = 12;
  const std::vector<double> cuts = {0.98, 1e9};
  const std::vector<SigmaEstimate> a = sigmaBelow(fine, 200000, cuts);
  const std::vector<SigmaEstimate> b = sigmaBelow(coarse, 200000, cuts);
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    SCOPED_TRACE(cuts[k]);
    EXPECT_NEAR(a[k].sigma_nb, b[k].sigma_nb, 4.0 * std::hypot(a[k].error_nb, b[k].error_nb))
        << a[k].sigma_nb << " +- " << a[k].error_nb << " against " << b[k].sigma_nb << " +- "
        << b[k].error_nb;
  }
}

// External radiation of a vanishing thickness (a radiation length of 10^12
// g/cm^2) is the internal radiation: the same trials give the same events
// within the rounding of g = lambda + b t; a 10 cm cell changes them.
TEST(RadiatedEvents, ExternalRadiationGoesToTheInternalAsTheThicknessVanishes) {
  GeneratorConfig internal = windowConfig(RadiationKind::internal);
  addCell(internal);
  GeneratorConfig thin = windowConfig(RadiationKind::internalAndExternal);
  addCell(thin);
  thin.radiation.radiationLength_gPerCm2 = 1e12;
  GeneratorConfig thick = windowConfig(RadiationKind::internalAndExternal);
  addCell(thick);
  const std::vector<Event> a = weightedEvents(internal, 5000);
  const std::vector<Event> b = weightedEvents(thin, 5000);
  const std::vector<Event> t = weightedEvents(thick, 5000);
  ASSERT_EQ(a.size(), b.size());
  int different = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].index, b[i].index);
    EXPECT_NEAR(b[i].trialWeight_nb, a[i].trialWeight_nb, 1e-8 * a[i].trialWeight_nb);
    EXPECT_NEAR(b[i].incidentPhoton.E_GeV, a[i].incidentPhoton.E_GeV, 1e-8 * beamEnergy);
    EXPECT_NEAR(b[i].scatteredPhoton.E_GeV, a[i].scatteredPhoton.E_GeV, 1e-8 * beamEnergy);
    EXPECT_NEAR(b[i].minusT_GeV2, a[i].minusT_GeV2, 1e-8);
  }
  for (std::size_t i = 0, j = 0; i < a.size() && j < t.size(); ++i) {
    while (j < t.size() && t[j].index < a[i].index) {
      ++j;
    }
    different += j < t.size() && t[j].index == a[i].index &&
                 std::abs(t[j].trialWeight_nb - a[i].trialWeight_nb) > 1e-6 * a[i].trialWeight_nb;
  }
  EXPECT_GT(different, static_cast<int>(a.size() / 10));
}

TEST(RadiatedEvents, RefusedConfigurationsNameTheirFault) {
  struct Case {
    const char* name;
    void (*change)(GeneratorConfig&);
    const char* reason;  // a part of generatorRadiationReason's text
  };
  const Case cases[] = {
      {"collider beams", [](GeneratorConfig& c) { c.beams = colliderBeams(10.0, 100.0); },
       "fixed-target"},
      {"a photon beam",
       [](GeneratorConfig& c) {
         c.photonBeam.enabled = true;
         c.photonBeam.energy_GeV = {2.0, 3.0};
       },
       "photon beam"},
      {"k_min 0", [](GeneratorConfig& c) { c.radiation.minPhotonEnergy_GeV = 0.0; },
       "minimum photon energy"},
      {"k_min at the beam energy",
       [](GeneratorConfig& c) { c.radiation.minPhotonEnergy_GeV = beamEnergy; },
       "minimum photon energy"},
      {"k_min NaN", [](GeneratorConfig& c) { c.radiation.minPhotonEnergy_GeV = std::nan(""); },
       "minimum photon energy"},
      {"a radius of 0", [](GeneratorConfig& c) { c.radiation.targetRadius_cm = 0.0; },
       "target radius"},
      {"a radiation length below 0",
       [](GeneratorConfig& c) { c.radiation.radiationLength_gPerCm2 = -1.0; }, "radiation length"},
      {"an unknown kind",
       [](GeneratorConfig& c) { c.radiation.kind = static_cast<RadiationKind>(7); }, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorConfig config = windowConfig(RadiationKind::internal);
    c.change(config);
    EXPECT_EQ(prepareGenerator(config).status, GeneratorStatus::invalidRadiation);
    const char* reason = generatorRadiationReason(config);
    ASSERT_NE(reason, nullptr);
    EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << reason;
  }
  EXPECT_STREQ(generatorStatusText(GeneratorStatus::invalidRadiation), "invalid radiation");
  // Without radiation its fields are not read, and the events carry no photon.
  GeneratorConfig off = windowConfig(RadiationKind::none);
  off.radiation.minPhotonEnergy_GeV = -1.0;
  EXPECT_EQ(generatorRadiationReason(off), nullptr);
  GeneratorConfig plain = windowConfig(RadiationKind::none);
  plain.radiation = EventRadiation{};
  const std::vector<Event> a = weightedEvents(off, 2000);
  const std::vector<Event> b = weightedEvents(plain, 2000);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].index, b[i].index);
    EXPECT_EQ(a[i].trialWeight_nb, b[i].trialWeight_nb);
    EXPECT_TRUE(none(a[i].incidentPhoton) && none(a[i].scatteredPhoton));
  }
}

}  // namespace
}  // namespace pep
