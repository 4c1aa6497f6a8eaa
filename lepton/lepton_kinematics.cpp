// The lepton level: the beams as four-momenta, the scattered electron from
// (E', theta_e, phi_e), (Q^2, W) or (x_B, Q^2), the fluxes and Jacobians and
// the final state e' pi+ n. Pure kinematics: nothing here evaluates the model
// (the lepton-level cross sections are in events/lepton_cross_section.cpp).
//
// The scattered electron k' of given invariants is the solution of
//   p.k' = p.k - p.q,  k.k' = m_e^2 + Q^2/2,  k'.k' = m_e^2
// in the frame of the beams (both along z): E' and k'_z from the first two,
// linear, equations; the transverse momentum from the Gram determinant of
// (p, k, k'), which has no cancellation but the physical one at the edge of
// the region. The flux divides by 1 - eps formed as y^2 (1 + g^2) / (2 D),
// never as a difference (pep/lepton.h), and p.q of a scattered electron is
// formed from E - E' and the angle, so that small y keeps its digits.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dirac/kinematics.h"
#include "dirac/physical_constants.h"
#include "lepton/beam_frame.h"
#include "pep/lepton.h"

namespace pep {

static_assert(protonMass_GeV == protonMass / mevPerGev);
static_assert(neutronMass_GeV == neutronMass / mevPerGev);
static_assert((pionMass_GeV * mevPerGev) * (pionMass_GeV * mevPerGev) == pionMassSquared);

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double truePi = std::numbers::pi;
constexpr double M = protonMass_GeV;
constexpr double me = electronMass_GeV;
constexpr double me2 = electronMass_GeV * electronMass_GeV;

bool allFinite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

bool allFinite(const FourMomentum& p) { return allFinite({p.E_GeV, p.px_GeV, p.py_GeV, p.pz_GeV}); }

// The numerator and the denominator D of eps (pep/lepton.h): D >= 1/2.
struct EpsilonParts {
  double numerator;
  double denominator;
};

EpsilonParts epsilonParts(double y, double xB, double Q2) {
  const double yg = M * xB * y;   // y gamma / 2 = M x_B y / Q
  const double a = yg * yg / Q2;  // y^2 gamma^2 / 4
  return {1.0 - y - a, 1.0 - y + 0.5 * y * y + a};
}

constexpr FourMomentum nanVector{notANumber, notANumber, notANumber, notANumber};

LeptonKinematics failed(LeptonStatus status) {
  LeptonKinematics r{};
  r.beamElectron = r.beamProton = r.scatteredElectron = r.virtualPhoton = nanVector;
  r.scatteredEnergy_GeV = r.scatteredMomentum_GeV = r.scatteredTheta_rad = r.scatteredPhi_rad =
      notANumber;
  r.Q2_GeV2 = r.W_GeV = r.nu_GeV = r.y = r.xB = r.epsilon = notANumber;
  r.beamEnergyRest_GeV = r.photonEquivalentEnergy_GeV = notANumber;
  r.fluxQ2W_perGeV3 = r.fluxXbQ2_perGeV2 = r.fluxElectron_perGeVSr = notANumber;
  r.jacobianQ2W_GeV2 = r.jacobianXbQ2_perGeV = notANumber;
  r.status = status;
  return r;
}

FourMomentum difference(const FourMomentum& a, const FourMomentum& b) {
  return {a.E_GeV - b.E_GeV, a.px_GeV - b.px_GeV, a.py_GeV - b.py_GeV, a.pz_GeV - b.pz_GeV};
}

// Everything that follows from the beams, k', Q^2, p.q, W^2 - M^2 and W.
LeptonKinematics finish(const detail::BeamFrame& b, const FourMomentum& kPrime,
                        double kPrimeMomentum, double theta, double phi, double Q2, double pq,
                        double w2MinusM2, double W) {
  LeptonKinematics r{};
  r.beamElectron = b.k;
  r.beamProton = b.p;
  r.scatteredElectron = kPrime;
  r.virtualPhoton = difference(b.k, kPrime);
  r.scatteredEnergy_GeV = kPrime.E_GeV;
  r.scatteredMomentum_GeV = kPrimeMomentum;
  r.scatteredTheta_rad = theta;
  r.scatteredPhi_rad = phi;
  r.Q2_GeV2 = Q2;
  r.W_GeV = W;
  r.nu_GeV = pq / M;
  r.y = pq / b.pk;
  r.xB = Q2 / (2.0 * pq);
  const EpsilonParts eps = epsilonParts(r.y, r.xB, Q2);
  r.epsilon = std::max(0.0, eps.numerator / eps.denominator);
  r.beamEnergyRest_GeV = b.pk / M;
  r.photonEquivalentEnergy_GeV = w2MinusM2 / (2.0 * M);
  // M^2 E^2 Q^2 (1 - eps) = Q^2 ((p.q)^2 + M^2 Q^2) / (2 D).
  r.fluxQ2W_perGeV3 = fineStructureConstant / (4.0 * truePi) * (2.0 * eps.denominator) * W *
                      w2MinusM2 / (Q2 * (pq * pq + M * M * Q2));
  r.jacobianQ2W_GeV2 = 2.0 * kPrimeMomentum * b.sqrtLambda / W;
  r.jacobianXbQ2_perGeV = 2.0 * W * r.xB * r.xB / Q2;
  r.fluxXbQ2_perGeV2 = r.fluxQ2W_perGeV3 / r.jacobianXbQ2_perGeV;
  r.fluxElectron_perGeVSr = r.fluxQ2W_perGeV3 * r.jacobianQ2W_GeV2 / (2.0 * truePi);
  const bool finite =
      allFinite(kPrime) && allFinite(r.virtualPhoton) &&
      allFinite({kPrimeMomentum, theta, Q2, W, r.nu_GeV, r.y, r.xB, r.epsilon, r.beamEnergyRest_GeV,
                 r.photonEquivalentEnergy_GeV, r.fluxQ2W_perGeV3, r.fluxXbQ2_perGeV2,
                 r.fluxElectron_perGeVSr, r.jacobianQ2W_GeV2, r.jacobianXbQ2_perGeV});
  if (!finite) {
    return failed(LeptonStatus::nonFiniteResult);
  }
  r.status = LeptonStatus::ok;
  return r;
}

// The scattered electron at the invariants Q^2 and p.q.
LeptonKinematics atInvariants(const detail::BeamFrame& b, double Q2, double pq, double w2MinusM2,
                              double W, double phi) {
  const double a = b.pk - pq;       // p.k'
  const double c = me2 + 0.5 * Q2;  // k.k'
  if (!(a > M * me)) {              // E' in the proton rest frame above m_e
    return failed(LeptonStatus::unphysicalKinematics);
  }
  const double det = b.p.pz_GeV * b.k.E_GeV - b.p.E_GeV * b.k.pz_GeV;
  const double energy = (b.p.pz_GeV * c - b.k.pz_GeV * a) / det;
  const double kz = (b.p.E_GeV * c - b.k.E_GeV * a) / det;
  // The Gram determinant of (p, k, k') over that of (p, k): k'_T^2.
  const double gram = c * (2.0 * b.pk * a - M * M * c) - me2 * (b.pk * b.pk + a * a - M * M * me2);
  const double kT2 = gram / (b.sqrtLambda * b.sqrtLambda);
  if (!(kT2 >= 0.0)) {
    return failed(LeptonStatus::unphysicalKinematics);
  }
  const double kT = std::sqrt(kT2);
  const FourMomentum kPrime{energy, kT * std::cos(phi), kT * std::sin(phi), kz};
  return finish(b, kPrime, std::hypot(kT, kz), std::atan2(kT, kz), phi, Q2, pq, w2MinusM2, W);
}

const char* const leptonStatusTexts[leptonStatusCount] = {
    "ok",
    "non-finite input",
    "invalid beams",
    "unphysical kinematics",
    "below threshold",
    "outside physical region",
    "model failed",
    "electron mass not negligible",
    "non-finite result",
};

FourMomentum scaled(const FourMomentum& a, double s) {
  return {a.E_GeV * s, a.px_GeV * s, a.py_GeV * s, a.pz_GeV * s};
}

FourMomentum sum(const FourMomentum& a, const FourMomentum& b) {
  return {a.E_GeV + b.E_GeV, a.px_GeV + b.px_GeV, a.py_GeV + b.py_GeV, a.pz_GeV + b.pz_GeV};
}

double det3(double a0, double a1, double a2, double b0, double b1, double b2, double c0, double c1,
            double c2) {
  return a0 * (b1 * c2 - b2 * c1) - a1 * (b0 * c2 - b2 * c0) + a2 * (b0 * c1 - b1 * c0);
}

// v^mu = eps^{mu nu rho sigma} a_nu b_rho c_sigma with eps^{0123} = +1: the
// vector orthogonal to a, b and c. Rows of the lowered components.
FourMomentum levi(const FourMomentum& a, const FourMomentum& b, const FourMomentum& c) {
  const double A[4] = {a.E_GeV, -a.px_GeV, -a.py_GeV, -a.pz_GeV};
  const double B[4] = {b.E_GeV, -b.px_GeV, -b.py_GeV, -b.pz_GeV};
  const double C[4] = {c.E_GeV, -c.px_GeV, -c.py_GeV, -c.pz_GeV};
  auto minor = [&](int i, int j, int k) {
    return det3(A[i], B[i], C[i], A[j], B[j], C[j], A[k], B[k], C[k]);
  };
  return {minor(1, 2, 3), -minor(0, 2, 3), minor(0, 1, 3), -minor(0, 1, 2)};
}

FinalState failedFinal(LeptonStatus status) {
  FinalState f{};
  f.electron = f.pion = f.neutron = nanVector;
  f.pionMomentum_GeV = f.pionTheta_rad = f.pionPhi_rad = f.thetaCm_rad = notANumber;
  f.status = status;
  return f;
}

// The model's kinematics of W and Q^2 (MeV), as pep::evaluateAtMinusT forms them.
Kinematics modelKinematics(double W, double Q2) {
  Kinematics kin{};
  computeEnergyKinematics(kin, W * mevPerGev);
  computeVirtualityKinematics(kin, Q2 * mev2PerGev2);
  return kin;
}

}  // namespace

