/*
 * Implements the literal Dirac algebra: Minkowski products, slashes, 4x4 complex matrix products
 * and sums, and the epsilon-gamma contraction, all as value functions over the arithmetic of
 * complex_number.h. Every result starts from a zero-initialised record and is accumulated in a
 * fixed index order; fast_dirac_algebra.h states its results against exactly these orders and
 * groupings. prepareConstantMatrices pairs the tabulated gamma5 with protonMass from
 * physical_constants.h placed on a diagonal.
 */
#include "dirac/dirac_algebra.h"

#include "dirac/physical_constants.h"

namespace pep {

Complex minkowskiDot(const FourVector& a, const FourVector& b) {
  // The subtractions nest as ((a0 b0 - a1 b1) - a2 b2) - a3 b3, and minkowskiDotOf keeps that
  // grouping.
  return sub(sub(sub(mul(a.c[0], b.c[0]), mul(a.c[1], b.c[1])), mul(a.c[2], b.c[2])),
             mul(a.c[3], b.c[3]));
}

DiracMatrix slash(const FourVector& a) {
  constexpr Complex zero{0.0, 0.0};
  // Formed once with the full product; for a2 = (2, 0) it gives (0*2 - 1*0, 0*0 + 1*2) = (0, 2).
  const Complex iA2 = mul(imaginaryUnit, a.c[2]);
  DiracMatrix s{};
  s.m[0] = {a.c[0], zero, neg(a.c[3]), add(neg(a.c[1]), iA2)};
  s.m[1] = {zero, a.c[0], sub(neg(a.c[1]), iA2), a.c[3]};
  s.m[2] = {a.c[3], sub(a.c[1], iA2), neg(a.c[0]), zero};
  s.m[3] = {add(a.c[1], iA2), neg(a.c[3]), zero, neg(a.c[0])};
  return s;
}

DiracMatrix scalarMatrix(double x) {
  // Value-initialisation leaves every off-diagonal element (+0, +0).
  DiracMatrix s{};
  for (int i = 0; i < 4; ++i) {
    s.m[i][i] = real(x);
  }
  return s;
}

DiracMatrix matrixProduct(const DiracMatrix& a, const DiracMatrix& b) {
  DiracMatrix p{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Starting from (+0, +0) makes a sum of all -0 terms come out as +0.
      Complex sum{0.0, 0.0};
      for (int k = 0; k < 4; ++k) {
        sum = add(sum, mul(a.m[i][k], b.m[k][j]));
      }
      p.m[i][j] = sum;
    }
  }
  return p;
}

std::array<Complex, 4> rowTimesMatrix(const std::array<Complex, 4>& row, const DiracMatrix& m) {
  std::array<Complex, 4> w{};
  for (int j = 0; j < 4; ++j) {
    Complex sum{0.0, 0.0};
    for (int i = 0; i < 4; ++i) {
      sum = add(sum, mul(row[i], m.m[i][j]));
    }
    w[j] = sum;
  }
  return w;
}

DiracMatrix tripleProduct(const DiracMatrix& a, const DiracMatrix& b, const DiracMatrix& c) {
  return matrixProduct(matrixProduct(a, b), c);
}

DiracMatrix matrixSum(const DiracMatrix& a, const DiracMatrix& b) {
  DiracMatrix s{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      s.m[i][j] = add(a.m[i][j], b.m[i][j]);
    }
  }
  return s;
}

DiracMatrix matrixDifference(const DiracMatrix& a, const DiracMatrix& b) {
  DiracMatrix s{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      s.m[i][j] = sub(a.m[i][j], b.m[i][j]);
    }
  }
  return s;
}

FourVector vectorSum(const FourVector& a, const FourVector& b) {
  return {{add(a.c[0], b.c[0]), add(a.c[1], b.c[1]), add(a.c[2], b.c[2]), add(a.c[3], b.c[3])}};
}

FourVector vectorDifference(const FourVector& a, const FourVector& b) {
  return {{sub(a.c[0], b.c[0]), sub(a.c[1], b.c[1]), sub(a.c[2], b.c[2]), sub(a.c[3], b.c[3])}};
}

DiracMatrix epsilonGamma(const FourVector& a, const FourVector& b, const FourVector& c) {
  DiracMatrix e{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) {
        for (int l = 0; l < 4; ++l) {
          // Zero whenever an index repeats, e.g. (0, 0, 1, 2) gives 0; (0, 1, 2, 3) gives
          // 1*2*3*1*2*1/12 = 1.
          const double sign = leviCivita(i, j, k, l);
          // A zero sign still takes part in the products, so an infinite or NaN component makes
          // the factor NaN even for repeated indices.
          const Complex factor = mul(mul(mul(real(sign), a.c[i]), b.c[j]), c.c[k]);
          for (int r = 0; r < 4; ++r) {
            for (int s = 0; s < 4; ++s) {
              // All 16 elements are updated, including those where gamma^l is zero.
              e.m[r][s] = add(e.m[r][s], mul(factor, gammaMatrices[l].m[r][s]));
            }
          }
        }
      }
    }
  }
  return e;
}

ConstantMatrices prepareConstantMatrices() { return {gamma5Table, scalarMatrix(protonMass)}; }

}  // namespace pep
