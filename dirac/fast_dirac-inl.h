// The arithmetic of the fast Dirac algebra (fast_dirac_algebra.h) written
// once for any number type: a complex type C with members re and im of a
// real type R, for one point (C = Complex, R = double) or for several points
// in the lanes of a SIMD register (observables/lane_sums.cpp). Every
// function performs, lane by lane, the very operations of the one-point
// form, in the same order and grouping, so that each lane gives the bits of
// the one-point evaluation of its own point.
//
// Use
// - Every array below is written in full before it is read, and is not
//   value-initialised (a register of eight doubles per element makes that a
//   large clearing of memory).
// - Included inside the namespace pep::PEP_KERNEL_NAMESPACE, which the
//   includer names, after the includes below and after the number type's
//   operations: +, -, *, / and unary - on R; squareRoot(R); real(R), the
//   complex number (x, +0); div(C, C), Smith's quotient of complex_number.h;
//   the checks isExactZero, isNonZero and isOrdinary of R and C, returning a
//   mask M; both(M, M), the conjunction of two masks; anyValid(M). The other
//   complex operations of complex_number.h are defined here for any C (for
//   Complex those of complex_number.h are used).
// - Decisions that shape the computation (which terms are exact zeros and
//   therefore dropped) are taken by a Shape object: shape.zero(x) answers for
//   every lane at once. Where lanes disagree, the shape follows its first
//   lane and marks the others (see lane_sums.cpp); for one point the answer
//   is isExactZero(x).
// - Like the SIMD headers it is written for, this file may be included once
//   per SIMD target: its guard toggles with HWY_TARGET_TOGGLE. It includes
//   nothing itself; the includer includes <array>, dirac/dirac_algebra.h,
//   dirac/fast_dirac_algebra.h and dirac/spinors.h first.

// PEP_KERNEL_INLINE: how the helpers are inlined (the SIMD instance forces
// it, so that the registers of a matrix need not pass through memory).
#ifndef PEP_KERNEL_INLINE
#define PEP_KERNEL_INLINE inline
#endif

#if defined(PEP_DIRAC_FAST_DIRAC_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PEP_DIRAC_FAST_DIRAC_INL_H_
#undef PEP_DIRAC_FAST_DIRAC_INL_H_
#else
#define PEP_DIRAC_FAST_DIRAC_INL_H_
#endif

namespace pep::PEP_KERNEL_NAMESPACE {

template <class C>
using RealOf = decltype(C::re);

template <class C>
using Vector4 = std::array<C, 4>;

template <class C>
using Matrix4 = std::array<std::array<C, 4>, 4>;

// The complex arithmetic of complex_number.h for a complex type of lanes
// (for Complex itself those functions are taken, being no templates).
template <class C>
concept LaneComplexType = requires(C c) {
  c.re;
  c.im;
};

template <LaneComplexType C>
PEP_KERNEL_INLINE C add(C a, C b) {
  return {a.re + b.re, a.im + b.im};
}
template <LaneComplexType C>
PEP_KERNEL_INLINE C sub(C a, C b) {
  return {a.re - b.re, a.im - b.im};
}
template <LaneComplexType C>
PEP_KERNEL_INLINE C neg(C a) {
  return {-a.re, -a.im};
}
template <LaneComplexType C>
PEP_KERNEL_INLINE C conj(C a) {
  return {a.re, -a.im};
}
template <LaneComplexType C>
PEP_KERNEL_INLINE C mul(C a, C b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
template <LaneComplexType C>
PEP_KERNEL_INLINE C scale(decltype(C::re) x, C z) {
  return {x * z.re, x * z.im};
}
template <LaneComplexType C>
PEP_KERNEL_INLINE C divideParts(C z, decltype(C::re) x) {
  return {z.re / x, z.im / x};
}
template <LaneComplexType C>
PEP_KERNEL_INLINE C mulByReal(C z, decltype(C::re) r) {
  return {z.re * r, z.im * r};
}

template <class C>
PEP_KERNEL_INLINE constexpr C zeroOf() {
  using R = RealOf<C>;
  return C{R(0.0), R(0.0)};
}

// A spinor or Dirac adjoint whose imaginary parts are zero: the real parts
// and the components that are not exact zeros (the same in every lane).
template <class R>
struct RealSpinorOf {
  std::array<R, 4> c;          // real parts of components 1..4 at 0..3
  std::array<int, 4> nonZero;  // indices of the non-zero components, ascending
  int nonZeroCount;            // number of valid entries of nonZero
};

// Every part of every element ordinary.
template <class C>
PEP_KERNEL_INLINE auto isOrdinaryAll(const Vector4<C>& a) {
  auto ordinary = isOrdinary(a[0]);
  for (int i = 1; i < 4; ++i) {
    ordinary = both(ordinary, isOrdinary(a[i]));
  }
  return ordinary;
}

template <class C>
PEP_KERNEL_INLINE auto isOrdinaryAll(const Matrix4<C>& m) {
  auto ordinary = isOrdinaryAll(m[0]);
  for (int i = 1; i < 4; ++i) {
    ordinary = both(ordinary, isOrdinaryAll(m[i]));
  }
  return ordinary;
}

// slash(a) of dirac_algebra.h.
template <class C>
PEP_KERNEL_INLINE Matrix4<C> slashOf(const Vector4<C>& a) {
  using R = RealOf<C>;
  const C zero = zeroOf<C>();
  const C iA2 = mul(C{R(0.0), R(1.0)}, a[2]);
  Matrix4<C> s;
  s[0] = {a[0], zero, neg(a[3]), add(neg(a[1]), iA2)};
  s[1] = {zero, a[0], sub(neg(a[1]), iA2), a[3]};
  s[2] = {a[3], sub(a[1], iA2), neg(a[0]), zero};
  s[3] = {add(a[1], iA2), neg(a[3]), zero, neg(a[0])};
  return s;
}

// minkowskiDot(a, b) of dirac_algebra.h.
template <class C>
PEP_KERNEL_INLINE C minkowskiDotOf(const Vector4<C>& a, const Vector4<C>& b) {
  return sub(sub(sub(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2])), mul(a[3], b[3]));
}

// matrixSum(a, b) of dirac_algebra.h.
template <class C>
PEP_KERNEL_INLINE Matrix4<C> matrixSumOf(const Matrix4<C>& a, const Matrix4<C>& b) {
  Matrix4<C> s;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      s[i][j] = add(a[i][j], b[i][j]);
    }
  }
  return s;
}

