// The lepton level (pep/beams.h, pep/lepton.h, pep/window.h) by independent
// routes: eps, Gamma and the invariants against the textbook formulas at
// hand-checked points; the two forms of eps; the Jacobians against finite
// differences; the fluxes, eps, y and the Jacobians against the same
// formulas in 60-digit arithmetic (Boost.Multiprecision) up to 1e4 GeV beams,
// where y is 1e-9; the final state's conservation, mass shells and invariants
// formed back from its four-vectors (phi by the Trento formula of
// three-vectors in the proton rest frame); the collider and the fixed-target
// form of one collision; the window integral against a plain Monte Carlo sum
// and against itself at a tighter tolerance, its bound on the evaluations and
// its cancellation; the statuses; the C interface bit for bit.

#include "pep/lepton.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <boost/math/constants/constants.hpp>
#include <boost/multiprecision/cpp_bin_float.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "pep/beams.h"
#include "pep/evaluation.h"
#include "pep/pep_lepton.h"
#include "pep/window.h"

extern "C" {
// library/lepton_c89.c, compiled as C89.
int c89LeptonAtReferencePoint(pep_lepton_kinematics* result);
}

namespace pep {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// M is the proton mass. It is the target mass in both the textbook and the 60-digit formulas, and
// the mass that the boost to the rest frame divides by.
constexpr double M = protonMass_GeV;
// The fine-structure constant as a literal, used only by the textbook route. The 60-digit route
// takes the library's fineStructureConstant instead, so the two routes do not share this value.
constexpr double alpha = 1.0 / 137.035999084;
// These model cutoffs go to every model call. The C part below builds the same three numbers as
// pep_cutoffs, which the bit-for-bit comparisons need.
constexpr Cutoffs cutoffs{0.6, 0.8, 0.843};
// Converts degrees to radians. It is used for the hand points' angles and, in the Monte Carlo
// volume, to measure the phi range in radians.
constexpr double degree = pi / 180.0;

// Compares doubles through their representation. Two NaNs with the same bits then count as equal,
// and -0 differs from +0, which plain == on doubles does not give.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Prints both values beside their expressions when the bits differ.
#define EXPECT_SAME_BITS(a, b) \
  EXPECT_EQ(bits(a), bits(b)) << #a " = " << (a) << ", " #b " = " << (b)

// The tolerance scales with |b|, the reference value. When b is 0 only an exact match passes.
#define EXPECT_RELATIVE(a, b, tolerance) \
  EXPECT_NEAR((a), (b), (tolerance)*std::abs(b)) << #a " against " #b

// Minkowski product with metric (+, -, -, -). A particle on its mass shell gives dot(p, p) = m^2,
// and the spacelike photon gives dot(q, q) = -Q^2.
double dot(const FourMomentum& a, const FourMomentum& b) {
  return a.E_GeV * b.E_GeV - a.px_GeV * b.px_GeV - a.py_GeV * b.py_GeV - a.pz_GeV * b.pz_GeV;
}
FourMomentum minus(const FourMomentum& a, const FourMomentum& b) {
  return {a.E_GeV - b.E_GeV, a.px_GeV - b.px_GeV, a.py_GeV - b.py_GeV, a.pz_GeV - b.pz_GeV};
}
FourMomentum plus(const FourMomentum& a, const FourMomentum& b) {
  return {a.E_GeV + b.E_GeV, a.px_GeV + b.px_GeV, a.py_GeV + b.py_GeV, a.pz_GeV + b.pz_GeV};
}

// The frame in which `proton` is at rest, by a boost along z, then turned by
// pi about y when `flip` (to bring a beam along -z onto +z).
FourMomentum toRestFrame(const FourMomentum& v, const FourMomentum& proton, bool flip) {
  // beta and gamma of the proton. gamma = E/M holds because the beam proton is on its mass shell
  // at mass M. A fixed-target proton has pz = 0, so beta = 0 and gamma = 1 and only the flip acts;
  // a 100 GeV collider proton has gamma = 100/0.938 = about 106.6.
  const double beta = proton.pz_GeV / proton.E_GeV;
  const double gamma = proton.E_GeV / M;
  // The boost along z: E' = gamma (E - beta p_z) and p_z' = gamma (p_z - beta E). Applied to the
  // proton itself this gives (E^2 - p_z^2)/M = M and p_z' = 0. px and py are unchanged.
  const double e = gamma * (v.E_GeV - beta * v.pz_GeV);
  const double z = gamma * (v.pz_GeV - beta * v.E_GeV);
  // The flip sends (x, z) to (-x, -z) and keeps y. That is a proper rotation, so the handedness on
  // which the sign of the Trento azimuth depends survives it.
  return flip ? FourMomentum{e, -v.px_GeV, v.py_GeV, -z} : FourMomentum{e, v.px_GeV, v.py_GeV, z};
}

using Vector3 = std::array<double, 3>;
Vector3 spatial(const FourMomentum& v) { return {v.px_GeV, v.py_GeV, v.pz_GeV}; }
Vector3 cross(const Vector3& a, const Vector3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot3(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The Trento azimuth of the hadron h about q, with the incoming lepton l, in
// the proton rest frame (Bacchetta et al. 2004, eqs. 3 and 4).
double trentoAzimuth(const FourMomentum& l, const FourMomentum& q, const FourMomentum& h) {
  // qhat is the unit vector along the photon's three-momentum. A zero photon momentum would divide
  // by zero here, but the tests only pass photons with Q^2 > 0.
  const Vector3 qv = spatial(q);
  const double qn = std::sqrt(dot3(qv, qv));
  const Vector3 qhat{qv[0] / qn, qv[1] / qn, qv[2] / qn};
  // q x l and q x h are the components of l and h transverse to q, each turned by 90 degrees about
  // q. Their dot product is l_T . h_T, and (l x h) . qhat is (l_T x h_T) . qhat. Both carry the
  // same positive factor |l_T| |h_T|, so atan2 gives the angle from l_T to h_T about q.
  const Vector3 ql = cross(qhat, spatial(l));
  const Vector3 qh = cross(qhat, spatial(h));
  const double c = dot3(ql, qh);
  const double s = dot3(cross(spatial(l), spatial(h)), qhat);
  // When h is along q both arguments are 0 and atan2 returns 0, whatever phi was asked. The
  // final-state test skips its comparison there.
  return std::atan2(s, c);
}

// The textbook values for a massless electron in the proton rest frame.
struct Textbook {
  // Q^2, W, nu, x_B, y, eps, K, and the fluxes per dE' dOmega (Gamma) and per dQ^2 dW (GammaV),
  // all in the proton rest frame with a massless electron.
  double Q2, W, nu, xB, y, epsilon, K, Gamma, GammaV;
};
// E is the beam energy, Eprime the scattered energy and theta the electron's polar angle in
// radians, all in the proton rest frame.
Textbook textbook(double E, double Eprime, double theta) {
  Textbook t{};
  // s2 = sin^2(theta/2), shared by Q^2 = 4 E E' s2 and by tan^2(theta/2) = s2/(1 - s2).
  const double s2 = std::sin(0.5 * theta) * std::sin(0.5 * theta);
  t.Q2 = 4.0 * E * Eprime * s2;
  t.nu = E - Eprime;
  // W^2 = M^2 + 2 M nu - Q^2, the invariant mass squared of proton plus photon.
  const double w2 = M * M + 2.0 * M * t.nu - t.Q2;
  t.W = std::sqrt(w2);
  t.xB = t.Q2 / (2.0 * M * t.nu);
  // y = nu/E holds only in the proton rest frame, where p.q/p.k reduces to it.
  t.y = t.nu / E;
  const double tan2 = s2 / (1.0 - s2);
  // eps = 1/(1 + 2 |q|^2/Q^2 tan^2(theta/2)), where |q|^2 = nu^2 + Q^2 is the photon's momentum
  // squared in this frame.
  t.epsilon = 1.0 / (1.0 + 2.0 * (t.nu * t.nu + t.Q2) / t.Q2 * tan2);
  // K = (W^2 - M^2)/(2 M), the photon equivalent energy that the record calls
  // photonEquivalentEnergy_GeV.
  t.K = (w2 - M * M) / (2.0 * M);
  // The flux per dE' dOmega of the scattered electron.
  t.Gamma = alpha / (2.0 * pi * pi) * Eprime / E * t.K / t.Q2 / (1.0 - t.epsilon);
  // The flux per dQ^2 dW. It equals Gamma times 2 pi over the Jacobian |d(Q^2, W)/d(E', cos
  // theta)| = 2 M E E'/W, so the two fluxes are not independent checks.
  t.GammaV = alpha / (4.0 * pi) * t.W * (w2 - M * M) / (M * M * E * E * t.Q2 * (1.0 - t.epsilon));
  return t;
}

// Points (E, E', theta_e) of a fixed target. The first is checked by hand:
// Q^2 = 4 6 2 sin^2(10 deg) = 1.44738 GeV^2, nu = 4 GeV, W^2 = M^2 + 2 M nu - Q^2
// = 6.93906 GeV^2, tan^2(10 deg) = 0.0310912, eps = 1/(1 + 2 (16 + Q^2)/Q^2 0.0310912)
// = 0.571567, K = (W^2 - M^2)/(2 M) = 3.22870 GeV, Gamma = alpha/(2 pi^2) (1/3) K/Q^2
// /(1 - eps) = 6.41619e-4 /(GeV sr).
struct HandPoint {
  // The inputs (E, E', theta in degrees) and the hand values of Q^2, W, eps and Gamma to six
  // digits.
  double E, Eprime, thetaDeg, Q2, W, epsilon, Gamma;
};
// Three fixed-target points. The first is the one worked above; the others come from the same
// formulas.
constexpr HandPoint handPoints[] = {
    {6.0, 2.0, 20.0, 1.44738, 2.63423, 0.571567, 6.41619e-4},
    {10.6, 3.0, 15.0, 2.16712, 3.60208, 0.510574, 6.35791e-4},
    {2.4, 0.8, 45.0, 1.12471, 1.66076, 0.470767, 2.07161e-4},
};

TEST(LeptonKinematics, FixedTargetAgreesWithTheTextbookAtHandCheckedPoints) {
  for (const HandPoint& h : handPoints) {
    SCOPED_TRACE(h.E);
    // phi_e = 0.7 only rotates the scattered electron about the beam. No invariant depends on it,
    // and it must come back unchanged as scatteredPhi_rad.
    const LeptonKinematics l =
        leptonKinematicsFromElectron(fixedTargetBeams(h.E), h.Eprime, h.thetaDeg * degree, 0.7);
    ASSERT_EQ(l.status, LeptonStatus::ok);
    // The hand values to their six digits.
    EXPECT_RELATIVE(l.Q2_GeV2, h.Q2, 5e-6);
    EXPECT_RELATIVE(l.W_GeV, h.W, 5e-6);
    EXPECT_RELATIVE(l.epsilon, h.epsilon, 5e-6);
    EXPECT_RELATIVE(l.fluxElectron_perGeVSr, h.Gamma, 5e-6);
    // The textbook formulas to the electron's mass terms (m_e^2/Q^2 ~ 1e-6).
    const Textbook t = textbook(h.E, h.Eprime, h.thetaDeg * degree);
    // 2e-6 relative leaves room for the electron mass terms that the library keeps and the
    // textbook drops.
    EXPECT_RELATIVE(l.Q2_GeV2, t.Q2, 2e-6);
    EXPECT_RELATIVE(l.W_GeV, t.W, 2e-6);
    EXPECT_RELATIVE(l.nu_GeV, t.nu, 2e-6);
    EXPECT_RELATIVE(l.xB, t.xB, 2e-6);
    EXPECT_RELATIVE(l.y, t.y, 2e-6);
    EXPECT_RELATIVE(l.epsilon, t.epsilon, 2e-6);
    EXPECT_RELATIVE(l.photonEquivalentEnergy_GeV, t.K, 2e-6);
    EXPECT_RELATIVE(l.fluxElectron_perGeVSr, t.Gamma, 2e-6);
    EXPECT_RELATIVE(l.fluxQ2W_perGeV3, t.GammaV, 2e-6);
    // For a fixed target the rest frame is the lab, so the rest-frame beam energy is E itself. E'
    // and phi_e are the inputs handed back.
    EXPECT_DOUBLE_EQ(l.beamEnergyRest_GeV, h.E);
    EXPECT_DOUBLE_EQ(l.scatteredEnergy_GeV, h.Eprime);
    EXPECT_DOUBLE_EQ(l.scatteredPhi_rad, 0.7);
  }
}

TEST(LeptonKinematics, TheTwoFormsOfEpsilonAgreeForAMasslessElectron) {
  // A fixed seed keeps the 200 points the same from run to run.
  std::mt19937_64 generator(19);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 200; ++i) {
    // E runs over 1 to 21 GeV and E' over 2% to 98% of E. theta runs from 0.001 pi to 0.999 pi,
    // staying off both ends where tan(theta/2) is 0 or infinite.
    const double E = 1.0 + 20.0 * unit(generator);
    const double Eprime = E * (0.02 + 0.96 * unit(generator));
    const double theta = pi * (0.001 + 0.998 * unit(generator));
    // The textbook point is used for its nu, Q^2, y and x_B only. Its W may fall below M at some
    // of these points, and neither form of eps needs W.
    const Textbook t = textbook(E, Eprime, theta);
    // The invariant form from (y, x_B, Q^2) and the angle form from (nu, Q^2, theta) must agree to
    // 1e-12 for a massless electron, and the angle form must also match the textbook's tan^2 form.
    EXPECT_RELATIVE(epsilonInvariant(t.y, t.xB, t.Q2), epsilonFromElectronAngle(t.nu, t.Q2, theta),
                    1e-12);
    EXPECT_RELATIVE(epsilonFromElectronAngle(t.nu, t.Q2, theta), t.epsilon, 1e-12);
  }
}

// The setups of the tests: a fixed target and an asymmetric collider.
const Beams setups[] = {fixedTargetBeams(6.0), colliderBeams(10.0, 100.0)};

// The lepton level in 60 significant digits from the same double inputs:
// the beams, then (Q^2, W), (x_B, Q^2) or (E', theta_e), by the formulas of
// pep/lepton.h as they are written (1 - eps by subtraction: 60 digits leave
// enough), the scattered electron from the linear equations of p.k' and
// k.k' and its transverse momentum from its mass shell.
using Real = boost::multiprecision::number<boost::multiprecision::cpp_bin_float<60>>;

// Every value that is compared, in 60 digits: the invariants, the rest-frame beam energy, the lab
// E' and theta, the three fluxes, J = |d(Q^2, W)/d(E', cos theta)| and J_x = |d(x_B, Q^2)/d(Q^2,
// W)|.
struct Precise {
  Real Q2, W, y, xB, epsilon, E, Eprime, theta, fluxQ2W, fluxXbQ2, fluxElectron, J, Jx;
};

struct PreciseBeams {
  Real E, k, Ep, pz, pk, kz;  // the electron's energy, |k| and k_z; the proton's E and p_z
};

// The beams in 60 digits with the electron's mass kept. The collider's proton runs along +z and
// its electron along -z; the fixed target's electron runs along +z onto a proton at rest.
PreciseBeams preciseBeams(const Beams& b) {
  const Real m = electronMass_GeV;
  const Real mp = M;
  PreciseBeams r;
  r.E = b.electronEnergy_GeV;
  // |k| = sqrt(E^2 - m_e^2). This is the massive electron, unlike the textbook.
  r.k = sqrt(r.E * r.E - m * m);
  const bool fixed = b.setup == BeamSetup::fixedTarget;
  // A fixed-target proton has energy M and no momentum. A collider proton's p_z follows from its
  // energy on the mass shell.
  r.Ep = fixed ? mp : Real(b.protonEnergy_GeV);
  r.pz = fixed ? Real(0) : Real(sqrt(r.Ep * r.Ep - mp * mp));
  r.kz = fixed ? r.k : Real(-r.k);
  // p.k = E_p E - p_z k_z, since neither beam has transverse momentum. For a 6 GeV fixed target
  // p.k = 6 M; at 10 x 100 GeV, where k_z = -|k|, p.k = about 100 x 10 + 99.996 x 10 = about 2000
  // GeV^2.
  r.pk = r.Ep * r.E - r.pz * r.kz;
  return r;
}

// Everything from the beams, Q^2, p.q and W.
Precise preciseFrom(const PreciseBeams& b, const Real& Q2, const Real& pq, const Real& W) {
  const Real m = electronMass_GeV;
  const Real mp = M;
  const Real truePi = boost::math::constants::pi<Real>();
  Precise r;
  r.Q2 = Q2;
  r.W = W;
  // y = p.q/p.k and x_B = Q^2/(2 p.q), both invariant.
  r.y = pq / b.pk;
  r.xB = Q2 / (2 * pq);
  // nu = p.q/M is the photon energy in the proton rest frame, and g2 = Q^2/nu^2 is gamma^2 in the
  // invariant form of eps.
  const Real nu = pq / mp;
  const Real g2 = Q2 / (nu * nu);
  // eps = (1 - y - y^2 gamma^2/4)/(1 - y + y^2/2 + y^2 gamma^2/4). At y = 1e-9, 1 - eps is about
  // 1e-9, which 60 digits still hold to dozens of digits.
  r.epsilon = (1 - r.y - r.y * r.y * g2 / 4) / (1 - r.y + r.y * r.y / 2 + r.y * r.y * g2 / 4);
  // The beam energy in the proton rest frame, p.k/M.
  r.E = b.pk / mp;
  r.fluxQ2W = Real(fineStructureConstant) / (4 * truePi) * W * (W * W - mp * mp) /
              (mp * mp * r.E * r.E * Q2 * (1 - r.epsilon));
  // p.k' = Ep E' - pz k'_z, k.k' = E E' - kz k'_z: E' and k'_z.
  const Real a = b.pk - pq;
  const Real c = m * m + Q2 / 2;
  // The determinant of the two linear equations E_p E' - p_z k'_z = a and E E' - k_z k'_z = c in
  // the unknowns (E', k'_z). For a fixed target it is -M |k|, which is never 0. Cramer's rule
  // gives both unknowns.
  const Real det = -b.Ep * b.kz + b.pz * b.E;
  r.Eprime = (-a * b.kz + b.pz * c) / det;
  const Real kz = (b.Ep * c - b.E * a) / det;
  // The transverse part |k'_T| = sqrt(|k'|^2 - k'_z^2) comes from the mass shell, so no azimuth is
  // needed. atan2 of a non-negative first argument gives theta in [0, pi].
  const Real kPrime = sqrt(r.Eprime * r.Eprime - m * m);
  r.theta = atan2(sqrt(kPrime * kPrime - kz * kz), kz);
  // J = 2 |k'| sqrt((p.k)^2 - M^2 m_e^2)/W. The square root is the invariant that equals M |k| in
  // the proton rest frame, so J is 2 M |k| |k'|/W there. Here |k'| is taken in the lab, which
  // makes the flux per dE' dOmega the lab's.
  r.J = 2 * kPrime * sqrt(b.pk * b.pk - mp * mp * m * m) / W;
  // J_x = |dx_B/dW| at fixed Q^2. x_B = Q^2/(W^2 - M^2 + Q^2) gives dx_B/dW = -2 W x_B^2/Q^2.
  r.Jx = 2 * W * r.xB * r.xB / Q2;
  r.fluxXbQ2 = r.fluxQ2W / r.Jx;
  // Spread evenly over phi_e, the flux per dQ^2 dW times J per dE' dcos(theta) becomes a flux per
  // dE' dOmega on division by 2 pi.
  r.fluxElectron = r.fluxQ2W * r.J / (2 * truePi);
  return r;
}

Precise preciseAtQ2W(const Beams& beams, double Q2, double W) {
  // The double inputs become Real exactly, so both routes start from the same numbers. (p + q)^2 =
  // W^2 gives p.q = (W^2 - M^2 + Q^2)/2.
  const Real q2 = Q2, w = W, mp = M;
  return preciseFrom(preciseBeams(beams), q2, (w * w - mp * mp + q2) / 2, w);
}

Precise preciseAtXbQ2(const Beams& beams, double xB, double Q2) {
  // p.q = Q^2/(2 x_B), and W^2 = M^2 + 2 p.q - Q^2 = M^2 + Q^2 (1 - x_B)/x_B.
  const Real q2 = Q2, x = xB, mp = M;
  return preciseFrom(preciseBeams(beams), q2, q2 / (2 * x), sqrt(mp * mp + q2 * (1 - x) / x));
}

Precise preciseFromElectron(const Beams& beams, double Eprime, double theta) {
  const PreciseBeams b = preciseBeams(beams);
  const Real m = electronMass_GeV, mp = M, e = Eprime, t = theta;
  const Real kp = sqrt(e * e - m * m);
  // k' is put in the xz plane, since its azimuth changes no invariant.
  const Real kz = kp * cos(t), kx = kp * sin(t);
  // q = k - k'.
  const Real qE = b.E - e, qx = -kx, qz = b.kz - kz;
  // Q^2 = -q.q with q = k - k'. q_y is 0 and left out.
  const Real Q2 = -(qE * qE - qx * qx - qz * qz);
  const Real pq = b.Ep * qE - b.pz * qz;
  // W comes from W^2 = M^2 + 2 p.q - Q^2, the same relation as in the (Q^2, W) route.
  return preciseFrom(b, Q2, pq, sqrt(mp * mp + 2 * pq - Q2));
}

// Compares each double with the 60-digit value rounded to double, relative to that value. The
// message names the quantity that fails.
void expectPrecise(const LeptonKinematics& l, const Precise& p, double tolerance) {
  auto near = [tolerance](double value, const Real& exact, const char* name) {
    const double e = static_cast<double>(exact);
    EXPECT_NEAR(value, e, tolerance * std::abs(e)) << name;
  };
  near(l.Q2_GeV2, p.Q2, "Q^2");
  near(l.W_GeV, p.W, "W");
  near(l.y, p.y, "y");
  near(l.xB, p.xB, "x_B");
  near(l.epsilon, p.epsilon, "eps");
  near(l.beamEnergyRest_GeV, p.E, "E");
  near(l.scatteredEnergy_GeV, p.Eprime, "E'");
  near(l.scatteredTheta_rad, p.theta, "theta_e");
  near(l.fluxQ2W_perGeV3, p.fluxQ2W, "Gamma_v");
  near(l.fluxXbQ2_perGeV2, p.fluxXbQ2, "Gamma_v / J_x");
  near(l.fluxElectron_perGeVSr, p.fluxElectron, "Gamma");
  near(l.jacobianQ2W_GeV2, p.J, "J");
  near(l.jacobianXbQ2_perGeV, p.Jx, "J_x");
}

// Where eps is within rounding of 1 (y down to 1e-9 at a 1e4 x 1e4 GeV
// collider), Gamma keeps 12 digits; so do eps, y, x_B and the Jacobians,
// from each of the three inputs. Beyond 1e4 GeV the (E', theta_e) of an
// electron that gains energy off the proton fix p.q only through a
// cancellation of E_p (E - E') against the angle's term (a factor 400 at
// 60 x 50000 GeV, Q^2 = 5, W = 1.2): there the electron's input keeps 11.
TEST(LeptonKinematics, FluxesAndInvariantsAgreeWithSixtyDigitsUpTo1e4GeV) {
  // Each beam setup with the tolerance of its electron-input route, which the comment above
  // explains.
  struct Row {
    Beams beams;
    double electronTolerance;
  };
  const Row rows[] = {
      {fixedTargetBeams(2.2), 1e-12},        {fixedTargetBeams(6.0), 1e-12},
      {fixedTargetBeams(100.0), 1e-12},      {fixedTargetBeams(1e4), 1e-12},
      {colliderBeams(5.0, 41.0), 1e-12},     {colliderBeams(18.0, 275.0), 1e-12},
      {colliderBeams(60.0, 7000.0), 1e-12},  {colliderBeams(1e3, 1e4), 1e-12},
      {colliderBeams(1e4, 1e4), 1e-12},      {colliderBeams(10.0, protonMass_GeV), 1e-12},
      {colliderBeams(60.0, 50000.0), 1e-11}, {fixedTargetBeams(1e8), 1e-11}};
  // Each (Q^2, W) point of a 5 x 4 grid: 20 points per beam setup.
  for (const auto& [b, electronTolerance] : rows) {
    SCOPED_TRACE(testing::Message()
                 << "beams " << b.electronEnergy_GeV << " x " << b.protonEnergy_GeV);
    int points = 0;
    for (const double q2 : {0.3, 1.0, 2.0, 5.0, 25.0}) {
      for (const double w : {1.2, 2.0, 3.0, 10.0}) {
        SCOPED_TRACE(testing::Message() << "Q^2 " << q2 << ", W " << w);
        const LeptonKinematics l = leptonKinematicsAtQ2W(b, q2, w, 0.4);
        // A point the beams cannot reach must fail only as unphysicalKinematics. It is left out of
        // the count.
        if (l.status != LeptonStatus::ok) {
          EXPECT_EQ(l.status, LeptonStatus::unphysicalKinematics);  // beyond the beams' reach
          continue;
        }
        ++points;
        expectPrecise(l, preciseAtQ2W(b, q2, w), 1e-12);
        // The (x_B, Q^2) route reuses the double x_B that the (Q^2, W) route gave, and the
        // 60-digit route starts from that same double.
        const LeptonKinematics x = leptonKinematicsAtXbQ2(b, l.xB, q2, 0.4);
        ASSERT_EQ(x.status, LeptonStatus::ok);
        expectPrecise(x, preciseAtXbQ2(b, l.xB, q2), 1e-12);
        // The electron route is fed the E' and theta of the (Q^2, W) point, so each of the three
        // routes reaches one point.
        const LeptonKinematics e =
            leptonKinematicsFromElectron(b, l.scatteredEnergy_GeV, l.scatteredTheta_rad, 0.4);
        ASSERT_EQ(e.status, LeptonStatus::ok);
        expectPrecise(e, preciseFromElectron(b, l.scatteredEnergy_GeV, l.scatteredTheta_rad),
                      electronTolerance);
      }
    }
    // At least 4 of the 20 points must be reachable for every setup, so no setup passes with
    // nothing compared.
    EXPECT_GE(points, 4);
  }
}

// Every double of a record; true where each is finite.
bool allFinite(std::initializer_list<double> values) {
  for (const double v : values) {
    if (!std::isfinite(v)) {
      return false;
    }
  }
  return true;
}
bool finite(const FourMomentum& p) { return allFinite({p.E_GeV, p.px_GeV, p.py_GeV, p.pz_GeV}); }
// Covers the four four-vectors and every scalar of the record.
bool finite(const LeptonKinematics& l) {
  return finite(l.beamElectron) && finite(l.beamProton) && finite(l.scatteredElectron) &&
         finite(l.virtualPhoton) &&
         allFinite({l.scatteredEnergy_GeV, l.scatteredMomentum_GeV, l.scatteredTheta_rad,
                    l.scatteredPhi_rad, l.Q2_GeV2, l.W_GeV, l.nu_GeV, l.y, l.xB, l.epsilon,
                    l.beamEnergyRest_GeV, l.photonEquivalentEnergy_GeV, l.fluxQ2W_perGeV3,
                    l.fluxXbQ2_perGeV2, l.fluxElectron_perGeVSr, l.jacobianQ2W_GeV2,
                    l.jacobianXbQ2_perGeV});
}
bool finite(const FinalState& f) {
  return finite(f.electron) && finite(f.pion) && finite(f.neutron) &&
         allFinite({f.pionMomentum_GeV, f.pionTheta_rad, f.pionPhi_rad, f.thetaCm_rad});
}
bool finite(const LeptonCrossSection& x) {
  return allFinite({x.dsigma_dt_ubPerGeV2, x.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad,
                    x.d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad, x.d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad});
}

// Grids of 201 x 201 points over many decades of Q^2 and W (and x_B, E',
// theta_e) at beams up to energies a double barely holds: wherever the
// status is ok every value is finite, the final state's and the cross
// sections' too.
TEST(LeptonKinematics, NoPointIsOkWithAValueThatIsNotFinite) {
  // Beams from 1e4 GeV up to 1e200 GeV, the largest of them beyond what the library accepts as
  // beams.
  const Beams beams[] = {colliderBeams(1e4, 1e4), fixedTargetBeams(1e8), fixedTargetBeams(1e150),
                         colliderBeams(1e150, 1e150), fixedTargetBeams(1e200)};
  const int n = 201;
  // Geometric steps from low (i = 0) to high (i = n - 1 = 200). For example, grid(1e-3, 1e300,
  // 100) = 1e-3 x (1e303)^0.5 = about 3.2e148.
  auto grid = [n](double low, double high, int i) {
    return low * std::pow(high / low, static_cast<double>(i) / (n - 1));
  };
  for (const Beams& b : beams) {
    SCOPED_TRACE(testing::Message()
                 << "beams " << b.electronEnergy_GeV << " x " << b.protonEnergy_GeV);
    int ok = 0, bad = 0, sections = 0;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        // Q^2 runs over 303 decades along i, so most points lie far beyond any beam's reach.
        const double q2 = grid(1e-3, 1e300, i);
        // Three inputs at each grid cell. E' reaches twice the beam energy, beyond the kinematic
        // limit, and theta runs linearly from 0 to pi.
        const LeptonKinematics points[] = {
            leptonKinematicsAtQ2W(b, q2, grid(1.0, 1e150, j), 0.1),
            leptonKinematicsAtXbQ2(b, grid(1e-300, 1.0, j), q2, 0.1),
            leptonKinematicsFromElectron(b, grid(1e-3, 2 * b.electronEnergy_GeV, i),
                                         pi * static_cast<double>(j) / (n - 1), 0.1)};
        for (const LeptonKinematics& l : points) {
          if (l.status == LeptonStatus::ok) {
            ++ok;
            bad += finite(l) ? 0 : 1;
            // The final state and the cross section are tried only on the 21 x 21 cells whose
            // indices are multiples of 10.
            if (i % 10 == 0 && j % 10 == 0) {
              const FinalState f = finalState(l, 0.5, 30.0);
              // A non-finite final state counts as a fault only when its status is ok.
              bad += f.status == LeptonStatus::ok && !finite(f) ? 1 : 0;
              const LeptonCrossSection x = leptonCrossSection(cutoffs, l, 0.5, 30.0);
              // sections counts the cross sections that are ok. This shows the model is reached at
              // all, not just the lepton level.
              sections += x.status == LeptonStatus::ok ? 1 : 0;
              bad += x.status == LeptonStatus::ok && !finite(x) ? 1 : 0;
            }
          }
        }
      }
    }
    EXPECT_EQ(bad, 0) << "of " << ok << " points with the status ok";
    // Only the beams up to 1e8 GeV must give ok points and cross sections. Larger beams may be
    // refused as a whole, and then only the finiteness of the ok points is checked.
    if (b.electronEnergy_GeV <= 1e8) {
      EXPECT_GT(ok, 1000);
      EXPECT_GT(sections, 0);
    }
  }
}