namespace detail {

bool beamFrame(const Beams& beams, BeamFrame& frame) {
  const double e = beams.electronEnergy_GeV;
  if (!std::isfinite(e) || !(e > me)) {
    return false;
  }
  const double k = std::sqrt((e - me) * (e + me));
  // Beams whose invariants a double does not hold are not valid either.
  if (beams.setup == BeamSetup::fixedTarget) {
    const BeamFrame f{{e, 0.0, 0.0, k}, {M, 0.0, 0.0, 0.0}, M * e, M * k, k};
    if (!allFinite({f.pk, f.sqrtLambda, f.kMomentum})) {
      return false;
    }
    frame = f;
    return true;
  }
  const double ep = beams.protonEnergy_GeV;
  if (beams.setup != BeamSetup::collider || !std::isfinite(ep) || !(ep >= M)) {
    return false;
  }
  const double pp = std::sqrt((ep - M) * (ep + M));
  const BeamFrame f{{e, 0.0, 0.0, -k}, {ep, 0.0, 0.0, pp}, ep * e + pp * k, ep * k + pp * e, k};
  if (!allFinite({pp, f.pk, f.sqrtLambda, f.kMomentum})) {
    return false;
  }
  frame = f;
  return true;
}

double largestW_GeV(const BeamFrame& frame, double Q2) {
  // E' in the proton rest frame at the edge of the region: the smaller root
  // of (E E' - A)^2 = (E^2 - m^2)(E'^2 - m^2), A = Q^2/2 + m^2, in the form
  // without cancellation.
  const double E = frame.pk / M;
  const double k2 = (frame.sqrtLambda / M) * (frame.sqrtLambda / M);  // E^2 - m^2
  const double A = 0.5 * Q2 + me2;
  const double smallest =
      std::max(me, (A * A + me2 * k2) / (A * E + std::sqrt((A - me2) * (A + me2) * k2)));
  const double w2 = M * M + 2.0 * M * (E - smallest) - Q2;
  return w2 >= M * M ? std::sqrt(w2) : notANumber;
}

MinusTRange physicalMinusT(double W, double Q2) {
  const Kinematics kin = modelKinematics(W, Q2);
  if (!(kin.pionMomentum > 0.0) || !std::isfinite(kin.pionMomentum)) {
    return {notANumber, notANumber};
  }
  const MinusTRangeGev2 range = physicalMinusTRangeGev2(kin);
  return {range.low, range.high};
}

}  // namespace detail