// nucleonSpinor(out, momentum, mass, spinIndex) of spinors.h, for index 1 or 2.
template <class C>
PEP_KERNEL_INLINE Vector4<C> nucleonSpinorOf(const Vector4<C>& momentum, RealOf<C> mass,
                                             int spinIndex) {
  using R = RealOf<C>;
  const R energy = momentum[0].re;
  const R px = momentum[1].re;
  const R py = momentum[2].re;
  const R pz = momentum[3].re;
  const R d = energy + mass;
  const R n = squareRoot(energy + mass) / squareRoot(mass + mass);
  const C zero = zeroOf<C>();
  const C i{R(0.0), R(1.0)};
  if (spinIndex == 1) {
    const C pxPlusIpy = add(real(px), mul(i, real(py)));
    return {real(n), zero, real(n * pz / d), divideParts(mul(real(n), pxPlusIpy), d)};
  }
  const C pxMinusIpy = sub(real(px), mul(i, real(py)));
  return {zero, real(n), divideParts(mul(real(n), pxMinusIpy), d), real(-(n * pz) / d)};
}

// diracAdjoint(u) of spinors.h.
template <class C>
PEP_KERNEL_INLINE Vector4<C> diracAdjointOf(const Vector4<C>& u) {
  return {conj(u[0]), conj(u[1]), neg(conj(u[2])), neg(conj(u[3]))};
}

// photonPolarisation(out, k0, q2, helicityIndex) of spinors.h, index 1, 2 or 3.
template <class C>
PEP_KERNEL_INLINE Vector4<C> photonPolarisationOf(RealOf<C> k0, RealOf<C> q2, int helicityIndex) {
  using R = RealOf<C>;
  const C zero = zeroOf<C>();
  const C transverseYComponent{R(-0.0), R(-transverseY)};
  if (helicityIndex == 1) {
    return {zero, real(R(-transverseX)), transverseYComponent, zero};
  }
  if (helicityIndex == 2) {
    const R rootQ2 = squareRoot(q2);
    return {real(squareRoot(k0 * k0 + q2) / rootQ2), zero, zero, real(k0 / rootQ2)};
  }
  return {zero, real(R(transverseX)), transverseYComponent, zero};
}