// The proton of a collider may be at rest: then the collider is the fixed
// target with the electron beam along -z.
TEST(LeptonKinematics, AColliderProtonAtRestIsAFixedTarget) {
  // A collider proton of energy exactly M has p_z = 0, which is the case under test.
  const LeptonKinematics c =
      leptonKinematicsAtQ2W(colliderBeams(6.0, protonMass_GeV), 1.5, 2.2, 0.0);
  const LeptonKinematics f = leptonKinematicsAtQ2W(fixedTargetBeams(6.0), 1.5, 2.2, 0.0);
  ASSERT_EQ(c.status, LeptonStatus::ok);
  ASSERT_EQ(f.status, LeptonStatus::ok);
  EXPECT_EQ(c.beamProton.pz_GeV, 0.0);
  // The collider's electron runs along -z, the fixed target's along +z. The scattering angle is
  // therefore measured from the opposite axis: pi - theta.
  EXPECT_EQ(c.beamElectron.pz_GeV, -f.beamElectron.pz_GeV);
  EXPECT_RELATIVE(c.scatteredTheta_rad, pi - f.scatteredTheta_rad, 1e-14);
  EXPECT_RELATIVE(c.epsilon, f.epsilon, 1e-14);
  EXPECT_RELATIVE(c.fluxQ2W_perGeV3, f.fluxQ2W_perGeV3, 1e-14);
  EXPECT_RELATIVE(c.fluxElectron_perGeVSr, f.fluxElectron_perGeVSr, 1e-14);
  // One ulp below M, the proton's p_z would be the root of a negative number, so the beams are
  // refused.
  EXPECT_EQ(
      leptonKinematicsAtQ2W(colliderBeams(6.0, std::nextafter(protonMass_GeV, 0.0)), 1.5, 2.2, 0.0)
          .status,
      LeptonStatus::invalidBeams);
}

