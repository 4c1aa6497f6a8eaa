// Radiative effects of (e, e' pi+) (pep/radiative.h, docs/radiative.md):
// the Spence function, lambda and delta, the photon spectra of the internal
// (peaking approximation) and external (thin radiator) bremsstrahlung, their
// draws, the target's thicknesses and the radiated cross section at a point
// for a cut on the photons, in closed form and by quadrature.
//
// A line's photon is handled in v, its fraction of the line's energy. The
// density in v is F (lambda + b t phi(v)) v^(g-1): the draws take v from
// g v^(g-1) (v = u^(1/g)) and carry the rest in the weight; the quadrature
// substitutes v = v0 s^(1/g), which takes the power v^(g-1) out of the
// integrand, so that what is left is smooth in s on (0, 1).

#include "pep/radiative.h"

#include <algorithm>
#include <boost/math/policies/policy.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <cmath>
#include <limits>
#include <numbers>

#include "pep/beams.h"

namespace pep {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double pi = std::numbers::pi;
constexpr double alphaOverPi = fineStructureConstant / pi;
constexpr double me2 = electronMass_GeV * electronMass_GeV;

// Nothing of Boost.Math may throw here: every error is ignored (the
// arguments are checked before).
using NoThrow = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>>;
using Rule = boost::math::quadrature::gauss_kronrod<double, 15, NoThrow>;
constexpr unsigned maxDepth = 12;

bool finite(double x) { return std::isfinite(x); }

// The dilogarithm on [-1, 1/2] by its series in u = -ln(1 - x):
// Li2(x) = sum_n B_n u^(n+1)/(n+1)! = u - u^2/4 + sum_k B_2k u^(2k+1)/(2k+1)!
// ('t Hooft and Veltman, Nucl. Phys. B 153 (1979) 365). |u| <= ln 2, where
// the k-th term is below 2 (ln 2/(2 pi))^(2k) ln 2/(2k+1): k <= 10 reaches
// the last place.
double dilogarithmSeries(double x) {
  // B_2k / (2k+1)!, k = 1 ... 10.
  constexpr double c[] = {
      1.0 / 36.0,
      -1.0 / 3600.0,
      1.0 / 211680.0,
      -1.0 / 10886400.0,
      1.0 / 526901760.0,
      -691.0 / 16999766784000.0,
      1.0 / 1120863744000.0,
      -3617.0 / (510.0 * 355687428096000.0),
      43867.0 / (798.0 * 121645100408832000.0),
      -174611.0 / (330.0 * 51090942171709440000.0),
  };
  const double u = -std::log1p(-x);
  const double u2 = u * u;
  double sum = 0.0;
  for (int k = 9; k >= 0; --k) {  // Horner in u^2, smallest terms first
    sum = sum * u2 + c[k];
  }
  return u - 0.25 * u2 + u * u2 * sum;
}

// phi(v) = 1 - v + 3 v^2 / 4 of the thin radiator.
double phi(double v) { return 1.0 - v + 0.75 * v * v; }

// One line's spectrum: g = lambda + b t and F = Gamma(1 + lambda)/Gamma(1 + g).
struct Line {
  double lambda;
  double bt;
  double g;
  double F;
};

Line line(double lambda, double bt) {
  const double g = lambda + bt;
  return {lambda, bt, g, std::exp(std::lgamma(1.0 + lambda) - std::lgamma(1.0 + g))};
}

// The weight F (lambda + b t phi(v)) / g of a photon at v drawn from g v^(g-1).
double hardWeight(const Line& l, double v) { return l.F * (l.lambda + l.bt * phi(v)) / l.g; }

// The probability below v1 (0 <= v1 <= 1): F [v1^g - b t v1^(g+1)/(g+1)
// + (3/4) b t v1^(g+2)/(g+2)].
double probabilityBelow(const Line& l, double v1) {
  if (l.g == 0.0) {
    return 1.0;  // no radiation: the photon is 0
  }
  const double p = std::pow(v1, l.g);
  return l.F * p * (1.0 - l.bt * v1 / (l.g + 1.0) + 0.75 * l.bt * v1 * v1 / (l.g + 2.0));
}

// The probability above v0: F [(1 - v0^g) - b t (1 - v0^(g+1))/(g+1)
// + (3/4) b t (1 - v0^(g+2))/(g+2)], 1 - v0^g formed without cancellation.
double probabilityAbove(const Line& l, double v0) {
  if (l.g == 0.0) {
    return 0.0;
  }
  const double oneMinus = v0 == 0.0 ? 1.0 : -std::expm1(l.g * std::log(v0));
  const double p = 1.0 - oneMinus;  // v0^g
  return l.F * (oneMinus - l.bt * (1.0 - p * v0) / (l.g + 1.0) +
                0.75 * l.bt * (1.0 - p * v0 * v0) / (l.g + 2.0));
}

// The scattered line's soft weight: int_0^v0 F (lambda + b t phi(v))
// v^(g-1)/(1 - v) dv / v0^g, with (lambda + b t phi)/(1 - v) =
// lambda sum_n v^n + b t (1 + (3/4) sum_{n>=2} v^n):
// F [lambda sum_n v0^n/(g+n) + b t/g + (3/4) b t sum_{n>=2} v0^n/(g+n)],
// v0 <= 1/2, so that 60 terms reach the last place.
double scatteredSoftWeight(const Line& l, double v0) {
  double sumAll = 1.0 / l.g;
  double sumFromTwo = 0.0;
  double power = 1.0;
  for (int n = 1; n < 64; ++n) {
    power *= v0;
    if (power < 1e-18) {
      break;
    }
    sumAll += power / (l.g + n);
    if (n >= 2) {
      sumFromTwo += power / (l.g + n);
    }
  }
  return l.F * (l.lambda * sumAll + l.bt / l.g + 0.75 * l.bt * sumFromTwo);
}

// Below this fraction a line's photons are integrated in s = (v/vSoft)^g,
// which takes out the power v^(g-1); above it in ln v, in pieces of at most
// one unit, so that the hard photons' part of the integrand, however narrow
// in s, is where the rules look.
constexpr double vSoft = 1e-6;

// int_0^v0 dv F (lambda + b t phi(v)) v^(g-1) [1/(1 - v) for the scattered
// line] h(v), g > 0; `error` gets the sum of the rules' error estimates.
template <class H>
double lineIntegral(const Line& l, double v0, bool scattered, double tolerance, double& error,
                    const H& h) {
  if (!(v0 > 0.0)) {
    return 0.0;
  }
  auto weight = [&](double v) {
    return scattered ? hardWeight(l, v) / (1.0 - v) : hardWeight(l, v);
  };
  // weight(v) h(v), 0 at v = 1 (the line's whole energy: no vertex).
  auto wh = [&](double v) {
    if (!(v < 1.0)) {
      return 0.0;
    }
    const double x = h(v);
    return x == 0.0 ? 0.0 : weight(v) * x;
  };
  const double va = std::min(v0, vSoft);
  double e = 0.0;
  double sum =
      std::pow(va, l.g) * Rule::integrate([&](double s) { return wh(va * std::pow(s, 1.0 / l.g)); },
                                          0.0, 1.0, maxDepth, tolerance, &e);
  error += std::pow(va, l.g) * e;
  if (v0 > va) {
    const double x0 = std::log(va);
    const double x1 = std::log(v0);
    const int pieces = static_cast<int>(std::ceil(x1 - x0));
    const double step = (x1 - x0) / pieces;
    auto inLog = [&](double x) {
      const double v = std::exp(x);
      return l.g * std::pow(v, l.g) * wh(v);
    };
    for (int i = 0; i < pieces; ++i) {
      const double a = x0 + i * step;
      const double b = i + 1 == pieces ? x1 : a + step;
      sum += Rule::integrate(inLog, a, b, maxDepth, tolerance, &e);
      error += e;
    }
  }
  return sum;
}

constexpr LinePhotonDraw failedDraw{notANumber, notANumber, notANumber, false};

bool validLineArguments(double u, double energy, double kMin, double lambda, double bt) {
  return finite(u) && u >= 0.0 && u < 1.0 && finite(energy) && energy > 0.0 && finite(kMin) &&
         kMin >= 0.0 && finite(lambda) && lambda >= 0.0 && finite(bt) && bt >= 0.0;
}

// v = u^(1/g), 0 for u = 0.
double fraction(double u, double g) { return u == 0.0 ? 0.0 : std::exp(std::log(u) / g); }

double sinHalfSquared(double theta) {
  const double s = std::sin(0.5 * theta);
  return s * s;
}

bool validAngle(double theta) { return finite(theta) && theta > 0.0 && theta <= pi; }

bool validEffects(const RadiativeEffects& e) {
  if (e.external && !(finite(e.thicknessBefore_X0) && e.thicknessBefore_X0 >= 0.0 &&
                      finite(e.thicknessAfter_X0) && e.thicknessAfter_X0 >= 0.0)) {
    return false;
  }
  if (e.pionRadiates && !(finite(e.pionEnergy_GeV) && finite(e.pionMomentum_GeV) &&
                          e.pionMomentum_GeV > 0.0 && e.pionMomentum_GeV < e.pionEnergy_GeV)) {
    return false;
  }
  return true;
}

// lambda, delta and the two lines of a detected point; false where the point
// or the effects are not valid.
struct PointLines {
  double lambda;
  double delta;
  Line incident;
  Line scattered;
};

bool pointLines(double E, double Ep, double theta, const RadiativeEffects& effects,
                PointLines& out) {
  if (!(finite(E) && E > 0.0 && finite(Ep) && Ep > 0.0 && validAngle(theta) &&
        validEffects(effects))) {
    return false;
  }
  double lambda = 0.0;
  double delta = 0.0;
  if (effects.internal) {
    const double Q2 = 4.0 * E * Ep * sinHalfSquared(theta);
    lambda = electronLineLambda(Q2);
    delta = virtualDelta(E, Ep, theta, Q2);
    if (!(finite(lambda) && lambda > 0.0 && finite(delta))) {
      return false;
    }
  }
  const double btBefore = effects.external ? externalRadiatorB * effects.thicknessBefore_X0 : 0.0;
  const double btAfter = effects.external ? externalRadiatorB * effects.thicknessAfter_X0 : 0.0;
  out = {lambda, delta, line(lambda, btBefore), line(lambda, btAfter)};
  return true;
}

// (Delta E_pi / E_pi)^lambda_pi, at most 1; 1 where the pi+ does not radiate.
double pionFactor(const RadiativeEffects& effects, double cut) {
  if (!effects.pionRadiates) {
    return 1.0;
  }
  if (cut >= effects.pionEnergy_GeV) {
    return 1.0;
  }
  return std::pow(cut / effects.pionEnergy_GeV,
                  pionLineLambda(effects.pionEnergy_GeV, effects.pionMomentum_GeV));
}

bool validCut(double cut) { return !std::isnan(cut) && cut >= 0.0; }

bool validCuts(const PhotonCuts& cuts, const RadiativeEffects& effects) {
  return validCut(cuts.incidentPhotonMax_GeV) && validCut(cuts.scatteredPhotonMax_GeV) &&
         (!effects.pionRadiates || validCut(cuts.pionPhotonMax_GeV));
}

constexpr RadiativeFactor failedFactor(RadiativeStatus status) {
  return {notANumber, notANumber, notANumber, notANumber, notANumber, status};
}

}  // namespace

