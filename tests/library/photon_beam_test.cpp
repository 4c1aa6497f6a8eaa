// The generator's real photon beam (pep/photon_beam.h): the pi+'s azimuth
// of polarised photons against 1 - P Sigma cos 2(phi - phi_pol) with the
// model's Sigma at the events' kinematics, the photon energies against the
// spectra asked for (Kolmogorov-Smirnov), every event on its mass shells
// and conserving four-momentum, the mean weight against a quadrature of
// dsigma/dt over the window and the spectrum, the batch against one by one,
// and the refused configurations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "pep/beams.h"
#include "pep/evaluation.h"
#include "pep/generator.h"

namespace {

using pep::Event;
using pep::FourMomentum;

constexpr pep::Cutoffs cutoffs{0.6, 0.8, 0.843};
constexpr double degree = std::numbers::pi / 180.0;

pep::GeneratorConfig photonConfig() {
  pep::GeneratorConfig c;
  c.cutoffs = cutoffs;
  c.minusT_GeV2 = {0.3, 1.5};
  c.minusTSlope_perGeV2 = 1.0;
  c.seed = 2024;
  c.photonBeam.enabled = true;
  c.photonBeam.energy_GeV = {3.0, 5.0};
  c.photonBeam.spectrum = pep::PhotonSpectrum::flat;
  c.photonBeam.polarisation = 0.9;
  c.photonBeam.polarisationAngle_deg = 30.0;
  return c;
}

pep::Generator prepared(const pep::GeneratorConfig& c) {
  const pep::Generator g = pep::prepareGenerator(c);
  EXPECT_EQ(g.status, pep::GeneratorStatus::ok) << pep::generatorStatusText(g.status);
  return g;
}

double dot(const FourMomentum& a, const FourMomentum& b) {
  return a.E_GeV * b.E_GeV - a.px_GeV * b.px_GeV - a.py_GeV * b.py_GeV - a.pz_GeV * b.pz_GeV;
}

// The model's Sigma at an event's W and -t.
double sigmaOf(double W, double minusT) {
  return pep::beamAsymmetry(pep::evaluateAtMinusT(cutoffs, W, 0.0, minusT));
}

// An unweighted sample of `events` events.
std::vector<Event> unweighted(const pep::Generator& g, std::size_t events) {
  const pep::Envelope envelope = pep::findEnvelope(g, 20000, 1.5);
  EXPECT_EQ(envelope.status, pep::GeneratorStatus::ok);
  std::vector<Event> sample;
  std::uint64_t first = 0;
  while (sample.size() < events) {
    const pep::TrialTotals t = pep::generateTrials(g, envelope.envelope_nb, first, 4096, sample);
    EXPECT_EQ(t.overweights, 0U);
    first += 4096;
  }
  sample.resize(events);
  return sample;
}

// The pi+'s azimuth follows 1 - P Sigma cos 2(phi - phi_pol): chi^2 of the
// events in bins of phi against the counts of that shape with the mean of
// the model's Sigma over the events (the mean of Sigma weighted by sigma_T
// over E_gamma and -t, which the events sample when phi spans a turn); the
// other sign of the asymmetry, or P or phi_pol dropped, fails it.
TEST(PhotonBeam, AzimuthFollowsTheBeamAsymmetry) {
  struct Case {
    double P;
    double phiPol;
  };
  for (const Case& k : {Case{0.9, 30.0}, Case{0.6, -75.0}, Case{0.0, 0.0}}) {
    pep::GeneratorConfig c = photonConfig();
    c.photonBeam.polarisation = k.P;
    c.photonBeam.polarisationAngle_deg = k.phiPol;
    const std::vector<Event> sample = unweighted(prepared(c), 10000);
    double meanSigma = 0.0;
    constexpr int bins = 18;
    std::vector<double> counts(bins, 0.0);
    for (const Event& e : sample) {
      meanSigma += sigmaOf(e.W_GeV, e.minusT_GeV2) / static_cast<double>(sample.size());
      const int bin = std::min(bins - 1, static_cast<int>(e.phi_deg / (360.0 / bins)));
      counts[static_cast<std::size_t>(bin)] += 1.0;
    }
    ASSERT_GT(meanSigma, 0.2);  // a sizable asymmetry in this window
    const auto chi2 = [&](double sign) {
      double sum = 0.0;
      for (int b = 0; b < bins; ++b) {
        const double lo = (b * 360.0 / bins - k.phiPol) * degree;
        const double hi = ((b + 1) * 360.0 / bins - k.phiPol) * degree;
        // The integral of 1 + sign P Sigma cos 2psi over the bin, over 2 pi.
        const double share =
            ((hi - lo) + sign * k.P * meanSigma * 0.5 * (std::sin(2 * hi) - std::sin(2 * lo))) /
            (2 * std::numbers::pi);
        const double expected = share * static_cast<double>(sample.size());
        sum += (counts[b] - expected) * (counts[b] - expected) / expected;
      }
      return sum;
    };
    // 17 degrees of freedom: chi^2 above 45 has a chance below 10^-3.
    EXPECT_LT(chi2(-1.0), 45.0) << "P " << k.P << ", phi_pol " << k.phiPol;
    if (k.P > 0.0) {
      EXPECT_GT(chi2(+1.0), 200.0) << "the other sign of the asymmetry fits as well";
    }
  }
}

// The Kolmogorov-Smirnov distance of the trials' photon energies from the
// cumulative distribution `cdf`, times sqrt(n).
double ksDistance(std::vector<double> energies, const std::function<double(double)>& cdf) {
  std::sort(energies.begin(), energies.end());
  const double n = static_cast<double>(energies.size());
  double d = 0.0;
  for (std::size_t i = 0; i < energies.size(); ++i) {
    const double F = cdf(energies[i]);
    d = std::max({d, std::abs(F - static_cast<double>(i) / n),
                  std::abs(static_cast<double>(i + 1) / n - F)});
  }
  return d * std::sqrt(n);
}

// The photon energies of the trials are the spectrum asked for: 1/E, flat,
// and a table linear between its rows (its cumulative distribution formed
// here by the trapezoids of the rows, over a range that starts and ends
// between rows).
TEST(PhotonBeam, PhotonEnergiesFollowTheSpectrum) {
  const std::vector<double> rowE = {1.0, 2.0, 2.5, 4.0, 6.0};
  const std::vector<double> rowI = {0.0, 3.0, 1.0, 1.0, 4.0};
  const auto tableAt = [&](double E) {
    for (std::size_t k = 1; k < rowE.size(); ++k) {
      if (E <= rowE[k]) {
        return rowI[k - 1] + (E - rowE[k - 1]) / (rowE[k] - rowE[k - 1]) * (rowI[k] - rowI[k - 1]);
      }
    }
    return rowI.back();
  };
  const double lo = 1.5;
  const double hi = 5.0;
  // The table's integral from lo to E by fine trapezoids (exact for lines).
  const auto tableIntegral = [&](double E) {
    std::vector<double> nodes = {lo};
    for (const double x : rowE) {
      if (x > lo && x < E) {
        nodes.push_back(x);
      }
    }
    nodes.push_back(E);
    double sum = 0.0;
    for (std::size_t k = 1; k < nodes.size(); ++k) {
      sum += 0.5 * (nodes[k] - nodes[k - 1]) * (tableAt(nodes[k]) + tableAt(nodes[k - 1]));
    }
    return sum;
  };
  struct Case {
    const char* name;
    pep::PhotonSpectrum spectrum;
    std::function<double(double)> cdf;
  };
  const Case cases[] = {
      {"bremsstrahlung", pep::PhotonSpectrum::bremsstrahlung,
       [&](double E) { return std::log(E / lo) / std::log(hi / lo); }},
      {"flat", pep::PhotonSpectrum::flat, [&](double E) { return (E - lo) / (hi - lo); }},
      {"table", pep::PhotonSpectrum::table,
       [&](double E) { return tableIntegral(E) / tableIntegral(hi); }},
  };
  for (const Case& k : cases) {
    pep::GeneratorConfig c = photonConfig();
    c.minusT_GeV2 = {0.3, 0.6};  // physical at every energy of the range
    c.photonBeam.energy_GeV = {lo, hi};
    c.photonBeam.spectrum = k.spectrum;
    c.photonBeam.tableEnergy_GeV = rowE;
    c.photonBeam.tableIntensity = rowI;
    const pep::Generator g = prepared(c);
    std::vector<Event> trials;
    const pep::TrialTotals totals = pep::generateTrials(g, 0.0, 0, 20000, trials);
    ASSERT_EQ(totals.events, 20000U) << k.name;
    std::vector<double> energies;
    for (const Event& e : trials) {
      energies.push_back(e.photon.E_GeV);
    }
    // sqrt(n) D above 1.95 has a chance below 10^-3.
    EXPECT_LT(ksDistance(energies, k.cdf), 1.95) << k.name;
    // Against the other spectra it fails.
    for (const Case& other : cases) {
      if (&other != &k) {
        EXPECT_GT(ksDistance(energies, other.cdf), 4.0) << k.name << " looks " << other.name;
      }
    }
  }
}

// Every event: the photon along +z with the sampled energy, the proton at
// rest, pi+ and n on their mass shells, four-momentum conserved, and W, -t
// and phi formed back from the momenta equal to the sampled ones.
TEST(PhotonBeam, EventsAreExact) {
  pep::GeneratorConfig c = photonConfig();
  c.photonBeam.energy_GeV = {0.2, 8.0};
  c.photonBeam.spectrum = pep::PhotonSpectrum::bremsstrahlung;
  c.minusT_GeV2 = {0.0, 3.0};
  c.phi_deg = {-90.0, 200.0};
  const pep::Generator g = prepared(c);
  std::vector<Event> events;
  pep::generateTrials(g, 0.0, 0, 4000, events);
  ASSERT_GT(events.size(), 1000U);
  for (const Event& e : events) {
    const double E = e.photon.E_GeV;
    EXPECT_EQ(e.photon.px_GeV, 0.0);
    EXPECT_EQ(e.photon.pz_GeV, E);
    EXPECT_EQ(e.beamProton.E_GeV, pep::protonMass_GeV);
    EXPECT_TRUE(std::isnan(e.beamElectron.E_GeV) && std::isnan(e.electron.E_GeV));
    EXPECT_EQ(e.Q2_GeV2, 0.0);
    EXPECT_EQ(e.epsilon, 0.9);
    const double scale = E + pep::protonMass_GeV;
    const double balance[] = {
        E + pep::protonMass_GeV - e.pion.E_GeV - e.neutron.E_GeV,
        e.pion.px_GeV + e.neutron.px_GeV,
        e.pion.py_GeV + e.neutron.py_GeV,
        E - e.pion.pz_GeV - e.neutron.pz_GeV,
    };
    for (const double b : balance) {
      EXPECT_LE(std::abs(b), 1e-14 * scale);
    }
    EXPECT_NEAR(dot(e.pion, e.pion), pep::pionMass_GeV * pep::pionMass_GeV, 1e-13 * scale * scale);
    EXPECT_NEAR(dot(e.neutron, e.neutron), pep::neutronMass_GeV * pep::neutronMass_GeV,
                1e-13 * scale * scale);
    const double W2 = pep::protonMass_GeV * pep::protonMass_GeV + 2 * pep::protonMass_GeV * E;
    EXPECT_NEAR(e.W_GeV, std::sqrt(W2), 1e-13 * e.W_GeV);
    const FourMomentum t{E - e.pion.E_GeV, -e.pion.px_GeV, -e.pion.py_GeV, E - e.pion.pz_GeV};
    EXPECT_NEAR(-dot(t, t), e.minusT_GeV2, 1e-11 * scale * scale);
    double phi = std::atan2(e.pion.py_GeV, e.pion.px_GeV) / degree;
    if (phi < c.phi_deg.low) {
      phi += 360.0;
    }
    EXPECT_NEAR(phi, e.phi_deg, 1e-9);
  }
}

// sigma of the window by the mean weight against an independent quadrature
// (Gauss-Legendre in E_gamma and -t) of the spectrum's density times the
// integral of dsigma_T/dt (1 - P Sigma cos 2(phi - phi_pol)) / (2 pi) over
// the window's phi: a part of a turn, so that the asymmetry's term counts.
TEST(PhotonBeam, MeanWeightIsTheQuadratureOfTheWindow) {
  // 16-point Gauss-Legendre on [-1, 1].
  const double x16[] = {0.0950125098376374, 0.2816035507792589, 0.4580167776572274,
                        0.6178762444026438, 0.7554044083550030, 0.8656312023878318,
                        0.9445750230732326, 0.9894009349916499};
  const double w16[] = {0.1894506104550685, 0.1826034150449236, 0.1691565193950025,
                        0.1495959888165767, 0.1246289712555339, 0.0951585116824928,
                        0.0622535239386479, 0.0271524594117541};
  const auto integrate = [&](double a, double b, int pieces,
                             const std::function<double(double)>& f) {
    double sum = 0.0;
    for (int p = 0; p < pieces; ++p) {
      const double lo = a + (b - a) * p / pieces;
      const double hi = a + (b - a) * (p + 1) / pieces;
      const double mid = 0.5 * (lo + hi);
      const double half = 0.5 * (hi - lo);
      for (int k = 0; k < 8; ++k) {
        sum += half * w16[k] * (f(mid - half * x16[k]) + f(mid + half * x16[k]));
      }
    }
    return sum;
  };
  struct Case {
    const char* name;
    pep::PhotonSpectrum spectrum;
    double P;
  };
  for (const Case& k : {Case{"bremsstrahlung", pep::PhotonSpectrum::bremsstrahlung, 0.8},
                        Case{"table", pep::PhotonSpectrum::table, 1.0}}) {
    pep::GeneratorConfig c = photonConfig();
    c.photonBeam.energy_GeV = {1.0, 4.0};
    c.photonBeam.spectrum = k.spectrum;
    c.photonBeam.polarisation = k.P;
    c.photonBeam.polarisationAngle_deg = 20.0;
    c.photonBeam.tableEnergy_GeV = {0.5, 2.0, 4.0};
    c.photonBeam.tableIntensity = {1.0, 3.0, 0.5};
    c.minusT_GeV2 = {0.05, 1.2};
    c.phi_deg = {0.0, 90.0};
    const pep::Generator g = prepared(c);
    std::vector<Event> events;
    const pep::TrialTotals totals = pep::generateTrials(g, 0.0, 0, 100000, events);
    const pep::SigmaEstimate estimate = pep::sigmaEstimate(totals);
    const auto density = [&](double E) {
      if (k.spectrum == pep::PhotonSpectrum::bremsstrahlung) {
        return 1.0 / (E * std::log(4.0));
      }
      // The table, normalised over [1, 4]: 1 + 2 (E - 0.5) / 1.5 up to 2, then
      // 3 - 2.5 (E - 2) / 2; its integral over [1, 4] is 7/3 + 7/2.
      const double f = E <= 2.0 ? 1.0 + 2.0 * (E - 0.5) / 1.5 : 3.0 - 2.5 * (E - 2.0) / 2.0;
      return f / (0.5 * (5.0 / 3.0 + 3.0) + 0.5 * 2.0 * (3.0 + 0.5));
    };
    const double psi1 = (c.phi_deg.low - 20.0) * degree;
    const double psi2 = (c.phi_deg.high - 20.0) * degree;
    const auto inE = [&](double E) {
      const pep::PointResult edge =
          pep::evaluateAtMinusT(cutoffs, pep::wFromPhotonEnergy(E), 0.0, 0.5);
      const double tLo = std::max(c.minusT_GeV2.low, edge.minusTMin);
      const double tHi = std::min(c.minusT_GeV2.high, edge.minusTMax);
      if (!(tHi > tLo)) {
        return 0.0;
      }
      const double W = pep::wFromPhotonEnergy(E);
      return density(E) * integrate(tLo, tHi, 6, [&](double t) {
               const pep::PointResult r = pep::evaluateAtMinusT(cutoffs, W, 0.0, t);
               const double sigma = -r.dsigTT_dt / r.dsigT_dt;
               return 1000.0 * r.dsigT_dt *
                      ((psi2 - psi1) -
                       k.P * sigma * 0.5 * (std::sin(2 * psi2) - std::sin(2 * psi1))) /
                      (2 * std::numbers::pi);
             });
    };
    const double quadrature = integrate(1.0, 4.0, 6, inE);
    EXPECT_NEAR(estimate.sigma_nb, quadrature, 4.0 * estimate.error_nb + 1e-4 * quadrature)
        << k.name << ": " << estimate.sigma_nb << " +- " << estimate.error_nb;
    EXPECT_LT(estimate.error_nb, 0.01 * quadrature) << k.name;
  }
}

// The groups of the batch give the events of one by one, bit for bit, and a
// trial is the same whatever range of trials computes it.
TEST(PhotonBeam, BatchIsOneByOne) {
  const pep::Generator g = prepared(photonConfig());
  std::vector<Event> events;
  pep::generateTrials(g, 0.0, 1000, 300, events);
  std::vector<Event> later;
  pep::generateTrials(g, 0.0, 1100, 50, later);
  for (const Event& e : events) {
    const Event one = pep::trialEvent(g, e.index);
    EXPECT_EQ(std::memcmp(&one.trialWeight_nb, &e.trialWeight_nb, sizeof(double)), 0);
    EXPECT_EQ(one.pion.px_GeV, e.pion.px_GeV);
    EXPECT_EQ(one.neutron.E_GeV, e.neutron.E_GeV);
    EXPECT_EQ(one.phi_deg, e.phi_deg);
    EXPECT_EQ(one.W_GeV, e.W_GeV);
  }
  for (const Event& e : later) {
    const auto same = std::find_if(events.begin(), events.end(),
                                   [&](const Event& x) { return x.index == e.index; });
    ASSERT_NE(same, events.end());
    EXPECT_EQ(same->trialWeight_nb, e.trialWeight_nb);
  }
}

TEST(PhotonBeam, RefusedConfigurations) {
  struct Case {
    const char* name;
    std::function<void(pep::GeneratorConfig&)> change;
    pep::GeneratorStatus status;
  };
  const Case cases[] = {
      {"valid", [](pep::GeneratorConfig&) {}, pep::GeneratorStatus::ok},
      {"energies below threshold",
       [](pep::GeneratorConfig& c) {
         c.photonBeam.energy_GeV = {0.1, 0.15};
       },
       pep::GeneratorStatus::emptyWindow},
      {"energies from below threshold (cut)",
       [](pep::GeneratorConfig& c) {
         c.photonBeam.energy_GeV = {0.1, 5.0};
       },
       pep::GeneratorStatus::ok},
      {"energy range reversed",
       [](pep::GeneratorConfig& c) {
         c.photonBeam.energy_GeV = {5.0, 3.0};
       },
       pep::GeneratorStatus::invalidWindow},
      {"polarisation above 1", [](pep::GeneratorConfig& c) { c.photonBeam.polarisation = 1.01; },
       pep::GeneratorStatus::invalidWindow},
      {"polarisation negative", [](pep::GeneratorConfig& c) { c.photonBeam.polarisation = -0.1; },
       pep::GeneratorStatus::invalidWindow},
      {"angle NaN",
       [](pep::GeneratorConfig& c) { c.photonBeam.polarisationAngle_deg = std::nan(""); },
       pep::GeneratorStatus::invalidWindow},
      {"-t above the physical region",
       [](pep::GeneratorConfig& c) {
         c.minusT_GeV2 = {20, 21};
       },
       pep::GeneratorStatus::emptyWindow},
      {"table unsorted",
       [](pep::GeneratorConfig& c) {
         c.photonBeam.spectrum = pep::PhotonSpectrum::table;
         c.photonBeam.tableEnergy_GeV = {2.0, 6.0, 4.0};
         c.photonBeam.tableIntensity = {1.0, 1.0, 1.0};
       },
       pep::GeneratorStatus::invalidWindow},
      {"table not covering the range",
       [](pep::GeneratorConfig& c) {
         c.photonBeam.spectrum = pep::PhotonSpectrum::table;
         c.photonBeam.tableEnergy_GeV = {3.5, 6.0};
         c.photonBeam.tableIntensity = {1.0, 1.0};
       },
       pep::GeneratorStatus::invalidWindow},
      {"table negative",
       [](pep::GeneratorConfig& c) {
         c.photonBeam.spectrum = pep::PhotonSpectrum::table;
         c.photonBeam.tableEnergy_GeV = {2.0, 6.0};
         c.photonBeam.tableIntensity = {1.0, -1.0};
       },
       pep::GeneratorStatus::invalidWindow},
      {"table without intensity in the range",
       [](pep::GeneratorConfig& c) {
         c.photonBeam.spectrum = pep::PhotonSpectrum::table;
         c.photonBeam.tableEnergy_GeV = {1.0, 3.0, 5.0, 6.0};
         c.photonBeam.tableIntensity = {1.0, 0.0, 0.0, 1.0};
       },
       pep::GeneratorStatus::emptyWindow},
  };
  for (const Case& k : cases) {
    pep::GeneratorConfig c = photonConfig();
    k.change(c);
    EXPECT_EQ(pep::prepareGenerator(c).status, k.status) << k.name;
    EXPECT_EQ(pep::generatorInvalidReason(c) != nullptr,
              k.status == pep::GeneratorStatus::invalidWindow)
        << k.name;
  }
}

}  // namespace
