/*
 * Builds the pion-exchange amplitude of one helicity state in two stages. preparePionExchange
 * forms the helicity-independent denominators and pole numerator once per point. For each state,
 * poleTerms then computes A_s and A_t and hands back b(g5). pionExchangeTerms reuses b(g5) for the
 * contact term, while realPhotonPionExchangeTerms sets that term to zero. pionExchangeAmplitude
 * combines the three pieces.
 */
#include "model/pion_exchange.h"

#include "model/model_constants.h"

namespace pep {

PionExchangePoint preparePionExchange(const Kinematics& kin, const ConstantMatrices& constants) {
  PionExchangePoint point{};
  point.sDenominator = {kin.sInvariant.re - protonMassSquared, kin.sInvariant.im};
  point.tDenominator = {kin.tInvariant.re - pionMassSquared, kin.tInvariant.im};
  point.poleNumerator = matrixSum(matrixSum(kin.pSlash, kin.kSlash), constants.protonMassMatrix);
  return point;
}

namespace {

// A_s and A_t, with b(g5) for the contact term.
PionExchangeTerms poleTerms(const PionExchangePoint& point, const HelicityState& state,
                            const ReggeFactors& factors, const ConstantMatrices& constants,
                            Complex& b5) {
  const Complex epsDotK = state.polarisationDotK;
  const Complex epsDotQ = state.polarisationDotQ;
  const DiracMatrix sChannelVertex =
      tripleProduct(constants.gamma5Matrix, point.poleNumerator, state.polarisationSlash);
  const Complex bS = spinorSandwich(state.neutronAdjoint, sChannelVertex, state.protonSpinor);
  // b5 is passed back through the out-parameter so that the contact term reuses this same sandwich
  // instead of forming it a second time.
  b5 = spinorSandwich(state.neutronAdjoint, constants.gamma5Matrix, state.protonSpinor);

  PionExchangeTerms terms{};
  terms.sChannel = div(scale(pionCoupling, mul(factors.sChannelNucleon, bS)), point.sDenominator);
  const Complex vertex = sub(add(epsDotQ, epsDotQ), epsDotK);
  terms.tChannel =
      div(mul(mul(scale(pionCoupling, factors.tChannelPion), vertex), b5), point.tDenominator);
  return terms;
}

}  // namespace

PionExchangeTerms pionExchangeTerms(const Kinematics& kin, const PionExchangePoint& point,
                                    const HelicityState& state, const ReggeFactors& factors,
                                    const ConstantMatrices& constants) {
  Complex b5{};
  PionExchangeTerms terms = poleTerms(point, state, factors, constants, b5);
  // Q^2 divides both parts directly, so at Q^2 = 0 this would divide by zero; a real photon
  // therefore goes through realPhotonPionExchangeTerms instead.
  terms.contact = divideParts(
      mul(mul(scale(pionCoupling, factors.gaugeTerm), b5), state.polarisationDotK), kin.Q2);
  return terms;
}

PionExchangeTerms realPhotonPionExchangeTerms(const PionExchangePoint& point,
                                              const HelicityState& state,
                                              const ReggeFactors& factors,
                                              const ConstantMatrices& constants) {
  Complex b5{};
  PionExchangeTerms terms = poleTerms(point, state, factors, constants, b5);
  terms.contact = {0.0, 0.0};
  return terms;
}

Complex pionExchangeAmplitude(const Kinematics& kin, const PionExchangePoint& point,
                              const HelicityState& state, const ReggeFactors& factors,
                              const ConstantMatrices& constants) {
  const PionExchangeTerms terms = pionExchangeTerms(kin, point, state, factors, constants);
  // Floating-point addition is not associative, so this order (A_s, then minus A_g, then A_t)
  // fixes the rounding of the sum. Adding in another order can change the last bits.
  return add(sub(terms.sChannel, terms.contact), terms.tChannel);
}

}  // namespace pep
