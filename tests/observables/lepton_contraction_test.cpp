// The conventions of the cross sections, found by an independent route: the
// model's hadronic current J^mu, taken from its exchange amplitudes with the
// four basis vectors in place of a photon polarisation, contracted with the
// explicit current ubar(k2) gamma^mu u(k1) of an electron pair of given
// four-momenta. From |M|^2, the three-body phase space and the flux 1/(4 M E)
// of the laboratory the five-fold cross section d5sigma/(dE' dOmega_e
// dOmega_pi) follows with no reference to the model's helicity sums; it must
// equal Gamma (sigma_T + eps sigma_L + eps cos(2 phi) sigma_TT
// + sqrt(2 eps (1 + eps)) cos(phi) sigma_LT) with the model's sigmas, the
// virtual-photon flux Gamma = alpha/(2 pi^2) (E'/E) K/Q^2 / (1 - eps) of
// Hand, K = (W^2 - M^2)/(2M), and eps = [1 + 2 |k_lab|^2/Q^2
// tan^2(theta_e/2)]^-1 computed from the electrons' momenta. This pins (see
// docs/conventions.md):
// - phi = 0: the electrons' momentum transverse to the photon (the same for e
//   and e') points to the side of the pi+, phi the azimuth of that transverse
//   momentum about +z measured from the pion's side;
// - the signs of sigma_TT and sigma_LT and the meaning of eps;
// - the normalisation: dsigma/dOmega with the flux of the equivalent photon
//   energy K_cm = (W^2 - M^2)/(2W) in the centre-of-mass frame, and the model's
//   dsigma/dt(eps, phi) = 2 pi d2sigma/(dt dphi).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "dirac/kinematics.h"
#include "dirac/spinors.h"
#include "model/form_factors.h"
#include "model/model_constants.h"
#include "model/pion_exchange.h"
#include "model/regge_propagators.h"
#include "model/rho_exchange.h"
#include "pep/evaluation.h"
#include "support/test_points.h"

