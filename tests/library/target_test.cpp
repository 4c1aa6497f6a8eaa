// The target and the beam (pep/target.h) and what the generator and the
// event files take from them: the luminosity at the worked point and by hand,
// the faults, the vertex inside the target and its raster and uniform there,
// the beam energy's normal distribution, the Poisson numbers against the
// Poisson probabilities, the trials of a spread (each exact with its own beam
// energy, the weighted sum the spread's average of the window's quadrature)
// and the vertex in the HepMC3 (read back by HepMC3's reader), LUND and
// kinematics-table files.

#include "pep/target.h"

#include <HepMC3/GenEvent.h>
#include <HepMC3/GenParticle.h>
#include <HepMC3/GenVertex.h>
#include <HepMC3/ReaderAscii.h>
#include <Random123/philox.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pep/event_files.h"
#include "pep/generator.h"
#include "pep/window.h"

namespace {

using pep::Event;

constexpr pep::Cutoffs cutoffs{0.6, 0.8, 0.843};

pep::GeneratorConfig fixedTargetConfig() {
  pep::GeneratorConfig c;
  c.cutoffs = cutoffs;
  c.beams = pep::fixedTargetBeams(6.0);
  c.Q2_GeV2 = {0.5, 3.0};
  c.W_GeV = {1.9, 2.4};
  c.minusT_GeV2 = {0.0, 0.5};
  c.minusTSlope_perGeV2 = 3.0;
  c.seed = 2718;
  return c;
}

pep::Target liquidHydrogen(double length_cm) {
  pep::Target t;
  t.length_cm = length_cm;
  return t;
}

// The Kolmogorov-Smirnov distance of values in [0, 1] from the uniform
// distribution, and its 99.9 % quantile for n values.
double ksDistance(std::vector<double> u) {
  std::sort(u.begin(), u.end());
  const double n = static_cast<double>(u.size());
  double d = 0.0;
  for (std::size_t i = 0; i < u.size(); ++i) {
    d = std::max({d, u[i] - static_cast<double>(i) / n, static_cast<double>(i + 1) / n - u[i]});
  }
  return d;
}
double ksBound(std::size_t n) { return 1.95 / std::sqrt(static_cast<double>(n)); }

// The standard normal distribution function.
double normalCdf(double g) { return 0.5 * std::erfc(-g / std::numbers::sqrt2); }

// u9..u12 of a trial, by the generator's rule: Philox4x64-10 of key (seed,
// stream) at the counter (index, 2, 0, 0), each word's top 52 bits k giving
// (2 k + 1) 2^-53.
std::array<double, 4> targetNumbers(std::uint64_t seed, std::uint64_t stream, std::uint64_t index) {
  r123::Philox4x64 philox;
  const auto block = philox({{index, 2, 0, 0}}, {{seed, stream}});
  std::array<double, 4> u{};
  for (int i = 0; i < 4; ++i) {
    u[i] = static_cast<double>(2 * (block.v[i] >> 12) + 1) * 0x1p-53;
  }
  return u;
}

TEST(Target, LuminosityOfTheWorkedPointAndByHand) {
  // 50 uA on 10 cm of liquid hydrogen: the header's 1.348e38 cm^-2 s^-1.
  const pep::Target target = liquidHydrogen(10.0);
  const double luminosity = pep::luminosityOfBeam_perCm2PerS(50.0, target);
  EXPECT_NEAR(luminosity, 1.348e38, 0.0005e38);
  // By hand: 50e-6 A / 1.602176634e-19 C = 3.12075454e14 electrons/s;
  // 0.0723 g/cm^3 x 10 cm / 1.00794 g/mol = 0.717304601 mol/cm^2, times
  // 6.02214076e23 /mol = 4.31970928e23 protons/cm^2; their product
  // 1.34807523e38 cm^-2 s^-1.
  EXPECT_NEAR(pep::targetProtons_perCm2(target), 4.31970928e23, 1e15);
  EXPECT_NEAR(luminosity, 1.34807523e38, 1e30);
  // Proportional to the current, the length and the density, inverse to
  // the molar mass (deuterium's 2.014 g/mol per proton of a D2 target).
  pep::Target deuterium = liquidHydrogen(4.0);
  deuterium.density_gPerCm3 = 0.169;
  deuterium.molarMass_gPerMol = 2.014;
  EXPECT_NEAR(pep::luminosityOfBeam_perCm2PerS(20.0, deuterium),
              1.34807523e38 * (20.0 / 50.0) * (4.0 / 10.0) * (0.169 / 0.0723) / (2.014 / 1.00794),
              1e30);
  EXPECT_EQ(pep::luminosityOfBeam_perCm2PerS(0.0, target), 0.0);
  EXPECT_EQ(pep::luminosityOfBeam_perCm2PerS(50.0, liquidHydrogen(0.0)), 0.0);
  // Counts: 0.8 nb x 1.348e38 cm^-2 s^-1 x one hour.
  EXPECT_NEAR(pep::expectedCounts(0.8, luminosity, 3600.0), 0.8e-33 * luminosity * 3600.0, 1.0);
  EXPECT_NEAR(pep::expectedCounts(0.8, 1.348e38, 3600.0), 3.88224e8, 1e2);
  // Not a luminosity: a negative or non-finite current, an invalid target.
  for (const double current : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_TRUE(std::isnan(pep::luminosityOfBeam_perCm2PerS(current, target))) << current;
  }
  EXPECT_TRUE(std::isnan(pep::luminosityOfBeam_perCm2PerS(50.0, liquidHydrogen(-1.0))));
  EXPECT_TRUE(std::isnan(pep::targetProtons_perCm2(liquidHydrogen(-1.0))));
}

TEST(Target, FaultsNameTheFieldAndItsValue) {
  struct Case {
    const char* name;
    std::function<void(pep::Target&)> change;
    const char* field;  // nullptr: valid
    const char* value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"default", [](pep::Target&) {}, nullptr, ""},
      {"a long target off centre", [](pep::Target& t) { t.length_cm = 15, t.zOffset_cm = -7.5; },
       nullptr, ""},
      {"a raster size without a raster", [](pep::Target& t) { t.rasterSize_mm = 3; }, nullptr, ""},
      {"negative length", [](pep::Target& t) { t.length_cm = -1; }, "length_cm", "-1"},
      {"infinite length", [inf](pep::Target& t) { t.length_cm = inf; }, "length_cm", "inf"},
      {"NaN offset", [](pep::Target& t) { t.zOffset_cm = std::nan(""); }, "zOffset_cm", "NaN"},
      {"zero density", [](pep::Target& t) { t.density_gPerCm3 = 0; }, "density_gPerCm3", "0"},
      {"negative density", [](pep::Target& t) { t.density_gPerCm3 = -0.07; }, "density_gPerCm3",
       "-0.07"},
      {"zero molar mass", [](pep::Target& t) { t.molarMass_gPerMol = 0; }, "molarMass_gPerMol",
       "0"},
      {"NaN molar mass", [](pep::Target& t) { t.molarMass_gPerMol = std::nan(""); },
       "molarMass_gPerMol", "NaN"},
      {"negative raster size",
       [](pep::Target& t) { t.raster = pep::RasterShape::disc, t.rasterSize_mm = -2; },
       "rasterSize_mm", "-2"},
      {"unknown raster", [](pep::Target& t) { t.raster = static_cast<pep::RasterShape>(7); },
       "raster", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pep::Target target;
    c.change(target);
    const std::string fault = pep::targetFault(target);
    pep::GeneratorConfig config = fixedTargetConfig();
    config.target = target;
    const pep::Generator g = pep::prepareGenerator(config);
    if (c.field == nullptr) {
      EXPECT_EQ(fault, "");
      EXPECT_EQ(g.status, pep::GeneratorStatus::ok);
      continue;
    }
    EXPECT_NE(fault.find(c.field), std::string::npos) << fault;
    EXPECT_NE(fault.find(c.value), std::string::npos) << fault;
    EXPECT_EQ(fault.find('\n'), std::string::npos);
    EXPECT_EQ(g.status, pep::GeneratorStatus::invalidTarget);
  }
  EXPECT_STREQ(pep::generatorStatusText(pep::GeneratorStatus::invalidTarget), "invalid target");
  // The spread: 0 to largestBeamEnergySpread, finite.
  for (const double spread : {-1e-3, 0.1000001, std::nan(""), inf}) {
    pep::GeneratorConfig config = fixedTargetConfig();
    config.beamEnergySpread = spread;
    EXPECT_EQ(pep::prepareGenerator(config).status, pep::GeneratorStatus::invalidWindow) << spread;
    ASSERT_NE(pep::generatorInvalidReason(config), nullptr);
    EXPECT_NE(std::string(pep::generatorInvalidReason(config)).find("beam energy spread"),
              std::string::npos);
  }
  for (const double spread : {0.0, 1e-4, pep::largestBeamEnergySpread}) {
    pep::GeneratorConfig config = fixedTargetConfig();
    config.beamEnergySpread = spread;
    EXPECT_EQ(pep::generatorInvalidReason(config), nullptr) << spread;
    EXPECT_EQ(pep::prepareGenerator(config).status, pep::GeneratorStatus::ok) << spread;
  }
}

TEST(Target, VertexOfMapsItsNumbersOntoTheTargetAndTheRaster) {
  pep::Target t = liquidHydrogen(10.0);
  t.zOffset_cm = -2.0;
  // z: the target from -7 cm to 3 cm, in mm; a pencil beam at x = y = 0.
  struct Case {
    pep::RasterShape shape;
    double u1, u2, u3;
    pep::Position expected;
  };
  const double r = 0.25 * 4.0;  // sqrt(0.25) of the disc's radius 2 mm
  const Case cases[] = {
      {pep::RasterShape::none, 0.1, 0.9, 0.5, {0.0, 0.0, -20.0}},
      {pep::RasterShape::none, 0.1, 0.9, 0.0, {0.0, 0.0, -70.0}},
      {pep::RasterShape::none, 0.1, 0.9, 1.0, {0.0, 0.0, 30.0}},
      {pep::RasterShape::square, 0.25, 0.75, 0.25, {-1.0, 1.0, -45.0}},
      {pep::RasterShape::square, 0.0, 1.0, 0.5, {-2.0, 2.0, -20.0}},
      {pep::RasterShape::disc, 0.25, 0.25, 0.5, {0.0, r, -20.0}},
      {pep::RasterShape::disc, 1.0, 0.5, 0.5, {-2.0, 0.0, -20.0}},
  };
  for (const Case& c : cases) {
    t.raster = c.shape;
    t.rasterSize_mm = 4.0;
    const pep::Position v = pep::vertexOf(t, c.u1, c.u2, c.u3);
    EXPECT_NEAR(v.x_mm, c.expected.x_mm, 1e-14);
    EXPECT_NEAR(v.y_mm, c.expected.y_mm, 1e-14);
    EXPECT_NEAR(v.z_mm, c.expected.z_mm, 1e-13);
  }
  // A point target on the axis without a raster: exactly (0, 0, 0).
  const pep::Position origin = pep::vertexOf(pep::Target{}, 0.3, 0.2, 0.1);
  EXPECT_EQ(origin.x_mm, 0.0);
  EXPECT_EQ(origin.y_mm, 0.0);
  EXPECT_EQ(origin.z_mm, 0.0);
  EXPECT_FALSE(std::signbit(origin.z_mm));
}

TEST(GeneratorTarget, TheVerticesFillTheTargetAndTheRasterUniformly) {
  // Trials of a 10 cm target centred at z = -3 cm, a square of side 3 mm
  // and a disc of diameter 4 mm: every vertex inside, the vertex of its own
  // u9..u11, and x, y, z (square), r^2 and the angle (disc) uniform by the
  // Kolmogorov-Smirnov distance (99.9 %) of 20000 trials.
  for (const pep::RasterShape shape : {pep::RasterShape::square, pep::RasterShape::disc}) {
    SCOPED_TRACE(static_cast<int>(shape));
    pep::GeneratorConfig config = fixedTargetConfig();
    config.target = liquidHydrogen(10.0);
    config.target.zOffset_cm = -3.0;
    config.target.raster = shape;
    config.target.rasterSize_mm = shape == pep::RasterShape::square ? 3.0 : 4.0;
    const pep::Generator g = pep::prepareGenerator(config);
    ASSERT_EQ(g.status, pep::GeneratorStatus::ok);
    std::vector<Event> events;
    pep::generateTrials(g, 0.0, 0, 20000, events);
    ASSERT_GT(events.size(), 15000U);
    std::vector<double> a, b, z;
    for (const Event& e : events) {
      const pep::Position& v = e.vertex;
      ASSERT_GE(v.z_mm, -80.0);
      ASSERT_LE(v.z_mm, 20.0);
      z.push_back((v.z_mm + 80.0) / 100.0);
      if (shape == pep::RasterShape::square) {
        ASSERT_LE(std::abs(v.x_mm), 1.5);
        ASSERT_LE(std::abs(v.y_mm), 1.5);
        a.push_back(v.x_mm / 3.0 + 0.5);
        b.push_back(v.y_mm / 3.0 + 0.5);
      } else {
        const double r2 = (v.x_mm * v.x_mm + v.y_mm * v.y_mm) / 4.0;
        ASSERT_LE(r2, 1.0 + 1e-15);
        a.push_back(r2);
        b.push_back(std::atan2(v.y_mm, v.x_mm) / (2.0 * std::numbers::pi) + 0.5);
      }
    }
    EXPECT_LT(ksDistance(a), ksBound(a.size()));
    EXPECT_LT(ksDistance(b), ksBound(b.size()));
    EXPECT_LT(ksDistance(z), ksBound(z.size()));
    // The vertex of the trial's own u9..u11 (the trial's and no other's).
    for (std::size_t i = 0; i < 50; ++i) {
      const Event& e = events[i];
      const auto u = targetNumbers(config.seed, 0, e.index);
      const pep::Position v = pep::vertexOf(config.target, u[0], u[1], u[2]);
      EXPECT_EQ(e.vertex.x_mm, v.x_mm);
      EXPECT_EQ(e.vertex.y_mm, v.y_mm);
      EXPECT_EQ(e.vertex.z_mm, v.z_mm);
    }
    // The trials of the envelope's stream have their own vertices.
    int physical = 0;
    for (std::uint64_t index = 0; index < 20; ++index) {
      const Event envelope = pep::trialEvent(g, index, 1);
      if (envelope.physical) {
        const auto u = targetNumbers(config.seed, 1, index);
        EXPECT_EQ(envelope.vertex.z_mm, pep::vertexOf(config.target, u[0], u[1], u[2]).z_mm);
        ++physical;
      }
    }
    EXPECT_GT(physical, 0);
  }
  // An offset point target without a raster: every vertex at (0, 0, z0).
  pep::GeneratorConfig config = fixedTargetConfig();
  config.target.zOffset_cm = 1.5;
  std::vector<Event> events;
  pep::generateTrials(pep::prepareGenerator(config), 0.0, 0, 100, events);
  ASSERT_FALSE(events.empty());
  for (const Event& e : events) {
    EXPECT_EQ(e.vertex.x_mm, 0.0);
    EXPECT_EQ(e.vertex.y_mm, 0.0);
    EXPECT_EQ(e.vertex.z_mm, 15.0);
  }
}

TEST(Target, BeamEnergyIsNormalWithTheSpreadAsked) {
  // beamEnergyOf of 20000 uniform numbers: (E'/E - 1)/s carried through the
  // normal distribution function is uniform (Kolmogorov-Smirnov, 99.9 %),
  // its mean 0 and variance 1.
  const double E = 10.6;
  const double s = 1e-3;
  std::mt19937_64 engine(11);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> p;
  double sum = 0.0;
  double sum2 = 0.0;
  for (int i = 0; i < 20000; ++i) {
    const double u = uniform(engine);
    const double g = (pep::beamEnergyOf(E, s, u) / E - 1.0) / s;
    p.push_back(normalCdf(g));
    EXPECT_NEAR(p.back(), u, 1e-9);
    sum += g;
    sum2 += g * g;
  }
  EXPECT_LT(ksDistance(p), ksBound(p.size()));
  const double n = static_cast<double>(p.size());
  EXPECT_NEAR(sum / n, 0.0, 4.0 / std::sqrt(n));
  EXPECT_NEAR(sum2 / n, 1.0, 4.0 * std::sqrt(2.0 / n));
  // One standard deviation at Phi(1), the median at 1/2, symmetric.
  EXPECT_NEAR(pep::beamEnergyOf(E, s, normalCdf(1.0)), E * (1.0 + s), 1e-12);
  EXPECT_EQ(pep::beamEnergyOf(E, s, 0.5), E);
  EXPECT_NEAR(pep::beamEnergyOf(E, s, 0.01) - E, E - pep::beamEnergyOf(E, s, 0.99), 1e-13);
  // Without a spread the energy, exactly; no energy of a number outside
  // (0, 1) or a negative spread.
  EXPECT_EQ(pep::beamEnergyOf(E, 0.0, 0.3), E);
  for (const double u : {0.0, 1.0, -0.1, std::nan("")}) {
    EXPECT_TRUE(std::isnan(pep::beamEnergyOf(E, s, u))) << u;
  }
  EXPECT_TRUE(std::isnan(pep::beamEnergyOf(E, -s, 0.3)));
}

double poissonProbability(std::uint64_t k, double mean) {
  const double x = static_cast<double>(k);
  return std::exp(x * std::log(mean) - mean - std::lgamma(x + 1.0));
}

// The chi^2 bound at 99.9 % for dof degrees of freedom (Wilson-Hilferty).
double chi2Bound(double dof) {
  const double a = 2.0 / (9.0 * dof);
  return dof * std::pow(1.0 - a + 3.09 * std::sqrt(a), 3);
}

TEST(Target, PoissonNumbersFollowThePoissonDistribution) {
  // 20000 numbers (seeds 0, 1, ...) of each mean against the Poisson
  // probabilities: chi^2 over the k with an expectation of at least 5 (the
  // tails merged), on both sides of the switch from inversion (below 10) to
  // rejection.
  for (const double mean : {0.37, 3.5, 9.99, 10.0, 31.7, 480.0}) {
    SCOPED_TRACE(mean);
    constexpr int n = 20000;
    std::vector<std::uint64_t> counts;
    for (int i = 0; i < n; ++i) {
      counts.push_back(pep::poissonCount(mean, static_cast<std::uint64_t>(i), 3));
    }
    // Bins [0, low), low, ..., high, (high, inf) with expectations >= 5.
    std::uint64_t low = 0;
    double below = 0.0;
    while (n * (below + poissonProbability(low, mean)) < 5.0) {
      below += poissonProbability(low++, mean);
    }
    std::uint64_t high = low;
    double inside = poissonProbability(low, mean);
    while (n * (1.0 - below - inside - poissonProbability(high + 1, mean)) >= 5.0) {
      inside += poissonProbability(++high, mean);
    }
    std::vector<double> observed(high - low + 3, 0.0);
    for (const std::uint64_t k : counts) {
      observed[k < low ? 0 : k > high ? observed.size() - 1 : k - low + 1] += 1.0;
    }
    double chi2 = 0.0;
    int bins = 0;
    for (std::size_t j = 0; j < observed.size(); ++j) {
      double p = 0.0;
      if (j == 0) {
        p = below;
      } else if (j == observed.size() - 1) {
        p = 1.0 - below - inside;
      } else {
        p = poissonProbability(low + j - 1, mean);
      }
      if (p * n < 1.0) {
        EXPECT_LT(observed[j], 10.0);  // an empty tail stays nearly empty
        continue;
      }
      chi2 += (observed[j] - n * p) * (observed[j] - n * p) / (n * p);
      ++bins;
    }
    EXPECT_LT(chi2, chi2Bound(bins - 1)) << bins << " bins";
  }
}

TEST(Target, PoissonNumbersHaveTheirMeanAndVariance) {
  // The sample mean and variance of 20000 numbers within 4.5 standard
  // errors (Var s^2 = (mu + 2 mu^2)/n), up to the largest means; above 1e6
  // the standardised numbers are also normal (Kolmogorov-Smirnov, 99.9 %).
  for (const double mean : {0.05, 2.0, 9.5, 10.5, 250.0, 1e6, 1e12, 1e15}) {
    SCOPED_TRACE(mean);
    constexpr int n = 20000;
    double sum = 0.0;
    double sum2 = 0.0;
    std::vector<double> p;
    for (int i = 0; i < n; ++i) {
      const std::uint64_t k = pep::poissonCount(mean, 1000 + static_cast<std::uint64_t>(i), 0);
      // In double exactly up to 2^53; the differences from the mean in
      // long double.
      const double d = static_cast<double>(static_cast<long double>(k) - mean);
      sum += d;
      sum2 += d * d;
      p.push_back(normalCdf(d / std::sqrt(mean)));
    }
    const double m = sum / n;
    const double variance = sum2 / n - m * m;
    EXPECT_NEAR(m, 0.0, 4.5 * std::sqrt(mean / n));
    EXPECT_NEAR(variance, mean, 4.5 * std::sqrt((mean + 2 * mean * mean) / n));
    if (mean >= 1e6) {
      EXPECT_LT(ksDistance(p), ksBound(p.size()));
    }
  }
}

TEST(Target, PoissonNumbersAreReproducibleAndTheirEdges) {
  // The same numbers for the same arguments, and on any machine these
  // (IEEE arithmetic only decides them).
  struct Case {
    double mean;
    std::uint64_t seed, stream, expected;
  };
  for (const Case& c : {Case{0.5, 1, 0, 1}, Case{5.0, 1, 0, 7}, Case{5.0, 2, 0, 8},
                        Case{5.0, 1, 1, 4}, Case{10.0, 1, 0, 13}, Case{100.0, 1, 0, 109},
                        Case{1e6, 1, 0, 1000927}, Case{1e15, 1, 0, 1000000029306461ULL}}) {
    EXPECT_EQ(pep::poissonCount(c.mean, c.seed, c.stream), c.expected) << c.mean;
    EXPECT_EQ(pep::poissonCount(c.mean, c.seed, c.stream),
              pep::poissonCount(c.mean, c.seed, c.stream));
  }
  // The stream and the seed are the key: other keys, other numbers.
  int sameSeed = 0;
  int sameStream = 0;
  for (std::uint64_t i = 0; i < 200; ++i) {
    sameSeed += pep::poissonCount(1e4, i, 0) == pep::poissonCount(1e4, i, 1);
    sameStream += pep::poissonCount(1e4, i, 0) == pep::poissonCount(1e4, i + 1000, 0);
  }
  EXPECT_LT(sameSeed, 10);
  EXPECT_LT(sameStream, 10);
  // A mean of 0 (or below, or NaN) gives 0; above 2^52 no count.
  EXPECT_EQ(pep::poissonCount(0.0, 5, 0), 0U);
  EXPECT_EQ(pep::poissonCount(-3.0, 5, 0), 0U);
  EXPECT_EQ(pep::poissonCount(std::nan(""), 5, 0), 0U);
  EXPECT_EQ(pep::poissonCount(0x1p53, 5, 0), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(pep::poissonCount(std::numeric_limits<double>::infinity(), 5, 0),
            std::numeric_limits<std::uint64_t>::max());
}

void expectConservesWithItsOwnBeam(const Event& e) {
  const double in[4] = {
      e.beamElectron.E_GeV + e.beamProton.E_GeV, e.beamElectron.px_GeV + e.beamProton.px_GeV,
      e.beamElectron.py_GeV + e.beamProton.py_GeV, e.beamElectron.pz_GeV + e.beamProton.pz_GeV};
  const double out[4] = {e.electron.E_GeV + e.pion.E_GeV + e.neutron.E_GeV,
                         e.electron.px_GeV + e.pion.px_GeV + e.neutron.px_GeV,
                         e.electron.py_GeV + e.pion.py_GeV + e.neutron.py_GeV,
                         e.electron.pz_GeV + e.pion.pz_GeV + e.neutron.pz_GeV};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(in[i], out[i], 1e-13 * in[0]) << i;
  }
  // The beam electron on its mass shell along +z, the photon k - k'.
  const pep::FourMomentum& k = e.beamElectron;
  EXPECT_EQ(k.px_GeV, 0.0);
  EXPECT_NEAR(k.E_GeV * k.E_GeV - k.pz_GeV * k.pz_GeV,
              pep::electronMass_GeV * pep::electronMass_GeV, 1e-12);
  EXPECT_NEAR(e.photon.E_GeV, k.E_GeV - e.electron.E_GeV, 1e-13 * k.E_GeV);
  const double q2 = -(e.photon.E_GeV * e.photon.E_GeV - e.photon.px_GeV * e.photon.px_GeV -
                      e.photon.py_GeV * e.photon.py_GeV - e.photon.pz_GeV * e.photon.pz_GeV);
  EXPECT_NEAR(q2, e.Q2_GeV2, 1e-11 * e.Q2_GeV2);
}

TEST(GeneratorSpread, EachTrialIsExactWithItsOwnBeamEnergy) {
  // A spread of 2 % in a window inside every energy's reach (its trials
  // without an event are those whose -t range misses the physical one, for
  // any energy): every event exact with its own beam electron, whose energy
  // is that of its own u12, and the energies normal with sigma_E = 0.02 E.
  pep::GeneratorConfig config = fixedTargetConfig();
  config.beamEnergySpread = 0.02;
  config.target = liquidHydrogen(4.0);
  const pep::Generator g = pep::prepareGenerator(config);
  ASSERT_EQ(g.status, pep::GeneratorStatus::ok);
  std::vector<Event> events;
  const pep::TrialTotals totals = pep::generateTrials(g, 0.0, 0, 20000, events);
  ASSERT_GT(events.size(), totals.trials / 2);
  std::vector<double> p;
  for (const Event& e : events) {
    expectConservesWithItsOwnBeam(e);
    const auto u = targetNumbers(config.seed, 0, e.index);
    const double g12 = (e.beamElectron.E_GeV / 6.0 - 1.0) / 0.02;
    ASSERT_NEAR(normalCdf(g12), u[3], 1e-10) << e.index;
    p.push_back(normalCdf(g12));
  }
  EXPECT_LT(ksDistance(p), ksBound(p.size()));
  // Without a spread the beam energy is the configuration's, exactly.
  config.beamEnergySpread = 0.0;
  events.clear();
  pep::generateTrials(pep::prepareGenerator(config), 0.0, 0, 200, events);
  for (const Event& e : events) {
    EXPECT_EQ(e.beamElectron.E_GeV, 6.0);
  }
}

TEST(GeneratorSpread, TheWeightedSumIsTheSpreadsAverageOfTheWindowsIntegral) {
  // A window at the beams' reach (Q^2 from 6.5 to 9 GeV^2, beyond the 7.9
  // GeV^2 that 6 GeV reach at W = 1.9 GeV; below 5.5 GeV none of it is
  // reached): sigma(E) rises steeply with the energy, and with a spread of
  // 5 % the mean weight is sigma averaged over the normal energies, here by
  // 12-point Gauss-Hermite quadrature of the window's quadrature at each
  // energy (20 points change it by 0.1 %), 40 % above sigma at 6 GeV. The
  // Q^2 range is prepared at the largest energy; a trial beyond its own
  // energy's reach has no event.
  pep::GeneratorConfig config = fixedTargetConfig();
  config.Q2_GeV2 = {6.5, 9.0};
  config.minusT_GeV2 = {0.0, 1.0};
  config.beamEnergySpread = 0.05;
  const pep::Generator g = pep::prepareGenerator(config);
  ASSERT_EQ(g.status, pep::GeneratorStatus::ok);
  EXPECT_EQ(g.Q2High_GeV2, 9.0);
  pep::GeneratorConfig narrow = config;
  narrow.beamEnergySpread = 0.0;
  EXPECT_LT(pep::prepareGenerator(narrow).Q2High_GeV2, 8.0);
  std::vector<Event> events;
  const pep::TrialTotals totals = pep::generateTrials(g, 0.0, 0, 200000, events);
  EXPECT_LT(events.size(), totals.trials * 9 / 10);
  const pep::SigmaEstimate estimate = pep::sigmaEstimate(totals);
  // Abramowitz and Stegun's nodes x and weights w of exp(-x^2): the mean of
  // f(g) over the standard normal g is sum w f(sqrt 2 x) / sqrt(pi).
  const double x[] = {0.31424037625435913, 0.9477883912401638, 1.5976826351526048,
                      2.2795070805010598,  3.0206370251208896, 3.889724897869782};
  const double w[] = {5.7013523626247953e-01, 2.6049231026416109e-01, 5.1607985615883978e-02,
                      3.9053905846290599e-03, 8.5736870435878683e-05, 2.6585516843563044e-07};
  pep::Window window;
  window.Q2_GeV2 = config.Q2_GeV2;
  window.W_GeV = config.W_GeV;
  window.minusT_GeV2 = config.minusT_GeV2;
  double average = 0.0;
  double atNominal = 0.0;
  const auto sigmaAt = [&](double energy) {
    const pep::WindowIntegral q =
        pep::integrateWindow(cutoffs, pep::fixedTargetBeams(energy), window, {1e-3, 12});
    // No point of the window reached: no cross section.
    return q.status == pep::WindowStatus::emptyWindow ? 0.0 : q.sigma_nb;
  };
  for (int i = 0; i < 6; ++i) {
    for (const double sign : {-1.0, 1.0}) {
      if (w[i] > 1e-6) {  // the outermost nodes add below 1e-6 of the sum
        average += w[i] * sigmaAt(6.0 * (1.0 + 0.05 * sign * std::numbers::sqrt2 * x[i])) /
                   std::sqrt(std::numbers::pi);
      }
    }
  }
  atNominal = sigmaAt(6.0);
  EXPECT_LT(estimate.error_nb, 0.015 * estimate.sigma_nb);
  EXPECT_NEAR(estimate.sigma_nb, average, 3.5 * estimate.error_nb);
  // The spread's average is not the nominal energy's sigma (the test sees it).
  EXPECT_GT(std::abs(average - atNominal), 6.0 * estimate.error_nb);
}

// The events of a run with a target: their files with a record whose
// options give the target, and with one whose options give none.
std::vector<Event> targetEvents(std::size_t n) {
  pep::GeneratorConfig config = fixedTargetConfig();
  config.target = liquidHydrogen(10.0);
  config.target.raster = pep::RasterShape::square;
  config.target.rasterSize_mm = 2.0;
  config.beamEnergySpread = 1e-3;
  std::vector<Event> events;
  pep::generateTrials(pep::prepareGenerator(config), 0.0, 0, n, events);
  return events;
}

std::string fileText(pep::EventFormat format, const pep::RunRecord& record,
                     const std::vector<Event>& events) {
  std::ostringstream out;
  std::vector<pep::RunningEstimate> running(events.size(), {1.0, 0.1, 1, 2});
  EXPECT_TRUE(pep::writeEventFile(out, format, record, events, running));
  return out.str();
}

std::vector<std::string> words(const std::string& line, char separator) {
  std::vector<std::string> result;
  std::string word;
  std::istringstream in(line);
  while (std::getline(in, word, separator)) {
    if (!word.empty()) {
      result.push_back(word);
    }
  }
  return result;
}

TEST(TargetFiles, HepMC3VerticesReadBackByHepMC3sReader) {
  const std::vector<Event> events = targetEvents(40);
  ASSERT_GT(events.size(), 20U);
  const pep::RunRecord record =
      pep::makeRunRecord({{"target-length", "10"}, {"raster", "square"}, {"seed", "2718"}}, true);
  std::istringstream in(fileText(pep::EventFormat::hepmc3, record, events));
  HepMC3::ReaderAscii reader(in);
  std::size_t read = 0;
  for (HepMC3::GenEvent evt; reader.read_event(evt) && !reader.failed(); ++read) {
    ASSERT_LT(read, events.size());
    const pep::Position& v = events[read].vertex;
    ASSERT_EQ(evt.vertices().size(), 2U);
    EXPECT_EQ(evt.length_unit(), HepMC3::Units::MM);
    for (const auto& vertex : evt.vertices()) {
      const HepMC3::FourVector& p = vertex->position();
      EXPECT_NEAR(p.x(), v.x_mm, 1e-15 * 100.0);
      EXPECT_NEAR(p.y(), v.y_mm, 1e-15 * 100.0);
      EXPECT_NEAR(p.z(), v.z_mm, 1e-15 * 100.0);
      EXPECT_EQ(p.t(), 0.0);
    }
    // The beam electron's energy is the event's own.
    int beamElectrons = 0;
    for (const auto& particle : evt.particles()) {
      if (particle->pid() == 11 && particle->status() == 4) {
        EXPECT_NEAR(particle->momentum().e(), events[read].beamElectron.E_GeV, 1e-14);
        ++beamElectrons;
      }
    }
    EXPECT_EQ(beamElectrons, 1);
  }
  EXPECT_EQ(read, events.size());
}

TEST(TargetFiles, LundAndTheTableCarryTheVertexWhereTheRunHasATargetOrASpread) {
  const std::vector<Event> events = targetEvents(20);
  ASSERT_FALSE(events.empty());
  // The records whose options give a target or a spread, and those that give
  // none (the vertices of the events not written then).
  struct Case {
    pep::OptionList options;
    bool target;
  };
  const Case cases[] = {
      {{{"seed", "1"}}, false},
      {{{"target-length", "0"}, {"raster", "none"}, {"raster-size", "0"}}, false},
      {{{"beam-energy-spread", "0"}, {"target-offset", "0"}}, false},
      {{{"target-length", "10"}}, true},
      {{{"target-offset", "-2.5"}}, true},
      {{{"raster", "disc"}}, true},
      {{{"raster-size", "2"}}, true},
      {{{"beam-energy-spread", "0.001"}}, true},
  };
  std::vector<Event> onAxis = events;
  for (Event& e : onAxis) {
    e.vertex = {0.0, 0.0, 0.0};
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front().first + "=" + c.options.front().second);
    const pep::RunRecord record = pep::makeRunRecord(c.options, false);
    const std::string lund = fileText(pep::EventFormat::lund, record, events);
    const std::string table = fileText(pep::EventFormat::kinematicsTable, record, events);
    const std::string hepmc = fileText(pep::EventFormat::hepmc3, record, events);
    if (!c.target) {
      // The bytes of events on the axis: no vertex, no columns.
      EXPECT_EQ(lund, fileText(pep::EventFormat::lund, record, onAxis));
      EXPECT_EQ(table, fileText(pep::EventFormat::kinematicsTable, record, onAxis));
      EXPECT_EQ(hepmc, fileText(pep::EventFormat::hepmc3, record, onAxis));
      EXPECT_EQ(hepmc.find(" @ "), std::string::npos);
      EXPECT_EQ(table.find("vx_mm"), std::string::npos);
      continue;
    }
    // LUND: three particle lines per event, columns 12..14 the vertex in cm.
    std::istringstream lines(lund);
    std::string line;
    for (const Event& e : events) {
      ASSERT_TRUE(std::getline(lines, line));
      EXPECT_EQ(std::stod(words(line, ' ')[6]), e.beamElectron.E_GeV);
      for (int particle = 0; particle < 3; ++particle) {
        ASSERT_TRUE(std::getline(lines, line));
        const std::vector<std::string> w = words(line, ' ');
        ASSERT_EQ(w.size(), 14U);
        EXPECT_EQ(std::stod(w[11]), e.vertex.x_mm / 10.0);
        EXPECT_EQ(std::stod(w[12]), e.vertex.y_mm / 10.0);
        EXPECT_EQ(std::stod(w[13]), e.vertex.z_mm / 10.0);
      }
    }
    // The table: the columns after the weight, each number exact.
    std::istringstream rows(table);
    std::vector<std::string> header;
    while (std::getline(rows, line) && line.rfind("# ", 0) == 0) {
    }
    header = words(line, ',');
    ASSERT_EQ(header.size(), 15U);
    EXPECT_EQ(header[11], "vx_mm");
    EXPECT_EQ(header[12], "vy_mm");
    EXPECT_EQ(header[13], "vz_mm");
    EXPECT_EQ(header[14], "beam_energy_GeV");
    for (const Event& e : events) {
      ASSERT_TRUE(std::getline(rows, line));
      const std::vector<std::string> w = words(line, ',');
      ASSERT_EQ(w.size(), 15U);
      EXPECT_EQ(std::stod(w[11]), e.vertex.x_mm);
      EXPECT_EQ(std::stod(w[12]), e.vertex.y_mm);
      EXPECT_EQ(std::stod(w[13]), e.vertex.z_mm);
      EXPECT_EQ(std::stod(w[14]), e.beamElectron.E_GeV);
    }
    EXPECT_NE(hepmc.find(" @ "), std::string::npos);
  }
}

}  // namespace
