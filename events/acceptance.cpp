// The acceptances of an experiment (pep/acceptance.h): the presets, the
// check of a setting, the coordinates of a spectrometer, the exact solid
// angle, the tests of a final state and the central kinematics.

#include "pep/acceptance.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "events/shortest_text.h"
#include "events/two_arm_sampling.h"
#include "pep/lepton.h"

namespace pep {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// Factors that turn degrees into radians and mrad into radians; multiplying converts to radians
// and dividing converts back, as spectrometerCoordinates does to give slopes in mrad.
constexpr double degree = std::numbers::pi / 180.0;
constexpr double mrad = 1e-3;

const char* particleName(DetectedParticle p) {
  switch (p) {
    case DetectedParticle::electron:
      return "electron";
    case DetectedParticle::pion:
      return "pion";
    case DetectedParticle::neutron:
      return "neutron";
  }
  return "unknown particle";
}

// Accepts only the underlying values 0 to 2, so a value cast into the enum from outside its
// enumerators is reported by number instead of being compared or named.
bool validParticle(DetectedParticle p) {
  const int i = static_cast<int>(p);
  return i >= 0 && i <= 2;
}

std::string number(double x) { return shortestText(x); }
// Positive values get an explicit "+", so polarity messages read "+1" or "-1"; zero and negatives
// come out as std::to_string gives them.
std::string signedNumber(int x) { return x > 0 ? "+" + std::to_string(x) : std::to_string(x); }

// Rejects NaN and infinite ends as well as empty ranges: low == high fails, so a range must have
// positive width.
bool finiteOrdered(const Range& r) {
  return std::isfinite(r.low) && std::isfinite(r.high) && r.low < r.high;
}
// Closed at both ends; any comparison with NaN is false, so a NaN value or a NaN end is never
// within.
bool within(double x, const Range& r) { return x >= r.low && x <= r.high; }
bool rangeWithin(const Range& inner, const Range& outer) {
  return inner.low >= outer.low && inner.high <= outer.high;
}
std::string rangeText(const Range& r, const char* unit) {
  return number(r.low) + " to " + number(r.high) + unit;
}

// The spectrometer's axes in the frame of the beams (pep/acceptance.h):
// z along the central ray, x down (dispersive), y = z x x.
struct Axes {
  Direction x, y, z;
};

// A right-side spectrometer mirrors the x components. Example: central angle 90 degrees,
// out-of-plane 0, left side: z = (1, 0, 0), x = (0, -1, 0), y = (0, 0, -1); on the right side z
// becomes (-1, 0, 0). At angle 0 the axes are x = (0, -1, 0), y = (1, 0, 0), z = (0, 0, 1).
Axes axesOf(const Spectrometer& s) {
  const double side = s.side == BeamSide::right ? -1.0 : 1.0;
  const double st = std::sin(s.centralAngle_deg * degree);
  const double ct = std::cos(s.centralAngle_deg * degree);
  const double sb = std::sin(s.outOfPlaneAngle_deg * degree);
  const double cb = std::cos(s.outOfPlaneAngle_deg * degree);
  return {{side * st * sb, -cb, ct * sb}, {ct, 0.0, -side * st}, {side * st * cb, sb, ct * cb}};
}

double dot(const Direction& a, double x, double y, double z) { return a.x * x + a.y * y + a.z * z; }

// The rectangle's or the ellipse's test of (x', y'), mrad.
bool insideAngles(const Spectrometer& s, double xp, double yp) {
  const Range& xr = s.outOfPlane_mrad;
  const Range& yr = s.inPlane_mrad;
  if (!within(xp, xr) || !within(yp, yr)) {
    return false;
  }
  if (s.shape == AngularShape::rectangle) {
    return true;
  }
  const double u = (xp - 0.5 * (xr.low + xr.high)) / (0.5 * (xr.high - xr.low));
  const double v = (yp - 0.5 * (yr.low + yr.high)) / (0.5 * (yr.high - yr.low));
  return u * u + v * v <= 1.0;
}

// Whether the angle a (rad or degrees, period `turn`) lies in [low, high]
// after a whole number of turns; an infinite end or a range of a turn or
// more holds every angle.
bool angleWithin(double a, const Range& r, double turn) {
  // With an infinite end or a span of a full turn, no wrapping is needed; returning low <= high
  // still makes a reversed or NaN range hold nothing.
  if (!std::isfinite(r.low) || !std::isfinite(r.high) || r.high - r.low >= turn) {
    return r.low <= r.high;
  }
  // Subtracting whole turns brings a into [low, low + turn). Example: range [-0.5, 0.5] rad, a = 2
  // pi - 0.2: floor((a + 0.5) / 2 pi) = 1, shifted = -0.2, inside.
  const double shifted = a - turn * std::floor((a - r.low) / turn);  // in [low, low + turn)
  return shifted >= r.low && shifted <= r.high;
}

// The solid angle, sr, of the rectangle [x1, x2] x [y1, y2] (rad) in
// (dx/dz, dy/dz): int int dx dy / (1 + x^2 + y^2)^(3/2) =
// F(x2, y2) - F(x1, y2) - F(x2, y1) + F(x1, y1), F = atan(x y / sqrt(1 + x^2 + y^2)).
double rectangleSolidAngle(double x1, double x2, double y1, double y2) {
  const auto F = [](double x, double y) {
    return std::atan(x * y / std::sqrt(1.0 + x * x + y * y));
  };
  // The inclusion-exclusion of the four corners holds for a rectangle anywhere in the plane, not
  // only one containing the central ray.
  return F(x2, y2) - F(x1, y2) - F(x2, y1) + F(x1, y1);
}

// The solid angle, sr, of the ellipse of centre (cx, cy) and half axes
// (a, b) (rad): the inner integral over y is closed,
//   int dy / (1 + x^2 + y^2)^(3/2) = G(x, y) = y / ((1 + x^2) sqrt(1 + x^2 + y^2)),
// and the outer one over x = cx + a cos(u) is
//   int_0^pi a sin(u) [G(x, cy + b sin u) - G(x, cy - b sin u)] du,
// whose integrand is even and 2 pi periodic in u and analytic: the
// trapezoidal rule converges geometrically. The rule's points are doubled
// until two successive sums agree to 1e-15 (relative).
double ellipseSolidAngle(double cx, double cy, double a, double b) {
  const auto G = [](double x, double y) {
    const double r = 1.0 + x * x;
    return y / (r * std::sqrt(r + y * y));
  };
  const auto h = [&](double u) {
    const double x = cx + a * std::cos(u);
    const double s = std::sin(u);
    return a * s * (G(x, cy + b * s) - G(x, cy - b * s));
  };
  // Trapezoidal sums on [0, pi] with the ends' weight 1/2 (h is 0 there).
  int n = 8;
  // sum keeps h at every interior point so far; each doubling of n adds only the new odd points,
  // and the trapezoid value is sum times pi / n.
  double sum = 0.0;
  for (int k = 1; k < n; ++k) {
    sum += h(std::numbers::pi * k / n);
  }
  double previous = sum * std::numbers::pi / n;
  // At most 2^20 intervals; if the sums have not agreed by then, the last value is returned
  // unconverged.
  for (; n < (1 << 20);) {
    for (int k = 1; k < 2 * n; k += 2) {
      sum += h(std::numbers::pi * k / (2 * n));
    }
    n *= 2;
    const double value = sum * std::numbers::pi / n;
    if (std::abs(value - previous) <= 1e-15 * std::abs(value)) {
      return value;
    }
    previous = value;
  }
  return previous;
}

// Returns an empty string when the spectrometer is acceptable, otherwise only the first fault
// found. Structural checks come first, then preset limits for HMS and SHMS only. The neutron slot
// is refused whatever the spectrometer holds.
std::string spectrometerFault(const Spectrometer& s, DetectedParticle slot, const Beams& beams) {
  const std::string who = std::string("the ") + particleName(slot) + " spectrometer";
  if (slot == DetectedParticle::neutron) {
    return "the neutron cannot have a spectrometer (no spectrometer bends it): give it a detector";
  }
  if (beams.setup != BeamSetup::fixedTarget) {
    return who + " needs fixed-target beams, not a collider's";
  }
  if (!validParticle(s.particle)) {
    return who + "'s particle " + std::to_string(static_cast<int>(s.particle)) + " is not the " +
           particleName(slot);
  }
  if (s.particle != slot) {
    return who + "'s particle is the " + particleName(s.particle) + ", not the " +
           particleName(slot);
  }
  // The electron slot needs polarity -1 and the pion slot +1; presetSpectrometer sets exactly
  // these.
  const int charge = slot == DetectedParticle::electron ? -1 : +1;
  if (s.polarity != charge) {
    return who + "'s polarity " + signedNumber(s.polarity) + " is not the " + particleName(slot) +
           "'s charge " + signedNumber(charge);
  }
  const int preset = static_cast<int>(s.preset);
  if (preset < 0 || preset > 2) {
    return who + "'s preset " + std::to_string(preset) + " is not custom, HMS or SHMS";
  }
  const int side = static_cast<int>(s.side);
  if (side < 0 || side > 1) {
    return who + "'s side " + std::to_string(side) + " is not left or right";
  }
  const int shape = static_cast<int>(s.shape);
  if (shape < 0 || shape > 1) {
    return who + "'s shape " + std::to_string(shape) + " is not rectangle or ellipse";
  }
  // The tests are written as negated comparisons so that NaN fails them and is reported.
  if (!(s.centralAngle_deg > 0.0 && s.centralAngle_deg < 180.0)) {
    return who + "'s central angle " + number(s.centralAngle_deg) +
           " degrees is not between 0 and 180 degrees";
  }
  if (!(std::abs(s.outOfPlaneAngle_deg) < 90.0)) {
    return who + "'s out-of-plane angle " + number(s.outOfPlaneAngle_deg) +
           " degrees is not between -90 and 90 degrees";
  }
  if (!(s.centralMomentum_GeV > 0.0) || !std::isfinite(s.centralMomentum_GeV)) {
    return who + "'s central momentum " + number(s.centralMomentum_GeV) +
           " GeV is not a positive finite number";
  }
  // low > -1 keeps the momentum p0 (1 + delta) of spectrometerMomentum positive over the whole
  // range.
  if (!finiteOrdered(s.delta) || !(s.delta.low > -1.0)) {
    return who + "'s delta range " + rangeText(s.delta, "") +
           " is not two finite numbers, -1 < low < high";
  }
  if (!finiteOrdered(s.outOfPlane_mrad)) {
    return who + "'s out-of-plane (dx/dz) range " + rangeText(s.outOfPlane_mrad, " mrad") +
           " is not two finite numbers, low < high";
  }
  if (!finiteOrdered(s.inPlane_mrad)) {
    return who + "'s in-plane (dy/dz) range " + rangeText(s.inPlane_mrad, " mrad") +
           " is not two finite numbers, low < high";
  }
  // A custom spectrometer is bounded only by the checks above.
  if (s.preset == SpectrometerPreset::custom) {
    return {};
  }
  // Central momentum and angle must lie in the preset's ranges; the three acceptance ranges must
  // fit inside the preset's ranges, not merely overlap them.
  const PresetLimits limits = presetLimits(s.preset);
  const std::string whose = std::string(" the ") + limits.name + "'s ";
  if (!within(s.centralMomentum_GeV, limits.centralMomentum_GeV)) {
    return who + "'s central momentum " + number(s.centralMomentum_GeV) + " GeV is outside" +
           whose + rangeText(limits.centralMomentum_GeV, " GeV");
  }
  if (!within(s.centralAngle_deg, limits.centralAngle_deg)) {
    return who + "'s central angle " + number(s.centralAngle_deg) + " degrees is outside" + whose +
           rangeText(limits.centralAngle_deg, " degrees");
  }
  if (!rangeWithin(s.delta, limits.delta)) {
    return who + "'s delta range " + rangeText(s.delta, "") + " goes beyond" + whose +
           rangeText(limits.delta, "");
  }
  if (!rangeWithin(s.outOfPlane_mrad, limits.outOfPlane_mrad)) {
    return who + "'s out-of-plane (dx/dz) range " + rangeText(s.outOfPlane_mrad, " mrad") +
           " goes beyond" + whose + rangeText(limits.outOfPlane_mrad, " mrad");
  }
  if (!rangeWithin(s.inPlane_mrad, limits.inPlane_mrad)) {
    return who + "'s in-plane (dy/dz) range " + rangeText(s.inPlane_mrad, " mrad") +
           " goes beyond" + whose + rangeText(limits.inPlane_mrad, " mrad");
  }
  return {};
}

// Only low < high is required, so infinite ends are allowed; angleWithin treats them as the full
// circle. A NaN end fails the negated test.
std::string detectorFault(const Detector& d, DetectedParticle slot) {
  const std::string who = std::string("the ") + particleName(slot) + " detector";
  const struct {
    const char* name;
    const Range& range;
    const char* unit;
  } ranges[] = {{"polar angle", d.polarAngle_rad, " rad"},
                {"azimuth", d.azimuth_rad, " rad"},
                {"momentum", d.momentum_GeV, " GeV"}};
  for (const auto& r : ranges) {
    if (!(r.range.low < r.range.high)) {
      return who + "'s " + r.name + " range " + rangeText(r.range, r.unit) + " is not low < high";
    }
  }
  return {};
}

// A kind outside the three enumerators falls out of the switch and is reported by its number.
std::string particleFault(const ParticleAcceptance& a, DetectedParticle slot, const Beams& beams) {
  switch (a.kind) {
    case AcceptanceKind::none:
      return {};
    case AcceptanceKind::spectrometer:
      return spectrometerFault(a.spectrometer, slot, beams);
    case AcceptanceKind::detector:
      return detectorFault(a.detector, slot);
  }
  return std::string("the ") + particleName(slot) + " acceptance's kind " +
         std::to_string(static_cast<int>(a.kind)) + " is not none, spectrometer or detector";
}

// A kind outside the enumerators accepts nothing.
bool insideParticle(const ParticleAcceptance& a, const FourMomentum& p) {
  switch (a.kind) {
    case AcceptanceKind::none:
      return true;
    case AcceptanceKind::spectrometer:
      return insideSpectrometer(a.spectrometer, p);
    case AcceptanceKind::detector:
      return insideDetector(a.detector, p);
  }
  return false;
}

// Every kinematic value is NaN and the last field is false, so callers can tell that no central
// point exists.
CentralKinematics unphysicalCentral() {
  return {notANumber, notANumber, notANumber, notANumber,
          notANumber, notANumber, notANumber, false};
}

}  // namespace

