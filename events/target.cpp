// The target and the beam (pep/target.h): the luminosity of a current on a
// target, the vertex across the target and its raster, the spread of the
// beam energy, the Poisson number of events, and what a generator's trial
// takes from them (events/target_trial.h).

#include "pep/target.h"

#include <Random123/philox.h>

#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>

#include "events/shortest_text.h"
#include "events/target_trial.h"

namespace pep {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double microampere_A = 1e-6;
constexpr double millimetresPerCentimetre = 10.0;

// A uniform number in (0, 1) of a 64-bit word: its top 52 bits, shifted by
// half a step, (2 k + 1) 2^-53 exactly (never 0 or 1, and symmetric: 1 - u
// is one of them too).
double toUniform(std::uint64_t x) { return (static_cast<double>(x >> 12) + 0.5) * 0x1p-52; }

// The largest of them, 1 - 2^-53.
constexpr double largestUniform = 1.0 - 0x1p-53;

std::string fault(const char* field, double value, const char* rule) {
  return std::string("the target's ") + field + " is " + shortestText(value) + ": " + rule;
}

// Boost.Math in double throughout (no promotion to long double, whose width
// differs between machines), and no exceptions.
using NormalPolicy = boost::math::policies::policy<
    boost::math::policies::promote_double<false>,
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>>;

// The standard normal number of u in (0, 1): the inverse of the normal
// distribution function, -sqrt(2) erfc^-1(2 u).
double normalOf(double u) {
  return -std::numbers::sqrt2 * boost::math::erfc_inv(2.0 * u, NormalPolicy());
}

// ---------------------------------------------------------------------------
// The Poisson numbers. The same bits on any machine: only +, -, *, / and
// sqrt (IEEE 754, correctly rounded; the build forbids contractions) and
// exact operations (frexp, ldexp, floor) decide them. The logarithm and the
// exponential of the C library are not the same on every machine (glibc
// picks its variants by the processor), so the two below are built of those
// operations; they are within a few units in the last place.

constexpr double ln2High = 6.93147180369123816490e-01;  // ln 2's leading 32 bits
constexpr double ln2Low = 1.90821492927058770002e-10;   // the rest

// ln x for a positive finite x: x = m 2^e, m in [1/sqrt 2, sqrt 2), and
// ln m = 2 atanh(f), f = (m - 1)/(m + 1), |f| < 0.172, by its series.
double portableLog(double x) {
  int e = 0;
  double m = std::frexp(x, &e);
  if (m < std::numbers::sqrt2 / 2.0) {
    m *= 2.0;
    --e;
  }
  const double f = (m - 1.0) / (m + 1.0);
  const double s = f * f;
  double series = 1.0 / 25.0;  // f^24 / 25 < 1e-18 of the sum
  for (int k = 23; k >= 3; k -= 2) {
    series = 1.0 / k + s * series;
  }
  const double logM = 2.0 * f + 2.0 * f * s * series;
  const double n = e;
  return n * ln2High + (n * ln2Low + logM);
}

// e^x for x in [-700, 700]: x = n ln 2 + r, |r| <= ln 2 / 2, e^r by its
// Taylor series to r^16 / 16! (< 1e-18).
double portableExp(double x) {
  const double n = std::floor(x / std::numbers::ln2 + 0.5);
  const double r = (x - n * ln2High) - n * ln2Low;
  double sum = 1.0;
  for (int k = 16; k >= 1; --k) {
    sum = 1.0 + sum * r / k;
  }
  return std::ldexp(sum, static_cast<int>(n));
}

// Stirling's remainder ln k! - (k + 1/2) ln k + k - ln sqrt(2 pi) for
// k >= 20 by its asymptotic series (Loader's terms; below 1e-17 there).
double stirlingRemainder(double k) {
  constexpr double s0 = 1.0 / 12.0;
  constexpr double s1 = 1.0 / 360.0;
  constexpr double s2 = 1.0 / 1260.0;
  constexpr double s3 = 1.0 / 1680.0;
  constexpr double s4 = 1.0 / 1188.0;
  const double kk = k * k;
  if (k > 500.0) {
    return (s0 - s1 / kk) / k;
  }
  if (k > 80.0) {
    return (s0 - (s1 - s2 / kk) / kk) / k;
  }
  if (k > 35.0) {
    return (s0 - (s1 - (s2 - s3 / kk) / kk) / kk) / k;
  }
  return (s0 - (s1 - (s2 - (s3 - s4 / kk) / kk) / kk) / kk) / k;
}

// Loader's deviance k ln(k / mu) + mu - k, without the cancellation of its
// terms where k is near mu (the series in v = (k - mu)/(k + mu)).
double deviance(double k, double mu) {
  if (std::abs(k - mu) < 0.1 * (k + mu)) {
    double v = (k - mu) / (k + mu);
    double sum = (k - mu) * v;
    double term = 2.0 * k * v;
    v *= v;
    for (int j = 1; j < 1000; ++j) {
      term *= v;
      const double next = sum + term / (2 * j + 1);
      if (next == sum) {
        break;
      }
      sum = next;
    }
    return sum;
  }
  return k * portableLog(k / mu) + mu - k;
}

// ln of the Poisson probability of k (a whole number >= 0) at the mean mu.
double logPoissonProbability(double k, double mu, double logMu) {
  if (k < 20.0) {
    double factorial = 1.0;
    for (int j = 2; j <= static_cast<int>(k); ++j) {
      factorial *= j;
    }
    return k * logMu - mu - portableLog(factorial);
  }
  return -stirlingRemainder(k) - deviance(k, mu) - 0.5 * portableLog(2.0 * std::numbers::pi * k);
}

// The uniform numbers of a counter-based stream: Philox4x64-10 of key
// (seed, stream) at the counters (0, 0, 0, 0), (1, 0, 0, 0), ..., four
// numbers a block, in order.
class UniformStream {
 public:
  UniformStream(std::uint64_t seed, std::uint64_t stream) : key_{{seed, stream}} {}
  double next() {
    if (used_ == 4) {
      block_ = philox_(r123::Philox4x64::ctr_type{{counter_++, 0, 0, 0}}, key_);
      used_ = 0;
    }
    return toUniform(block_.v[used_++]);
  }