TEST(LeptonKinematics, TheThreeInputsGiveOnePoint) {
  for (const Beams& beams : setups) {
    SCOPED_TRACE(static_cast<int>(beams.setup));
    // Three (Q^2, W) points, each in both setups.
    for (const auto& [q2, w] : {std::pair{1.0, 2.2}, std::pair{3.0, 2.0}, std::pair{0.3, 1.5}}) {
      const LeptonKinematics a = leptonKinematicsAtQ2W(beams, q2, w, 1.1);
      ASSERT_EQ(a.status, LeptonStatus::ok);
      const LeptonKinematics b =
          leptonKinematicsFromElectron(beams, a.scatteredEnergy_GeV, a.scatteredTheta_rad, 1.1);
      const LeptonKinematics c = leptonKinematicsAtXbQ2(beams, a.xB, q2, 1.1);
      for (const LeptonKinematics* other : {&b, &c}) {
        ASSERT_EQ(other->status, LeptonStatus::ok);
        EXPECT_RELATIVE(other->Q2_GeV2, q2, 1e-11);
        EXPECT_RELATIVE(other->W_GeV, w, 1e-11);
        EXPECT_RELATIVE(other->scatteredEnergy_GeV, a.scatteredEnergy_GeV, 1e-11);
        EXPECT_RELATIVE(other->scatteredTheta_rad, a.scatteredTheta_rad, 1e-11);
        // eps and the flux get 1e-10 against 1e-11 for the invariants.
        EXPECT_RELATIVE(other->epsilon, a.epsilon, 1e-10);
        EXPECT_RELATIVE(other->fluxElectron_perGeVSr, a.fluxElectron_perGeVSr, 1e-10);
      }
      // The four-vectors: k' on its mass shell, q.q = -Q^2, (p + q)^2 = W^2.
      const FourMomentum& kp = a.scatteredElectron;
      // m_e^2 is about 2.6e-7 GeV^2, much less than E'^2. The mass shell can only hold to the
      // rounding of E'^2, so the tolerance scales with it.
      const double scale = kp.E_GeV * kp.E_GeV;
      EXPECT_NEAR(dot(kp, kp), electronMass_GeV * electronMass_GeV, 1e-15 * scale);
      EXPECT_RELATIVE(-dot(a.virtualPhoton, a.virtualPhoton), q2, 1e-11);
      const FourMomentum hadrons = plus(a.beamProton, a.virtualPhoton);
      EXPECT_RELATIVE(std::sqrt(dot(hadrons, hadrons)), w, 1e-12);
      // phi_e = 1.1 must be the lab azimuth of the scattered electron's momentum.
      EXPECT_NEAR(std::atan2(kp.py_GeV, kp.px_GeV), 1.1, 1e-14);
    }
  }
}

// |d(Q^2, W)/d(E', cos theta_e)| and |d(x_B, Q^2)/d(Q^2, W)| by central differences.
TEST(LeptonKinematics, JacobiansAgreeWithFiniteDifferences) {
  for (const Beams& beams : setups) {
    SCOPED_TRACE(static_cast<int>(beams.setup));
    // One point, Q^2 = 1.7 and W = 2.3, in each setup.
    const LeptonKinematics l = leptonKinematicsAtQ2W(beams, 1.7, 2.3, 0.0);
    ASSERT_EQ(l.status, LeptonStatus::ok);
    const double e = l.scatteredEnergy_GeV;
    const double c = std::cos(l.scatteredTheta_rad);
    // The step h: relative for E' (h E') and absolute for cos theta.
    const double h = 1e-6;
    // Each perturbed point comes from the electron route. acos(c + dc) turns the shifted cosine
    // back into an angle.
    auto at = [&](double de, double dc) {
      return leptonKinematicsFromElectron(beams, e + de, std::acos(c + dc), 0.0);
    };
    const LeptonKinematics ep = at(h * e, 0), em = at(-h * e, 0);
    const LeptonKinematics cp = at(0, h), cm = at(0, -h);
    const double dq2de = (ep.Q2_GeV2 - em.Q2_GeV2) / (2 * h * e);
    const double dwde = (ep.W_GeV - em.W_GeV) / (2 * h * e);
    const double dq2dc = (cp.Q2_GeV2 - cm.Q2_GeV2) / (2 * h);
    const double dwdc = (cp.W_GeV - cm.W_GeV) / (2 * h);
    // The 2 x 2 determinant of the central differences, by absolute value. Its error is of order
    // h^2 plus rounding over h, within 1e-6 relative.
    EXPECT_RELATIVE(l.jacobianQ2W_GeV2, std::abs(dq2de * dwdc - dq2dc * dwde), 1e-6);

    // At fixed Q^2, d(x_B, Q^2)/d(Q^2, W) reduces to dx_B/dW, differenced in W.
    const LeptonKinematics wp = leptonKinematicsAtQ2W(beams, 1.7, 2.3 + h, 0.0);
    const LeptonKinematics wm = leptonKinematicsAtQ2W(beams, 1.7, 2.3 - h, 0.0);
    EXPECT_RELATIVE(l.jacobianXbQ2_perGeV, std::abs(wp.xB - wm.xB) / (2 * h), 1e-7);
    // The library's own relations between the fluxes must hold to rounding: Gamma_v/J_x times J_x
    // gives Gamma_v back, and Gamma = Gamma_v J/(2 pi).
    EXPECT_RELATIVE(l.fluxXbQ2_perGeV2 * l.jacobianXbQ2_perGeV, l.fluxQ2W_perGeV3, 1e-15);
    EXPECT_RELATIVE(l.fluxElectron_perGeVSr, l.fluxQ2W_perGeV3 * l.jacobianQ2W_GeV2 / (2 * pi),
                    1e-15);
  }
}

