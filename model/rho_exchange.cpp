/*
 * Computes the rho-exchange amplitude. prepareRhoExchange fixes, once per point, the coefficient,
 * tensor ratio and pole denominator. rhoExchangeAmplitude, called per helicity state, sandwiches
 * the vector and tensor structures between the spinors and divides by that denominator.
 */
#include "model/rho_exchange.h"

#include "dirac/dirac_algebra.h"
#include "model/model_constants.h"

namespace pep {

RhoExchangePoint prepareRhoExchange(const Kinematics& kin, const ReggeFactors& factors) {
  RhoExchangePoint point{};
  // Multiplying by -i swaps the parts, since (a + ib)(-i) = b - ia: Re takes g Im and Im takes -(g
  // Re).
  point.coefficient = {rhoCoupling * factors.tChannelRho.im,
                       -(rhoCoupling * factors.tChannelRho.re)};
  point.tensorRatio = rhoTensorCoefficient / protonMass;
  point.denominator = {kin.tInvariant.re - rhoMassSquared, kin.tInvariant.im};
  return point;
}

Complex rhoExchangeAmplitude(const Kinematics& kin, const RhoExchangePoint& point,
                             const HelicityState& state) {
  const DiracMatrix e = epsilonGamma(state.polarisation, kin.k, kin.qMinusK);
  const DiracMatrix t =
      matrixDifference(matrixProduct(e, kin.qMinusKSlash), matrixProduct(kin.qMinusKSlash, e));
  const Complex bE = spinorSandwich(state.neutronAdjoint, e, state.protonSpinor);
  const Complex bT = spinorSandwich(state.neutronAdjoint, t, state.protonSpinor);
  const Complex n = add(scale(point.tensorRatio, bT), bE);
  return div(mul(point.coefficient, n), point.denominator);
}

}  // namespace pep
