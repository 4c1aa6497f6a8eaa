/*
 * Evaluates the pion- and rho-exchange amplitudes of one kinematic point for the four nucleon spin
 * pairs and each photon helicity. Each pair's three amplitudes are folded into the response sums
 * through the generic kernel shared with the lane code, here instantiated for plain doubles.
 */
#include "observables/helicity_sums.h"

#include <array>

#include "dirac/spinors.h"
#include "model/model_constants.h"
#include "model/pion_exchange.h"
#include "model/rho_exchange.h"

// The one-point instance of the generic sums (addSpinPairResponsesOf).
#include "dirac/fast_dirac_algebra.h"
// The shared kernel headers are instantiated into namespace detail, which the wrapper below calls.
// The macro is then removed so that it does not reach later code.
#define PEP_KERNEL_NAMESPACE detail
#include "dirac/fast_dirac-inl.h"
#include "observables/fast_sums-inl.h"
#undef PEP_KERNEL_NAMESPACE

namespace pep {

void addSpinPairResponses(ResponseSums& sums, const std::array<double, 3>& x,
                          const std::array<double, 3>& y) {
  // The sums are copied into the kernel's record and back, so the caller's totals keep
  // accumulating from one spin pair to the next.
  detail::FastSumsOf<double> s{sums.sumT, sums.sumL, sums.sumTT, sums.sumLT};
  detail::addSpinPairResponsesOf(s, x, y);
  sums = {s.sumT, s.sumL, s.sumTT, s.sumLT};
}

namespace {

// The sums over the nucleon spins and the photon's helicities; the real
// photon has no longitudinal helicity (A2 absent: zero) and no contact term.
template <bool realPhoton>
ResponseSums accumulate(const Kinematics& kin, const ReggeFactors& factors,
                        const ConstantMatrices& constants) {
  // Both exchange points take only the kinematics, factors and constants, so they are prepared
  // once and shared by every spin and helicity state.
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
      // For a real photon the step is 2, so only helicities 1 and 3 are visited; x[1] and y[1]
      // keep their zero start, giving A2 = 0.
      for (int helicity = 1; helicity <= 3; helicity += realPhoton ? 2 : 1) {
        state.photonHelicityIndex = helicity;
        formPolarisation(state, kin);
        const PionExchangeTerms pion =
            realPhoton ? realPhotonPionExchangeTerms(pionPoint, state, factors, constants)
                       : pionExchangeTerms(kin, pionPoint, state, factors, constants);
        const Complex rho = rhoExchangeAmplitude(kin, rhoPoint, state);
        // Floating-point addition is not associative, so the grouping ((s - contact) + t) + rho is
        // kept exactly.
        x[helicity - 1] = pion.sChannel.re - pion.contact.re + pion.tChannel.re + rho.re;
        y[helicity - 1] = pion.sChannel.im - pion.contact.im + pion.tChannel.im + rho.im;
      }
      addSpinPairResponses(sums, x, y);
    }
  }
  return sums;
}

}  // namespace

ResponseSums accumulateResponses(const Kinematics& kin, const ReggeFactors& factors,
                                 const ConstantMatrices& constants) {
  return accumulate<false>(kin, factors, constants);
}

ResponseSums accumulateRealPhotonResponses(const Kinematics& kin, const ReggeFactors& factors,
                                           const ConstantMatrices& constants) {
  return accumulate<true>(kin, factors, constants);
}

}  // namespace pep
