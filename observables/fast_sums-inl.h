// The fast helicity sums of fast_point_evaluation.h written once for any
// number type, for one point or for several points in SIMD lanes, with the
// conventions and the use of dirac/fast_dirac-inl.h (which the includer
// includes first, in the same namespace pep::PEP_KERNEL_NAMESPACE, after
// model/model_constants.h and observables/helicity_sums.h).
//
// The operations are those of the literal pion and rho currents
// (model/pion_exchange.h, model/rho_exchange.h) with the exact zeros dropped,
// in the literal order and grouping (fast_point_evaluation.h says why the
// sums then agree bit for bit). Nothing is branched on a value: the checks
// are masks, the shape of the computation is the Shape's, so that each lane
// of a vector runs the operations of the one-point evaluation of its point.

// PEP_KERNEL_INLINE: how the helpers are inlined (the SIMD instance forces
// it, so that the registers of a matrix need not pass through memory).
#ifndef PEP_KERNEL_INLINE
#define PEP_KERNEL_INLINE inline
#endif

#if defined(PEP_OBSERVABLES_FAST_SUMS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PEP_OBSERVABLES_FAST_SUMS_INL_H_
#undef PEP_OBSERVABLES_FAST_SUMS_INL_H_
#else
#define PEP_OBSERVABLES_FAST_SUMS_INL_H_
#endif

