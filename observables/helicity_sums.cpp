#include "observables/helicity_sums.h"

#include <array>

#include "dirac/spinors.h"
#include "model/model_constants.h"
#include "model/pion_exchange.h"
#include "model/rho_exchange.h"

namespace pep {

void addSpinPairResponses(ResponseSums& sums, const std::array<double, 3>& x,
                          const std::array<double, 3>& y) {
  const double r13 = x[0] * x[2] + y[0] * y[2];
  const double r12 = x[0] * x[1] + y[0] * y[1];
  const double r23 = x[1] * x[2] + y[1] * y[2];
  sums.sumL = sums.sumL + (x[1] * x[1] + y[1] * y[1]);
  sums.sumT = sums.sumT + (x[0] * x[0] + y[0] * y[0]) + (x[2] * x[2] + y[2] * y[2]);
  sums.sumTT = sums.sumTT + r13 + r13;
  sums.sumLT = sums.sumLT + r12 + r12 - r23 - r23;
}

ResponseSums accumulateResponses(const Kinematics& kin, const ReggeFactors& factors,
                                 const ConstantMatrices& constants) {
  const PionExchangePoint pionPoint = preparePionExchange(kin, constants);
  const RhoExchangePoint rhoPoint = prepareRhoExchange(kin, factors);

  ResponseSums sums{0.0, 0.0, 0.0, 0.0};
  HelicityState state{};
  for (int protonSpin = 1; protonSpin <= 2; ++protonSpin) {
    state.protonSpinIndex = protonSpin;
    nucleonSpinor(state.protonSpinor, kin.p, protonMass, protonSpin);
    for (int neutronSpin = 1; neutronSpin <= 2; ++neutronSpin) {
      state.neutronSpinIndex = neutronSpin;
      nucleonSpinor(state.neutronSpinor, kin.pPrime, neutronMass, neutronSpin);
      state.neutronAdjoint = diracAdjoint(state.neutronSpinor);
      std::array<double, 3> x{};
      std::array<double, 3> y{};
      for (int helicity = 1; helicity <= 3; ++helicity) {
        state.photonHelicityIndex = helicity;
        formPolarisation(state, kin);
        const PionExchangeTerms pion = pionExchangeTerms(kin, pionPoint, state, factors, constants);
        const Complex rho = rhoExchangeAmplitude(kin, rhoPoint, state);
        x[helicity - 1] = pion.sChannel.re - pion.contact.re + pion.tChannel.re + rho.re;
        y[helicity - 1] = pion.sChannel.im - pion.contact.im + pion.tChannel.im + rho.im;
      }
      addSpinPairResponses(sums, x, y);
    }
  }
  return sums;
}

}  // namespace pep