TEST(FinalState, ConservesMomentumHasTheMassesAndGivesBackItsInvariants) {
  // A fixed seed; the same 400 draws per setup each run.
  std::mt19937_64 generator(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const Beams& beams : setups) {
    SCOPED_TRACE(static_cast<int>(beams.setup));
    int made = 0;
    for (int i = 0; i < 400; ++i) {
      // Q^2 in 0.2 to 4.2, W in 1.1 to 3.6, and phi_e in [-pi, pi). Points beyond a setup's reach
      // are skipped.
      const double q2 = 0.2 + 4.0 * unit(generator);
      const double w = 1.1 + 2.5 * unit(generator);
      const double phiE = 2 * pi * unit(generator) - pi;
      const LeptonKinematics l = leptonKinematicsAtQ2W(beams, q2, w, phiE);
      if (l.status != LeptonStatus::ok) {
        continue;
      }
      // Only the physical -t range of (W, Q^2) is taken from this result, and -t is drawn
      // uniformly inside it.
      const PointResult range = evaluateAtAngle(cutoffs, w, q2, 0.0);
      const double minusT = range.minusTMin + (range.minusTMax - range.minusTMin) * unit(generator);
      // phi in degrees over a whole turn.
      const double phi = 360.0 * unit(generator);
      const FinalState f = finalState(l, minusT, phi);
      ASSERT_EQ(f.status, LeptonStatus::ok);
      ++made;
      // Energy and momentum must balance to 1e-14 of the total lab energy of the two beams.
      const FourMomentum in = plus(l.beamElectron, l.beamProton);
      const FourMomentum out = plus(plus(f.electron, f.pion), f.neutron);
      const double e = in.E_GeV;
      EXPECT_NEAR(out.E_GeV, in.E_GeV, 1e-14 * e);
      EXPECT_NEAR(out.px_GeV, in.px_GeV, 1e-14 * e);
      EXPECT_NEAR(out.py_GeV, in.py_GeV, 1e-14 * e);
      EXPECT_NEAR(out.pz_GeV, in.pz_GeV, 1e-14 * e);
      // The mass shells and Q^2 are compared to 1e-12 of the total energy squared, the scale of
      // the rounding in the lab.
      EXPECT_NEAR(dot(f.pion, f.pion), pionMass_GeV * pionMass_GeV, 1e-12 * e * e);
      EXPECT_NEAR(dot(f.neutron, f.neutron), neutronMass_GeV * neutronMass_GeV, 1e-12 * e * e);
      EXPECT_NEAR(-dot(minus(f.electron, l.beamElectron), minus(f.electron, l.beamElectron)), q2,
                  1e-12 * e * e);
      // t = (q - p_pi)^2, so -t must equal the -t that was asked.
      const FourMomentum t = minus(l.virtualPhoton, f.pion);
      EXPECT_NEAR(-dot(t, t), minusT, 1e-11 * e * e);
      // phi by the Trento formula in the proton rest frame.
      const bool flip = beams.setup == BeamSetup::collider;
      const double azimuth = trentoAzimuth(toRestFrame(l.beamElectron, l.beamProton, flip),
                                           toRestFrame(l.virtualPhoton, l.beamProton, flip),
                                           toRestFrame(f.pion, l.beamProton, flip));
      // The difference is reduced to [-pi, pi], so a whole turn between the two azimuths does not
      // count.
      double d = std::remainder(azimuth - trentoPhi_rad(phi), 2 * pi);
      // When sin(theta_cm) is below 1e-3 the pion is almost along q and the azimuth is poorly
      // defined, so the check is skipped.
      if (std::sin(f.thetaCm_rad) > 1e-3) {
        EXPECT_NEAR(d, 0.0, 1e-9) << "phi " << phi << " theta " << f.thetaCm_rad;
      }
      // The pion's momentum must come from its energy and mass, and its polar angle from p_z/|p|.
      // Both are lab quantities of the record.
      EXPECT_NEAR(f.pionMomentum_GeV,
                  std::sqrt(f.pion.E_GeV * f.pion.E_GeV - pionMass_GeV * pionMass_GeV), 1e-12 * e);
      EXPECT_NEAR(std::cos(f.pionTheta_rad), f.pion.pz_GeV / f.pionMomentum_GeV, 1e-14);
      // Degrees to the Trento angle and back must return phi up to whole turns.
      d = modelPhi_deg(trentoPhi_rad(phi)) - phi;
      EXPECT_NEAR(std::remainder(d, 360.0), 0.0, 1e-11);
    }
    // More than 100 of the 400 draws must reach a final state in each setup.
    EXPECT_GT(made, 100);
  }
}

// At the ends of the physical range of -t the pion is along the photon
// (theta = 0 at -t_min) or against it (theta = pi at -t_max); in the proton
// rest frame its momentum is then parallel to the photon's (to the square
// root of the rounding of cos theta, which the angle follows there).
TEST(FinalState, AtTheEndsOfMinusTThePionIsAlongThePhoton) {
  for (const auto& [q2, w] : {std::pair{1.0, 2.2}, std::pair{2.5, 1.9}}) {
    // A fixed target, so the lab is the proton rest frame and the photon's lab momentum is the one
    // to compare with.
    const LeptonKinematics l = leptonKinematicsAtQ2W(fixedTargetBeams(6.0), q2, w, 0.3);
    ASSERT_EQ(l.status, LeptonStatus::ok);
    const PointResult range = evaluateAtAngle(cutoffs, w, q2, 0.0);
    for (const auto& [minusT, theta] :
         {std::pair{range.minusTMin, 0.0}, std::pair{range.minusTMax, pi}}) {
      SCOPED_TRACE(minusT);
      const FinalState f = finalState(l, minusT, 40.0);
      ASSERT_EQ(f.status, LeptonStatus::ok);
      // Near these ends cos theta moves as theta^2, so rounding of order 1e-14 in cos theta gives
      // about 1e-7 in theta.
      EXPECT_NEAR(f.thetaCm_rad, theta, 1e-7);
      const Vector3 across = cross(spatial(f.pion), spatial(l.virtualPhoton));
      const Vector3 pion = spatial(f.pion), photon = spatial(l.virtualPhoton);
      // |p_pi x q| over |p_pi| |q| is the sine of the angle between them. It must vanish to 1e-6,
      // the square root of the rounding.
      EXPECT_NEAR(std::sqrt(dot3(across, across)), 0.0,
                  1e-6 * std::sqrt(dot3(pion, pion) * dot3(photon, photon)));
      const FourMomentum t = minus(l.virtualPhoton, f.pion);
      EXPECT_RELATIVE(-dot(t, t), minusT, 1e-11);
    }
    // One ulp outside the range at either end must be refused.
    EXPECT_EQ(finalState(l, std::nextafter(range.minusTMin, 0.0), 40.0).status,
              LeptonStatus::outsidePhysicalRegion);
    EXPECT_EQ(finalState(l, std::nextafter(range.minusTMax, inf), 40.0).status,
              LeptonStatus::outsidePhysicalRegion);
  }
}

// phi = 0 puts the pion in the lepton plane on the side of the electrons:
// its momentum transverse to the photon points along the scattered
// electron's (fixed target, the electron scattered towards +x).
TEST(FinalState, PhiZeroPutsThePionInTheLeptonPlaneOnTheElectronsSide) {
  const LeptonKinematics l = leptonKinematicsAtQ2W(fixedTargetBeams(6.0), 2.0, 2.2, 0.0);
  // With phi_e = 0 the scattered electron must lie towards +x, which the signs below assume.
  ASSERT_GT(l.scatteredElectron.px_GeV, 0.0);
  const PointResult range = evaluateAtAngle(cutoffs, 2.2, 2.0, 0.0);
  // The middle of the -t range, away from both ends, so the transverse momentum is not zero.
  const double minusT = 0.5 * (range.minusTMin + range.minusTMax);
  const FinalState at0 = finalState(l, minusT, 0.0);
  const FinalState at180 = finalState(l, minusT, 180.0);
  const FinalState at90 = finalState(l, minusT, 90.0);
  // The pion's momentum transverse to the photon, in the lab (proton at rest).
  auto transverse = [&](const FourMomentum& p) {
    const Vector3 q = spatial(l.virtualPhoton);
    const double qq = dot3(q, q);
    const Vector3 v = spatial(p);
    const double along = dot3(v, q) / qq;
    return Vector3{v[0] - along * q[0], v[1] - along * q[1], v[2] - along * q[2]};
  };
  const Vector3 electron = transverse(l.scatteredElectron);
  // At phi = 0 the pion's transverse momentum points along the electron's; at 180 against it.
  EXPECT_GT(dot3(transverse(at0.pion), electron), 0.0);
  EXPECT_LT(dot3(transverse(at180.pion), electron), 0.0);
  // At phi = 0 the pion stays in the lepton plane, which is the xz plane here, so p_y vanishes.
  EXPECT_NEAR(at0.pion.py_GeV, 0.0, 1e-15);
  EXPECT_GT(at90.pion.py_GeV, 0.0);  // y = q x k = k x k' along +y
}

// One collision: the collider, and the fixed target that the boost to the
// proton rest frame (and a half turn that puts the beam along +z) makes of it.
TEST(LeptonCrossSection, IsTheSameForTheColliderAndTheFixedTargetFormOfOneCollision) {
  const Beams collider = colliderBeams(10.0, 100.0);
  // Two (Q^2, W, phi_e) points of a 10 x 100 GeV collider.
  for (const auto& [q2, w, phiE] : {std::tuple{1.5, 2.2, 0.4}, std::tuple{4.0, 2.8, -2.0}}) {
    const LeptonKinematics c = leptonKinematicsAtQ2W(collider, q2, w, phiE);
    ASSERT_EQ(c.status, LeptonStatus::ok);
    // The beam and the scattered electron in the proton rest frame, turned so that the beam runs
    // along +z.
    const FourMomentum k = toRestFrame(c.beamElectron, c.beamProton, true);
    const FourMomentum kp = toRestFrame(c.scatteredElectron, c.beamProton, true);
    // The boost is along the beam, so the beam electron gains no transverse momentum.
    EXPECT_NEAR(k.px_GeV, 0.0, 1e-12);
    // A fixed target whose beam energy is the collider's rest-frame beam energy.
    const Beams fixed = fixedTargetBeams(k.E_GeV);
    const double kpMomentum = std::sqrt(dot3(spatial(kp), spatial(kp)));
    // The scattered electron's rest-frame energy, polar angle and azimuth make the same collision
    // from the electron route.
    const LeptonKinematics f = leptonKinematicsFromElectron(
        fixed, kp.E_GeV, std::acos(kp.pz_GeV / kpMomentum), std::atan2(kp.py_GeV, kp.px_GeV));
    ASSERT_EQ(f.status, LeptonStatus::ok);
    EXPECT_RELATIVE(f.beamEnergyRest_GeV, c.beamEnergyRest_GeV, 1e-13);
    // Invariants and the flux per dQ^2 dW must agree to 1e-9. The looser tolerance covers the
    // rounding the boost adds.
    EXPECT_RELATIVE(f.Q2_GeV2, c.Q2_GeV2, 1e-9);
    EXPECT_RELATIVE(f.W_GeV, c.W_GeV, 1e-9);
    EXPECT_RELATIVE(f.xB, c.xB, 1e-9);
    EXPECT_RELATIVE(f.y, c.y, 1e-9);
    EXPECT_RELATIVE(f.epsilon, c.epsilon, 1e-9);
    EXPECT_RELATIVE(f.fluxQ2W_perGeV3, c.fluxQ2W_perGeV3, 1e-9);
    // d3k'/E' = |k'| dE' dOmega is invariant: the flux per dE' dOmega over |k'|.
    EXPECT_RELATIVE(f.fluxElectron_perGeVSr / f.scatteredMomentum_GeV,
                    c.fluxElectron_perGeVSr / c.scatteredMomentum_GeV, 1e-9);
    // The -t range depends only on (W, Q^2) and so is shared by both forms.
    const PointResult range = evaluateAtAngle(cutoffs, w, q2, 0.0);
    for (const double phi : {0.0, 35.0, 200.0}) {
      // -t taken 30% of the way from -t_min towards -t_max, the same for every phi.
      const double minusT = 0.7 * range.minusTMin + 0.3 * range.minusTMax;
      const LeptonCrossSection xc = leptonCrossSection(cutoffs, c, minusT, phi);
      const LeptonCrossSection xf = leptonCrossSection(cutoffs, f, minusT, phi);
      ASSERT_EQ(xc.status, LeptonStatus::ok);
      ASSERT_EQ(xf.status, LeptonStatus::ok);
      // The cross sections per dQ^2 dW and per dx_B dQ^2 are in invariant variables, so both
      // frames must agree. The one per dE' dOmega is not and is not compared.
      EXPECT_RELATIVE(xf.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad, xc.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad,
                      1e-8);
      EXPECT_RELATIVE(xf.d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad, xc.d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad,
                      1e-8);
      // The pions are one pion, seen from two frames.
      const FourMomentum pc = toRestFrame(finalState(c, minusT, phi).pion, c.beamProton, true);
      const FourMomentum pf = finalState(f, minusT, phi).pion;
      EXPECT_NEAR(pf.E_GeV, pc.E_GeV, 1e-8 * pc.E_GeV);
      EXPECT_NEAR(pf.px_GeV, pc.px_GeV, 1e-8 * pc.E_GeV);
      EXPECT_NEAR(pf.py_GeV, pc.py_GeV, 1e-8 * pc.E_GeV);
      EXPECT_NEAR(pf.pz_GeV, pc.pz_GeV, 1e-8 * pc.E_GeV);
    }
  }
}