double spenceFunction(double x) {
  if (!(x <= 1.0)) {
    return notANumber;
  }
  if (x == 1.0) {
    return pi * pi / 6.0;
  }
  if (x < -1.0) {  // Li2(x) = -pi^2/6 - ln^2(-x)/2 - Li2(1/x)
    const double l = std::log(-x);
    return -pi * pi / 6.0 - 0.5 * l * l - dilogarithmSeries(1.0 / x);
  }
  if (x > 0.5) {  // Li2(x) = pi^2/6 - ln(x) ln(1 - x) - Li2(1 - x)
    return pi * pi / 6.0 - std::log(x) * std::log1p(-x) - dilogarithmSeries(1.0 - x);
  }
  return dilogarithmSeries(x);
}

double electronLineLambda(double Q2_GeV2) {
  if (!(finite(Q2_GeV2) && Q2_GeV2 > 0.0)) {
    return notANumber;
  }
  return alphaOverPi * (std::log(Q2_GeV2 / me2) - 1.0);
}

double pionLineLambda(double E, double p) {
  if (!(finite(E) && finite(p) && p > 0.0 && p < E)) {
    return notANumber;
  }
  // (1/beta) ln((1 + beta)/(1 - beta)) = (E/p) ln((E + p)^2 / m^2), m^2 = (E - p)(E + p)
  const double beta = p / E;
  return alphaOverPi * (std::log1p(2.0 * beta / (1.0 - beta)) / beta - 2.0);
}

