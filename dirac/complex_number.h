#pragma once
// Complex arithmetic of the program: pairs of doubles with the ordinary
// textbook formulas, and nothing else.
//
// Conventions
// - product (a+ib)(c+id) = (ac - bd) + i(ad + bc), evaluated exactly so, with no
//   recovery of infinities (an infinite factor times a zero part gives NaN);
// - a real number that takes part in a complex product is the complex number
//   (x, +0) and goes through the full product: `mul(real(x), z)`;
// - where the model scales both parts of a complex number by a real number,
//   that is spelled `scale(x, z)` or `divideParts(z, x)`;
// - quotients of two complex numbers use Smith's method, which gives exactly
//   (a/c, b/c) for a divisor with a zero imaginary part and finite a, b;
// - conjugation is always an explicit call to `conj`.
// All operations are plain value functions and never allocate.

#include <cmath>

namespace pep {

struct Complex {
  double re;  // real part
  double im;  // imaginary part
};

// The real number x as a complex number (x, +0).
constexpr Complex real(double x) { return {x, 0.0}; }

inline constexpr Complex imaginaryUnit{0.0, 1.0};

constexpr Complex add(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
constexpr Complex sub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
constexpr Complex neg(Complex a) { return {-a.re, -a.im}; }
constexpr Complex conj(Complex a) { return {a.re, -a.im}; }

// Full complex product (ac - bd) + i(ad + bc).
constexpr Complex mul(Complex a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Both parts of z multiplied by the real number x.
constexpr Complex scale(double x, Complex z) { return {x * z.re, x * z.im}; }

// Both parts of z divided by the real number x.
constexpr Complex divideParts(Complex z, double x) { return {z.re / x, z.im / x}; }

// Complex quotient a / b by Smith's method: scale by the ratio of the smaller
// to the larger part of the divisor.
inline Complex div(Complex a, Complex b) {
  if (std::fabs(b.re) < std::fabs(b.im)) {
    const double ratio = b.re / b.im;
    const double divisor = b.re * ratio + b.im;
    return {(a.re * ratio + a.im) / divisor, (a.im * ratio - a.re) / divisor};
  }
  const double ratio = b.im / b.re;
  const double divisor = b.im * ratio + b.re;
  return {(a.im * ratio + a.re) / divisor, (a.im - a.re * ratio) / divisor};
}

}  // namespace pep