 private:
  r123::Philox4x64 philox_;
  r123::Philox4x64::key_type key_;
  r123::Philox4x64::ctr_type block_{};
  std::uint64_t counter_ = 0;
  int used_ = 4;
};

// Inversion: the smallest k whose distribution function reaches u (one
// uniform number), the probabilities by their recursion p_k = p_{k-1} mu/k.
std::uint64_t poissonByInversion(double mu, UniformStream& uniforms) {
  const double u = uniforms.next();
  double p = portableExp(-mu);
  double sum = p;
  std::uint64_t k = 0;
  // The sum stops below 1 by its rounding; the tail beyond k = 200 (mu < 10)
  // is below 1e-100.
  while (u > sum && k < 200) {
    ++k;
    p *= mu / static_cast<double>(k);
    sum += p;
  }
  return k;
}

// Hoermann's transformed rejection with squeeze, PTRS (Insurance Math. Econ.
// 12 (1993) 39; for mu >= 10): two uniform numbers a try, the hat's
// constants of the paper, the squeeze accepting most tries at once and the
// rest by the ratio of the probability to the hat.
std::uint64_t poissonByRejection(double mu, UniformStream& uniforms) {
  const double rootMu = std::sqrt(mu);
  const double logMu = portableLog(mu);
  const double b = 0.931 + 2.53 * rootMu;
  const double a = -0.059 + 0.02483 * b;
  const double logInverseAlpha = portableLog(1.1239 + 1.1328 / (b - 3.4));
  const double vr = 0.9277 - 3.6224 / (b - 2.0);
  for (;;) {
    const double u = uniforms.next() - 0.5;
    const double v = uniforms.next();
    const double us = 0.5 - std::abs(u);
    const double k = std::floor((2.0 * a / us + b) * u + mu + 0.43);
    if (us >= 0.07 && v <= vr && k >= 0.0) {
      return static_cast<std::uint64_t>(k);
    }
    if (k < 0.0 || (us < 0.013 && v > us)) {
      continue;
    }
    if (portableLog(v) + logInverseAlpha - portableLog(a / (us * us) + b) <=
        logPoissonProbability(k, mu, logMu)) {
      return static_cast<std::uint64_t>(k);
    }
  }
}

// Where the doubles stop being whole numbers at a spacing of 1.
constexpr double largestPoissonMean = 0x1p52;

}  // namespace

std::string targetFault(const Target& t) {
  if (!std::isfinite(t.length_cm) || t.length_cm < 0.0) {
    return fault("length_cm", t.length_cm, "must be a finite number >= 0");
  }
  if (!std::isfinite(t.zOffset_cm)) {
    return fault("zOffset_cm", t.zOffset_cm, "must be a finite number");
  }
  if (!std::isfinite(t.density_gPerCm3) || !(t.density_gPerCm3 > 0.0)) {
    return fault("density_gPerCm3", t.density_gPerCm3, "must be a finite number > 0");
  }
  if (!std::isfinite(t.molarMass_gPerMol) || !(t.molarMass_gPerMol > 0.0)) {
    return fault("molarMass_gPerMol", t.molarMass_gPerMol, "must be a finite number > 0");
  }
  const int raster = static_cast<int>(t.raster);
  if (raster < 0 || raster > 2) {
    return "the target's raster is " + std::to_string(raster) + ": must be none, square or disc";
  }
  if (!std::isfinite(t.rasterSize_mm) || t.rasterSize_mm < 0.0) {
    return fault("rasterSize_mm", t.rasterSize_mm, "must be a finite number >= 0");
  }
  return {};
}

