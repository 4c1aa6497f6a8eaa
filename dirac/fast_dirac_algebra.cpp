/*
 * Instantiates the generic kernel of fast_dirac-inl.h for doubles in pep::detail and wraps it as
 * the public functions of fast_dirac_algebra.h. Each wrapper copies between the public records and
 * the arrays the templates take, and passes a PointShape, so exact zeros decide which terms are
 * dropped.
 */
#include "dirac/fast_dirac_algebra.h"

#include <array>

#include "dirac/dirac_algebra.h"
#include "dirac/spinors.h"

// The one-point instances of the generic arithmetic.
#define PEP_KERNEL_NAMESPACE detail
#include "dirac/fast_dirac-inl.h"
#undef PEP_KERNEL_NAMESPACE

namespace pep {

namespace {

detail::RealSpinorOf<double> generic(const RealSpinor& s) {
  return {s.c, s.nonZero, s.nonZeroCount};
}

}  // namespace

bool isOrdinary(const FourVector& a) { return detail::isOrdinaryAll(a.c); }

bool isOrdinary(const DiracMatrix& m) { return detail::isOrdinaryAll(m.m); }

bool sameBits(const DiracMatrix& a, const DiracMatrix& b) {
  bool same = true;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Bit patterns are compared, so +0 and -0 differ and two NaNs count as equal only when their
      // bits match.
      same = same && std::bit_cast<std::uint64_t>(a.m[i][j].re) ==
                         std::bit_cast<std::uint64_t>(b.m[i][j].re);
      same = same && std::bit_cast<std::uint64_t>(a.m[i][j].im) ==
                         std::bit_cast<std::uint64_t>(b.m[i][j].im);
    }
  }
  return same;
}

bool makeRealSpinor(const Spinor& u, RealSpinor& out) {
  detail::RealSpinorOf<double> real{};
  detail::PointShape shape;
  const bool isReal = detail::makeRealSpinorOf(u.c, real, shape);
  // Reset first: makeRealSpinorOf writes just the first nonZeroCount entries of nonZero, so the
  // rest stay 0.
  out = RealSpinor{};
  out.c = real.c;
  out.nonZeroCount = real.nonZeroCount;
  for (int n = 0; n < real.nonZeroCount; ++n) {
    out.nonZero[n] = real.nonZero[n];
  }
  // out is filled even when this is false.
  return isReal;
}

Complex realSpinorSandwich(const RealSpinor& a, const DiracMatrix& m, const RealSpinor& v) {
  return detail::realSpinorSandwichOf(generic(a), m.m, generic(v));
}

DiracMatrix epsilonGammaSkippingZeros(const FourVector& a, const FourVector& b,
                                      const FourVector& c) {
  detail::PointShape shape;
  DiracMatrix e{};
  detail::epsilonGammaSkippingZerosInto(e.m, a.c, b.c, c.c, shape);
  return e;
}

bool hasRealSlashShape(const DiracMatrix& s) {
  bool shape = true;
  for (int r = 0; r < 4; ++r) {
    for (int col = 0; col < 4; ++col) {
      shape = shape && isExactZero(s.m[r][col].im);
    }
    // r xor 1 pairs rows 0 with 1 and 2 with 3.
    shape = shape && isExactZero(s.m[r][r ^ 1].re);
  }
  return shape;
}

DiracMatrix realSlashCommutator(const DiracMatrix& e, const DiracMatrix& s) {
  DiracMatrix t{};
  // Only real parts are passed on; the caller must first confirm hasRealSlashShape(s).
  detail::realSlashCommutatorInto(t.m, e.m, detail::realParts(s));
  return t;
}

namespace detail {

Matrix4<double> realParts(const DiracMatrix& s) {
  Matrix4<double> re{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      re[i][j] = s.m[i][j].re;
    }
  }
  return re;
}

}  // namespace detail

}  // namespace pep