// Any preset value other than HMS and SHMS, including an invalid one, gets the custom limits:
// noCut everywhere and a rectangle.
PresetLimits presetLimits(SpectrometerPreset preset) {
  switch (preset) {
    case SpectrometerPreset::hms:
      return {"HMS",         {0.4, 7.4},    {10.5, 90.0},         {-0.10, 0.10},
              {-70.0, 70.0}, {-27.5, 27.5}, AngularShape::ellipse};
    case SpectrometerPreset::shms:
      return {"SHMS",
              {2.0, 11.0},
              {5.5, 40.0},
              {-0.10, 0.22},
              {-40.0, 40.0},
              {-24.0, 24.0},
              AngularShape::rectangle};
    case SpectrometerPreset::custom:
      break;
  }
  return {"custom", noCut, noCut, noCut, noCut, noCut, AngularShape::rectangle};
}

// Copies the preset's delta, slope ranges and shape, sets the out-of-plane angle to 0 and the
// polarity from the particle (0 for the neutron). Nothing is validated here; acceptanceFault
// checks the result.
Spectrometer presetSpectrometer(SpectrometerPreset preset, DetectedParticle particle, BeamSide side,
                                double centralAngle_deg, double centralMomentum_GeV) {
  const PresetLimits limits = presetLimits(preset);
  Spectrometer s;
  s.preset = preset;
  s.particle = particle;
  s.polarity = particle == DetectedParticle::electron ? -1
               : particle == DetectedParticle::pion   ? +1
                                                      : 0;
  s.side = side;
  s.centralAngle_deg = centralAngle_deg;
  s.outOfPlaneAngle_deg = 0.0;
  s.centralMomentum_GeV = centralMomentum_GeV;
  s.delta = limits.delta;
  s.outOfPlane_mrad = limits.outOfPlane_mrad;
  s.inPlane_mrad = limits.inPlane_mrad;
  s.shape = limits.shape;
  return s;
}

