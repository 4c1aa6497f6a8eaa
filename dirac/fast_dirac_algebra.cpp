#include "dirac/fast_dirac_algebra.h"

namespace pep {

namespace {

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

// z times a unit; for finite z this agrees up to the signs of zeros with
// mul(z, unit): mul(z, (0, 1)) = (0 z.re - z.im, z.re + 0 z.im).
constexpr Complex mulByUnit(Complex z, Unit unit) {
  switch (unit) {
    case Unit::plusOne:
      return z;
    case Unit::minusOne:
      return neg(z);
    case Unit::plusI:
      return {-z.im, z.re};
    case Unit::minusI:
      return {z.im, -z.re};
  }
  return z;
}

}  // namespace

bool isOrdinary(const FourVector& a) {
  bool ordinary = true;
  for (const Complex& z : a.c) {
    ordinary = ordinary && isOrdinary(z);
  }
  return ordinary;
}

bool isOrdinary(const DiracMatrix& m) {
  bool ordinary = true;
  for (const auto& row : m.m) {
    for (const Complex& z : row) {
      ordinary = ordinary && isOrdinary(z);
    }
  }
  return ordinary;
}

bool sameBits(const DiracMatrix& a, const DiracMatrix& b) {
  bool same = true;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      same = same && std::bit_cast<std::uint64_t>(a.m[i][j].re) ==
                         std::bit_cast<std::uint64_t>(b.m[i][j].re);
      same = same && std::bit_cast<std::uint64_t>(a.m[i][j].im) ==
                         std::bit_cast<std::uint64_t>(b.m[i][j].im);
    }
  }
  return same;
}

bool makeRealSpinor(const Spinor& u, RealSpinor& out) {
  out = RealSpinor{};
  bool real = true;
  for (int i = 0; i < 4; ++i) {
    real = real && isExactZero(u.c[i].im) && isOrdinary(u.c[i].re);
    out.c[i] = u.c[i].re;
    if (!isExactZero(u.c[i].re)) {
      out.nonZero[out.nonZeroCount++] = i;
    }
  }
  return real;
}

Complex realSpinorSandwich(const RealSpinor& a, const DiracMatrix& m, const RealSpinor& v) {
  Complex sum{0.0, 0.0};
  for (int n = 0; n < v.nonZeroCount; ++n) {
    const int j = v.nonZero[n];
    Complex w{0.0, 0.0};
    for (int p = 0; p < a.nonZeroCount; ++p) {
      const int i = a.nonZero[p];
      w = add(w, mulByReal(m.m[i][j], a.c[i]));
    }
    sum = add(sum, mulByReal(conj(w), v.c[j]));
  }
  return sum;
}

DiracMatrix epsilonGammaSkippingZeros(const FourVector& a, const FourVector& b,
                                      const FourVector& c) {
  DiracMatrix e{};
  for (const Permutation& p : permutations) {
    if (isExactZero(a.c[p.i]) || isExactZero(b.c[p.j]) || isExactZero(c.c[p.k])) {
      continue;
    }
    // (eps, +0) a_i is a_i or -a_i exactly, up to the signs of zeros.
    const Complex signedA = p.positive ? a.c[p.i] : neg(a.c[p.i]);
    const Complex factor = mul(mul(signedA, b.c[p.j]), c.c[p.k]);
    for (int r = 0; r < 4; ++r) {
      const GammaEntry entry = gammaEntries[p.l][r];
      e.m[r][entry.column] = add(e.m[r][entry.column], mulByUnit(factor, entry.value));
    }
  }
  return e;
}

bool hasRealSlashShape(const DiracMatrix& s) {
  bool shape = true;
  for (int r = 0; r < 4; ++r) {
    for (int col = 0; col < 4; ++col) {
      shape = shape && isExactZero(s.m[r][col].im);
    }
    shape = shape && isExactZero(s.m[r][r ^ 1].re);
  }
  return shape;
}

DiracMatrix realSlashCommutator(const DiracMatrix& e, const DiracMatrix& s) {
  DiracMatrix t{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      Complex es{0.0, 0.0};
      Complex se{0.0, 0.0};
      for (int k = 0; k < 4; ++k) {
        if (k == (i ^ 1) || k == (j ^ 1)) {
          continue;
        }
        es = add(es, mulByReal(e.m[i][k], s.m[k][j].re));
        se = add(se, mulByReal(e.m[k][j], s.m[i][k].re));
      }
      t.m[i][j] = sub(es, se);
    }
  }
  return t;
}

}  // namespace pep