double trentoPhi_rad(double phi_deg) {
  return (phi_deg + modelPhiOffsetFromTrento_deg) * truePi / 180.0;
}

double modelPhi_deg(double trentoPhi) {
  const double deg = std::fmod(trentoPhi * 180.0 / truePi - modelPhiOffsetFromTrento_deg, 360.0);
  return deg < 0.0 ? deg + 360.0 : deg;
}

const char* leptonStatusText(LeptonStatus status) {
  const int i = static_cast<int>(status);
  return i >= 0 && i < leptonStatusCount ? leptonStatusTexts[i] : "unknown status";
}

double epsilonInvariant(double y, double xB, double Q2) {
  const EpsilonParts eps = epsilonParts(y, xB, Q2);
  return eps.numerator / eps.denominator;
}

double epsilonFromElectronAngle(double nu, double Q2, double theta) {
  const double t = std::tan(0.5 * theta);
  return 1.0 / (1.0 + 2.0 * (nu * nu + Q2) / Q2 * t * t);
}

LeptonKinematics leptonKinematicsAtQ2W(const Beams& beams, double Q2, double W, double phi) {
  detail::BeamFrame b{};
  if (!allFinite({Q2, W, phi})) {
    return failed(LeptonStatus::nonFiniteInput);
  }
  if (!detail::beamFrame(beams, b)) {
    return failed(LeptonStatus::invalidBeams);
  }
  if (!(Q2 > 0.0) || !(W >= M)) {
    return failed(LeptonStatus::unphysicalKinematics);
  }
  if (!(Q2 >= smallestQ2_GeV2)) {
    return failed(LeptonStatus::electronMassNotNegligible);
  }
  const double w2MinusM2 = (W - M) * (W + M);
  return atInvariants(b, Q2, 0.5 * (w2MinusM2 + Q2), w2MinusM2, W, phi);
}