// Checks the electron, then the pion, then the neutron; the first fault stops the checks. An empty
// result means the whole acceptance is usable with these beams.
std::string acceptanceFault(const Acceptance& acceptance, const Beams& beams) {
  std::string fault = particleFault(acceptance.electron, DetectedParticle::electron, beams);
  if (fault.empty()) {
    fault = particleFault(acceptance.pion, DetectedParticle::pion, beams);
  }
  if (fault.empty()) {
    fault = particleFault(acceptance.neutron, DetectedParticle::neutron, beams);
  }
  return fault;
}

// The neutron's acceptance plays no part; both the electron and the pion must have spectrometers.
bool isTwoArm(const Acceptance& acceptance) {
  return acceptance.electron.kind == AcceptanceKind::spectrometer &&
         acceptance.pion.kind == AcceptanceKind::spectrometer;
}

// delta is the fractional momentum offset from the central momentum; the slopes are transverse
// components over the component along the central ray, in mrad. Example: a momentum 1.1 p0 along
// the central ray gives delta 0.1 and slopes 0. When along <= 0 the slopes are meaningless, and
// forward is false.
SpectrometerCoordinates spectrometerCoordinates(const Spectrometer& s, const FourMomentum& p) {
  const Axes axes = axesOf(s);
  const double along = dot(axes.z, p.px_GeV, p.py_GeV, p.pz_GeV);
  const double momentum = std::hypot(p.px_GeV, p.py_GeV, p.pz_GeV);
  return {momentum / s.centralMomentum_GeV - 1.0,
          dot(axes.x, p.px_GeV, p.py_GeV, p.pz_GeV) / along / mrad,
          dot(axes.y, p.px_GeV, p.py_GeV, p.pz_GeV) / along / mrad, along > 0.0};
}

