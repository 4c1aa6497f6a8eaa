#pragma once
// Complex four-vectors and 4x4 Dirac matrices.
//
// Conventions
// - Metric g = diag(+1, -1, -1, -1). A FourVector holds the contravariant
//   components a^mu, index 0..3 = (time, x, y, z), each complex.
// - Dirac representation: gamma^0 = diag(1, 1, -1, -1),
//   gamma^k = [[0, sigma_k], [-sigma_k, 0]], gamma5 = i g^0 g^1 g^2 g^3 = [[0, 1], [1, 0]].
// - A DiracMatrix element is m[row][column], rows and columns 0..3 (the
//   physicist's 1..4). A matrix acts on a column spinor from the left; a Dirac
//   adjoint is a row multiplied onto a matrix from the left.
// - Levi-Civita symbol: eps_{0123} = +1, contracted with the stored components
//   with no metric factors.
// - Nothing here conjugates: scalar products, slashes and contractions use the
//   components as they are (see spinors.h for the one conjugating operation).
// - Complex arithmetic is the one of complex_number.h.

#include <array>

#include "dirac/complex_number.h"

namespace pep {

struct FourVector {
  std::array<Complex, 4> c;  // contravariant components (t, x, y, z); MeV for momenta
};

struct DiracMatrix {
  std::array<std::array<Complex, 4>, 4> m;  // m[row][column]
};

// A Dirac matrix from a table of (real, imaginary) parts, row by row.
constexpr DiracMatrix makeDiracMatrix(const std::array<std::array<double, 8>, 4>& rows) {
  DiracMatrix d{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      d.m[i][j] = Complex{rows[i][2 * j], rows[i][2 * j + 1]};
    }
  }
  return d;
}

// The Dirac matrices gamma^mu, upper index, Dirac representation. Each row
// lists (re, im) of its four elements.
inline constexpr std::array<DiracMatrix, 4> gammaMatrices{
    makeDiracMatrix({{{1, 0, 0, 0, 0, 0, 0, 0},
                      {0, 0, 1, 0, 0, 0, 0, 0},
                      {0, 0, 0, 0, -1, 0, 0, 0},
                      {0, 0, 0, 0, 0, 0, -1, 0}}}),
    makeDiracMatrix({{{0, 0, 0, 0, 0, 0, 1, 0},
                      {0, 0, 0, 0, 1, 0, 0, 0},
                      {0, 0, -1, 0, 0, 0, 0, 0},
                      {-1, 0, 0, 0, 0, 0, 0, 0}}}),
    makeDiracMatrix({{{0, 0, 0, 0, 0, 0, 0, -1},
                      {0, 0, 0, 0, 0, 1, 0, 0},
                      {0, 0, 0, 1, 0, 0, 0, 0},
                      {0, -1, 0, 0, 0, 0, 0, 0}}}),
    makeDiracMatrix({{{0, 0, 0, 0, 1, 0, 0, 0},
                      {0, 0, 0, 0, 0, 0, -1, 0},
                      {-1, 0, 0, 0, 0, 0, 0, 0},
                      {0, 0, 1, 0, 0, 0, 0, 0}}}),
};

// gamma5 in the Dirac representation.
inline constexpr DiracMatrix gamma5Table = makeDiracMatrix({{{0, 0, 0, 0, 1, 0, 0, 0},
                                                             {0, 0, 0, 0, 0, 0, 1, 0},
                                                             {1, 0, 0, 0, 0, 0, 0, 0},
                                                             {0, 0, 1, 0, 0, 0, 0, 0}}});

// a0 b0 - a1 b1 - a2 b2 - a3 b3, complex products, subtracted left to right,
// neither argument conjugated.
Complex minkowskiDot(const FourVector& a, const FourVector& b);

// gamma^mu a_mu, every element written out (zeros included):
//   row 0: a0, 0, -a3, -a1 + i a2        row 1: 0, a0, -a1 - i a2, a3
//   row 2: a3, a1 - i a2, -a0, 0         row 3: a1 + i a2, -a3, 0, -a0
DiracMatrix slash(const FourVector& a);

// x on the diagonal, +0 elsewhere, all imaginary parts +0.
DiracMatrix scalarMatrix(double x);

// (AB)_ij = sum over k = 0..3 of A_ik B_kj, accumulated from zero in k order.
DiracMatrix matrixProduct(const DiracMatrix& a, const DiracMatrix& b);

// Row times matrix: w_j = sum over i of r_i M_ij, accumulated from zero in i order.
std::array<Complex, 4> rowTimesMatrix(const std::array<Complex, 4>& row, const DiracMatrix& m);

// (A B) C, the product A B formed first.
DiracMatrix tripleProduct(const DiracMatrix& a, const DiracMatrix& b, const DiracMatrix& c);

// Element-wise sum and difference.
DiracMatrix matrixSum(const DiracMatrix& a, const DiracMatrix& b);
DiracMatrix matrixDifference(const DiracMatrix& a, const DiracMatrix& b);

// Component-wise sum and difference of four-vectors.
FourVector vectorSum(const FourVector& a, const FourVector& b);
FourVector vectorDifference(const FourVector& a, const FourVector& b);

// The totally antisymmetric symbol over indices 0..3, eps_{0123} = +1, in
// integer arithmetic: (j-i)(k-i)(l-i)(k-j)(l-j)(l-k)/12.
constexpr int leviCivita(int i, int j, int k, int l) {
  return (j - i) * (k - i) * (l - i) * (k - j) * (l - j) * (l - k) / 12;
}

// Sum over all 256 (i, j, k, l) in lexicographic order of
// (((eps_ijkl a_i) b_j) c_k) gamma^l, starting from the zero matrix; the integer
// symbol enters as the complex number (eps, +0). The literal evaluation: every
// combination, repeated indices included, goes through the arithmetic.
DiracMatrix epsilonGamma(const FourVector& a, const FourVector& b, const FourVector& c);

// The two constant matrices of the scan, prepared once before it starts.
struct ConstantMatrices {
  DiracMatrix gamma5Matrix;      // gamma5
  DiracMatrix protonMassMatrix;  // scalarMatrix(protonMass), MeV
};

// Builds the constant matrices (gamma5 and Mp times the unit matrix).
ConstantMatrices prepareConstantMatrices();

}  // namespace pep
