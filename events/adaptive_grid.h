#pragma once
// A separable adaptive map of the unit cube onto itself, in the manner of
// VEGAS (G. P. Lepage, J. Comput. Phys. 27 (1978) 192): each axis is cut into
// `bins` intervals, and a uniform number u of an axis in interval i = floor(u
// bins) at the fraction f = u bins - i is mapped to x = x_i + f (x_{i+1} -
// x_i), with the Jacobian bins (x_{i+1} - x_i) of that axis; the map's
// Jacobian is the product over the axes. Points drawn uniformly in u are
// drawn with the density 1/J in x, so that the mean of f(x(u)) J(u) over
// uniform u is the integral of f over the cube (the estimate stays a plain
// mean with its standard error).
//
// The grid learns from sums of (f J)^2 in each axis's intervals (each
// axis's marginal of the variance): the new edges give every interval an
// equal share of those sums, smoothed over neighbours and damped by
// ((1 - r) / ln(1 / r))^alpha (r an interval's share), with a tenth of a
// uniform density mixed in: the intervals shrink where the integrand is
// large, and none is wider than 10 / bins (each axis's Jacobian at most 10),
// so that where the sums saw little of the integrand no weight grows
// without bound.

#include <array>
#include <cstddef>
#include <cstdint>

namespace pep::detail {

class AdaptiveGrid {
 public:
  static constexpr std::size_t dims = 5;   // the axes mapped: a trial's u1..u5
  static constexpr std::size_t bins = 64;  // intervals per axis

  // The sums of (f J)^2 in each axis's intervals, of the points that are
  // to refine a grid.
  struct Sums {
    std::array<std::array<double, bins>, dims> squares{};
    void add(const Sums& other);
  };

  // The intervals of each axis's points: the bins of their u.
  using Bins = std::array<std::uint8_t, dims>;

  AdaptiveGrid();  // the identity: equal intervals

  // Maps u[0], ..., u[dims - 1] (each in (0, 1)) in place to x in (0, 1)
  // and returns the Jacobian |dx/du|, > 0; `bin` (nullptr: none) gets each
  // axis's interval.
  double map(double* u, Bins* bin = nullptr) const;

  // Adds (f J)^2 of a point of the intervals `bin` to `sums`.
  static void add(Sums& sums, const Bins& bin, double weightTimesJacobian);

  // The grid refined by the sums of points drawn with this grid (an axis
  // whose sums are all 0 keeps its edges).
  AdaptiveGrid refined(const Sums& sums) const;

  // The edges of an axis: 0 = x_0 < x_1 < ... < x_bins = 1.
  const std::array<double, bins + 1>& edges(std::size_t axis) const { return edges_[axis]; }

 private:
  std::array<std::array<double, bins + 1>, dims> edges_{};
};

}  // namespace pep::detail