// The inverse of the slopes: the vector x' x + y' y + z scaled to unit length, so slopes (0, 0)
// give the central ray.
Direction spectrometerDirection(const Spectrometer& s, double outOfPlane_mrad,
                                double inPlane_mrad) {
  const Axes a = axesOf(s);
  const double xp = outOfPlane_mrad * mrad;
  const double yp = inPlane_mrad * mrad;
  const double norm = 1.0 / std::sqrt(1.0 + xp * xp + yp * yp);
  return {(xp * a.x.x + yp * a.y.x + a.z.x) * norm, (xp * a.x.y + yp * a.y.y + a.z.y) * norm,
          (xp * a.x.z + yp * a.y.z + a.z.z) * norm};
}

// The energy is sqrt(p^2 + m^2); delta = -1 would give a particle at rest.
FourMomentum spectrometerMomentum(const Spectrometer& s, double delta, double outOfPlane_mrad,
                                  double inPlane_mrad, double mass_GeV) {
  const Direction n = spectrometerDirection(s, outOfPlane_mrad, inPlane_mrad);
  const double p = s.centralMomentum_GeV * (1.0 + delta);
  return {std::hypot(p, mass_GeV), p * n.x, p * n.y, p * n.z};
}

// Returns NaN for an empty, reversed or non-finite range. The ellipse takes its centre and half
// axes from the slope box. Dividing steradians by 1e-3 gives msr.
double spectrometerSolidAngle_msr(const Spectrometer& s) {
  const double x1 = s.outOfPlane_mrad.low * mrad;
  const double x2 = s.outOfPlane_mrad.high * mrad;
  const double y1 = s.inPlane_mrad.low * mrad;
  const double y2 = s.inPlane_mrad.high * mrad;
  if (!(x1 < x2) || !(y1 < y2) || !std::isfinite(x2 - x1) || !std::isfinite(y2 - y1)) {
    return notANumber;
  }
  const double sr =
      s.shape == AngularShape::ellipse
          ? ellipseSolidAngle(0.5 * (x1 + x2), 0.5 * (y1 + y2), 0.5 * (x2 - x1), 0.5 * (y2 - y1))
          : rectangleSolidAngle(x1, x2, y1, y2);
  return sr / mrad;
}