LeptonKinematics leptonKinematicsAtXbQ2(const Beams& beams, double xB, double Q2, double phi) {
  detail::BeamFrame b{};
  if (!allFinite({xB, Q2, phi})) {
    return failed(LeptonStatus::nonFiniteInput);
  }
  if (!detail::beamFrame(beams, b)) {
    return failed(LeptonStatus::invalidBeams);
  }
  if (!(Q2 > 0.0) || !(xB > 0.0 && xB <= 1.0)) {
    return failed(LeptonStatus::unphysicalKinematics);
  }
  if (!(Q2 >= smallestQ2_GeV2)) {
    return failed(LeptonStatus::electronMassNotNegligible);
  }
  const double w2MinusM2 = Q2 * (1.0 - xB) / xB;
  return atInvariants(b, Q2, 0.5 * Q2 / xB, w2MinusM2, std::sqrt(M * M + w2MinusM2), phi);
}

LeptonKinematics leptonKinematicsFromElectron(const Beams& beams, double energy, double theta,
                                              double phi) {
  detail::BeamFrame b{};
  if (!allFinite({energy, theta, phi})) {
    return failed(LeptonStatus::nonFiniteInput);
  }
  if (!detail::beamFrame(beams, b)) {
    return failed(LeptonStatus::invalidBeams);
  }
  if (!(energy > me) || !(theta >= 0.0 && theta <= truePi)) {
    return failed(LeptonStatus::unphysicalKinematics);
  }
  const double kp = std::sqrt((energy - me) * (energy + me));
  const double s = std::sin(theta);
  const FourMomentum kPrime{energy, kp * s * std::cos(phi), kp * s * std::sin(phi),
                            kp * std::cos(theta)};
  // Q^2 = 2 (k.k' - m^2) with the angle alpha between k and k' (theta for a
  // fixed target, pi - theta for the collider's electron along -z):
  //   k.k' - m^2 = (E E' - |k||k'| - m^2) + 2 |k||k'| sin^2(alpha/2),
  // the first term m^2 (E - E')^2 / (E E' - m^2 + |k||k'|).
  const double E = b.k.E_GeV;
  const bool fixed = beams.setup == BeamSetup::fixedTarget;
  const double halfSine = fixed ? std::sin(0.5 * theta) : std::cos(0.5 * theta);
  const double kk = b.kMomentum * kp;
  const double Q2 = 2.0 * (me2 * (E - energy) * (E - energy) / (E * energy - me2 + kk) +
                           2.0 * kk * halfSine * halfSine);
  // p.q = E_p (E - E') - p_z (k_z - k'_z): for the collider's electron along
  // -z, k + k'_z = (|k| - |k'|) + 2 |k'| cos^2(theta/2) with
  // |k| - |k'| = (E - E')(E + E') / (|k| + |k'|); nothing cancels at E' near E.
  double pq = M * (E - energy);
  if (!fixed) {
    const double halfCosine = std::cos(0.5 * theta);
    const double kPlusKz =
        (E - energy) * (E + energy) / (b.kMomentum + kp) + 2.0 * kp * halfCosine * halfCosine;
    pq = b.p.E_GeV * (E - energy) + b.p.pz_GeV * kPlusKz;
  }
  const double w2MinusM2 = 2.0 * pq - Q2;
  if (!(Q2 > 0.0) || !(w2MinusM2 >= 0.0)) {
    return failed(LeptonStatus::unphysicalKinematics);
  }
  if (!(Q2 >= smallestQ2_GeV2)) {
    return failed(LeptonStatus::electronMassNotNegligible);
  }
  return finish(b, kPrime, kp, theta, phi, Q2, pq, w2MinusM2, std::sqrt(M * M + w2MinusM2));
}