// makeRealSpinor(u, out) of fast_dirac_algebra.h: the mask of the lanes whose
// imaginary parts are all exact zeros and real parts ordinary.
template <class C, class Shape>
PEP_KERNEL_INLINE auto makeRealSpinorOf(const Vector4<C>& u, RealSpinorOf<RealOf<C>>& out,
                                        Shape& shape) {
  out.nonZeroCount = 0;
  auto isReal = both(isExactZero(u[0].im), isOrdinary(u[0].re));
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      isReal = both(isReal, both(isExactZero(u[i].im), isOrdinary(u[i].re)));
    }
    out.c[i] = u[i].re;
    if (!shape.zero(u[i].re)) {
      out.nonZero[out.nonZeroCount++] = i;
    }
  }
  return isReal;
}

// realSpinorSandwich(a, m, v) of fast_dirac_algebra.h.
template <class C>
PEP_KERNEL_INLINE C realSpinorSandwichOf(const RealSpinorOf<RealOf<C>>& a, const Matrix4<C>& m,
                                         const RealSpinorOf<RealOf<C>>& v) {
  C sum = zeroOf<C>();
  for (int n = 0; n < v.nonZeroCount; ++n) {
    const int j = v.nonZero[n];
    C w = zeroOf<C>();
    for (int p = 0; p < a.nonZeroCount; ++p) {
      const int i = a.nonZero[p];
      w = add(w, mulByReal(m[i][j], a.c[i]));
    }
    sum = add(sum, mulByReal(conj(w), v.c[j]));
  }
  return sum;
}

// spinorSandwich(a, gamma5, v) for real a, v: w_j = a_row(j), then the sum
// over non-zero j of conj(w_j) v_j from zero.
template <class C>
PEP_KERNEL_INLINE C gamma5SandwichOf(const RealSpinorOf<RealOf<C>>& a,
                                     const RealSpinorOf<RealOf<C>>& v) {
  using R = RealOf<C>;
  C sum = zeroOf<C>();
  for (int n = 0; n < v.nonZeroCount; ++n) {
    const int j = v.nonZero[n];
    const C w{a.c[detail::gamma5Row[j]], R(0.0)};
    sum = add(sum, mulByReal(conj(w), v.c[j]));
  }
  return sum;
}

// z times a unit; for finite z this agrees up to the signs of zeros with
// mul(z, unit): mul(z, (0, 1)) = (0 z.re - z.im, z.re + 0 z.im).
template <class C>
PEP_KERNEL_INLINE C mulByUnitOf(C z, detail::Unit unit) {
  switch (unit) {
    case detail::Unit::plusOne:
      return z;
    case detail::Unit::minusOne:
      return neg(z);
    case detail::Unit::plusI:
      return {-z.im, z.re};
    case detail::Unit::minusI:
      return {z.im, -z.re};
  }
  return z;
}

// epsilonGammaSkippingZeros(a, b, c) of fast_dirac_algebra.h, into e (formed
// in place: a matrix of eight-lane numbers is 2 KiB).
template <class C, class Shape>
PEP_KERNEL_INLINE void epsilonGammaSkippingZerosInto(Matrix4<C>& e, const Vector4<C>& a,
                                                     const Vector4<C>& b, const Vector4<C>& c,
                                                     Shape& shape) {
  for (auto& row : e) {
    row.fill(zeroOf<C>());
  }
  for (const detail::Permutation& p : detail::permutations) {
    if (shape.zero(a[p.i]) || shape.zero(b[p.j]) || shape.zero(c[p.k])) {
      continue;
    }
    // (eps, +0) a_i is a_i or -a_i exactly, up to the signs of zeros.
    const C signedA = p.positive ? a[p.i] : neg(a[p.i]);
    const C factor = mul(mul(signedA, b[p.j]), c[p.k]);
    for (int r = 0; r < 4; ++r) {
      const detail::GammaEntry entry = detail::gammaEntries[p.l][r];
      e[r][entry.column] = add(e[r][entry.column], mulByUnitOf(factor, entry.value));
    }
  }
}

// realSlashCommutator(e, s) of fast_dirac_algebra.h, from the real parts of
// s, into t (another matrix than e).
template <class C>
PEP_KERNEL_INLINE void realSlashCommutatorInto(Matrix4<C>& t, const Matrix4<C>& e,
                                               const Matrix4<RealOf<C>>& sRe) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      C es = zeroOf<C>();
      C se = zeroOf<C>();
      for (int k = 0; k < 4; ++k) {
        if (k == (i ^ 1) || k == (j ^ 1)) {
          continue;
        }
        es = add(es, mulByReal(e[i][k], sRe[k][j]));
        se = add(se, mulByReal(e[k][j], sRe[i][k]));
      }
      t[i][j] = sub(es, se);
    }
  }
}

}  // namespace pep::PEP_KERNEL_NAMESPACE

#endif  // PEP_DIRAC_FAST_DIRAC_INL_H_