double virtualDelta(double E, double Ep, double theta, double Q2) {
  if (!(finite(E) && E > 0.0 && finite(Ep) && Ep > 0.0 && finite(theta) && theta >= 0.0 &&
        theta <= pi && finite(Q2) && Q2 > 0.0)) {
    return notANumber;
  }
  const double L = std::log(Q2 / me2);
  const double r = std::log(E / Ep);
  const double c = std::cos(0.5 * theta);
  return 2.0 * alphaOverPi * (13.0 / 12.0 * L - 14.0 / 9.0) - 0.5 * alphaOverPi * r * r +
         alphaOverPi * (pi * pi / 6.0 - spenceFunction(c * c));
}

double internalPhotonDensity_perGeV(double k, double E, double lambda) {
  return linePhotonDensity_perGeV(k, E, lambda, 0.0);
}

double externalPhotonDensity_perGeV(double k, double E, double bt) {
  return linePhotonDensity_perGeV(k, E, 0.0, bt);
}

double linePhotonDensity_perGeV(double k, double E, double lambda, double bt) {
  if (!(finite(k) && finite(E) && E > 0.0 && finite(lambda) && lambda >= 0.0 && finite(bt) &&
        bt >= 0.0 && lambda + bt > 0.0)) {
    return notANumber;
  }
  if (k <= 0.0 || k >= E) {
    return 0.0;
  }
  const Line l = line(lambda, bt);
  const double v = k / E;
  return l.F * (lambda + bt * phi(v)) * std::pow(v, l.g - 1.0) / E;
}