namespace detail {

PionBasis pionBasis(const LeptonKinematics& lepton, double minusT) {
  PionBasis basis{nanVector, nanVector, nanVector, notANumber, LeptonStatus::ok};
  if (lepton.status != LeptonStatus::ok) {
    basis.status = lepton.status;
    return basis;
  }
  if (!std::isfinite(minusT)) {
    basis.status = LeptonStatus::nonFiniteInput;
    return basis;
  }
  const double W = lepton.W_GeV;
  const Kinematics kin = modelKinematics(W, lepton.Q2_GeV2);
  if (!(kin.pionMomentum > 0.0) || !std::isfinite(kin.pionMomentum)) {
    basis.status = LeptonStatus::belowThreshold;
    return basis;
  }
  const MinusTRangeGev2 range = physicalMinusTRangeGev2(kin);
  if (!(minusT >= range.low && minusT <= range.high)) {
    basis.status = LeptonStatus::outsidePhysicalRegion;
    return basis;
  }
  // The model's theta, as pep::evaluateAtMinusT forms it.
  const double thetaCm = std::acos(std::clamp(cosAngleFromMinusT(kin, minusT), -1.0, 1.0));

  // The hadronic centre-of-mass frame in the frame of the beams: e0 its time
  // axis, ez along the photon, ey the normal of the lepton plane (the plane
  // of the beams and k', at azimuth phi_e), ex = ey x ez.
  const FourMomentum& q = lepton.virtualPhoton;
  const FourMomentum e0 = scaled(sum(q, lepton.beamProton), 1.0 / W);
  const double photonEnergyCm = kin.photonEnergy / mevPerGev;
  const double photonMomentumCm = kin.photonMomentum / mevPerGev;
  const FourMomentum ez = scaled(difference(q, scaled(e0, photonEnergyCm)), 1.0 / photonMomentumCm);
  // z x n_e, n_e = (cos phi_e, sin phi_e, 0), for a beam along +z; the
  // opposite for a beam along -z: the Trento y, along q x k.
  const double side = lepton.beamElectron.pz_GeV > 0.0 ? 1.0 : -1.0;
  const double phiE = lepton.scatteredPhi_rad;
  const FourMomentum ey{0.0, -side * std::sin(phiE), side * std::cos(phiE), 0.0};
  const FourMomentum ex = scaled(levi(e0, ey, ez), -1.0);

  const double pionMomentum = kin.pionMomentum / mevPerGev;
  const double transverse = pionMomentum * std::sin(thetaCm);
  basis.fixed =
      sum(scaled(e0, kin.pionEnergy / mevPerGev), scaled(ez, pionMomentum * std::cos(thetaCm)));
  basis.alongX = scaled(ex, transverse);
  basis.alongY = scaled(ey, transverse);
  basis.thetaCm = thetaCm;
  return basis;
}

FourMomentum pionAt(const PionBasis& basis, double phi_deg) {
  const double phi = trentoPhi_rad(phi_deg);
  return sum(basis.fixed,
             sum(scaled(basis.alongX, std::cos(phi)), scaled(basis.alongY, std::sin(phi))));
}

}  // namespace detail

FinalState finalState(const LeptonKinematics& lepton, double minusT, double phi_deg) {
  const detail::PionBasis basis = detail::pionBasis(lepton, minusT);
  if (basis.status != LeptonStatus::ok) {
    return failedFinal(basis.status);
  }
  if (!std::isfinite(phi_deg)) {
    return failedFinal(LeptonStatus::nonFiniteInput);
  }
  const FourMomentum pion = detail::pionAt(basis, phi_deg);
  if (!allFinite(pion)) {
    return failedFinal(LeptonStatus::nonFiniteResult);
  }
  FinalState f{};
  f.electron = lepton.scatteredElectron;
  f.pion = pion;
  f.neutron = difference(sum(lepton.beamProton, lepton.virtualPhoton), pion);
  const double pT = std::hypot(pion.px_GeV, pion.py_GeV);
  f.pionMomentum_GeV = std::hypot(pT, pion.pz_GeV);
  f.pionTheta_rad = std::atan2(pT, pion.pz_GeV);
  f.pionPhi_rad = std::atan2(pion.py_GeV, pion.px_GeV);
  f.thetaCm_rad = basis.thetaCm;
  if (!allFinite(f.neutron) || !allFinite({f.pionMomentum_GeV, f.pionTheta_rad, f.pionPhi_rad})) {
    return failedFinal(LeptonStatus::nonFiniteResult);
  }
  f.status = LeptonStatus::ok;
  return f;
}

}  // namespace pep