// forward is tested first, so a track moving away from the spectrometer is rejected before its
// meaningless slopes are used.
bool insideSpectrometer(const Spectrometer& s, const FourMomentum& momentum) {
  const SpectrometerCoordinates c = spectrometerCoordinates(s, momentum);
  return c.forward && within(c.delta, s.delta) &&
         insideAngles(s, c.outOfPlane_mrad, c.inPlane_mrad);
}

// The polar angle is measured from the beam z axis in [0, pi]; the azimuth from atan2 lies in
// [-pi, pi] and is wrapped by angleWithin, so a range such as [3, 3.5] rad crosses the cut.
bool insideDetector(const Detector& d, const FourMomentum& p) {
  const double pT = std::hypot(p.px_GeV, p.py_GeV);
  const double theta = std::atan2(pT, p.pz_GeV);
  const double azimuth = std::atan2(p.py_GeV, p.px_GeV);
  const double momentum = std::hypot(pT, p.pz_GeV);
  return within(theta, d.polarAngle_rad) &&
         angleWithin(azimuth, d.azimuth_rad, 2.0 * std::numbers::pi) &&
         within(momentum, d.momentum_GeV);
}

// An acceptance of kind none accepts any momentum, so only the particles that have a spectrometer
// or detector constrain the event.
bool insideAcceptance(const Acceptance& a, const FourMomentum& electron, const FourMomentum& pion,
                      const FourMomentum& neutron) {
  return insideParticle(a.electron, electron) && insideParticle(a.pion, pion) &&
         insideParticle(a.neutron, neutron);
}

