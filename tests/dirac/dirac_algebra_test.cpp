// Identities of the Dirac algebra and of the complex layer.

#include "dirac/dirac_algebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dirac/complex_number.h"
#include "model/model_constants.h"

namespace pep {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

DiracMatrix unitMatrix() { return scalarMatrix(1.0); }

DiracMatrix scaled(const DiracMatrix& a, Complex factor) {
  DiracMatrix s{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      s.m[i][j] = mul(factor, a.m[i][j]);
    }
  }
  return s;
}

void expectMatrixEq(const DiracMatrix& a, const DiracMatrix& b) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(a.m[i][j].re, b.m[i][j].re) << "element " << i << "," << j;
      EXPECT_EQ(a.m[i][j].im, b.m[i][j].im) << "element " << i << "," << j;
    }
  }
}

FourVector unitVector(int mu) {
  FourVector e{};
  e.c[mu] = real(1.0);
  return e;
}

}  // namespace

TEST(ComplexLayer, ProductsQuotientsAndNonFiniteOperands) {
  // (1 + 2i)(3 - i) = 5 + 5i: the textbook product.
  const Complex p = mul({1, 2}, {3, -1});
  EXPECT_EQ(p.re, 5.0);
  EXPECT_EQ(p.im, 5.0);
  // A real factor goes through the full product: (inf, 0)(1, 1) has
  // re = inf*1 - 0*1 = inf and im = inf*1 + 0*1 = inf, but (inf, 0)(0, 1) has
  // re = inf*0 - 0*1 = NaN: no recovery of infinities.
  EXPECT_TRUE(std::isnan(mul(real(inf), {0, 1}).re));
  // scale() multiplies both parts: inf * (0, 1) = (NaN, inf), NaN from inf*0.
  const Complex s = scale(inf, {0, 1});
  EXPECT_TRUE(std::isnan(s.re));
  EXPECT_EQ(s.im, inf);
  // Smith's method with a real divisor gives exactly (a/c, b/c).
  const Complex q = div({1.0, 3.0}, real(7.0));
  EXPECT_EQ(q.re, 1.0 / 7.0);
  EXPECT_EQ(q.im, 3.0 / 7.0);
  // With the imaginary part of the divisor the larger one: (1 + i)/(1 + 2i) = (3 - i)/5.
  const Complex r = div({1, 1}, {1, 2});
  EXPECT_DOUBLE_EQ(r.re, 0.6);
  EXPECT_DOUBLE_EQ(r.im, -0.2);
  // Dividing by an infinite real divisor: ratio 0/inf = 0, so finite / inf = 0.
  const Complex z = div({1, 1}, real(inf));
  EXPECT_EQ(z.re, 0.0);
  EXPECT_EQ(z.im, 0.0);
  // A NaN divisor gives NaN in both parts.
  const Complex n = div({1, 1}, real(std::nan("")));
  EXPECT_TRUE(std::isnan(n.re) && std::isnan(n.im));
  // Conjugation flips the sign of a zero imaginary part too.
  EXPECT_TRUE(std::signbit(conj(real(1.0)).im));
}

TEST(DiracAlgebra, GammaMatricesAnticommuteToTheMetric) {
  constexpr double metric[4] = {1, -1, -1, -1};
  for (int mu = 0; mu < 4; ++mu) {
    for (int nu = 0; nu < 4; ++nu) {
      const DiracMatrix anticommutator =
          matrixSum(matrixProduct(gammaMatrices[mu], gammaMatrices[nu]),
                    matrixProduct(gammaMatrices[nu], gammaMatrices[mu]));
      expectMatrixEq(anticommutator, scalarMatrix(mu == nu ? 2.0 * metric[mu] : 0.0));
    }
  }
}

TEST(DiracAlgebra, Gamma5IsIGamma0Gamma1Gamma2Gamma3AndSquaresToOne) {
  const ConstantMatrices constants = prepareConstantMatrices();
  const DiracMatrix product = matrixProduct(
      tripleProduct(gammaMatrices[0], gammaMatrices[1], gammaMatrices[2]), gammaMatrices[3]);
  expectMatrixEq(scaled(product, imaginaryUnit), constants.gamma5Matrix);
  expectMatrixEq(matrixProduct(constants.gamma5Matrix, constants.gamma5Matrix), unitMatrix());
  expectMatrixEq(constants.protonMassMatrix, scalarMatrix(protonMass));
}

