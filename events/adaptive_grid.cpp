// The separable adaptive map of the unit cube (events/adaptive_grid.h).

#include "events/adaptive_grid.h"

#include <algorithm>
#include <cmath>

namespace pep::detail {

namespace {

// The damping of an interval's share r: ((1 - r) / ln(1 / r))^alpha.
constexpr double damping = 1.5;
// The share of a uniform density mixed into each axis's: its Jacobian stays
// below 1 / uniformShare, where the sums saw little of the integrand.
constexpr double uniformShare = 0.1;

}  // namespace

void AdaptiveGrid::Sums::add(const Sums& other) {
  for (std::size_t k = 0; k < dims; ++k) {
    for (std::size_t i = 0; i < bins; ++i) {
      squares[k][i] += other.squares[k][i];
    }
  }
}

AdaptiveGrid::AdaptiveGrid() {
  for (auto& e : edges_) {
    for (std::size_t i = 0; i <= bins; ++i) {
      e[i] = static_cast<double>(i) / static_cast<double>(bins);
    }
  }
}

double AdaptiveGrid::map(double* u, Bins* bin) const {
  constexpr double n = static_cast<double>(bins);
  // Inside (0, 1) after rounding, as the uniform numbers are.
  constexpr double smallest = 0x1p-54;
  constexpr double largest = 1.0 - 0x1p-53;
  double jacobian = 1.0;
  for (std::size_t k = 0; k < dims; ++k) {
    const double y = u[k] * n;
    const std::size_t i = std::min(static_cast<std::size_t>(y), bins - 1);
    const double f = y - static_cast<double>(i);
    const double low = edges_[k][i];
    const double width = edges_[k][i + 1] - low;
    u[k] = std::clamp(low + f * width, smallest, largest);
    jacobian *= n * width;
    if (bin != nullptr) {
      (*bin)[k] = static_cast<std::uint8_t>(i);
    }
  }
  return jacobian;
}

void AdaptiveGrid::add(Sums& sums, const Bins& bin, double weightTimesJacobian) {
  const double square = weightTimesJacobian * weightTimesJacobian;
  for (std::size_t k = 0; k < dims; ++k) {
    sums.squares[k][bin[k]] += square;
  }
}

AdaptiveGrid AdaptiveGrid::refined(const Sums& sums) const {
  AdaptiveGrid next = *this;
  for (std::size_t k = 0; k < dims; ++k) {
    const auto& d = sums.squares[k];
    // Smoothed over neighbours.
    std::array<double, bins> m{};
    for (std::size_t i = 0; i < bins; ++i) {
      const double left = i > 0 ? d[i - 1] : d[i];
      const double right = i + 1 < bins ? d[i + 1] : d[i];
      m[i] = (left + d[i] + right) / 3.0;
    }
    double total = 0.0;
    for (const double v : m) {
      total += v;
    }
    if (!(total > 0.0) || !std::isfinite(total)) {
      continue;
    }
    // Damped shares, with a floor.
    double damped = 0.0;
    for (double& v : m) {
      const double r = v / total;
      v = r <= 0.0 ? 0.0 : r >= 1.0 ? 1.0 : std::pow((1.0 - r) / std::log(1.0 / r), damping);
      damped += v;
    }
    // A uniform density mixed in: the old interval's share of it is its width.
    const auto& old = edges_[k];
    double sum = 0.0;
    for (std::size_t i = 0; i < bins; ++i) {
      m[i] = (1.0 - uniformShare) * m[i] / damped + uniformShare * (old[i + 1] - old[i]);
      sum += m[i];
    }
    // New edges: an equal share of the damped sums in each interval, the
    // old intervals' shares spread uniformly over them.
    auto& e = next.edges_[k];
    const double share = sum / static_cast<double>(bins);
    std::size_t i = 0;    // the old interval
    double before = 0.0;  // the damped sum of the old intervals below i
    for (std::size_t j = 1; j < bins; ++j) {
      const double needed = share * static_cast<double>(j);
      while (i + 1 < bins && before + m[i] < needed) {
        before += m[i];
        ++i;
      }
      const double f = std::clamp((needed - before) / m[i], 0.0, 1.0);
      e[j] = old[i] + f * (old[i + 1] - old[i]);
    }
    e[0] = 0.0;
    e[bins] = 1.0;
    bool increasing = true;
    for (std::size_t j = 1; j <= bins; ++j) {
      increasing = increasing && e[j] > e[j - 1];
    }
    if (!increasing) {
      e = old;  // rounding left an interval empty: this axis keeps its edges
    }
  }
  return next;
}

}  // namespace pep::detail