double linePhotonProbabilityAbove(double kMin, double E, double lambda, double bt) {
  if (!(finite(kMin) && kMin >= 0.0 && finite(E) && E > 0.0 && finite(lambda) && lambda >= 0.0 &&
        finite(bt) && bt >= 0.0)) {
    return notANumber;
  }
  return probabilityAbove(line(lambda, bt), std::min(kMin / E, 1.0));
}

double linePhotonProbabilityBelow(double kMax, double E, double lambda, double bt) {
  if (!(!std::isnan(kMax) && kMax >= 0.0 && finite(E) && E > 0.0 && finite(lambda) &&
        lambda >= 0.0 && finite(bt) && bt >= 0.0)) {
    return notANumber;
  }
  return probabilityBelow(line(lambda, bt), std::min(kMax / E, 1.0));
}

LinePhotonDraw drawIncidentPhoton(double u, double E, double kMin, double lambda, double bt) {
  if (!validLineArguments(u, E, kMin, lambda, bt) || !(kMin < E)) {
    return failedDraw;
  }
  const Line l = line(lambda, bt);
  if (l.g == 0.0) {
    return {0.0, E, 1.0, false};
  }
  const double v0 = kMin / E;
  const double v = fraction(u, l.g);
  if (v < v0) {  // below k_min: the weight of every v < v0 together
    return {0.0, E, l.F * (1.0 - bt * v0 / (l.g + 1.0) + 0.75 * bt * v0 * v0 / (l.g + 2.0)), false};
  }
  return {E * v, E, hardWeight(l, v), true};
}

LinePhotonDraw drawScatteredPhoton(double u, double Ep, double kMin, double lambda, double bt) {
  if (!validLineArguments(u, Ep, kMin, lambda, bt) || !(kMin <= Ep)) {
    return failedDraw;
  }
  const Line l = line(lambda, bt);
  if (l.g == 0.0) {
    return {0.0, Ep, 1.0, false};
  }
  const double v0 = kMin / (Ep + kMin);
  const double v = fraction(u, l.g);
  if (v < v0) {
    return {0.0, Ep, scatteredSoftWeight(l, v0), false};
  }
  const double k = Ep * v / (1.0 - v);
  return {k, Ep + k, hardWeight(l, v) / (1.0 - v), true};
}