double targetProtons_perCm2(const Target& t) {
  if (!targetFault(t).empty()) {
    return notANumber;
  }
  return t.density_gPerCm3 * t.length_cm * avogadroNumber_perMol / t.molarMass_gPerMol;
}

double luminosityOfBeam_perCm2PerS(double beamCurrent_uA, const Target& t) {
  if (!std::isfinite(beamCurrent_uA) || beamCurrent_uA < 0.0) {
    return notANumber;
  }
  const double electrons_perS = beamCurrent_uA * microampere_A / elementaryCharge_C;
  return electrons_perS * targetProtons_perCm2(t);
}

double expectedCounts(double sigma_nb, double luminosity_perCm2PerS, double time_s) {
  return sigma_nb * squareCentimetresPerNanobarn * luminosity_perCm2PerS * time_s;
}

Position vertexOf(const Target& t, double u1, double u2, double u3) {
  Position v{0.0, 0.0, 0.0};
  const double size = t.rasterSize_mm;
  if (t.raster == RasterShape::square && size > 0.0) {
    v.x_mm = size * (u1 - 0.5);
    v.y_mm = size * (u2 - 0.5);
  } else if (t.raster == RasterShape::disc && size > 0.0) {
    const double r = 0.5 * size * std::sqrt(u1);
    const double angle = 2.0 * std::numbers::pi * u2;
    v.x_mm = r * std::cos(angle);
    v.y_mm = r * std::sin(angle);
  }
  v.z_mm = millimetresPerCentimetre * (t.zOffset_cm + t.length_cm * (u3 - 0.5));
  return v;
}

double beamEnergyOf(double energy_GeV, double relativeSpread, double u) {
  if (relativeSpread == 0.0) {
    return energy_GeV;
  }
  if (!(relativeSpread > 0.0) || !std::isfinite(relativeSpread) || !(u > 0.0 && u < 1.0)) {
    return notANumber;
  }
  return energy_GeV * (1.0 + relativeSpread * normalOf(u));
}

std::uint64_t poissonCount(double mean, std::uint64_t seed, std::uint64_t stream) {
  if (!(mean > 0.0)) {
    return 0;  // 0, negative or NaN
  }
  if (!(mean <= largestPoissonMean)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  UniformStream uniforms(seed, stream);
  return mean < 10.0 ? poissonByInversion(mean, uniforms) : poissonByRejection(mean, uniforms);
}

namespace detail {

bool drawsTargetNumbers(const GeneratorConfig& c) {
  const Target& t = c.target;
  return t.length_cm > 0.0 || (t.raster != RasterShape::none && t.rasterSize_mm > 0.0) ||
         c.beamEnergySpread > 0.0;
}

Beams largestTrialBeams(const GeneratorConfig& c) {
  Beams beams = c.beams;
  if (c.beamEnergySpread > 0.0) {
    beams.electronEnergy_GeV =
        beamEnergyOf(c.beams.electronEnergy_GeV, c.beamEnergySpread, largestUniform);
  }
  return beams;
}

std::array<double, 4> trialBlockUniforms(const GeneratorConfig& c, std::uint64_t stream,
                                         std::uint64_t index, std::uint64_t block) {
  using Philox = r123::Philox4x64;
  const Philox::ctr_type words =
      Philox()(Philox::ctr_type{{index, block, 0, 0}}, Philox::key_type{{c.seed, stream}});
  return {toUniform(words.v[0]), toUniform(words.v[1]), toUniform(words.v[2]),
          toUniform(words.v[3])};
}

TrialBeam trialBeamOf(const GeneratorConfig& c, std::uint64_t stream, std::uint64_t index) {
  TrialBeam trial{c.beams, vertexOf(c.target, 0.5, 0.5, 0.5)};
  if (!drawsTargetNumbers(c)) {
    return trial;
  }
  const auto [u9, u10, u11, u12] = trialBlockUniforms(c, stream, index, 2);
  trial.vertex = vertexOf(c.target, u9, u10, u11);
  if (c.beamEnergySpread > 0.0) {
    trial.beams.electronEnergy_GeV =
        beamEnergyOf(c.beams.electronEnergy_GeV, c.beamEnergySpread, u12);
  }
  return trial;
}

}  // namespace detail

}  // namespace pep
