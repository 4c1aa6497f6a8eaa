// TEMPORARY: stand-ins until the target branch is merged.
#include <cmath>
#include <limits>
#include <random>

#include "pep/acceptance.h"
#include "pep/target.h"

namespace pep {
// Only a negative length is a fault. An empty string means the target has none.
std::string targetFault(const Target& t) {
  if (t.length_cm < 0) return "the target's length";
  return {};
}
double targetProtons_perCm2(const Target& t) {
  return t.density_gPerCm3 * t.length_cm * avogadroNumber_perMol / t.molarMass_gPerMol;
}
double luminosityOfBeam_perCm2PerS(double i, const Target& t) {
  // !(i >= 0) also refuses NaN. The result is NaN for a negative or non-finite i, or for a faulted
  // target.
  if (!(i >= 0) || !std::isfinite(i) || !targetFault(t).empty()) return std::nan("");
  // i times 1e-6, divided by the elementary charge, gives particles per second, which is
  // multiplied by the target's areal density.
  return i * 1e-6 / elementaryCharge_C * targetProtons_perCm2(t);
}
double expectedCounts(double s, double l, double t) { return s * l * t * 1e-33; }
std::uint64_t poissonCount(double mean, std::uint64_t seed, std::uint64_t stream) {
  // The same mean, seed and stream give the same count each call.
  std::mt19937_64 g(seed ^ (stream * 0x9E3779B97F4A7C15ULL));
  return std::poisson_distribution<std::uint64_t>(mean)(g);
}
}  // namespace pep