namespace pep::PEP_KERNEL_NAMESPACE {

// What the fast sums read of a point (the Kinematics and ReggeFactors
// fields of the same names). The slashes of p, k and q - k are formed from
// the vectors, as computeAngleKinematics forms them.
template <class C>
struct FastSumsInput {
  Vector4<C> k;
  Vector4<C> p;
  Vector4<C> q;
  Vector4<C> pPrime;
  Vector4<C> qMinusK;
  RealOf<C> Q2;
  RealOf<C> photonEnergy;
  C sInvariant;
  C tInvariant;
  C tChannelPion;
  C sChannelNucleon;
  C gaugeTerm;
  C tChannelRho;
  Matrix4<C> protonMassMatrix;
};

// The input from the fields that gatherFastSumsFields (fast_point_evaluation.h)
// writes, in its order, and the constant fields of constantFastSumsFields;
// load(f) gives field f as an R, loadConstant(g) constant field g.
template <class C, class Load, class LoadConstant>
PEP_KERNEL_INLINE FastSumsInput<C> loadFastSumsInput(const Load& load,
                                                     const LoadConstant& loadConstant) {
  int f = 0;
  const auto complexAt = [&](int first) { return C{load(first), load(first + 1)}; };
  const auto vectorNext = [&](Vector4<C>& v) {
    for (C& z : v) {
      z = complexAt(f);
      f += 2;
    }
  };
  FastSumsInput<C> in;
  vectorNext(in.k);
  vectorNext(in.p);
  vectorNext(in.q);
  vectorNext(in.pPrime);
  vectorNext(in.qMinusK);
  in.Q2 = load(f++);
  in.photonEnergy = load(f++);
  for (C* z : {&in.sInvariant, &in.tInvariant, &in.tChannelPion, &in.sChannelNucleon, &in.gaugeTerm,
               &in.tChannelRho}) {
    *z = complexAt(f);
    f += 2;
  }
  int g = 0;
  for (auto& row : in.protonMassMatrix) {
    for (C& z : row) {
      z = C{loadConstant(g), loadConstant(g + 1)};
      g += 2;
    }
  }
  return in;
}

template <class R>
struct FastSumsOf {
  R sumT;
  R sumL;
  R sumTT;
  R sumLT;
};

// What one photon helicity contributes to every spin pair.
template <class C>
struct HelicityPartOf {
  Matrix4<C> sChannelVertex;  // (gamma5 N_s) epsilon-slash, MeV
  Matrix4<C> rhoVertex;       // E = epsilonGamma(epsilon, k, Delta), MeV^2
  Matrix4<C> rhoTensor;       // E Delta-slash - Delta-slash E, MeV^3
  C polarisationDotK;         // epsilon.k, MeV
  C tChannelPrefactor;        // (g_pi c_t) ((eps.q + eps.q) - eps.k), MeV
};

// The parts of helicity index `helicity`; the mask of the lanes whose
// polarisation, its slash and its products are ordinary.
template <class C, class Shape>
PEP_KERNEL_INLINE auto formHelicityPartOf(HelicityPartOf<C>& part, const FastSumsInput<C>& in,
                                          int helicity,
                                          const std::array<RealOf<C>, 4>& poleDiagonal,
                                          const Matrix4<RealOf<C>>& qMinusKSlashRe, C scaledTPion,
                                          Shape& shape) {
  const Vector4<C> polarisation = photonPolarisationOf<C>(in.photonEnergy, in.Q2, helicity);
  const Matrix4<C> polarisationSlash = slashOf(polarisation);
  const C dotK = minkowskiDotOf(polarisation, in.k);
  const C dotQ = minkowskiDotOf(polarisation, in.q);
  const auto ordinary = both(both(isOrdinaryAll(polarisation), isOrdinaryAll(polarisationSlash)),
                             both(isOrdinary(dotK), isOrdinary(dotQ)));
  // ((gamma5 N) eps-slash)_ij: row i of gamma5 N holds n_c at column c =
  // gamma5Column(i) and zeros elsewhere, so the product has the one term
  // (n_c, +0) (eps-slash)_cj.
  for (int i = 0; i < 4; ++i) {
    const int c = detail::gamma5Column[i];
    for (int j = 0; j < 4; ++j) {
      part.sChannelVertex[i][j] = mulByReal(polarisationSlash[c][j], poleDiagonal[c]);
    }
  }
  epsilonGammaSkippingZerosInto(part.rhoVertex, polarisation, in.k, in.qMinusK, shape);
  realSlashCommutatorInto(part.rhoTensor, part.rhoVertex, qMinusKSlashRe);
  part.polarisationDotK = dotK;
  part.tChannelPrefactor = mul(scaledTPion, sub(add(dotQ, dotQ), dotK));
  return ordinary;
}

// sums.sumL += |A2|^2 and the rest, as addSpinPairResponses adds them.
template <class R>
PEP_KERNEL_INLINE void addSpinPairResponsesOf(FastSumsOf<R>& sums, const std::array<R, 3>& x,
                                              const std::array<R, 3>& y) {
  const R r13 = x[0] * x[2] + y[0] * y[2];
  const R r12 = x[0] * x[1] + y[0] * y[1];
  const R r23 = x[1] * x[2] + y[1] * y[2];
  sums.sumL = sums.sumL + (x[1] * x[1] + y[1] * y[1]);
  sums.sumT = sums.sumT + (x[0] * x[0] + y[0] * y[0]) + (x[2] * x[2] + y[2] * y[2]);
  sums.sumTT = sums.sumTT + r13 + r13;
  sums.sumLT = sums.sumLT + r12 + r12 - r23 - r23;
}

// The mask of the lanes whose input passes the checks of the one-point
// form (pointSuitsFastForm in fast_point_evaluation.cpp) but for the
// constant matrices: every value read ordinary, Q^2 not zero (zero, of
// either sign, for the real photon, whose sums do not read the gauge term),
// the slashes ordinary and that of q - k of real slash shape.
template <bool realPhoton, class C>
PEP_KERNEL_INLINE auto inputSuitsFastForm(const FastSumsInput<C>& in, const Matrix4<C>& pSlash,
                                          const Matrix4<C>& kSlash,
                                          const Matrix4<C>& qMinusKSlash) {
  auto suits = realPhoton
                   ? both(isExactZero(in.Q2), isOrdinary(in.photonEnergy))
                   : both(both(isOrdinary(in.Q2), isNonZero(in.Q2)), isOrdinary(in.photonEnergy));
  for (const Vector4<C>* v : {&in.k, &in.p, &in.q, &in.pPrime, &in.qMinusK}) {
    suits = both(suits, isOrdinaryAll(*v));
  }
  for (const Matrix4<C>* m : {&kSlash, &pSlash, &qMinusKSlash}) {
    suits = both(suits, isOrdinaryAll(*m));
  }
  for (int r = 0; r < 4; ++r) {
    for (int col = 0; col < 4; ++col) {
      suits = both(suits, isExactZero(qMinusKSlash[r][col].im));
    }
    suits = both(suits, isExactZero(qMinusKSlash[r][r ^ 1].re));
  }
  for (const C* z :
       {&in.sInvariant, &in.tInvariant, &in.tChannelPion, &in.sChannelNucleon, &in.tChannelRho}) {
    suits = both(suits, isOrdinary(*z));
  }
  if constexpr (!realPhoton) {
    suits = both(suits, isOrdinary(in.gaugeTerm));
  }
  return suits;
}

// The helicity sums in the fast form: the mask of the lanes for which the
// shapes the form relies on hold and every number formed is ordinary (the
// sums of the other lanes are unspecified); with checkInputs, also the
// checks of inputSuitsFastForm. Returns early, with the mask, when no lane
// is left. With realPhoton, the sums of accumulateRealPhotonResponses: the
// helicities 1 and 3 alone (A2 = +0, as the literal sums leave it), no
// contact term (the literal A_s - (+0) is A_s, bit for bit) and nothing read
// of Q^2 but its zero (the transverse polarisations do not read it).
template <bool checkInputs, bool realPhoton = false, class C, class Shape>
auto formFastSumsOf(const FastSumsInput<C>& in, Shape& shape, FastSumsOf<RealOf<C>>& sums) {
  using R = RealOf<C>;
  // The pion current's point (preparePionExchange): the denominators and
  // N_s = (p-slash + k-slash) + Mp 1, diagonal and real in this frame (p and
  // k along z with opposite z components).
  const C sDenominator{in.sInvariant.re - R(protonMassSquared), in.sInvariant.im};
  const C tDenominator{in.tInvariant.re - R(pionMassSquared), in.tInvariant.im};
  const Matrix4<C> pSlash = slashOf(in.p);
  const Matrix4<C> kSlash = slashOf(in.k);
  const Matrix4<C> qMinusKSlash = slashOf(in.qMinusK);
  const Matrix4<C> pole = matrixSumOf(matrixSumOf(pSlash, kSlash), in.protonMassMatrix);
  Matrix4<R> qMinusKSlashRe;
  for (int r = 0; r < 4; ++r) {
    for (int col = 0; col < 4; ++col) {
      qMinusKSlashRe[r][col] = qMinusKSlash[r][col].re;
    }
  }
  // The rho current's point (prepareRhoExchange).
  const C rhoCoefficient{R(rhoCoupling) * in.tChannelRho.im, -(R(rhoCoupling) * in.tChannelRho.re)};
  const R tensorRatio = R(rhoTensorCoefficient) / R(protonMass);
  const C rhoDenominator{in.tInvariant.re - R(rhoMassSquared), in.tInvariant.im};

  auto formed = isOrdinaryAll(pole);
  if constexpr (checkInputs) {
    formed = both(formed, inputSuitsFastForm<realPhoton>(in, pSlash, kSlash, qMinusKSlash));
  }
  std::array<R, 4> poleDiagonal;
  for (int r = 0; r < 4; ++r) {
    for (int s = 0; s < 4; ++s) {
      formed = both(formed, r == s ? isExactZero(pole[r][s].im) : isExactZero(pole[r][s]));
    }
    poleDiagonal[r] = pole[r][r].re;
  }

  // The spinors per spin index, real for momenta with zero y components.
  std::array<RealSpinorOf<R>, 2> protonSpinors;
  std::array<RealSpinorOf<R>, 2> neutronRows;
  for (int spin = 1; spin <= 2; ++spin) {
    const Vector4<C> proton = nucleonSpinorOf(in.p, R(protonMass), spin);
    formed = both(formed, makeRealSpinorOf(proton, protonSpinors[spin - 1], shape));
    const Vector4<C> neutron = nucleonSpinorOf(in.pPrime, R(neutronMass), spin);
    formed = both(formed, makeRealSpinorOf(diracAdjointOf(neutron), neutronRows[spin - 1], shape));
  }
  if (!anyValid(formed)) {
    return formed;
  }

  const C scaledTPion = scale(R(pionCoupling), in.tChannelPion);
  C scaledGauge{};  // read by the virtual photon's contact term alone
  if constexpr (!realPhoton) {
    scaledGauge = scale(R(pionCoupling), in.gaugeTerm);
  }
  // The helicities the literal loop visits: 1, 2, 3, or 1 and 3.
  constexpr int helicityStep = realPhoton ? 2 : 1;
  std::array<HelicityPartOf<C>, 3> parts;
  for (int helicity = 1; helicity <= 3; helicity += helicityStep) {
    formed = both(formed, formHelicityPartOf(parts[helicity - 1], in, helicity, poleDiagonal,
                                             qMinusKSlashRe, scaledTPion, shape));
    if (!anyValid(formed)) {
      return formed;
    }
  }

  // The twelve states in the literal order, each amplitude assembled exactly
  // as pionExchangeTerms and rhoExchangeAmplitude do, the sums as in
  // accumulateResponses.
  FastSumsOf<R> total{R(0.0), R(0.0), R(0.0), R(0.0)};
  for (int protonSpin = 0; protonSpin < 2; ++protonSpin) {
    const RealSpinorOf<R>& u = protonSpinors[protonSpin];
    for (int neutronSpin = 0; neutronSpin < 2; ++neutronSpin) {
      const RealSpinorOf<R>& ubar = neutronRows[neutronSpin];
      const C b5 = gamma5SandwichOf<C>(ubar, u);
      C contactPrefactor{};
      if constexpr (!realPhoton) {
        contactPrefactor = mul(scaledGauge, b5);
      }
      std::array<R, 3> x;
      std::array<R, 3> y;
      for (int h = 0; h < 3; h += helicityStep) {
        const HelicityPartOf<C>& part = parts[h];
        const C bS = realSpinorSandwichOf(ubar, part.sChannelVertex, u);
        const C bE = realSpinorSandwichOf(ubar, part.rhoVertex, u);
        const C bT = realSpinorSandwichOf(ubar, part.rhoTensor, u);
        const C sChannel = div(scale(R(pionCoupling), mul(in.sChannelNucleon, bS)), sDenominator);
        const C tChannel = div(mul(part.tChannelPrefactor, b5), tDenominator);
        const C n = add(scale(tensorRatio, bT), bE);
        const C rho = div(mul(rhoCoefficient, n), rhoDenominator);
        if constexpr (realPhoton) {
          x[h] = sChannel.re + tChannel.re + rho.re;
          y[h] = sChannel.im + tChannel.im + rho.im;
        } else {
          const C contact = divideParts(mul(contactPrefactor, part.polarisationDotK), in.Q2);
          x[h] = sChannel.re - contact.re + tChannel.re + rho.re;
          y[h] = sChannel.im - contact.im + tChannel.im + rho.im;
        }
      }
      if constexpr (realPhoton) {
        x[1] = R(0.0);
        y[1] = R(0.0);
      }
      addSpinPairResponsesOf(total, x, y);
    }
  }
  sums = total;
  return both(formed, both(both(isOrdinary(total.sumT), isOrdinary(total.sumL)),
                           both(isOrdinary(total.sumTT), isOrdinary(total.sumLT))));
}

}  // namespace pep::PEP_KERNEL_NAMESPACE

#endif  // PEP_OBSERVABLES_FAST_SUMS_INL_H_