TEST(LeptonCrossSection, IsTheFluxTimesTheModelsCrossSectionOverTwoPi) {
  // The first hand point: 6 GeV, E' = 2 GeV, 20 degrees.
  const LeptonKinematics l =
      leptonKinematicsFromElectron(fixedTargetBeams(6.0), 2.0, 20 * degree, 0);
  // The model evaluated once at -t = 0.6, at this point's W and Q^2.
  const PointResult point = evaluateAtMinusT(cutoffs, l.W_GeV, l.Q2_GeV2, 0.6);
  ASSERT_EQ(point.status, Status::ok);
  for (const double phi : {0.0, 45.0, 180.0, 300.0}) {
    const LeptonCrossSection x = leptonCrossSection(cutoffs, l, 0.6, phi);
    // leptonCrossSectionOf takes an already evaluated model point. It must give the same bits as
    // the call that evaluates the model itself.
    const LeptonCrossSection of = leptonCrossSectionOf(l, point, phi);
    ASSERT_EQ(x.status, LeptonStatus::ok);
    EXPECT_EQ(x.modelStatus, Status::ok);
    // The model's dsigma/dt at this eps and phi, in microbarns per GeV^2 by the field name.
    const double model = dsigma_dt(point, l.epsilon, phi);
    EXPECT_SAME_BITS(x.dsigma_dt_ubPerGeV2, model);
    // Times 1000 from microbarns to nanobarns, over 2 pi per radian of phi. Bit equality needs the
    // library to multiply the flux by this very product, in this order.
    const double perRad = model * 1000.0 / (2 * pi);
    EXPECT_SAME_BITS(x.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad, l.fluxQ2W_perGeV3 * perRad);
    EXPECT_SAME_BITS(x.d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad, l.fluxXbQ2_perGeV2 * perRad);
    EXPECT_SAME_BITS(x.d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad, l.fluxElectron_perGeVSr * perRad);
    EXPECT_SAME_BITS(of.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad, x.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad);
    EXPECT_SAME_BITS(of.d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad,
                     x.d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad);
  }
}

// Every status of a point, from the kinematics, the final state and the
// cross section.
TEST(LeptonKinematics, StatusesOfPointsThatFail) {
  struct Row {
    const char* what;
    Beams beams;
    int input;  // 0: (E', theta, phi_e), 1: (Q^2, W, phi_e), 2: (x_B, Q^2, phi_e)
    double a, b, phiE;
    LeptonStatus expected;
  };
  // The valid 6 GeV fixed target shared by most rows.
  const Beams ft = fixedTargetBeams(6.0);
  const Row rows[] = {
      {"NaN Q^2", ft, 1, nan, 2.0, 0.0, LeptonStatus::nonFiniteInput},
      {"infinite phi_e", ft, 1, 1.0, 2.0, inf, LeptonStatus::nonFiniteInput},
      {"NaN beam", fixedTargetBeams(nan), 1, 1.0, 2.0, 0.0, LeptonStatus::invalidBeams},
      {"beam at m_e", fixedTargetBeams(electronMass_GeV), 1, 1.0, 2.0, 0.0,
       LeptonStatus::invalidBeams},
      {"collider proton below M", colliderBeams(5.0, 0.9), 1, 1.0, 2.0, 0.0,
       LeptonStatus::invalidBeams},
      {"setup not one of the values", Beams{static_cast<BeamSetup>(7), 5.0, 5.0}, 1, 1.0, 2.0, 0.0,
       LeptonStatus::invalidBeams},
      {"Q^2 = 0", ft, 1, 0.0, 2.0, 0.0, LeptonStatus::unphysicalKinematics},
      {"W below M", ft, 1, 1.0, 0.9, 0.0, LeptonStatus::unphysicalKinematics},
      {"W beyond the beam", ft, 1, 1.0, 3.4, 0.0, LeptonStatus::unphysicalKinematics},
      {"Q^2 beyond the beam at this W", ft, 1, 9.0, 2.0, 0.0, LeptonStatus::unphysicalKinematics},
      {"x_B above 1", ft, 2, 1.2, 1.0, 0.0, LeptonStatus::unphysicalKinematics},
      {"x_B = 0", ft, 2, 0.0, 1.0, 0.0, LeptonStatus::unphysicalKinematics},
      {"E' at m_e", ft, 0, electronMass_GeV, 0.3, 0.0, LeptonStatus::unphysicalKinematics},
      {"theta_e above pi", ft, 0, 2.0, 3.2, 0.0, LeptonStatus::unphysicalKinematics},
      {"theta_e = 0 at E' = E", ft, 0, 6.0, 0.0, 0.0, LeptonStatus::unphysicalKinematics},
      {"E' above E", ft, 0, 6.5, 0.3, 0.0, LeptonStatus::unphysicalKinematics},
      {"theta_e = 0: Q^2 = 1.3e-7, m_e^2/Q^2 = 2", ft, 0, 3.0, 0.0, 0.0,
       LeptonStatus::electronMassNotNegligible},
      {"Q^2 just below the smallest", ft, 1, std::nextafter(smallestQ2_GeV2, 0.0), 2.0, 0.0,
       LeptonStatus::electronMassNotNegligible},
      {"x_B at Q^2 = 0.2", ft, 2, 0.1, 0.2, 0.0, LeptonStatus::electronMassNotNegligible},
      {"E', theta_e at Q^2 = 0.2", ft, 0, 3.0, 2.0 * std::asin(std::sqrt(0.2 / 72.0)), 0.0,
       LeptonStatus::electronMassNotNegligible},
      {"beams beyond a double", fixedTargetBeams(1e200), 1, 1.0, 2.0, 0.0,
       LeptonStatus::invalidBeams},
      {"a collider beyond a double", colliderBeams(1e160, 1e160), 1, 1.0, 2.0, 0.0,
       LeptonStatus::invalidBeams},
      {"a point beyond a double", fixedTargetBeams(1e150), 1, 1e150, 2.0, 0.0,
       LeptonStatus::nonFiniteResult},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // input picks the route: 0 is (E', theta_e), 1 is (Q^2, W) and 2 is (x_B, Q^2). a and b are
    // that route's two values in order.
    const LeptonKinematics l =
        row.input == 0   ? leptonKinematicsFromElectron(row.beams, row.a, row.b, row.phiE)
        : row.input == 1 ? leptonKinematicsAtQ2W(row.beams, row.a, row.b, row.phiE)
                         : leptonKinematicsAtXbQ2(row.beams, row.a, row.b, row.phiE);
    EXPECT_EQ(l.status, row.expected);
    // A failed point carries NaN in its values, shown here by Q^2, the flux and the scattered
    // energy.
    EXPECT_TRUE(std::isnan(l.Q2_GeV2) && std::isnan(l.fluxQ2W_perGeV3) &&
                std::isnan(l.scatteredElectron.E_GeV));
    // The point's failure status passes unchanged through the final state and the cross section.
    EXPECT_EQ(finalState(l, 0.3, 10.0).status, row.expected);
    EXPECT_EQ(leptonCrossSection(cutoffs, l, 0.3, 10.0).status, row.expected);
  }

  const LeptonKinematics ok = leptonKinematicsAtQ2W(ft, 1.0, 2.0, 0.0);
  // The smallest Q^2 itself is taken, from each input.
  const LeptonKinematics smallest = leptonKinematicsAtQ2W(ft, smallestQ2_GeV2, 2.0, 0.0);
  EXPECT_EQ(smallest.status, LeptonStatus::ok);
  EXPECT_EQ(leptonKinematicsAtXbQ2(ft, smallest.xB, smallestQ2_GeV2, 0.0).status, LeptonStatus::ok);
  // The smallest Q^2 is where m_e^2/Q^2 = 1e-6. With m_e = 0.000511 GeV that is about 2.61e-7/1e-6
  // = 0.261 GeV^2, so 0.2 falls below it and 0.26 does too.
  EXPECT_NEAR(smallestQ2_GeV2, electronMass_GeV * electronMass_GeV / 1e-6, 1e-16);
  // W = 1.05 is above M, so the lepton level is ok. It is below the neutron-plus-pion threshold of
  // about 1.079 GeV, so only the final state and the model fail.
  const LeptonKinematics nearThreshold = leptonKinematicsAtQ2W(ft, 1.0, 1.05, 0.0);
  ASSERT_EQ(nearThreshold.status, LeptonStatus::ok);
  EXPECT_EQ(finalState(nearThreshold, 0.3, 0.0).status, LeptonStatus::belowThreshold);
  EXPECT_EQ(leptonCrossSection(cutoffs, nearThreshold, 0.3, 0.0).status,
            LeptonStatus::belowThreshold);
  // -t = 0.01 lies below -t_min at Q^2 = 1, W = 2.
  EXPECT_EQ(finalState(ok, 0.01, 0.0).status, LeptonStatus::outsidePhysicalRegion);
  EXPECT_EQ(leptonCrossSection(cutoffs, ok, 0.01, 0.0).status, LeptonStatus::outsidePhysicalRegion);
  EXPECT_EQ(finalState(ok, 0.5, nan).status, LeptonStatus::nonFiniteInput);
  EXPECT_EQ(leptonCrossSection(cutoffs, ok, nan, 0.0).status, LeptonStatus::nonFiniteInput);
  // A negative first cutoff fails inside the model. The record reports modelFailed, keeps the
  // model's own status and gives NaN cross sections.
  const LeptonCrossSection badCutoffs = leptonCrossSection({-0.6, 0.8, 0.843}, ok, 0.5, 0.0);
  EXPECT_EQ(badCutoffs.status, LeptonStatus::modelFailed);
  EXPECT_EQ(badCutoffs.modelStatus, Status::unphysicalInput);
  EXPECT_TRUE(std::isnan(badCutoffs.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad));
  EXPECT_STREQ(leptonStatusText(LeptonStatus::outsidePhysicalRegion), "outside physical region");
  EXPECT_STREQ(leptonStatusText(LeptonStatus::electronMassNotNegligible),
               "electron mass not negligible");
  EXPECT_STREQ(leptonStatusText(LeptonStatus::nonFiniteResult), "non-finite result");
  // A value outside the enumeration gets a fixed text, not an empty string or a crash.
  EXPECT_STREQ(leptonStatusText(static_cast<LeptonStatus>(99)), "unknown status");
}

// The window of the event-rate figures: 6 GeV fixed target, W 1.9-2.4 GeV,
// Q^2 0.5-3 GeV^2, -t < 0.5 GeV^2.
Window referenceWindow() {
  // The fields not set keep the values of Window{}, and the tests treat those as open cuts and a
  // whole turn of phi.
  Window w{};
  w.Q2_GeV2 = {0.5, 3.0};
  w.W_GeV = {1.9, 2.4};
  w.minusT_GeV2 = {0.0, 0.5};
  return w;
}

