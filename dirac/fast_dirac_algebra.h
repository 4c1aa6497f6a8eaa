#pragma once
// Dirac algebra that skips the terms which are exactly zero, for the fast
// evaluation of a kinematic point (observables/fast_point_evaluation.h).
//
// Conventions
// - Records, indices and metric as in dirac_algebra.h and spinors.h.
// - "Agrees up to the signs of zeros": every part of the result is bit for
//   bit the part the literal procedure of dirac_algebra.h / spinors.h gives,
//   except that a zero may be +0 where the literal one is -0 or the reverse.
//   This holds because, for finite operands, a product with an exact zero is
//   a zero and adding a zero to a non-zero value leaves it unchanged: the
//   procedures here drop only such terms and add the remaining ones in the
//   literal order and grouping, with the same complex products. A factor
//   known to be (x, +-0) or (+-1, 0) or (0, +-1) is applied as the two real
//   products or the exchange of parts the full product reduces to.
// - That argument needs finite operands: every precondition "finite" below is
//   the caller's to check (isOrdinary), as 0 * inf is NaN and not a zero.
// - Nothing here allocates; no floating-point operation is done by the
//   predicates, so they raise no exception flag whatever the operand.

#include <array>
#include <bit>
#include <cstdint>

#include "dirac/complex_number.h"
#include "dirac/dirac_algebra.h"
#include "dirac/spinors.h"

namespace pep {

// True when x is +0 or -0 (bit test, no floating-point comparison).
constexpr bool isExactZero(double x) {
  return (std::bit_cast<std::uint64_t>(x) & 0x7fff'ffff'ffff'ffffULL) == 0;
}

// True when x is a zero or a normal finite number: not infinite, not NaN,
// not subnormal (bit test, no floating-point comparison).
constexpr bool isOrdinary(double x) {
  const std::uint64_t magnitude = std::bit_cast<std::uint64_t>(x) & 0x7fff'ffff'ffff'ffffULL;
  const std::uint64_t exponent = magnitude >> 52;
  return magnitude == 0 || (exponent != 0 && exponent != 0x7ff);
}

// Both parts zero.
constexpr bool isExactZero(Complex z) { return isExactZero(z.re) && isExactZero(z.im); }

// Both parts ordinary (see isOrdinary(double)).
constexpr bool isOrdinary(Complex z) { return isOrdinary(z.re) && isOrdinary(z.im); }

// Every component ordinary.
bool isOrdinary(const FourVector& a);

// Every element ordinary.
bool isOrdinary(const DiracMatrix& m);

// Same bits in every part of every element.
bool sameBits(const DiracMatrix& a, const DiracMatrix& b);

// (z.re r, z.im r): for finite operands this agrees up to the signs of zeros
// with mul(z, (r, +-0)) and mul((r, +-0), z).
constexpr Complex mulByReal(Complex z, double r) { return {z.re * r, z.im * r}; }

// A spinor, or a Dirac adjoint used as a row, whose components have zero
// imaginary parts: the real parts and the list of the non-zero components.
struct RealSpinor {
  std::array<double, 4> c;     // real parts of components 1..4 at 0..3
  std::array<int, 4> nonZero;  // indices of the non-zero components, ascending
  int nonZeroCount;            // number of valid entries of nonZero
};

// Fills `out` from `u` and returns true when every imaginary part of `u` is
// zero and every part is ordinary; returns false (out unspecified) otherwise.
bool makeRealSpinor(const Spinor& u, RealSpinor& out);

// spinorSandwich(a, m, v) for real a and v: w_j = sum over non-zero i of
// a_i m_ij, then the sum over non-zero j of conj(w_j) v_j, both from zero in
// ascending order. Agrees up to the signs of zeros with the literal sandwich
// of the complex spinors `a`, `v` came from, for finite m.
Complex realSpinorSandwich(const RealSpinor& a, const DiracMatrix& m, const RealSpinor& v);

// epsilonGamma(a, b, c) from the 24 index permutations only, and of those only
// the ones whose a_i, b_j and c_k are all non-zero, in lexicographic order;
// the symbol +-1 is applied as a sign, each gamma^l element (+-1 or +-i) as a
// sign or an exchange of parts. Agrees up to the signs of zeros with
// epsilonGamma for finite a, b, c. The elements (r, r xor 1), where no gamma^l
// has an entry, are +0.
DiracMatrix epsilonGammaSkippingZeros(const FourVector& a, const FourVector& b,
                                      const FourVector& c);

// True when s has zero imaginary parts everywhere and zero elements at
// (r, r xor 1), the shape of the slash of a real vector.
bool hasRealSlashShape(const DiracMatrix& s);

// matrixDifference(matrixProduct(e, s), matrixProduct(s, e)) for e zero at
// (r, r xor 1) and s of real slash shape (hasRealSlashShape): each product
// element sums the k other than i xor 1 and j xor 1 in ascending order.
// Agrees up to the signs of zeros with the literal form for finite e, s.
DiracMatrix realSlashCommutator(const DiracMatrix& e, const DiracMatrix& s);

}  // namespace pep
