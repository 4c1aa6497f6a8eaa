#include "observables/fast_point_evaluation.h"

#include <array>

#include "dirac/complex_number.h"
#include "dirac/fast_dirac_algebra.h"
#include "dirac/spinors.h"
#include "model/form_factors.h"
#include "model/model_constants.h"
#include "model/pion_exchange.h"
#include "model/rho_exchange.h"
#include "observables/cross_sections.h"

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define PION_FAST_SSE_FLAGS 1
#else
#include <cfenv>
#endif

namespace pep {

namespace {

// ---------------------------------------------------------------------------
// Watching the floating-point flags while the fast sums are formed.

#if PION_FAST_SSE_FLAGS
// MXCSR flag bits: invalid 0x01, denormal operand 0x02, divide-by-zero 0x04,
// overflow 0x08, underflow 0x10, inexact 0x20. All double arithmetic of the
// helicity sums is SSE arithmetic on x86-64; the x87 flags are not touched.
constexpr unsigned watchedFlags = 0x1f;
constexpr unsigned allFlags = 0x3f;

struct FlagWatch {
  unsigned savedControlStatus;  // MXCSR on entry
};

// Saves the flags and clears the watched ones.
FlagWatch startFlagWatch() {
  const unsigned csr = _mm_getcsr();
  _mm_setcsr(csr & ~watchedFlags);
  return {csr};
}

// If `accept` holds and no watched flag was raised since startFlagWatch,
// adds the saved flags back to the ones raised since and returns true;
// otherwise puts every flag back as saved and returns false.
bool endFlagWatch(FlagWatch watch, bool accept) {
  const unsigned csr = _mm_getcsr();
  if (accept && (csr & watchedFlags) == 0) {
    _mm_setcsr(csr | (watch.savedControlStatus & allFlags));
    return true;
  }
  _mm_setcsr(watch.savedControlStatus);
  return false;
}
#else
constexpr int watchedFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW;

struct FlagWatch {
  std::fexcept_t saved;  // every flag on entry
};

FlagWatch startFlagWatch() {
  FlagWatch watch{};
  std::fegetexceptflag(&watch.saved, FE_ALL_EXCEPT);
  std::feclearexcept(watchedFlags);
  return watch;
}

bool endFlagWatch(const FlagWatch& watch, bool accept) {
  if (accept && std::fetestexcept(watchedFlags) == 0) {
    std::fesetexceptflag(&watch.saved, watchedFlags);
    return true;
  }
  std::fesetexceptflag(&watch.saved, FE_ALL_EXCEPT);
  return false;
}
#endif

// ---------------------------------------------------------------------------
// gamma5 as a permutation of rows.

// Column of the element 1 in each row of the tabulated gamma5.
constexpr std::array<int, 4> gamma5Column = [] {
  std::array<int, 4> column{-1, -1, -1, -1};
  for (int r = 0; r < 4; ++r) {
    for (int s = 0; s < 4; ++s) {
      if (gamma5Table.m[r][s].re == 1.0) {
        column[r] = s;
      }
    }
  }
  return column;
}();

// Row of the element 1 in each column.
constexpr std::array<int, 4> gamma5Row = [] {
  std::array<int, 4> row{-1, -1, -1, -1};
  for (int r = 0; r < 4; ++r) {
    if (gamma5Column[r] >= 0) {
      row[gamma5Column[r]] = r;
    }
  }
  return row;
}();

// The tabulated gamma5 has one element (1, 0) per row and column and zeros
// elsewhere, so (gamma5 A)_ij = A_(column(i)) j up to the signs of zeros.
constexpr bool gamma5IsAPermutation() {
  for (int r = 0; r < 4; ++r) {
    if (gamma5Column[r] < 0 || gamma5Row[gamma5Column[r]] != r) {
      return false;
    }
    for (int s = 0; s < 4; ++s) {
      const Complex g = gamma5Table.m[r][s];
      const bool one = s == gamma5Column[r];
      if (g.re != (one ? 1.0 : 0.0) || g.im != 0.0) {
        return false;
      }
    }
  }
  return true;
}
static_assert(gamma5IsAPermutation());

// spinorSandwich(a, gamma5, v) for real a, v: w_j = a_row(j), then the sum
// over non-zero j of conj(w_j) v_j from zero.
Complex gamma5Sandwich(const RealSpinor& a, const RealSpinor& v) {
  Complex sum{0.0, 0.0};
  for (int n = 0; n < v.nonZeroCount; ++n) {
    const int j = v.nonZero[n];
    const Complex w{a.c[gamma5Row[j]], 0.0};
    sum = add(sum, mulByReal(conj(w), v.c[j]));
  }
  return sum;
}

// ---------------------------------------------------------------------------
// The fast helicity sums.

// Every number the literal sums read from the point is zero or normal finite,
// (q - k)-slash is of real slash shape and gamma5 is the tabulated one.
bool pointSuitsFastForm(const Kinematics& kin, const ReggeFactors& factors,
                        const ConstantMatrices& constants) {
  bool suits = isOrdinary(kin.Q2) && !isExactZero(kin.Q2) && isOrdinary(kin.photonEnergy);
  suits = suits && isOrdinary(kin.k) && isOrdinary(kin.p) && isOrdinary(kin.q) &&
          isOrdinary(kin.pPrime) && isOrdinary(kin.qMinusK);
  suits = suits && isOrdinary(kin.kSlash) && isOrdinary(kin.pSlash) &&
          isOrdinary(kin.qMinusKSlash) && hasRealSlashShape(kin.qMinusKSlash);
  suits = suits && isOrdinary(kin.sInvariant) && isOrdinary(kin.tInvariant);
  suits = suits && isOrdinary(factors.tChannelPion) && isOrdinary(factors.sChannelNucleon) &&
          isOrdinary(factors.gaugeTerm) && isOrdinary(factors.tChannelRho);
  suits = suits && sameBits(constants.gamma5Matrix, gamma5Table) &&
          isOrdinary(constants.protonMassMatrix);
  return suits;
}

// What one photon helicity contributes to every spin pair.
struct HelicityPart {
  DiracMatrix sChannelVertex;  // (gamma5 N_s) epsilon-slash, MeV
  DiracMatrix rhoVertex;       // E = epsilonGamma(epsilon, k, Delta), MeV^2
  DiracMatrix rhoTensor;       // E Delta-slash - Delta-slash E, MeV^3
  Complex polarisationDotK;    // epsilon.k, MeV
  Complex tChannelPrefactor;   // (g_pi c_t) ((eps.q + eps.q) - eps.k), MeV
};

// Forms the parts of helicity index `helicity`; false when the polarisation
// is not zero or normal finite (Q^2 <= 0, overflow).
bool formHelicityPart(HelicityPart& part, const Kinematics& kin, int helicity,
                      const std::array<double, 4>& poleDiagonal, Complex scaledTPion) {
  HelicityState state{};
  state.photonHelicityIndex = helicity;
  formPolarisation(state, kin);
  if (!(isOrdinary(state.polarisation) && isOrdinary(state.polarisationSlash) &&
        isOrdinary(state.polarisationDotK) && isOrdinary(state.polarisationDotQ))) {
    return false;
  }
  // ((gamma5 N) eps-slash)_ij: row i of gamma5 N holds n_c at column c =
  // gamma5Column(i) and zeros elsewhere, so the product has the one term
  // (n_c, +0) (eps-slash)_cj.
  for (int i = 0; i < 4; ++i) {
    const int c = gamma5Column[i];
    for (int j = 0; j < 4; ++j) {
      part.sChannelVertex.m[i][j] = mulByReal(state.polarisationSlash.m[c][j], poleDiagonal[c]);
    }
  }
  part.rhoVertex = epsilonGammaSkippingZeros(state.polarisation, kin.k, kin.qMinusK);
  part.rhoTensor = realSlashCommutator(part.rhoVertex, kin.qMinusKSlash);
  part.polarisationDotK = state.polarisationDotK;
  const Complex epsDotQ = state.polarisationDotQ;
  part.tChannelPrefactor = mul(scaledTPion, sub(add(epsDotQ, epsDotQ), state.polarisationDotK));
  return true;
}

// The helicity sums in the fast form; false when a shape the form relies on
// is missing or a number is not zero or normal finite (sums then unspecified).
// Kept out of line so that its arithmetic stays between the flag reads.
[[gnu::noinline]] bool formFastSums(const Kinematics& kin, const ReggeFactors& factors,
                                    const ConstantMatrices& constants, ResponseSums& sums) {
  const PionExchangePoint pionPoint = preparePionExchange(kin, constants);
  const RhoExchangePoint rhoPoint = prepareRhoExchange(kin, factors);

  // N_s = (p-slash + k-slash) + Mp 1 is diagonal and real in this frame
  // (p and k along z with opposite z components).
  const DiracMatrix& pole = pionPoint.poleNumerator;
  bool formed = isOrdinary(pole);
  std::array<double, 4> poleDiagonal{};
  for (int r = 0; r < 4; ++r) {
    for (int s = 0; s < 4; ++s) {
      formed = formed && (r == s ? isExactZero(pole.m[r][s].im) : isExactZero(pole.m[r][s]));
    }
    poleDiagonal[r] = pole.m[r][r].re;
  }

  // The spinors per spin index, real for momenta with zero y components.
  std::array<RealSpinor, 2> protonSpinors{};
  std::array<RealSpinor, 2> neutronRows{};
  for (int spin = 1; spin <= 2; ++spin) {
    Spinor proton{};
    nucleonSpinor(proton, kin.p, protonMass, spin);
    formed = formed && makeRealSpinor(proton, protonSpinors[spin - 1]);
    Spinor neutron{};
    nucleonSpinor(neutron, kin.pPrime, neutronMass, spin);
    formed = formed && makeRealSpinor(diracAdjoint(neutron), neutronRows[spin - 1]);
  }
  if (!formed) {
    return false;
  }

  const Complex scaledTPion = scale(pionCoupling, factors.tChannelPion);
  const Complex scaledGauge = scale(pionCoupling, factors.gaugeTerm);
  std::array<HelicityPart, 3> parts{};
  for (int helicity = 1; helicity <= 3; ++helicity) {
    if (!formHelicityPart(parts[helicity - 1], kin, helicity, poleDiagonal, scaledTPion)) {
      return false;
    }
  }

  // The twelve states in the literal order, each amplitude assembled exactly
  // as pionExchangeTerms and rhoExchangeAmplitude do, the sums as in
  // accumulateResponses.
  ResponseSums total{0.0, 0.0, 0.0, 0.0};
  for (int protonSpin = 0; protonSpin < 2; ++protonSpin) {
    const RealSpinor& u = protonSpinors[protonSpin];
    for (int neutronSpin = 0; neutronSpin < 2; ++neutronSpin) {
      const RealSpinor& ubar = neutronRows[neutronSpin];
      const Complex b5 = gamma5Sandwich(ubar, u);
      const Complex contactPrefactor = mul(scaledGauge, b5);
      std::array<double, 3> x{};
      std::array<double, 3> y{};
      for (int h = 0; h < 3; ++h) {
        const HelicityPart& part = parts[h];
        const Complex bS = realSpinorSandwich(ubar, part.sChannelVertex, u);
        const Complex bE = realSpinorSandwich(ubar, part.rhoVertex, u);
        const Complex bT = realSpinorSandwich(ubar, part.rhoTensor, u);
        const Complex sChannel =
            div(scale(pionCoupling, mul(factors.sChannelNucleon, bS)), pionPoint.sDenominator);
        const Complex tChannel = div(mul(part.tChannelPrefactor, b5), pionPoint.tDenominator);
        const Complex contact = divideParts(mul(contactPrefactor, part.polarisationDotK), kin.Q2);
        const Complex n = add(scale(rhoPoint.tensorRatio, bT), bE);
        const Complex rho = div(mul(rhoPoint.coefficient, n), rhoPoint.denominator);
        x[h] = sChannel.re - contact.re + tChannel.re + rho.re;
        y[h] = sChannel.im - contact.im + tChannel.im + rho.im;
      }
      addSpinPairResponses(total, x, y);
    }
  }
  sums = total;
  return isOrdinary(total.sumT) && isOrdinary(total.sumL) && isOrdinary(total.sumTT) &&
         isOrdinary(total.sumLT);
}

}  // namespace

bool tryAccumulateResponsesFast(const Kinematics& kin, const ReggeFactors& factors,
                                const ConstantMatrices& constants, ResponseSums& sums) {
  if (!pointSuitsFastForm(kin, factors, constants)) {
    return false;
  }
  const FlagWatch watch = startFlagWatch();
  ResponseSums fast{};
  const bool formed = formFastSums(kin, factors, constants, fast);
  if (!endFlagWatch(watch, formed)) {
    return false;
  }
  sums = fast;
  return true;
}

ResponseSums accumulateResponsesFast(const Kinematics& kin, const ReggeFactors& factors,
                                     const ConstantMatrices& constants) {
  ResponseSums sums{};
  if (!tryAccumulateResponsesFast(kin, factors, constants, sums)) {
    sums = accumulateResponses(kin, factors, constants);
  }
  return sums;
}

PointEvaluation evaluatePointFast(const Kinematics& kin, const Cutoffs& cutoffs,
                                  const ConstantMatrices& constants) {
  PointEvaluation point{};
  point.formFactors = computeFormFactors(kin.Q2, cutoffs.pion, cutoffs.rho, cutoffs.nucleon);
  point.reggeFactors = computeReggeFactors(kin, point.formFactors);
  const bool ordinaryInputs = isOrdinary(cutoffs.pion) && isOrdinary(cutoffs.rho) &&
                              isOrdinary(cutoffs.nucleon) && isOrdinary(point.formFactors.pion) &&
                              isOrdinary(point.formFactors.rho) &&
                              isOrdinary(point.formFactors.dirac);
  if (ordinaryInputs) {
    point.sums = accumulateResponsesFast(kin, point.reggeFactors, constants);
  } else {
    point.sums = accumulateResponses(kin, point.reggeFactors, constants);
  }
  point.crossSections = computeCrossSections(point.sums, kin);
  return point;
}

}  // namespace pep