TEST(DiracAlgebra, MinkowskiDotDoesNotConjugate) {
  // (E, 0, 0, P) with real entries: E^2 - P^2, imaginary part exactly 0.
  const FourVector a{{real(5.0), real(0.0), real(0.0), real(3.0)}};
  const Complex aa = minkowskiDot(a, a);
  EXPECT_EQ(aa.re, 16.0);
  EXPECT_EQ(aa.im, 0.0);
  // (0, 1, i, 0): -1*1 - i*i = 0, not -2.
  const FourVector b{{real(0.0), real(1.0), Complex{0.0, 1.0}, real(0.0)}};
  const Complex bb = minkowskiDot(b, b);
  EXPECT_EQ(bb.re, 0.0);
  EXPECT_EQ(bb.im, 0.0);
}

TEST(DiracAlgebra, SlashSquaredIsTheInvariantTimesOne) {
  // Small integer and half-integer components keep every product exact.
  const FourVector cases[] = {
      {{real(3.0), real(1.0), real(-2.0), real(0.5)}},  // real, timelike
      {{real(0.0), real(1.0), real(0.0), real(4.0)}},   // real, spacelike
      {{Complex{1.0, 2.0}, Complex{0.5, -1.0}, Complex{-2.0, 0.25},
        Complex{3.0, 1.0}}},  // genuinely complex
  };
  for (const FourVector& a : cases) {
    const Complex aa = minkowskiDot(a, a);
    expectMatrixEq(matrixProduct(slash(a), slash(a)), scaled(unitMatrix(), aa));
  }
}

TEST(DiracAlgebra, SlashOfBasisVectorsGivesTheLoweredGammas) {
  // slash(e_mu) = gamma_mu = g_{mu mu} gamma^mu.
  expectMatrixEq(slash(unitVector(0)), gammaMatrices[0]);
  for (int mu = 1; mu < 4; ++mu) {
    expectMatrixEq(slash(unitVector(mu)), scaled(gammaMatrices[mu], real(-1.0)));
  }
}

TEST(DiracAlgebra, TripleProductGroupsTheLeftPairFirst) {
  const DiracMatrix a = slash(
      FourVector{{Complex{1.0, 2.0}, Complex{0.5, -1.0}, Complex{-2.0, 0.25}, Complex{3.0, 1.0}}});
  const DiracMatrix b = slash(FourVector{{real(3.0), real(1.0), real(-2.0), real(0.5)}});
  expectMatrixEq(tripleProduct(a, unitMatrix(), b), matrixProduct(a, b));
}

TEST(DiracAlgebra, LeviCivitaSymbol) {
  struct Row {
    int i, j, k, l, expected;
  };
  const Row rows[] = {
      {0, 1, 2, 3, 1},   // the defining order
      {1, 0, 2, 3, -1},  // one exchange
      {1, 2, 3, 0, -1},  // cyclic shift of four indices is odd
      {3, 2, 1, 0, 1},   // reversal: two exchanges
      {0, 0, 2, 3, 0},   // repeated index
  };
  for (const Row& r : rows) {
    EXPECT_EQ(leviCivita(r.i, r.j, r.k, r.l), r.expected);
  }
}

TEST(DiracAlgebra, EpsilonGammaOfUnitVectors) {
  // Only eps_{1230} = -1 survives: -gamma^0.
  expectMatrixEq(epsilonGamma(unitVector(1), unitVector(2), unitVector(3)),
                 scaled(gammaMatrices[0], real(-1.0)));
  // eps_{0123} = +1: gamma^3.
  expectMatrixEq(epsilonGamma(unitVector(0), unitVector(1), unitVector(2)), gammaMatrices[3]);
  // Exchanging two arguments flips the sign.
  expectMatrixEq(epsilonGamma(unitVector(1), unitVector(0), unitVector(2)),
                 scaled(gammaMatrices[3], real(-1.0)));
  // Two equal arguments give the zero matrix.
  const FourVector a{{real(1.5), real(-2.0), real(0.5), real(3.0)}};
  const FourVector b{{real(-1.0), real(0.25), real(2.0), real(1.0)}};
  const DiracMatrix zero = epsilonGamma(a, a, b);
  for (const auto& row : zero.m) {
    for (const Complex& z : row) {
      EXPECT_EQ(z.re, 0.0);
      EXPECT_EQ(z.im, 0.0);
    }
  }
}

TEST(DiracAlgebra, EpsilonGammaIsAntisymmetricForGeneralVectors) {
  const FourVector a{{real(1.5), real(-2.0), real(0.5), real(3.0)}};
  const FourVector b{{real(-1.0), real(0.25), real(2.0), real(1.0)}};
  const FourVector c{{Complex{0.5, 1.0}, real(2.0), Complex{-1.0, 0.5}, real(0.75)}};
  // Dyadic components keep every term exact, so the sums agree bit for bit.
  expectMatrixEq(epsilonGamma(b, a, c), scaled(epsilonGamma(a, b, c), real(-1.0)));
  expectMatrixEq(epsilonGamma(a, c, b), scaled(epsilonGamma(a, b, c), real(-1.0)));
}

}  // namespace pep
