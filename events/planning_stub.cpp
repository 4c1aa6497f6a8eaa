// TEMPORARY: stand-ins until the acceptance and target branches are merged.
#include <cmath>
#include <limits>
#include <random>

#include "pep/acceptance.h"
#include "pep/target.h"

namespace pep {
PresetLimits presetLimits(SpectrometerPreset preset) {
  if (preset == SpectrometerPreset::hms) {
    return {"HMS", {0.4, 7.4}, {10.5, 90}, {-0.1, 0.1}, {-70, 70}, {-27.5, 27.5}, AngularShape::rectangle};
  }
  if (preset == SpectrometerPreset::shms) {
    return {"SHMS", {2, 11}, {5.5, 40}, {-0.1, 0.22}, {-40, 40}, {-24, 24}, AngularShape::rectangle};
  }
  return {"custom", noCut, noCut, noCut, noCut, noCut, AngularShape::rectangle};
}
Spectrometer presetSpectrometer(SpectrometerPreset preset, DetectedParticle particle, BeamSide side,
                                double a, double p) {
  const PresetLimits l = presetLimits(preset);
  Spectrometer s;
  s.preset = preset;
  s.particle = particle;
  s.polarity = particle == DetectedParticle::electron ? -1 : 1;
  s.side = side;
  s.centralAngle_deg = a;
  s.centralMomentum_GeV = p;
  s.delta = l.delta;
  s.outOfPlane_mrad = l.outOfPlane_mrad;
  s.inPlane_mrad = l.inPlane_mrad;
  s.shape = l.shape;
  return s;
}
std::string acceptanceFault(const Acceptance& a, const Beams&) {
  for (const ParticleAcceptance* p : {&a.electron, &a.pion}) {
    if (p->kind == AcceptanceKind::spectrometer) {
      const PresetLimits l = presetLimits(p->spectrometer.preset);
      const double m = p->spectrometer.centralMomentum_GeV;
      if (m < l.centralMomentum_GeV.low || m > l.centralMomentum_GeV.high) {
        return "central momentum outside";
      }
      if (!(p->spectrometer.delta.low < p->spectrometer.delta.high)) return "delta";
    }
  }
  return {};
}
bool isTwoArm(const Acceptance& a) {
  return a.electron.kind == AcceptanceKind::spectrometer && a.pion.kind == AcceptanceKind::spectrometer;
}
CentralKinematics centralKinematics(const Beams&, const Acceptance&) {
  const double n = std::numeric_limits<double>::quiet_NaN();
  return {n, n, n, n, n, n, n, false};
}
std::string targetFault(const Target& t) {
  if (t.length_cm < 0) return "the target's length";
  return {};
}
double targetProtons_perCm2(const Target& t) {
  return t.density_gPerCm3 * t.length_cm * avogadroNumber_perMol / t.molarMass_gPerMol;
}
double luminosityOfBeam_perCm2PerS(double i, const Target& t) {
  if (!(i >= 0) || !std::isfinite(i) || !targetFault(t).empty()) return std::nan("");
  return i * 1e-6 / elementaryCharge_C * targetProtons_perCm2(t);
}
double expectedCounts(double s, double l, double t) { return s * l * t * 1e-33; }
std::uint64_t poissonCount(double mean, std::uint64_t seed, std::uint64_t stream) {
  std::mt19937_64 g(seed ^ (stream * 0x9E3779B97F4A7C15ULL));
  return std::poisson_distribution<std::uint64_t>(mean)(g);
}
}  // namespace pep