// A plain Monte Carlo sum over the box of the window (uniform points, a
// fixed seed): the mean of d4sigma times the box's volume and its error.
struct MonteCarlo {
  double sigma, error;
};
// Uniform points in the box of the window's integration variables. A point outside any cut, or
// whose status is not ok, adds 0.
MonteCarlo monteCarlo(const Beams& beams, const Window& w, int n, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const bool q2w = w.variables == WindowVariables::Q2W;
  // The middle variable is W for a (Q^2, W) window and x_B for an (x_B, Q^2) window.
  const Range middle = q2w ? w.W_GeV : w.xB;
  auto pick = [&](const Range& r) { return r.low + (r.high - r.low) * unit(generator); };
  double sum = 0, sum2 = 0;
  for (int i = 0; i < n; ++i) {
    const double q2 = pick(w.Q2_GeV2), m = pick(middle), t = pick(w.minusT_GeV2);
    const double phi = pick(w.phi_deg);
    // phi_e = 0 serves every point because the cuts are on polar angles, energies and momenta,
    // which a turn about the beam axis keeps.
    const LeptonKinematics l =
        q2w ? leptonKinematicsAtQ2W(beams, q2, m, 0.0) : leptonKinematicsAtXbQ2(beams, m, q2, 0.0);
    double v = 0;
    if (l.status == LeptonStatus::ok) {
      const LeptonCrossSection x = leptonCrossSection(cutoffs, l, t, phi);
      const FinalState f = finalState(l, t, phi);
      // Closed ranges, so a value equal to a bound is inside.
      auto in = [](const Range& r, double value) { return value >= r.low && value <= r.high; };
      if (x.status == LeptonStatus::ok && in(w.electronTheta_rad, l.scatteredTheta_rad) &&
          in(w.electronEnergy_GeV, l.scatteredEnergy_GeV) && in(w.pionTheta_rad, f.pionTheta_rad) &&
          in(w.pionMomentum_GeV, f.pionMomentum_GeV)) {
        v = q2w ? x.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad : x.d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad;
      }
    }
    sum += v;
    sum2 += v * v;
  }
  // The box's volume, with phi in radians, because the cross section is per radian.
  const double volume = (w.Q2_GeV2.high - w.Q2_GeV2.low) * (middle.high - middle.low) *
                        (w.minusT_GeV2.high - w.minusT_GeV2.low) *
                        (w.phi_deg.high - w.phi_deg.low) * degree;
  const double mean = sum / n;
  // The error of the mean is the sample variance over n - 1, square-rooted, times the volume.
  return {mean * volume, std::sqrt((sum2 / n - mean * mean) / (n - 1)) * volume};
}

TEST(WindowIntegral, AgreesWithAPlainMonteCarloSumOverTheSameWindow) {
  struct Row {
    const char* what;
    Beams beams;
    Window window;
    double tolerance;
  };
  std::vector<Row> rows;
  // Each row pairs a window with the quadrature tolerance asked of it. Tighter tolerances cost
  // more evaluations; the cut rows get 1e-2.
  rows.push_back({"reference window", fixedTargetBeams(6.0), referenceWindow(), 1e-3});
  Window electronCuts = referenceWindow();
  // Electron cuts of 0.25 to 0.5 rad and at least 2 GeV, and phi over only part of a turn.
  electronCuts.electronTheta_rad = {0.25, 0.5};
  electronCuts.electronEnergy_GeV = {2.0, inf};
  electronCuts.phi_deg = {30.0, 250.0};
  rows.push_back({"electron cuts, part of phi", fixedTargetBeams(6.0), electronCuts, 1e-3});
  Window pionAngle = referenceWindow();
  pionAngle.pionTheta_rad = {0.1, 0.4};
  rows.push_back({"pion angle cut", fixedTargetBeams(6.0), pionAngle, 1e-2});
  Window pionMomentum = referenceWindow();
  // Only an upper bound on the pion's momentum; the lower bound is open.
  pionMomentum.pionMomentum_GeV = {-inf, 3.0};
  rows.push_back({"pion momentum cut", fixedTargetBeams(6.0), pionMomentum, 1e-2});
  Window xb{};
  xb.variables = WindowVariables::xBQ2;
  xb.Q2_GeV2 = {1.0, 4.0};
  xb.xB = {0.1, 0.4};
  xb.minusT_GeV2 = {0.0, 1.0};
  xb.electronTheta_rad = {2.8, pi};  // the electron backwards of the collider's proton
  rows.push_back({"x_B and Q^2 at a collider", colliderBeams(5.0, 41.0), xb, 1e-3});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The second option is the quadrature's depth, here 12.
    const WindowIntegral r = integrateWindow(cutoffs, row.beams, row.window, {row.tolerance, 12});
    ASSERT_EQ(r.status, WindowStatus::ok);
    // 200000 points with seed 23. The next check requires them to give under 2% error.
    const MonteCarlo mc = monteCarlo(row.beams, row.window, 200000, 23);
    EXPECT_GT(r.sigma_nb, 0.0);
    EXPECT_LT(mc.error, 0.02 * mc.sigma);
    // Agreement within three Monte Carlo errors plus the quadrature's own error estimate.
    EXPECT_NEAR(r.sigma_nb, mc.sigma, 3.0 * mc.error + r.error_nb)
        << "quadrature " << r.sigma_nb << " +- " << r.error_nb << ", Monte Carlo " << mc.sigma
        << " +- " << mc.error;
    EXPECT_GT(r.modelEvaluations, 0u);
  }
}

// The tolerance is the whole integral's, split over its four levels: each
// tolerance asked is reached (the status ok, the error estimate within it)
// and the value is within it of a converged one.
TEST(WindowIntegral, EachToleranceIsReachedByTheWholeIntegral) {
  struct Row {
    const char* what;
    Beams beams;
    Window window;
  };
  Window xb{};
  xb.variables = WindowVariables::xBQ2;
  xb.Q2_GeV2 = {1.0, 4.0};
  xb.xB = {0.1, 0.4};
  xb.minusT_GeV2 = {0.0, 1.0};
  Window collider = referenceWindow();
  collider.Q2_GeV2 = {1.0, 10.0};
  collider.W_GeV = {2.0, 4.0};
  collider.minusT_GeV2 = {0.0, 1.0};
  const Row rows[] = {{"6 GeV fixed target", fixedTargetBeams(6.0), referenceWindow()},
                      {"x_B and Q^2 at 5 x 41 GeV", colliderBeams(5.0, 41.0), xb},
                      {"18 x 275 GeV", colliderBeams(18.0, 275.0), collider}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A reference at 1e-7 and depth 14, well inside each tolerance tried below.
    const WindowIntegral converged = integrateWindow(cutoffs, row.beams, row.window, {1e-7, 14});
    ASSERT_EQ(converged.status, WindowStatus::ok);
    for (const double tolerance : {1e-2, 1e-3, 1e-4}) {
      SCOPED_TRACE(tolerance);
      const WindowIntegral r = integrateWindow(cutoffs, row.beams, row.window, {tolerance, 12});
      EXPECT_EQ(r.status, WindowStatus::ok);
      // The error estimate must lie within the tolerance asked, and the value within that
      // tolerance of the reference.
      EXPECT_LE(r.error_nb, tolerance * r.sigma_nb);
      EXPECT_NEAR(r.sigma_nb, converged.sigma_nb, tolerance * converged.sigma_nb);
    }
  }
}

TEST(WindowIntegral, ItsErrorEstimateCoversTheDifferenceToATighterTolerance) {
  Window w = referenceWindow();
  w.electronTheta_rad = {0.25, 0.5};
  const WindowIntegral loose = integrateWindow(cutoffs, fixedTargetBeams(6.0), w, {1e-2, 12});
  // At 1e-6 the tight run may end as toleranceNotReached, so only an invalid window is refused
  // here.
  const WindowIntegral tight = integrateWindow(cutoffs, fixedTargetBeams(6.0), w, {1e-6, 14});
  ASSERT_EQ(loose.status, WindowStatus::ok);
  ASSERT_NE(tight.status, WindowStatus::invalidWindow);
  // The tight estimate must be at least five times smaller, and the two values must differ by no
  // more than the sum of their errors.
  EXPECT_LT(tight.error_nb, 0.2 * loose.error_nb);
  EXPECT_LE(std::abs(loose.sigma_nb - tight.sigma_nb), loose.error_nb + tight.error_nb)
      << loose.sigma_nb << " +- " << loose.error_nb << " against " << tight.sigma_nb << " +- "
      << tight.error_nb;
  EXPECT_LE(loose.error_nb, 1e-2 * loose.sigma_nb);
}

TEST(WindowIntegral, ASplitWindowAddsUp) {
  Window low = referenceWindow(), high = referenceWindow(), whole = referenceWindow();
  // Two W halves meeting at 2.1 must add up to the whole reference window.
  low.W_GeV = {1.9, 2.1};
  high.W_GeV = {2.1, 2.4};
  // phi from -90 to 270 degrees is a whole turn, so the integral must match the one over 0 to 360.
  whole.phi_deg = {-90.0, 270.0};  // a whole turn from elsewhere
  const Beams beams = fixedTargetBeams(6.0);
  const WindowIntegral a = integrateWindow(cutoffs, beams, low);
  const WindowIntegral b = integrateWindow(cutoffs, beams, high);
  const WindowIntegral c = integrateWindow(cutoffs, beams, whole);
  const WindowIntegral d = integrateWindow(cutoffs, beams, referenceWindow());
  EXPECT_NEAR(a.sigma_nb + b.sigma_nb, d.sigma_nb, a.error_nb + b.error_nb + d.error_nb);
  EXPECT_NEAR(c.sigma_nb, d.sigma_nb, c.error_nb + d.error_nb);
}

// The Q^2 range is cut to where the massless lepton current holds and the
// beams reach the window before the grid of its cuts is laid: many decades
// of Q^2 give what the physical part alone gives; W from 0 is W from the
// threshold.
TEST(WindowIntegral, FindsThePhysicalPartOfAWideRange) {
  const Beams ft = fixedTargetBeams(6.0);
  auto at = [&](Range q2, Range w) {
    Window v = referenceWindow();
    v.Q2_GeV2 = q2;
    v.W_GeV = w;
    return integrateWindow(cutoffs, ft, v);
  };
  // Q^2 over 600 decades, against the range from the smallest Q^2 to 20 GeV^2 that holds all a 6
  // GeV beam reaches at these W.
  const WindowIntegral wide = at({1e-300, 1e300}, {2.0, 2.2});
  const WindowIntegral physical = at({smallestQ2_GeV2, 20.0}, {2.0, 2.2});
  ASSERT_EQ(wide.status, WindowStatus::ok);
  ASSERT_EQ(physical.status, WindowStatus::ok);
  EXPECT_NEAR(wide.sigma_nb, physical.sigma_nb, wide.error_nb + physical.error_nb);
  const WindowIntegral fromTiny = at({1e-300, 2.0}, {2.0, 2.2});
  EXPECT_EQ(fromTiny.status, WindowStatus::ok);
  // A lower bound below the smallest Q^2 is clipped to exactly that value, so the two integrals
  // have the same bits.
  EXPECT_SAME_BITS(fromTiny.sigma_nb, at({smallestQ2_GeV2, 2.0}, {2.0, 2.2}).sigma_nb);
  const WindowIntegral fromZero = at({0.5, 3.0}, {0.0, 2.4});
  EXPECT_EQ(fromZero.status, WindowStatus::ok);
  EXPECT_GT(fromZero.sigma_nb, 0.0);
  // W from 0 is clipped to the neutron-plus-pion threshold and gives the same bits.
  EXPECT_SAME_BITS(fromZero.sigma_nb,
                   at({0.5, 3.0}, {neutronMass_GeV + pionMass_GeV, 2.4}).sigma_nb);
  // Below the smallest Q^2 there is no point.
  EXPECT_EQ(at({0.1, 0.26}, {2.0, 2.2}).status, WindowStatus::emptyWindow);
}

// A bound on the model's evaluations ends a quadrature that cannot reach its
// tolerance with the estimate so far: finished with one rule per interval
// begun, within its error of the converged value.
TEST(WindowIntegral, TheBoundOnTheEvaluationsGivesTheEstimateSoFar) {
  Window w = referenceWindow();
  w.Q2_GeV2 = {1.0, 2.0};
  w.W_GeV = {2.0, 2.2};
  const Beams ft = fixedTargetBeams(6.0);
  // The reference: 1e-9 at depth 20.
  const WindowIntegral converged = integrateWindow(cutoffs, ft, w, {1e-9, 20});
  ASSERT_EQ(converged.status, WindowStatus::ok);
  for (const std::size_t bound : {1u, 5000u, 40000u}) {
    SCOPED_TRACE(bound);
    // A tolerance of 1e-300 cannot be met, so only the third option, the bound on evaluations,
    // ends the run.
    const WindowIntegral r = integrateWindow(cutoffs, ft, w, {1e-300, 12, bound});
    EXPECT_EQ(r.status, WindowStatus::toleranceNotReached);
    // The count reaches the bound and overshoots it by at most 50000, the evaluations that finish
    // the intervals already begun.
    EXPECT_GE(r.modelEvaluations, bound);
    EXPECT_LE(r.modelEvaluations, bound + 50000);
    EXPECT_GT(r.error_nb, 0.0);
    EXPECT_LT(r.error_nb, 0.01 * r.sigma_nb);
    EXPECT_NEAR(r.sigma_nb, converged.sigma_nb, r.error_nb);
  }
  // 0 is the default bound.
  const WindowIntegral byDefault = integrateWindow(cutoffs, ft, w);
  // A bound of 0 must match the defaults in value and in evaluation count.
  const WindowIntegral byZero = integrateWindow(cutoffs, ft, w, {1e-4, 12, 0});
  EXPECT_SAME_BITS(byZero.sigma_nb, byDefault.sigma_nb);
  EXPECT_EQ(byZero.modelEvaluations, byDefault.modelEvaluations);
}

