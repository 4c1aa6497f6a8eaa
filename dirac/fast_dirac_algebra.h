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
#include <cmath>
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

namespace detail {

// The tables that the fast algebra is driven by, formed at compile time from
// the matrices of dirac_algebra.h, and the one-point forms of the operations
// that fast_dirac-inl.h needs beside those of complex_number.h.

// One index combination (i, j, k, l) with a non-zero symbol.
struct Permutation {
  int i;
  int j;
  int k;
  int l;
  bool positive;  // eps_ijkl = +1 (else -1)
};

constexpr int permutationCount = 24;

// The 24 permutations of (0, 1, 2, 3) in the lexicographic order of the
// literal sum of epsilonGamma.
constexpr std::array<Permutation, permutationCount> permutations = [] {
  std::array<Permutation, permutationCount> list{};
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) {
        for (int l = 0; l < 4; ++l) {
          const int sign = leviCivita(i, j, k, l);
          if (sign != 0 && n < permutationCount) {
            list[n++] = {i, j, k, l, sign > 0};
          }
        }
      }
    }
  }
  return list;
}();

constexpr int nonZeroSymbolCount() {
  int n = 0;
  for (int i = 0; i < 256; ++i) {
    n += leviCivita(i / 64, i / 16 % 4, i / 4 % 4, i % 4) != 0 ? 1 : 0;
  }
  return n;
}
static_assert(nonZeroSymbolCount() == permutationCount);

// An element of a gamma matrix that is not zero is one of 1, -1, i, -i.
enum class Unit { plusOne, minusOne, plusI, minusI };

// The one non-zero element of a row of gamma^l: its column and its value.
struct GammaEntry {
  int column;
  Unit value;
};

constexpr bool isZeroPart(double x) { return x == 0.0; }

// Row r of gamma^l: the column of its one non-zero element and that element,
// taken from the table of dirac_algebra.h; column -1 if the row is not of
// that form.
constexpr GammaEntry gammaRowEntry(int l, int r) {
  GammaEntry entry{-1, Unit::plusOne};
  int found = 0;
  for (int s = 0; s < 4; ++s) {
    const Complex g = gammaMatrices[l].m[r][s];
    if (isZeroPart(g.re) && isZeroPart(g.im)) {
      continue;
    }
    ++found;
    entry.column = s;
    if (g.re == 1.0 && isZeroPart(g.im)) {
      entry.value = Unit::plusOne;
    } else if (g.re == -1.0 && isZeroPart(g.im)) {
      entry.value = Unit::minusOne;
    } else if (isZeroPart(g.re) && g.im == 1.0) {
      entry.value = Unit::plusI;
    } else if (isZeroPart(g.re) && g.im == -1.0) {
      entry.value = Unit::minusI;
    } else {
      found = 2;
    }
  }
  return found == 1 ? entry : GammaEntry{-1, Unit::plusOne};
}

constexpr std::array<std::array<GammaEntry, 4>, 4> gammaEntries = [] {
  std::array<std::array<GammaEntry, 4>, 4> table{};
  for (int l = 0; l < 4; ++l) {
    for (int r = 0; r < 4; ++r) {
      table[l][r] = gammaRowEntry(l, r);
    }
  }
  return table;
}();

// Every row of every gamma^l has exactly one element, a unit, and never in
// column r xor 1: the shape epsilonGammaSkippingZeros and
// realSlashCommutator rely on.
constexpr bool gammaRowsHaveTheSlashShape() {
  for (int l = 0; l < 4; ++l) {
    for (int r = 0; r < 4; ++r) {
      const int column = gammaEntries[l][r].column;
      if (column < 0 || column == (r ^ 1)) {
        return false;
      }
    }
  }
  return true;
}
static_assert(gammaRowsHaveTheSlashShape());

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

// The one-point forms of the mask operations of fast_dirac-inl.h.
constexpr bool both(bool a, bool b) { return a && b; }
constexpr bool isNonZero(double x) { return !isExactZero(x); }
constexpr bool anyValid(bool valid) { return valid; }
inline double squareRoot(double x) { return std::sqrt(x); }

// The shape of one point: a value is dropped exactly when it is a zero.
struct PointShape {
  static constexpr bool zero(double x) { return isExactZero(x); }
  static constexpr bool zero(Complex z) { return isExactZero(z); }
};

// The real parts of the elements of s.
std::array<std::array<double, 4>, 4> realParts(const DiracMatrix& s);

}  // namespace detail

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
