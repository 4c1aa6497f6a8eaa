// The generator's trials inside two spectrometers: the electron's and the
// pion's coordinates drawn uniformly, the pion's momentum from the
// neutron's missing mass, and the density in (Q^2, W, t, phi) that makes the
// lepton-level d4sigma over it the trial's weight (docs/acceptance.md).

#include "events/two_arm_sampling.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "lepton/beam_frame.h"

namespace pep::detail {

namespace {

constexpr double mrad = 1e-3;
constexpr double twoPi = 2.0 * std::numbers::pi;

bool within(double x, const Range& r) { return x >= r.low && x <= r.high; }

// (dx/dz, dy/dz), mrad, uniform in the spectrometer's rectangle or ellipse
// (the ellipse without rejection: radius sqrt(u) of the half axes, angle
// 2 pi v), and the area of the shape, rad^2.
struct Angles {
  double outOfPlane_mrad;
  double inPlane_mrad;
  double area_rad2;
};

Angles drawAngles(const Spectrometer& s, double u, double v) {
  const Range& x = s.outOfPlane_mrad;
  const Range& y = s.inPlane_mrad;
  if (s.shape == AngularShape::ellipse) {
    const double a = 0.5 * (x.high - x.low);
    const double b = 0.5 * (y.high - y.low);
    const double r = std::sqrt(u);
    return {0.5 * (x.low + x.high) + a * r * std::cos(twoPi * v),
            0.5 * (y.low + y.high) + b * r * std::sin(twoPi * v),
            std::numbers::pi * a * b * mrad * mrad};
  }
  return {x.low + u * (x.high - x.low), y.low + v * (y.high - y.low),
          (x.high - x.low) * (y.high - y.low) * mrad * mrad};
}

// (1 + x'^2 + y'^2)^(3/2): dOmega = dx' dy' / this.
double solidAngleFactor(const Angles& a) {
  const double xp = a.outOfPlane_mrad * mrad;
  const double yp = a.inPlane_mrad * mrad;
  const double r = 1.0 + xp * xp + yp * yp;
  return r * std::sqrt(r);
}

}  // namespace

double polarAngle(const Direction& n) { return std::atan2(std::hypot(n.x, n.y), n.z); }

double azimuth(const Direction& n) {
  const double phi = std::atan2(n.y, n.x);
  return phi < 0.0 ? phi + twoPi : phi;
}

PionRoots pionMomentaAlong(const LeptonKinematics& lepton, const Direction& n) {
  PionRoots roots{0, {0.0, 0.0}, {0.0, 0.0}};
  const FourMomentum& q = lepton.virtualPhoton;
  const FourMomentum& P = lepton.beamProton;
  const double W = lepton.W_GeV;
  if (!(W > pionThreshold_GeV)) {
    return roots;
  }
  const double m = pionMass_GeV;
  const double EA = q.E_GeV + P.E_GeV;
  const double a =
      (q.px_GeV + P.px_GeV) * n.x + (q.py_GeV + P.py_GeV) * n.y + (q.pz_GeV + P.pz_GeV) * n.z;
  const double C = 0.5 * (W * W + m * m - neutronMass_GeV * neutronMass_GeV);
  // (E_A^2 - a^2) p^2 - 2 a C p + (E_A^2 m^2 - C^2) = 0.
  const double den = (EA - a) * (EA + a);
  const double r = std::sqrt(den);
  const double disc = (C - m * r) * (C + m * r);
  if (!(disc >= 0.0) || !(den > 0.0)) {
    return roots;
  }
  const double s = EA * std::sqrt(disc);
  // The root of the larger magnitude without cancellation, the other from
  // the product of the roots (E_A m - C)(E_A m + C) / den.
  const double big = (a >= 0.0 ? a * C + s : a * C - s) / den;
  const double other = big != 0.0 ? (EA * m - C) * (EA * m + C) / (den * big) : 0.0;
  double candidates[2] = {std::min(big, other), std::max(big, other)};
  for (const double p : candidates) {
    if (!(p > 0.0) || !std::isfinite(p)) {
      continue;
    }
    const double E = std::hypot(p, m);
    if (!(C + a * p > 0.0) || !(EA - E > 0.0)) {
      continue;  // the squared equation's other branch, or no neutron
    }
    if (roots.count == 1 && p == roots.momentum[0]) {
      continue;  // a double root is one
    }
    roots.momentum[roots.count] = p;
    roots.slope[roots.count] = std::abs(EA * p - E * a);
    ++roots.count;
  }
  return roots;
}

double minusTOf(const FourMomentum& q, const FourMomentum& pion) {
  const double dE = std::abs(q.E_GeV - pion.E_GeV);
  const double d =
      std::hypot(q.px_GeV - pion.px_GeV, q.py_GeV - pion.py_GeV, q.pz_GeV - pion.pz_GeV);
  return (d - dE) * (d + dE);
}

double modelPhiOf(const LeptonKinematics& lepton, const FourMomentum& pion) {
  const FourMomentum& q = lepton.virtualPhoton;
  const FourMomentum& k = lepton.beamElectron;
  // a = q x k (along the Trento y), b = q x pi; cos ~ a.b, sin ~ (a x b).q / |q|.
  const double ax = q.py_GeV * k.pz_GeV - q.pz_GeV * k.py_GeV;
  const double ay = q.pz_GeV * k.px_GeV - q.px_GeV * k.pz_GeV;
  const double az = q.px_GeV * k.py_GeV - q.py_GeV * k.px_GeV;
  const double bx = q.py_GeV * pion.pz_GeV - q.pz_GeV * pion.py_GeV;
  const double by = q.pz_GeV * pion.px_GeV - q.px_GeV * pion.pz_GeV;
  const double bz = q.px_GeV * pion.py_GeV - q.py_GeV * pion.px_GeV;
  const double c = ax * bx + ay * by + az * bz;
  const double s = ((ay * bz - az * by) * q.px_GeV + (az * bx - ax * bz) * q.py_GeV +
                    (ax * by - ay * bx) * q.pz_GeV) /
                   std::hypot(q.px_GeV, q.py_GeV, q.pz_GeV);
  return modelPhi_deg(std::atan2(s, c));
}

bool phiWithin(double phi, const Range& r) {
  if (!std::isfinite(r.low) || !std::isfinite(r.high) || r.high - r.low >= 360.0) {
    return r.low <= r.high;
  }
  const double shifted = phi - 360.0 * std::floor((phi - r.low) / 360.0);
  return shifted >= r.low && shifted <= r.high;
}

TwoArmSample sampleTwoArm(const GeneratorConfig& c, const Beams& beams, const double* u,
                          const RadiationUniforms* radiation, const Position& position) {
  TwoArmSample t;
  const Spectrometer& es = c.acceptance.electron.spectrometer;
  const Spectrometer& ps = c.acceptance.pion.spectrometer;
  // The electron: delta uniform in the bite, the angles in the shape.
  const double delta = es.delta.low + u[0] * (es.delta.high - es.delta.low);
  const double p = es.centralMomentum_GeV * (1.0 + delta);
  const double energy = std::hypot(p, electronMass_GeV);
  const Angles ea = drawAngles(es, u[1], u[2]);
  const Direction ne = spectrometerDirection(es, ea.outOfPlane_mrad, ea.inPlane_mrad);
  const double electronPhi = azimuth(ne);
  t.lepton = leptonKinematicsFromElectron(beams, energy, polarAngle(ne), electronPhi);
  if (t.lepton.status != LeptonStatus::ok) {
    return t;
  }
  const double detectedQ2 = t.lepton.Q2_GeV2;
  const double detectedW = t.lepton.W_GeV;
  t.beamElectron = t.lepton.beamElectron;
  t.detectedElectron = t.lepton.scatteredElectron;
  if (radiation != nullptr) {
    const RadiatedVertex v =
        radiatedVertex(c, t.lepton, position, radiation->incident, radiation->scattered);
    if (!v.ok) {
      return t;
    }
    t.lepton = v.vertex;
    t.incidentPhoton = v.incidentPhoton;
    t.scatteredPhoton = v.scatteredPhoton;
    t.radiativeWeight = v.weight;
  }
  // The pion: its direction in its shape, its momentum from the missing mass.
  const Angles pa = drawAngles(ps, u[3], u[4]);
  const Direction np = spectrometerDirection(ps, pa.outOfPlane_mrad, pa.inPlane_mrad);
  const PionRoots roots = pionMomentaAlong(t.lepton, np);
  if (roots.count == 0) {
    return t;
  }
  const int k = roots.count == 2 && u[6] >= 0.5 ? 1 : 0;
  const double choice = roots.count == 2 ? 0.5 : 1.0;
  const double pp = roots.momentum[k];
  const FourMomentum& q = t.lepton.virtualPhoton;
  const FourMomentum& P = t.lepton.beamProton;
  t.pion = {std::hypot(pp, pionMass_GeV), pp * np.x, pp * np.y, pp * np.z};
  t.neutron = {q.E_GeV + P.E_GeV - t.pion.E_GeV, q.px_GeV + P.px_GeV - t.pion.px_GeV,
               q.py_GeV + P.py_GeV - t.pion.py_GeV, q.pz_GeV + P.pz_GeV - t.pion.pz_GeV};
  if (!insideAcceptance(c.acceptance, t.detectedElectron, t.pion, t.neutron)) {
    return t;
  }
  // -t and phi of the four-momenta; -t held to the model's physical range
  // (it is inside within rounding).
  const double Q2 = t.lepton.Q2_GeV2;
  const double W = t.lepton.W_GeV;
  const MinusTRange range = physicalMinusT(W, Q2);
  if (!(range.high >= range.low)) {
    return t;
  }
  t.minusT = std::clamp(minusTOf(q, t.pion), range.low, range.high);
  t.phiDeg = modelPhiOf(t.lepton, t.pion);
  t.electronPhi = electronPhi;
  if (!within(detectedQ2, c.Q2_GeV2) || !within(detectedW, c.W_GeV) ||
      !within(t.minusT, c.minusT_GeV2) || !phiWithin(t.phiDeg, c.phi_deg)) {
    return t;
  }
  // The density of the draw in (E', Omega_e, Omega_pi): delta, x', y'
  // uniform; dE' = (p / E') p_0 d delta; dOmega = dx' dy' / (1 + x'^2 + y'^2)^(3/2).
  const double electronDensity = energy / (p * es.centralMomentum_GeV) * solidAngleFactor(ea) /
                                 ((es.delta.high - es.delta.low) * ea.area_rad2);
  const double pionDensity = solidAngleFactor(pa) / pa.area_rad2;
  // |d(Q^2, W, phi_e)/d(E', Omega_e)| = J of the lepton level (2 M k k' / W);
  // dt dphi = 2 |q*| p* dOmega*, dOmega* / dOmega_pi = W p^2 / (p* |E_A p - E_pi (A.n)|):
  // dt dphi / dOmega_pi = 2 (|q*| W) p^2 / |E_A p - E_pi (A.n)|, |q*| W = sqrt((P.q)^2 + M^2 Q^2).
  const double M = protonMass_GeV;
  const double Pq = M * t.lepton.nu_GeV;
  const double qStarW = std::sqrt(Pq * Pq + M * M * Q2);
  const double pionJacobian = 2.0 * qStarW * pp * pp / roots.slope[k];
  const double jacobian = t.lepton.jacobianQ2W_GeV2 / twoPi * pionJacobian;
  t.density = electronDensity * pionDensity * choice / jacobian;
  t.physical = std::isfinite(t.density) && t.density > 0.0;
  return t;
}

}  // namespace pep::detail