namespace pep {

namespace {

constexpr double truePi = std::numbers::pi;
constexpr double alpha = 1.0 / 137.035999084;
// (hbar c)^2 in microbarn MeV^2 (0.3893793721 mb GeV^2).
constexpr double hbarCSquared = 389379372.1;
// What the comparison must meet: the model rounds 4 pi, (hbar c)^2, sqrt(2)
// and its transverse polarisation vectors to single precision (together about
// 2e-7 of the cross section); everything else is double-precision rounding.
constexpr double relativeTolerance = 1.0e-6;

const Cutoffs laboratoryCutoffs{0.6, 0.8, 0.843};

Complex times(Complex a, Complex b) { return mul(a, b); }
Complex conjugate(Complex a) { return conj(a); }
double squaredModulus(Complex a) { return a.re * a.re + a.im * a.im; }

// The hadronic current J^mu (contravariant, model units MeV^0: the amplitude
// A(eps) = eps.J) of one nucleon spin pair.
using Current = std::array<Complex, 4>;

// The model's amplitude with the four-vector `e` in place of the photon
// polarisation: the pion-exchange pieces and the rho exchange, as the
// helicity sums add them.
Complex amplitudeWith(const Kinematics& kin, const FourVector& e, int protonSpin, int neutronSpin,
                      const ReggeFactors& factors, const ConstantMatrices& constants) {
  HelicityState state{};
  state.protonSpinIndex = protonSpin;
  state.neutronSpinIndex = neutronSpin;
  nucleonSpinor(state.protonSpinor, kin.p, protonMass, protonSpin);
  nucleonSpinor(state.neutronSpinor, kin.pPrime, neutronMass, neutronSpin);
  state.neutronAdjoint = diracAdjoint(state.neutronSpinor);
  state.polarisation = e;
  state.polarisationSlash = slash(e);
  state.polarisationDotK = minkowskiDot(e, kin.k);
  state.polarisationDotQ = minkowskiDot(e, kin.q);
  const PionExchangePoint pionPoint = preparePionExchange(kin, constants);
  const RhoExchangePoint rhoPoint = prepareRhoExchange(kin, factors);
  const PionExchangeTerms pion = pionExchangeTerms(kin, pionPoint, state, factors, constants);
  const Complex rho = rhoExchangeAmplitude(kin, rhoPoint, state);
  return add(add(sub(pion.sChannel, pion.contact), pion.tChannel), rho);
}

// The model's polarisation vectors have real t, x, z and imaginary y parts;
// on that real space the amplitude is real-linear. Its values at e_0, e_1,
// i e_2 and e_3 fix the complex-linear current that agrees with it there:
// A(e_0) = J^0, A(e_1) = -J^1, A(i e_2) = -i J^2, A(e_3) = -J^3.
Current currentOf(const Kinematics& kin, int protonSpin, int neutronSpin,
                  const ReggeFactors& factors, const ConstantMatrices& constants) {
  constexpr Complex zero{0.0, 0.0};
  constexpr Complex one{1.0, 0.0};
  const FourVector e0{{one, zero, zero, zero}};
  const FourVector e1{{zero, one, zero, zero}};
  const FourVector ie2{{zero, zero, imaginaryUnit, zero}};
  const FourVector e3{{zero, zero, zero, one}};
  const auto a = [&](const FourVector& e) {
    return amplitudeWith(kin, e, protonSpin, neutronSpin, factors, constants);
  };
  return {a(e0), neg(a(e1)), times(imaginaryUnit, a(ie2)), neg(a(e3))};
}

Complex contract(const FourVector& e, const Current& j) {
  return sub(sub(sub(times(e.c[0], j[0]), times(e.c[1], j[1])), times(e.c[2], j[2])),
             times(e.c[3], j[3]));
}

// A massless Dirac spinor in the Dirac representation with the usual
// normalisation u^dagger u = 2E: sqrt(E) (chi, sigma.p/E chi), chi = (1, 0)
// or (0, 1).
using DiracSpinor = std::array<Complex, 4>;

DiracSpinor masslessSpinor(const std::array<double, 4>& p, int spin) {
  const double root = std::sqrt(p[0]);
  const Complex chi0 = spin == 0 ? real(1.0) : real(0.0);
  const Complex chi1 = spin == 0 ? real(0.0) : real(1.0);
  // sigma.p chi = (pz chi0 + (px - i py) chi1, (px + i py) chi0 - pz chi1).
  const Complex pxMinusIpy{p[1], -p[2]};
  const Complex pxPlusIpy{p[1], p[2]};
  const Complex lower0 = add(times(real(p[3]), chi0), times(pxMinusIpy, chi1));
  const Complex lower1 = sub(times(pxPlusIpy, chi0), times(real(p[3]), chi1));
  const double f = root / p[0];
  return {scale(root, chi0), scale(root, chi1), scale(f, lower0), scale(f, lower1)};
}

// l^mu = ubar(k2) gamma^mu u(k1) = u2^dagger gamma^0 gamma^mu u1.
FourVector leptonCurrent(const DiracSpinor& u2, const DiracSpinor& u1) {
  FourVector l{};
  for (int mu = 0; mu < 4; ++mu) {
    Complex sum{0.0, 0.0};
    for (int r = 0; r < 4; ++r) {
      // (gamma^0 gamma^mu)_{rs}: gamma^0 = diag(1, 1, -1, -1).
      const double g0 = r < 2 ? 1.0 : -1.0;
      for (int s = 0; s < 4; ++s) {
        const Complex element = scale(g0, gammaMatrices[mu].m[r][s]);
        sum = add(sum, times(times(conjugate(u2[r]), element), u1[s]));
      }
    }
    l.c[mu] = sum;
  }
  return l;
}

// The electrons of a point: the laboratory frame (proton at rest) with the
// photon along +z, then the boost along z into the hadronic centre-of-mass
// frame. The electrons' transverse momentum points at azimuth `electronAzimuth`
// (rad) about +z; the model's pi+ lies at azimuth 0.
struct Electrons {
  std::array<double, 4> k1;  // incoming electron, centre-of-mass frame, MeV
  std::array<double, 4> k2;  // scattered electron, centre-of-mass frame, MeV
  double beamEnergy;         // E, laboratory, MeV
  double scatteredEnergy;    // E', laboratory, MeV
  double eps;                // [1 + 2 |k_lab|^2/Q^2 tan^2(theta_e/2)]^-1 from the lab momenta
  double photonEnergyCm;     // k0 after the boost, MeV
  double photonMomentumCm;   // |k| after the boost, MeV
};

Electrons electronsFor(double w, double q2, double targetEps, double electronAzimuth) {
  const double m = protonMass;
  const double nu = (w * w + q2 - m * m) / (2.0 * m);
  const double kLab = std::sqrt(nu * nu + q2);
  const double tanSquared = (1.0 / targetEps - 1.0) * q2 / (2.0 * kLab * kLab);
  const double sinSquared = tanSquared / (1.0 + tanSquared);
  const double product = q2 / (4.0 * sinSquared);  // E E'
  const double e = 0.5 * (nu + std::sqrt(nu * nu + 4.0 * product));
  const double ePrime = e - nu;
  // Angle of k1 to the photon: k2 = k1 - q light-like, 2 k1.q = -Q^2.
  const double cos1 = (e * nu + 0.5 * q2) / (e * kLab);
  const double sin1 = std::sqrt(1.0 - cos1 * cos1);
  const std::array<double, 4> k1Lab{e, e * sin1 * std::cos(electronAzimuth),
                                    e * sin1 * std::sin(electronAzimuth), e * cos1};
  const std::array<double, 4> k2Lab{k1Lab[0] - nu, k1Lab[1], k1Lab[2], k1Lab[3] - kLab};

  Electrons out{};
  out.beamEnergy = e;
  out.scatteredEnergy = ePrime;
  const double cosE =
      (k1Lab[1] * k2Lab[1] + k1Lab[2] * k2Lab[2] + k1Lab[3] * k2Lab[3]) / (k1Lab[0] * k2Lab[0]);
  const double tanHalfSquared = (1.0 - cosE) / (1.0 + cosE);
  out.eps = 1.0 / (1.0 + 2.0 * kLab * kLab / q2 * tanHalfSquared);

  const double beta = kLab / (nu + m);
  const double gamma = (nu + m) / w;
  const auto boost = [&](const std::array<double, 4>& p) {
    return std::array<double, 4>{gamma * (p[0] - beta * p[3]), p[1], p[2],
                                 gamma * (p[3] - beta * p[0])};
  };
  out.k1 = boost(k1Lab);
  out.k2 = boost(k2Lab);
  out.photonEnergyCm = gamma * (nu - beta * kLab);
  out.photonMomentumCm = gamma * (kLab - beta * nu);
  return out;
}

// The five-fold cross section d5sigma/(dE' dOmega_e dOmega_pi), microbarn per
// (MeV sr^2), from the currents: |M|^2 averaged over the initial spins, the
// flux 1/(4 M E) and the phase space E'/(2 (2 pi)^3) |q|/(16 pi^2 W).
// The model's spinors have ubar u = 1, so its currents carry the factor
// 1/sqrt(4 Mp Mn) of the usual normalisation; they include one power of e.
double fiveFoldCrossSection(const std::array<Current, 4>& currents, const Electrons& electrons,
                            double w, double q2, double pionMomentum) {
  double sum = 0.0;
  for (int s1 = 0; s1 < 2; ++s1) {
    for (int s2 = 0; s2 < 2; ++s2) {
      const FourVector l =
          leptonCurrent(masslessSpinor(electrons.k2, s2), masslessSpinor(electrons.k1, s1));
      for (const Current& j : currents) {
        sum += squaredModulus(contract(l, j));
      }
    }
  }
  const double e2 = 4.0 * truePi * alpha;
  const double matrixElementSquared =
      e2 / (q2 * q2) * (4.0 * protonMass * neutronMass) * (0.25 * sum);
  const double flux = 1.0 / (4.0 * protonMass * electrons.beamEnergy);
  const double phaseSpace = electrons.scatteredEnergy / (2.0 * std::pow(2.0 * truePi, 3)) *
                            pionMomentum / (16.0 * truePi * truePi * w);
  return matrixElementSquared * flux * phaseSpace * hbarCSquared;
}

// Hand's virtual-photon flux, MeV^-1 sr^-1.
double virtualPhotonFlux(const Electrons& electrons, double w, double q2) {
  const double handK = (w * w - protonMass * protonMass) / (2.0 * protonMass);
  return alpha / (2.0 * truePi * truePi) * electrons.scatteredEnergy / electrons.beamEnergy *
         handK / q2 / (1.0 - electrons.eps);
}

struct KinematicRow {
  double wGev;
  double q2Gev2;
  double minusTGev2;
  double eps;
};

// W from the resonance region's end to well above it, Q^2 and -t over the
// measured range, eps small to large.
const KinematicRow kinematicRows[] = {
    {2.22, 1.60, 0.20, 0.50}, {1.95, 0.60, 0.05, 0.37}, {2.22, 2.45, 0.40, 0.27},
    {3.00, 1.00, 0.10, 0.85}, {2.50, 0.40, 0.60, 0.65}, {4.00, 3.00, 0.90, 0.15},
};

// Azimuths of the electrons' transverse momentum, degrees; eight equally
// spaced ones average every term up to cos(7 phi) away.
const double azimuthsDeg[] = {0.0, 45.0, 90.0, 135.0, 180.0, 225.0, 270.0, 315.0, 30.0, 200.0};

// The model at a row: its result through the public interface and the
// currents of the four nucleon spin pairs at the same kinematics.
struct ModelPoint {
  PointResult point;
  Kinematics kin;
  std::array<Current, 4> currents;
};

ModelPoint modelPointAt(const KinematicRow& row) {
  const ConstantMatrices constants = prepareConstantMatrices();
  const double w = row.wGev * mevPerGev;
  const double q2 = row.q2Gev2 * mev2PerGev2;
  ModelPoint m{};
  m.point = evaluateAtMinusT(laboratoryCutoffs, row.wGev, row.q2Gev2, row.minusTGev2);
  EXPECT_EQ(m.point.status, Status::ok);
  m.kin = pointAt(w, q2, m.point.theta);
  const Kinematics& kin = m.kin;
  const FormFactors formFactors = computeFormFactors(
      q2, laboratoryCutoffs.pion, laboratoryCutoffs.rho, laboratoryCutoffs.nucleon);
  const ReggeFactors factors = computeReggeFactors(kin, formFactors);
  for (int protonSpin = 1; protonSpin <= 2; ++protonSpin) {
    for (int neutronSpin = 1; neutronSpin <= 2; ++neutronSpin) {
      const Current j = currentOf(kin, protonSpin, neutronSpin, factors, constants);
      m.currents[static_cast<std::size_t>(2 * (protonSpin - 1) + (neutronSpin - 1))] = j;
      // The current reproduces the model's helicity amplitudes and is
      // conserved: k.J = 0 up to the rounding of its largest part.
      double currentSize = 0.0;
      for (const Complex& c : j) {
        currentSize = std::fmax(currentSize, std::sqrt(squaredModulus(c)));
      }
      EXPECT_LE(std::sqrt(squaredModulus(contract(kin.k, j))),
                1e-12 * currentSize * kin.photonMomentum);
      for (int helicity = 1; helicity <= 3; ++helicity) {
        FourVector e{};
        photonPolarisation(e, kin.photonEnergy, kin.Q2, helicity);
        const Complex direct = amplitudeWith(kin, e, protonSpin, neutronSpin, factors, constants);
        EXPECT_LE(std::sqrt(squaredModulus(sub(direct, contract(e, j)))),
                  1e-12 * currentSize * (1.0 + kin.photonMomentum / std::sqrt(kin.Q2)));
      }
    }
  }
  return m;
}

}  // namespace

TEST(LeptonContraction, GivesTheModelsPhiDistribution) {
  for (const KinematicRow& row : kinematicRows) {
    const double w = row.wGev * mevPerGev;
    const double q2 = row.q2Gev2 * mev2PerGev2;
    const ModelPoint m = modelPointAt(row);
    const PointResult& point = m.point;
    const Kinematics& kin = m.kin;
    const std::array<Current, 4>& currents = m.currents;

    double averageDirect = 0.0;
    double averageExpected = 0.0;
    int averaged = 0;
    for (const double azimuthDeg : azimuthsDeg) {
      const double azimuth = azimuthDeg * truePi / 180.0;
      const Electrons electrons = electronsFor(w, q2, row.eps, azimuth);
      EXPECT_NEAR(electrons.eps, row.eps, 1e-12);
      EXPECT_NEAR(electrons.photonEnergyCm, kin.photonEnergy, 1e-9 * kin.photonMomentum);
      EXPECT_NEAR(electrons.photonMomentumCm, kin.photonMomentum, 1e-9 * kin.photonMomentum);
      const double direct = fiveFoldCrossSection(currents, electrons, w, q2, kin.pionMomentum);
      const double gamma = virtualPhotonFlux(electrons, w, q2);
      const double eps = electrons.eps;
      const double phi = azimuth;
      const double transverse = point.sigmaT + eps * point.sigmaL;
      const double tt = eps * std::cos(2.0 * phi) * point.sigmaTT;
      const double lt = std::sqrt(2.0 * eps * (1.0 + eps)) * std::cos(phi) * point.sigmaLT;
      const double expected = gamma * (transverse + tt + lt);
      const auto where = [&] {
        return ::testing::Message()
               << "W=" << row.wGev << " Q2=" << row.q2Gev2 << " -t=" << row.minusTGev2
               << " eps=" << row.eps << " phi=" << azimuthDeg;
      };
      EXPECT_NEAR(direct / expected, 1.0, relativeTolerance) << where();
      // The row can tell the conventions apart: with the electrons on the
      // other side (phi -> phi + 180, the LT term's sign) or with the other
      // sign of sigma_TT the contraction would not match.
      if (std::fabs(std::cos(phi)) > 0.5) {
        const double otherSide = gamma * (transverse + tt - lt);
        EXPECT_GT(std::fabs(direct / otherSide - 1.0), 1e3 * relativeTolerance) << where();
      }
      if (std::fabs(std::cos(2.0 * phi)) > 0.5) {
        const double otherTT = gamma * (transverse - tt + lt);
        EXPECT_GT(std::fabs(direct / otherTT - 1.0), 1e3 * relativeTolerance) << where();
      }
      // dsigma/dt(eps, phi) of the library is 2 pi d2sigma/(dt dphi):
      // dt = 2 |k| |q| dcos(theta) in the centre-of-mass frame.
      const double perTdPhi =
          direct / gamma / (2.0 * electrons.photonMomentumCm * kin.pionMomentum) * mev2PerGev2;
      EXPECT_NEAR(2.0 * truePi * perTdPhi / dsigma_dt(point, eps, azimuthDeg), 1.0,
                  relativeTolerance)
          << where();
      if (azimuthDeg < 360.0 && static_cast<int>(azimuthDeg) % 45 == 0) {
        averageDirect += direct / gamma;
        averageExpected += transverse;
        ++averaged;
      }
    }
    // Averaged over phi the electrons see sigma_U = sigma_T + eps sigma_L.
    ASSERT_EQ(averaged, 8);
    EXPECT_NEAR(averageDirect / averageExpected, 1.0, relativeTolerance);
  }
}

// The separated cross sections in linear polarisations, as
// docs/conventions.md writes them: with A_e = e.J for e = x (in the reaction
// plane, towards the pion), y (along k x q) and the longitudinal
// e_L = (|k|, 0, 0, k0)/Q, summed over the nucleon spins,
//   sigma_T = F/4 sum(|A_x|^2 + |A_y|^2),   sigma_L = F/2 sum |A_L|^2,
//   sigma_TT = F/4 sum(|A_x|^2 - |A_y|^2),  sigma_LT = F/2 sum Re(A_L conj A_x),
// F = (|q|/K_cm) Mp Mn / (4 pi W)^2 (hbar c)^2, K_cm = (W^2 - Mp^2)/(2W).
TEST(LeptonContraction, SeparatedCrossSectionsInLinearPolarisations) {
  for (const KinematicRow& row : kinematicRows) {
    const ModelPoint m = modelPointAt(row);
    const Kinematics& kin = m.kin;
    const double root = std::sqrt(kin.Q2);
    const FourVector ex{{real(0.0), real(1.0), real(0.0), real(0.0)}};
    const FourVector ey{{real(0.0), real(0.0), real(1.0), real(0.0)}};
    const FourVector eL{
        {real(kin.photonMomentum / root), real(0.0), real(0.0), real(kin.photonEnergy / root)}};
    double xx = 0.0;
    double yy = 0.0;
    double ll = 0.0;
    double lx = 0.0;
    for (const Current& j : m.currents) {
      const Complex ax = contract(ex, j);
      const Complex ay = contract(ey, j);
      const Complex al = contract(eL, j);
      xx += squaredModulus(ax);
      yy += squaredModulus(ay);
      ll += squaredModulus(al);
      lx += mul(al, conj(ax)).re;
    }
    const double w = kin.W;
    const double k = (w * w - protonMass * protonMass) / (2.0 * w);
    const double f = kin.pionMomentum / k * protonMass * neutronMass /
                     ((4.0 * truePi * w) * (4.0 * truePi * w)) * hbarCSquared;
    const double scale = m.point.sigmaT + m.point.sigmaL;
    const auto where = [&] {
      return ::testing::Message() << "W=" << row.wGev << " Q2=" << row.q2Gev2
                                  << " -t=" << row.minusTGev2;
    };
    EXPECT_NEAR(f / 4.0 * (xx + yy), m.point.sigmaT, relativeTolerance * scale) << where();
    EXPECT_NEAR(f / 2.0 * ll, m.point.sigmaL, relativeTolerance * scale) << where();
    EXPECT_NEAR(f / 4.0 * (xx - yy), m.point.sigmaTT, relativeTolerance * scale) << where();
    EXPECT_NEAR(f / 2.0 * lx, m.point.sigmaLT, relativeTolerance * scale) << where();
    // Away from the forward direction the interference terms are not small,
    // so that their signs are seen.
    EXPECT_GT(std::fabs(m.point.sigmaTT), 1e3 * relativeTolerance * scale) << where();
    EXPECT_GT(std::fabs(m.point.sigmaLT), 1e3 * relativeTolerance * scale) << where();
  }
}

// The real photon's beam asymmetry from an explicit polarisation sum: at
// Q^2 = 0 the amplitudes of photons linearly polarised in the reaction plane
// (e_x, towards the pion) and normal to it (e_y, along k x q; i e_y in the
// model's real space, a phase that |A|^2 does not see) are formed as the
// currents above are, the contact term absent (c_g = 0 with form factors 1,
// and e.k = 0), summed over the nucleon spins:
//   sigma_par = F/2 sum |A_x|^2,  sigma_perp = F/2 sum |A_y|^2,
//   Sigma = (sigma_perp - sigma_par) / (sigma_perp + sigma_par).
// That is -sigma_TT/sigma_T by the definition of sigma_TT on
// docs/conventions.md; here it is checked against the model's sigma_TT and
// sigma_T through pep::beamAsymmetry and pep::polarisedPhotonDsigma_dt.
TEST(LeptonContraction, BeamAsymmetryOfTheRealPhotonFromLinearPolarisations) {
  const ConstantMatrices constants = prepareConstantMatrices();
  const struct {
    double wGev, minusTGev2;
  } rows[] = {{3.2036, 0.05}, {3.2036, 0.3}, {3.9866, 0.6}, {2.2, 1.2}, {1.6, 0.4}, {5.0, 0.02}};
  for (const auto& row : rows) {
    const PointResult point = evaluateAtMinusT(laboratoryCutoffs, row.wGev, 0.0, row.minusTGev2);
    ASSERT_EQ(point.status, Status::ok);
    const Kinematics kin = pointAt(row.wGev * mevPerGev, 0.0, point.theta);
    const ReggeFactors factors = computeReggeFactors(kin, FormFactors{1.0, 1.0, 1.0});
    constexpr Complex zero{0.0, 0.0};
    const FourVector ex{{zero, real(1.0), zero, zero}};
    const FourVector iey{{zero, zero, imaginaryUnit, zero}};
    const auto amplitude = [&](const FourVector& e, int protonSpin, int neutronSpin) {
      HelicityState state{};
      nucleonSpinor(state.protonSpinor, kin.p, protonMass, protonSpin);
      nucleonSpinor(state.neutronSpinor, kin.pPrime, neutronMass, neutronSpin);
      state.neutronAdjoint = diracAdjoint(state.neutronSpinor);
      state.polarisation = e;
      state.polarisationSlash = slash(e);
      state.polarisationDotK = minkowskiDot(e, kin.k);
      state.polarisationDotQ = minkowskiDot(e, kin.q);
      EXPECT_EQ(squaredModulus(state.polarisationDotK), 0.0);
      const PionExchangeTerms pion = realPhotonPionExchangeTerms(
          preparePionExchange(kin, constants), state, factors, constants);
      const Complex rho = rhoExchangeAmplitude(kin, prepareRhoExchange(kin, factors), state);
      return add(add(pion.sChannel, pion.tChannel), rho);
    };
    double xx = 0.0;
    double yy = 0.0;
    for (int protonSpin = 1; protonSpin <= 2; ++protonSpin) {
      for (int neutronSpin = 1; neutronSpin <= 2; ++neutronSpin) {
        xx += squaredModulus(amplitude(ex, protonSpin, neutronSpin));
        yy += squaredModulus(amplitude(iey, protonSpin, neutronSpin));
      }
    }
    const double w = kin.W;
    const double k = (w * w - protonMass * protonMass) / (2.0 * w);
    const double f = kin.pionMomentum / k * protonMass * neutronMass /
                     ((4.0 * truePi * w) * (4.0 * truePi * w)) * hbarCSquared;
    const double toDt = truePi / (kin.photonMomentum * kin.pionMomentum) * mev2PerGev2;
    const double parallel = f / 2.0 * xx * toDt;
    const double perpendicular = f / 2.0 * yy * toDt;
    const double sigma = (perpendicular - parallel) / (perpendicular + parallel);
    const auto where = [&] {
      return ::testing::Message() << "W=" << row.wGev << " -t=" << row.minusTGev2;
    };
    EXPECT_NEAR(beamAsymmetry(point), sigma, relativeTolerance) << where();
    EXPECT_NEAR(polarisedPhotonDsigma_dt(point, 1.0, 0.0, Arithmetic::checked), parallel,
                relativeTolerance * parallel)
        << where();
    EXPECT_NEAR(polarisedPhotonDsigma_dt(point, 1.0, 90.0, Arithmetic::checked), perpendicular,
                relativeTolerance * perpendicular)
        << where();
    // The sign is seen: |Sigma| well above the tolerance (Sigma > 0 at these
    // rows, the photons polarised normal to the plane being the stronger).
    EXPECT_GT(std::fabs(sigma), 1e4 * relativeTolerance) << where();
  }
}

}  // namespace pep