RadiatorThicknesses targetThicknesses(const TargetCell& cell, double z, double theta) {
  if (!(finite(cell.length_cm) && cell.length_cm > 0.0 && finite(cell.radius_cm) &&
        cell.radius_cm > 0.0 && finite(cell.density_gPerCm3) && cell.density_gPerCm3 > 0.0 &&
        finite(cell.radiationLength_gPerCm2) && cell.radiationLength_gPerCm2 > 0.0 && finite(z) &&
        z >= 0.0 && z <= cell.length_cm && finite(theta) && theta >= 0.0 && theta <= pi)) {
    return {notANumber, notANumber};
  }
  const double perCm = cell.density_gPerCm3 / cell.radiationLength_gPerCm2;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double toEnd = c > 0.0 ? (cell.length_cm - z) / c : (c < 0.0 ? z / -c : inf);
  const double toSide = s > 0.0 ? cell.radius_cm / s : inf;
  return {z * perCm, std::min(toEnd, toSide) * perCm};
}

const char* radiativeStatusText(RadiativeStatus status) {
  switch (status) {
    case RadiativeStatus::ok:
      return "ok";
    case RadiativeStatus::invalidInput:
      return "invalid input";
    case RadiativeStatus::bornNotPositive:
      return "born not positive";
    case RadiativeStatus::nonFiniteResult:
      return "non-finite result";
    case RadiativeStatus::toleranceNotReached:
      return "tolerance not reached";
  }
  return "unknown status";
}

RadiativeTrial radiativeTrial(double E, double Ep, double theta, double kMin,
                              const RadiativeEffects& effects, double uIncident,
                              double uScattered) {
  constexpr RadiativeTrial failed{notANumber,
                                  notANumber,
                                  notANumber,
                                  notANumber,
                                  notANumber,
                                  notANumber,
                                  RadiativeStatus::invalidInput};
  PointLines p{};
  if (!pointLines(E, Ep, theta, effects, p) ||
      !(finite(kMin) && kMin >= 0.0 && kMin <= Ep && kMin < E)) {
    return failed;
  }
  const LinePhotonDraw i = drawIncidentPhoton(uIncident, E, kMin, p.incident.lambda, p.incident.bt);
  const LinePhotonDraw f =
      drawScatteredPhoton(uScattered, Ep, kMin, p.scattered.lambda, p.scattered.bt);
  if (!finite(i.weight) || !finite(f.weight)) {
    return failed;
  }
  const double Es = E - i.photonEnergy_GeV;
  const double Epv = Ep + f.photonEnergy_GeV;
  const double weight = (1.0 + p.delta) * i.weight * f.weight;
  const double Q2v = 4.0 * Es * Epv * sinHalfSquared(theta);
  if (!(finite(Epv) && finite(weight) && finite(Q2v))) {
    return {notANumber,
            notANumber,
            notANumber,
            notANumber,
            notANumber,
            notANumber,
            RadiativeStatus::nonFiniteResult};
  }
  return {i.photonEnergy_GeV, f.photonEnergy_GeV, Es, Epv, Q2v, weight, RadiativeStatus::ok};
}

PhotonCuts photonCutsFromMissingEnergy(double cut, const FourMomentum& n, double theta,
                                       double phiE) {
  constexpr PhotonCuts failed{notANumber, notANumber, notANumber};
  if (!(!std::isnan(cut) && cut >= 0.0 && finite(n.E_GeV) && finite(n.px_GeV) && finite(n.py_GeV) &&
        finite(n.pz_GeV) && finite(theta) && finite(phiE))) {
    return failed;
  }
  const double p = std::hypot(n.px_GeV, n.py_GeV, n.pz_GeV);
  if (!(n.E_GeV > p)) {
    return failed;
  }
  const double s = std::sin(theta);
  const double alongScattered =
      n.px_GeV * s * std::cos(phiE) + n.py_GeV * s * std::sin(phiE) + n.pz_GeV * std::cos(theta);
  return {cut * neutronMass_GeV / (n.E_GeV - n.pz_GeV),
          cut * neutronMass_GeV / (n.E_GeV - alongScattered), cut};
}