// Defined only for fixed-target beams with both spectrometers; in any other case, or on a failed
// step, every value comes back NaN and the point is marked invalid.
CentralKinematics centralKinematics(const Beams& beams, const Acceptance& acceptance) {
  if (!isTwoArm(acceptance) || beams.setup != BeamSetup::fixedTarget) {
    return unphysicalCentral();
  }
  const Spectrometer& e = acceptance.electron.spectrometer;
  const Spectrometer& pi = acceptance.pion.spectrometer;
  const Direction ne = spectrometerDirection(e, 0.0, 0.0);
  // The scattered electron is placed on its spectrometer's central ray with the central momentum.
  const double energy = std::hypot(e.centralMomentum_GeV, electronMass_GeV);
  const LeptonKinematics lepton =
      leptonKinematicsFromElectron(beams, energy, detail::polarAngle(ne), detail::azimuth(ne));
  if (lepton.status != LeptonStatus::ok) {
    return unphysicalCentral();
  }
  const Direction npi = spectrometerDirection(pi, 0.0, 0.0);
  // The pion momenta along its central ray that the lepton kinematics allow; with none, there is
  // no central point.
  const detail::PionRoots roots = detail::pionMomentaAlong(lepton, npi);
  if (roots.count == 0) {
    return unphysicalCentral();
  }
  int k = 0;
  // With two roots, the one closer to the pion spectrometer's central momentum is taken; on a tie
  // the first root is kept, because the comparison is strict.
  if (roots.count == 2 && std::abs(roots.momentum[1] - pi.centralMomentum_GeV) <
                              std::abs(roots.momentum[0] - pi.centralMomentum_GeV)) {
    k = 1;
  }
  const double p = roots.momentum[k];
  const FourMomentum pion{std::hypot(p, pionMass_GeV), p * npi.x, p * npi.y, p * npi.z};
  const double minusT = detail::minusTOf(lepton.virtualPhoton, pion);
  // The last field is true only when -t came out finite.
  return {lepton.Q2_GeV2,
          lepton.W_GeV,
          lepton.xB,
          lepton.epsilon,
          minusT,
          detail::modelPhiOf(lepton, pion),
          p,
          std::isfinite(minusT)};
}

}  // namespace pep