// The cancellation is asked before the first evaluation and then every 16;
// once it says stop the quadrature ends with the status cancelled.
TEST(WindowIntegral, ACancellationEndsTheQuadratureAtOnce) {
  // Counts the asks and says stop once the count exceeds stopAfter.
  struct Asked {
    std::size_t calls = 0;
    std::size_t stopAfter = 0;
  };
  // The unary + turns the captureless lambda into the plain function pointer that the option
  // holds.
  const auto ask = +[](void* context) {
    auto* a = static_cast<Asked*>(context);
    return ++a->calls > a->stopAfter;
  };
  const Beams ft = fixedTargetBeams(6.0);
  // stopAfter at the largest size_t never says stop within any run, so the result must equal the
  // run without a callback.
  Asked never{0, static_cast<std::size_t>(-1)};
  QuadratureOptions options{};
  options.cancelled = ask;
  options.cancelContext = &never;
  const WindowIntegral asked = integrateWindow(cutoffs, ft, referenceWindow(), options);
  const WindowIntegral plain = integrateWindow(cutoffs, ft, referenceWindow());
  EXPECT_EQ(asked.status, WindowStatus::ok);
  EXPECT_SAME_BITS(asked.sigma_nb, plain.sigma_nb);
  // One ask before the first evaluation and one after every 16. For example, 1000 evaluations give
  // 1 + 62 = 63 asks: 16 x 63 = 1008 >= 1000 and 16 x 62 = 992 <= 1000.
  EXPECT_GE(16 * never.calls, plain.modelEvaluations);
  EXPECT_LE(16 * (never.calls - 1), plain.modelEvaluations);
  for (const std::size_t stopAfter : {0u, 10u}) {
    Asked soon{0, stopAfter};
    options.cancelContext = &soon;
    // A tolerance of 1e-300 keeps the quadrature from finishing before the stop.
    options.relativeTolerance = 1e-300;
    const WindowIntegral r = integrateWindow(cutoffs, ft, referenceWindow(), options);
    EXPECT_EQ(r.status, WindowStatus::cancelled);
    EXPECT_TRUE(std::isnan(r.sigma_nb) && std::isnan(r.error_nb));
    // stopAfter = 0 stops at the first ask, before any evaluation. stopAfter = 10 stops at the
    // eleventh ask, after at most 160 evaluations.
    EXPECT_EQ(soon.calls, stopAfter + 1);
    EXPECT_LE(r.modelEvaluations, 16 * stopAfter);
  }
  EXPECT_STREQ(windowStatusText(WindowStatus::cancelled), "cancelled");
}

TEST(WindowIntegral, StatusesOfWindowsThatGiveNoIntegral) {
  struct Row {
    const char* what;
    Beams beams;
    Window window;
    QuadratureOptions options;
    WindowStatus expected;
  };
  const Beams ft = fixedTargetBeams(6.0);
  // A copy of the reference window with one change applied.
  auto with = [](auto change) {
    Window w = referenceWindow();
    change(w);
    return w;
  };
  const QuadratureOptions defaults{};
  const Row rows[] = {
      {"invalid beams", fixedTargetBeams(0.0), referenceWindow(), defaults,
       WindowStatus::invalidBeams},
      {"NaN bound", ft, with([](Window& w) { w.W_GeV.high = nan; }), defaults,
       WindowStatus::invalidWindow},
      {"low above high", ft, with([](Window& w) {
         w.minusT_GeV2 = {0.5, 0.1};
       }),
       defaults, WindowStatus::invalidWindow},
      {"infinite Q^2", ft, with([](Window& w) { w.Q2_GeV2.high = inf; }), defaults,
       WindowStatus::invalidWindow},
      {"Q^2 from 0", ft, with([](Window& w) { w.Q2_GeV2.low = 0.0; }), defaults,
       WindowStatus::invalidWindow},
      {"x_B above 1", ft, with([](Window& w) {
         w.variables = WindowVariables::xBQ2;
         w.xB = {0.5, 1.5};
       }),
       defaults, WindowStatus::invalidWindow},
      {"variables not one of the values", ft,
       with([](Window& w) { w.variables = static_cast<WindowVariables>(5); }), defaults,
       WindowStatus::invalidWindow},
      {"a NaN cut", ft, with([](Window& w) { w.pionTheta_rad.low = nan; }), defaults,
       WindowStatus::invalidWindow},
      {"zero tolerance", ft, referenceWindow(), {0.0, 12}, WindowStatus::invalidWindow},
      {"phi longer than a turn", ft, with([](Window& w) {
         w.phi_deg = {-360.0, 720.0};
       }),
       defaults, WindowStatus::invalidWindow},
      {"phi a turn and a bit", ft, with([](Window& w) {
         // One ulp beyond a whole turn is already too long.
         w.phi_deg = {0.0, std::nextafter(360.0, inf)};
       }),
       defaults, WindowStatus::invalidWindow},
      {"phi to 1e300", ft, with([](Window& w) {
         w.phi_deg = {0.0, 1e300};
       }),
       defaults, WindowStatus::invalidWindow},
      {"Q^2 below the smallest", ft, with([](Window& w) {
         // 0.01 to 0.2 GeV^2 lies below the smallest Q^2 of about 0.261.
         w.Q2_GeV2 = {0.01, 0.2};
       }),
       defaults, WindowStatus::emptyWindow},
      {"W below threshold", ft, with([](Window& w) {
         // 1.0 to 1.07 GeV lies below the threshold of about 1.079 GeV.
         w.W_GeV = {1.0, 1.07};
       }),
       defaults, WindowStatus::emptyWindow},
      {"Q^2 beyond the beam", ft, with([](Window& w) {
         // 12 to 14 GeV^2 lies beyond what the 6 GeV beam reaches at W 1.9 to 2.4.
         w.Q2_GeV2 = {12.0, 14.0};
       }),
       defaults, WindowStatus::emptyWindow},
      {"-t below -t_min everywhere", ft, with([](Window& w) {
         // -t up to 0.001 lies below -t_min throughout the window. A negative lower bound does not
         // make the window invalid.
         w.minusT_GeV2 = {-1.0, 0.001};
       }),
       defaults, WindowStatus::emptyWindow},
      {"the electron cut leaves nothing", ft, with([](Window& w) {
         w.electronTheta_rad = {2.0, 2.1};
       }),
       defaults, WindowStatus::emptyWindow},
      {"the pion cut leaves nothing", ft, with([](Window& w) {
         // 7 GeV is more than the 6 GeV beam can give the pion.
         w.pionMomentum_GeV = {7.0, inf};
       }),
       defaults, WindowStatus::emptyWindow},
      {"a depth of 0 at a tight tolerance",
       ft,
       referenceWindow(),
       {1e-9, 0},
       WindowStatus::toleranceNotReached},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const WindowIntegral r = integrateWindow(cutoffs, row.beams, row.window, row.options);
    EXPECT_EQ(r.status, row.expected) << windowStatusText(r.status);
    // invalidWindowReason gives a text exactly when the integral's status is invalidWindow, and
    // null otherwise, even for empty windows.
    const char* reason = invalidWindowReason(cutoffs, row.window, row.options);
    EXPECT_EQ(reason != nullptr, row.expected == WindowStatus::invalidWindow)
        << (reason ? reason : "none");
    // toleranceNotReached keeps a positive estimate and its error. Every other failure gives NaN.
    if (row.expected == WindowStatus::toleranceNotReached) {
      EXPECT_GT(r.sigma_nb, 0.0);
      EXPECT_GT(r.error_nb, 1e-9 * r.sigma_nb);
    } else {
      EXPECT_TRUE(std::isnan(r.sigma_nb) && std::isnan(r.error_nb));
    }
  }
  // A NaN cutoff makes the window invalid, through the cutoffs argument rather than the window.
  EXPECT_EQ(integrateWindow({0.6, nan, 0.843}, ft, referenceWindow()).status,
            WindowStatus::invalidWindow);
  Window longPhi = referenceWindow();
  longPhi.phi_deg = {-360.0, 720.0};
  EXPECT_STREQ(invalidWindowReason(cutoffs, longPhi), "the phi range is longer than 360 degrees");
  // A whole turn starting at -90 degrees is valid.
  longPhi.phi_deg = {-90.0, 270.0};
  EXPECT_EQ(invalidWindowReason(cutoffs, longPhi), nullptr);
  EXPECT_STREQ(windowStatusText(WindowStatus::emptyWindow), "empty window");
}

TEST(WindowIntegral, AWindowThatCollapsesGivesZero) {
  // Each lambda shrinks one range to a single value. The integral over zero width must be exactly
  // 0 with status ok.
  for (auto collapse : {+[](Window& w) {
                          w.Q2_GeV2 = {1.0, 1.0};
                        },
                        +[](Window& w) {
                          w.W_GeV = {2.0, 2.0};
                        },
                        +[](Window& w) {
                          w.minusT_GeV2 = {0.3, 0.3};
                        },
                        +[](Window& w) {
                          w.phi_deg = {40.0, 40.0};
                        }}) {
    Window w = referenceWindow();
    collapse(w);
    const WindowIntegral r = integrateWindow(cutoffs, fixedTargetBeams(6.0), w);
    EXPECT_EQ(r.status, WindowStatus::ok);
    EXPECT_EQ(r.sigma_nb, 0.0);
    EXPECT_EQ(r.error_nb, 0.0);
  }
}

TEST(WindowIntegral, EventsAndRatesForALuminosity) {
  // 1 fb^-1 is 1e6 nb^-1, so 2 nb gives 2e6 events.
  EXPECT_EQ(expectedEvents(2.0, 1.0 * inverseNanobarnsPerInverseFemtobarn), 2e6);
  EXPECT_DOUBLE_EQ(eventRate_perS(1.0, 1e35), 100.0);  // 1 nb at 1e35 cm^-2 s^-1
  // A day at 1e33 cm^-2 s^-1 is 8.64e37 cm^-2 = 86400 nb^-1.
  EXPECT_DOUBLE_EQ(eventRate_perS(0.5, 1e33) * 86400.0, expectedEvents(0.5, 86400.0));
}

// The C interface: the same records, bit for bit; NULL arguments are errors
// that write nothing.
void expectSame(const FourMomentum& a, const pep_four_momentum& b) {
  // Field by field against the C struct, by bits.
  EXPECT_SAME_BITS(a.E_GeV, b.E_GeV);
  EXPECT_SAME_BITS(a.px_GeV, b.px_GeV);
  EXPECT_SAME_BITS(a.py_GeV, b.py_GeV);
  EXPECT_SAME_BITS(a.pz_GeV, b.pz_GeV);
}

void expectSame(const LeptonKinematics& a, const pep_lepton_kinematics& b) {
  expectSame(a.beamElectron, b.beam_electron);
  expectSame(a.beamProton, b.beam_proton);
  expectSame(a.scatteredElectron, b.scattered_electron);
  expectSame(a.virtualPhoton, b.virtual_photon);
  EXPECT_SAME_BITS(a.scatteredEnergy_GeV, b.scattered_energy_GeV);
  EXPECT_SAME_BITS(a.scatteredMomentum_GeV, b.scattered_momentum_GeV);
  EXPECT_SAME_BITS(a.scatteredTheta_rad, b.scattered_theta_rad);
  EXPECT_SAME_BITS(a.scatteredPhi_rad, b.scattered_phi_rad);
  EXPECT_SAME_BITS(a.Q2_GeV2, b.Q2_GeV2);
  EXPECT_SAME_BITS(a.W_GeV, b.W_GeV);
  EXPECT_SAME_BITS(a.nu_GeV, b.nu_GeV);
  EXPECT_SAME_BITS(a.y, b.y);
  EXPECT_SAME_BITS(a.xB, b.xB);
  EXPECT_SAME_BITS(a.epsilon, b.epsilon);
  EXPECT_SAME_BITS(a.beamEnergyRest_GeV, b.beam_energy_rest_GeV);
  EXPECT_SAME_BITS(a.photonEquivalentEnergy_GeV, b.photon_equivalent_energy_GeV);
  EXPECT_SAME_BITS(a.fluxQ2W_perGeV3, b.flux_Q2W_perGeV3);
  EXPECT_SAME_BITS(a.fluxXbQ2_perGeV2, b.flux_xBQ2_perGeV2);
  EXPECT_SAME_BITS(a.fluxElectron_perGeVSr, b.flux_electron_perGeVSr);
  EXPECT_SAME_BITS(a.jacobianQ2W_GeV2, b.jacobian_Q2W_GeV2);
  EXPECT_SAME_BITS(a.jacobianXbQ2_perGeV, b.jacobian_xBQ2_perGeV);
  // The status enums are compared through their integer values.
  EXPECT_EQ(static_cast<int>(a.status), b.status);
}