RadiativeFactor softPhotonFactor(double E, double Ep, double theta, const PhotonCuts& cuts,
                                 const RadiativeEffects& effects) {
  PointLines p{};
  if (!pointLines(E, Ep, theta, effects, p) || !validCuts(cuts, effects)) {
    return failedFactor(RadiativeStatus::invalidInput);
  }
  const double factor =
      (1.0 + p.delta) *
      probabilityBelow(p.incident, std::min(cuts.incidentPhotonMax_GeV / E, 1.0)) *
      probabilityBelow(p.scattered, std::min(cuts.scatteredPhotonMax_GeV / Ep, 1.0)) *
      pionFactor(effects, cuts.pionPhotonMax_GeV);
  if (!finite(factor)) {
    return failedFactor(RadiativeStatus::nonFiniteResult);
  }
  return {factor, 0.0, p.delta, p.lambda, notANumber, RadiativeStatus::ok};
}

RadiativeFactor integratedRadiativeFactor(double E, double Ep, double theta, const PhotonCuts& cuts,
                                          const RadiativeEffects& effects, BornCrossSection born,
                                          const void* context, double relativeTolerance) {
  PointLines p{};
  if (!pointLines(E, Ep, theta, effects, p) || !validCuts(cuts, effects) || born == nullptr ||
      !(finite(relativeTolerance) && relativeTolerance >= 1e-12)) {
    return failedFactor(RadiativeStatus::invalidInput);
  }
  const double born0 = born(context, E, Ep, theta);
  if (!finite(born0)) {
    return failedFactor(RadiativeStatus::nonFiniteResult);
  }
  if (!(born0 > 0.0)) {
    return failedFactor(RadiativeStatus::bornNotPositive);
  }
  // The largest fractions: v_i = k_i/E below Delta E_i/E, v_f = k_f/(E' + k_f)
  // below Delta E_f/(E' + Delta E_f) (1 for an infinite cut).
  const double v0i = std::min(cuts.incidentPhotonMax_GeV / E, 1.0);
  const double v0f = cuts.scatteredPhotonMax_GeV == inf
                         ? 1.0
                         : cuts.scatteredPhotonMax_GeV / (Ep + cuts.scatteredPhotonMax_GeV);
  bool nonFinite = false;
  double errors = 0.0;  // the rules' error estimates, inner ones relative to their values
  double innerRelativeError = 0.0;

  // The Born at the incident energy Es integrated over the scattered line.
  auto scatteredIntegral = [&](double Es) {
    if (p.scattered.g == 0.0) {
      return born(context, Es, Ep, theta);
    }
    double error = 0.0;
    const double value =
        lineIntegral(p.scattered, v0f, true, relativeTolerance, error, [&](double v) {
          const double b = born(context, Es, Ep / (1.0 - v), theta);
          if (!finite(b)) {
            nonFinite = true;
            return 0.0;
          }
          return b;
        });
    if (value != 0.0) {
      innerRelativeError = std::max(innerRelativeError, error / std::abs(value));
    }
    return value;
  };
  double value = 0.0;
  if (p.incident.g == 0.0) {
    value = scatteredIntegral(E);
  } else {
    value = lineIntegral(p.incident, v0i, false, relativeTolerance, errors,
                         [&](double v) { return scatteredIntegral(E * (1.0 - v)); });
  }
  if (nonFinite || !finite(value)) {
    return failedFactor(RadiativeStatus::nonFiniteResult);
  }
  const double scale = (1.0 + p.delta) * pionFactor(effects, cuts.pionPhotonMax_GeV) / born0;
  const double factor = scale * value;
  const double error = scale * (errors + innerRelativeError * std::abs(value));
  if (!finite(factor) || !finite(error)) {
    return failedFactor(RadiativeStatus::nonFiniteResult);
  }
  const RadiativeStatus status = error <= relativeTolerance * std::abs(factor)
                                     ? RadiativeStatus::ok
                                     : RadiativeStatus::toleranceNotReached;
  return {factor, error, p.delta, p.lambda, born0, status};
}

}  // namespace pep
