/*
 * Computes the complex Regge factors of a point. The trajectories give alpha_pi and alpha_rho from
 * Re t. Each propagator combines the phase exp(-i pi alpha), a complex power of s/s0 and the gamma
 * function. computeReggeFactors multiplies each propagator by its pole denominator and form
 * factor.
 */
#include "model/regge_propagators.h"

#include <cmath>

#include "model/model_constants.h"

namespace pep {

Complex complexExp(Complex z) {
  const double modulus = std::exp(z.re);
  return mul(real(modulus), Complex{std::cos(z.im), std::sin(z.im)});
}

Complex complexPower(Complex z, Complex w) {
  const double r = std::hypot(z.re, z.im);
  // A zero base returns 0 for any exponent, so atan2 and log are never reached at the origin,
  // where log would give -inf.
  if (r == 0.0) {
    return {0.0, 0.0};
  }
  const double phase = std::atan2(z.im, z.re);
  double modulus = 0.0;
  double angle = 0.0;
  // A real exponent uses pow on the modulus directly. For example, z = 4 + 0i and w = 0.5 give
  // modulus 2 and angle 0.5 * 0 = 0, so the result is 2.
  if (w.im == 0.0) {
    modulus = std::pow(r, w.re);
    angle = w.re * phase;
  } else {
    const double logR = std::log(r);
    modulus = std::exp(w.re * logR - w.im * phase);
    angle = w.im * logR + w.re * phase;
  }
  return mul(real(modulus), Complex{std::cos(angle), std::sin(angle)});
}

double gammaFunction(double x) { return std::tgamma(x); }

double pionTrajectory(double t) { return pionSlope * (t - pionMassSquared); }

double rhoTrajectory(double t) { return t * rhoSlope + rhoIntercept; }

namespace {

// exp(-i (alpha pi)): the phase of a Regge propagator.
Complex reggePhase(double alpha) { return complexExp(mul(Complex{-0.0, -1.0}, real(alpha * pi))); }

// s / s0, both parts divided by the scale.
Complex scaledEnergy(Complex sInvariant) { return divideParts(sInvariant, reggeScale); }

}  // namespace

Complex pionPropagator(Complex sInvariant, double alphaPion) {
  const Complex phase = reggePhase(alphaPion);
  const Complex power = complexPower(scaledEnergy(sInvariant), real(alphaPion));
  const Complex y = mul(phase, mul(real(pionSlope), power));
  const double g = gammaFunction(1.0 - alphaPion);
  return divideParts(mul(y, real(g)), alphaPion);
}

Complex rhoPropagator(Complex sInvariant, double alphaRho) {
  const Complex phase = reggePhase(alphaRho);
  const Complex power = complexPower(scaledEnergy(sInvariant), real(alphaRho - 1.0));
  const Complex y = mul(phase, mul(real(rhoSlope), power));
  const double g = gammaFunction(1.0 - alphaRho);
  return mul(y, real(g));
}

ReggeFactors computeReggeFactors(const Kinematics& kin, const FormFactors& formFactors) {
  const double t = kin.tInvariant.re;
  const double alphaPion = pionTrajectory(t);
  const double alphaRho = rhoTrajectory(t);
  const Complex propagatorPion = pionPropagator(kin.sInvariant, alphaPion);
  const Complex propagatorRho = rhoPropagator(kin.sInvariant, alphaRho);
  // The factors carry (t - m^2) times the propagator; the exchange currents later divide by these
  // same denominators.
  const Complex denominatorPion{kin.tInvariant.re - pionMassSquared, kin.tInvariant.im};
  const Complex denominatorRho{kin.tInvariant.re - rhoMassSquared, kin.tInvariant.im};
  const Complex reggePion = mul(denominatorPion, propagatorPion);
  ReggeFactors factors{};
  factors.tChannelPion = mul(reggePion, real(formFactors.pion));
  factors.sChannelNucleon = mul(reggePion, real(formFactors.dirac));
  // Both pion factors share reggePion, so the contact factor is R_pi (F_pi - F_1) up to rounding.
  // When both form factors are exactly 1 the two products are identical and the difference is
  // exactly 0.
  factors.gaugeTerm = sub(factors.tChannelPion, factors.sChannelNucleon);
  factors.tChannelRho = mul(mul(propagatorRho, denominatorRho), real(formFactors.rho));
  return factors;
}

}  // namespace pep