TEST(LeptonCInterface, GivesTheCppRecordsBitForBit) {
  // The third setup, 9, is not a valid value. It must give invalid beams through both interfaces
  // alike.
  const pep_beams beamsC[] = {
      {PEP_FIXED_TARGET, 6.0, 0.0}, {PEP_COLLIDER, 10.0, 100.0}, {9, 6.0, 0.0}};
  const pep_cutoffs cutoffsC{0.6, 0.8, 0.843};
  for (const pep_beams& bc : beamsC) {
    // The same beams for the C++ calls, the setup passed through as an integer.
    const Beams b{static_cast<BeamSetup>(bc.setup), bc.electron_energy_GeV, bc.proton_energy_GeV};
    pep_lepton_kinematics c{};
    // PEP_ERROR_NONE only means the arguments were accepted. The kinematics' own status, even
    // invalid beams, is in the record.
    ASSERT_EQ(pep_lepton_at_q2_w(&bc, 1.5, 2.2, 0.3, &c), PEP_ERROR_NONE);
    const LeptonKinematics cpp = leptonKinematicsAtQ2W(b, 1.5, 2.2, 0.3);
    expectSame(cpp, c);
    ASSERT_EQ(pep_lepton_at_xb_q2(&bc, 0.3, 1.5, 0.3, &c), PEP_ERROR_NONE);
    expectSame(leptonKinematicsAtXbQ2(b, 0.3, 1.5, 0.3), c);
    ASSERT_EQ(pep_lepton_from_electron(&bc, 2.0, 0.4, -1.0, &c), PEP_ERROR_NONE);
    expectSame(leptonKinematicsFromElectron(b, 2.0, 0.4, -1.0), c);
    // theta = 0 at E' = 3 GeV has m_e^2/Q^2 = 2 (see the status rows), a failing point compared
    // bit for bit, NaNs included.
    ASSERT_EQ(pep_lepton_from_electron(&bc, 3.0, 0.0, 0.0, &c), PEP_ERROR_NONE);
    expectSame(leptonKinematicsFromElectron(b, 3.0, 0.0, 0.0), c);
    // Q^2 = 0.2 lies below the smallest Q^2, about 0.261, for both valid setups.
    ASSERT_EQ(pep_lepton_at_q2_w(&bc, 0.2, 2.2, 0.3, &c), PEP_ERROR_NONE);
    EXPECT_EQ(c.status, bc.setup == PEP_FIXED_TARGET || bc.setup == PEP_COLLIDER
                            ? PEP_LEPTON_ELECTRON_MASS_NOT_NEGLIGIBLE
                            : PEP_LEPTON_INVALID_BEAMS);
    expectSame(leptonKinematicsAtQ2W(b, 0.2, 2.2, 0.3), c);

    // c is set back to the valid point before the final state and cross section use it.
    ASSERT_EQ(pep_lepton_at_q2_w(&bc, 1.5, 2.2, 0.3, &c), PEP_ERROR_NONE);
    pep_final_state fc{};
    ASSERT_EQ(pep_final_state_at(&c, 0.4, 77.0, &fc), PEP_ERROR_NONE);
    const FinalState f = finalState(cpp, 0.4, 77.0);
    expectSame(f.electron, fc.electron);
    expectSame(f.pion, fc.pion);
    expectSame(f.neutron, fc.neutron);
    EXPECT_SAME_BITS(f.pionMomentum_GeV, fc.pion_momentum_GeV);
    EXPECT_SAME_BITS(f.pionTheta_rad, fc.pion_theta_rad);
    EXPECT_SAME_BITS(f.pionPhi_rad, fc.pion_phi_rad);
    EXPECT_SAME_BITS(f.thetaCm_rad, fc.theta_cm_rad);
    EXPECT_EQ(static_cast<int>(f.status), fc.status);
    pep_lepton_cross_section xc{};
    ASSERT_EQ(pep_lepton_cross_section_at(&cutoffsC, &c, 0.4, 77.0, &xc), PEP_ERROR_NONE);
    const LeptonCrossSection x = leptonCrossSection(cutoffs, cpp, 0.4, 77.0);
    EXPECT_SAME_BITS(x.dsigma_dt_ubPerGeV2, xc.dsigma_dt_ubPerGeV2);
    EXPECT_SAME_BITS(x.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad, xc.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad);
    EXPECT_SAME_BITS(x.d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad, xc.d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad);
    EXPECT_SAME_BITS(x.d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad,
                     xc.d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad);
    EXPECT_EQ(static_cast<int>(x.status), xc.status);
    EXPECT_EQ(static_cast<int>(x.modelStatus), xc.model_status);
  }

  // The C form of the reference window plus a pion angle cut of 0 to 0.5 rad. The other cuts are
  // opened to -inf..inf.
  pep_window wc{};
  wc.variables = PEP_WINDOW_Q2_W;
  wc.Q2_GeV2 = {0.5, 3.0};
  wc.W_GeV = {1.9, 2.4};
  wc.minus_t_GeV2 = {0.0, 0.5};
  wc.phi_deg = {0.0, 360.0};
  wc.electron_theta_rad = wc.electron_energy_GeV = wc.pion_momentum_GeV = {-inf, inf};
  wc.pion_theta_rad = {0.0, 0.5};
  Window w = referenceWindow();
  w.pionTheta_rad = {0.0, 0.5};
  // Tolerance, depth, bound on evaluations (0 for none), cancel callback and its context.
  const pep_quadrature_options oc{1e-3, 10, 0, nullptr, nullptr};
  pep_window_integral rc{};
  ASSERT_EQ(pep_integrate_window(&cutoffsC, &beamsC[0], &wc, &oc, &rc), PEP_ERROR_NONE);
  const WindowIntegral r = integrateWindow(cutoffs, fixedTargetBeams(6.0), w, {1e-3, 10});
  EXPECT_SAME_BITS(r.sigma_nb, rc.sigma_nb);
  EXPECT_SAME_BITS(r.error_nb, rc.error_nb);
  EXPECT_EQ(r.modelEvaluations, rc.model_evaluations);
  EXPECT_EQ(static_cast<int>(r.status), rc.status);
  // Opening the pion cut again makes wc the plain reference window. Null options must give the
  // defaults' bits.
  wc.pion_theta_rad = wc.electron_theta_rad;
  ASSERT_EQ(pep_integrate_window(&cutoffsC, &beamsC[0], &wc, nullptr, &rc), PEP_ERROR_NONE);
  const WindowIntegral byDefault =
      integrateWindow(cutoffs, fixedTargetBeams(6.0), referenceWindow());
  EXPECT_SAME_BITS(byDefault.sigma_nb, rc.sigma_nb);
  // The bound and the cancellation of the C options.
  pep_quadrature_options bounded{1e-300, 12, 3000, nullptr, nullptr};
  ASSERT_EQ(pep_integrate_window(&cutoffsC, &beamsC[0], &wc, &bounded, &rc), PEP_ERROR_NONE);
  const WindowIntegral cppBounded =
      integrateWindow(cutoffs, fixedTargetBeams(6.0), referenceWindow(), {1e-300, 12, 3000});
  EXPECT_SAME_BITS(cppBounded.sigma_nb, rc.sigma_nb);
  EXPECT_EQ(cppBounded.modelEvaluations, rc.model_evaluations);
  EXPECT_EQ(rc.status, PEP_WINDOW_TOLERANCE_NOT_REACHED);
  int asked = 0;
  // The third ask says stop. The status is cancelled after exactly three asks and the value is
  // NaN.
  bounded.cancelled = [](void* context) { return ++*static_cast<int*>(context) > 2 ? 1 : 0; };
  bounded.cancel_context = &asked;
  ASSERT_EQ(pep_integrate_window(&cutoffsC, &beamsC[0], &wc, &bounded, &rc), PEP_ERROR_NONE);
  EXPECT_EQ(rc.status, PEP_WINDOW_CANCELLED);
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(std::isnan(rc.sigma_nb));
  // The reason of an invalid window.
  EXPECT_EQ(pep_invalid_window_reason(&cutoffsC, &wc, nullptr), nullptr);
  wc.phi_deg = {-360.0, 720.0};
  ASSERT_EQ(pep_integrate_window(&cutoffsC, &beamsC[0], &wc, nullptr, &rc), PEP_ERROR_NONE);
  EXPECT_EQ(rc.status, PEP_WINDOW_INVALID_WINDOW);
  Window longPhi = referenceWindow();
  longPhi.phi_deg = {-360.0, 720.0};
  // EXPECT_EQ on pointers: the C call must return the very string the C++ call returns.
  EXPECT_EQ(pep_invalid_window_reason(&cutoffsC, &wc, nullptr),
            invalidWindowReason(cutoffs, longPhi));
  // Null cutoffs give a null reason.
  EXPECT_EQ(pep_invalid_window_reason(nullptr, &wc, nullptr), nullptr);
  wc.phi_deg = {0.0, 360.0};

  // NULL arguments: an error, nothing written.
  pep_lepton_kinematics untouched{};
  // A sentinel that a call failing on a null argument must leave in place.
  untouched.Q2_GeV2 = -7.0;
  EXPECT_EQ(pep_lepton_at_q2_w(nullptr, 1.5, 2.2, 0.3, &untouched), PEP_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(pep_lepton_at_q2_w(&beamsC[0], 1.5, 2.2, 0.3, nullptr), PEP_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(pep_lepton_at_xb_q2(nullptr, 0.3, 1.5, 0.3, &untouched), PEP_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(pep_lepton_from_electron(nullptr, 2.0, 0.4, 0.0, &untouched), PEP_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(untouched.Q2_GeV2, -7.0);
  pep_final_state fUntouched{};
  fUntouched.pion_theta_rad = -7.0;
  EXPECT_EQ(pep_final_state_at(nullptr, 0.4, 0.0, &fUntouched), PEP_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(fUntouched.pion_theta_rad, -7.0);
  EXPECT_EQ(pep_final_state_at(&untouched, 0.4, 0.0, nullptr), PEP_ERROR_NULL_ARGUMENT);
  pep_lepton_cross_section xUntouched{};
  xUntouched.dsigma_dt_ubPerGeV2 = -7.0;
  EXPECT_EQ(pep_lepton_cross_section_at(nullptr, &untouched, 0.4, 0.0, &xUntouched),
            PEP_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(xUntouched.dsigma_dt_ubPerGeV2, -7.0);
  pep_window_integral rUntouched{};
  rUntouched.sigma_nb = -7.0;
  EXPECT_EQ(pep_integrate_window(&cutoffsC, &beamsC[0], nullptr, nullptr, &rUntouched),
            PEP_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(pep_integrate_window(&cutoffsC, nullptr, &wc, nullptr, &rUntouched),
            PEP_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(rUntouched.sigma_nb, -7.0);

  // The free functions of the C interface must match their C++ forms bit for bit.
  EXPECT_SAME_BITS(pep_epsilon_invariant(0.6, 0.3, 1.5), epsilonInvariant(0.6, 0.3, 1.5));
  EXPECT_SAME_BITS(pep_epsilon_from_electron_angle(3.0, 1.5, 0.4),
                   epsilonFromElectronAngle(3.0, 1.5, 0.4));
  EXPECT_SAME_BITS(pep_expected_events(1.5, 3e5), expectedEvents(1.5, 3e5));
  EXPECT_SAME_BITS(pep_event_rate_per_s(1.5, 2e34), eventRate_perS(1.5, 2e34));
  // Both interfaces must give the same text for every integer from -1 through the count, whether
  // or not it names a status.
  for (int s = -1; s <= PEP_LEPTON_STATUS_COUNT; ++s) {
    EXPECT_STREQ(pep_lepton_status_text(s), leptonStatusText(static_cast<LeptonStatus>(s)));
  }
  for (int s = -1; s <= PEP_WINDOW_STATUS_COUNT; ++s) {
    EXPECT_STREQ(pep_window_status_text(s), windowStatusText(static_cast<WindowStatus>(s)));
  }

  // The header compiles as C89 and gives the same point from C.
  pep_lepton_kinematics fromC89{};
  // The point computed from the C89 translation unit must equal the C++ point at 6 GeV, Q^2 = 1.5,
  // W = 2.2, phi_e = 0.
  ASSERT_EQ(c89LeptonAtReferencePoint(&fromC89), PEP_ERROR_NONE);
  expectSame(leptonKinematicsAtQ2W(fixedTargetBeams(6.0), 1.5, 2.2, 0.0), fromC89);
}

}  // namespace

}  // namespace pep
