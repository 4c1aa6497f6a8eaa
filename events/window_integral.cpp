// The cross section integrated over a window: nested adaptive Gauss-Kronrod
// quadratures of Boost.Math (Q^2, then W or x_B, then -t, then phi), each
// level's range cut to the physical region, the cuts' edges found by a
// root finder, the errors of the inner levels carried up with the values.

#include <algorithm>
#include <boost/math/policies/policy.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "lepton/beam_frame.h"
#include "pep/evaluation.h"
#include "pep/lepton.h"
#include "pep/window.h"

namespace pep {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double radiansPerDegree = std::numbers::pi / 180.0;
constexpr int levels = 4;  // Q^2, W or x_B, -t, phi
// The steps of the grids on which the edges of the accepted pieces are sought.
constexpr int q2Grid = 16;
constexpr int middleGrid = 24;
constexpr int minusTGrid = 16;
constexpr int phiGrid = 16;
constexpr double inf = std::numeric_limits<double>::infinity();

// Nothing of Boost.Math may throw here: every error is ignored (the
// arguments are checked before).
using NoThrow = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>>;

// An integral and the error estimate of the levels inside it. Boost's
// Gauss-Kronrod rule adds and scales it as a value (the Kronrod weights are
// positive, so the inner errors add up weighted as the values do) and takes
// its size from the value alone.
struct Estimate {
  double value = 0.0;
  double error = 0.0;
  Estimate() = default;
  Estimate(double v) : value(v) {}  // NOLINT(google-explicit-constructor): Boost forms K(0)
  Estimate(double v, double e) : value(v), error(e) {}
  Estimate& operator+=(const Estimate& o) {
    value += o.value;
    error += o.error;
    return *this;
  }
  friend Estimate operator+(Estimate a, const Estimate& b) { return a += b; }
  friend Estimate operator-(const Estimate& a, const Estimate& b) {
    return {a.value - b.value, a.error + b.error};
  }
  friend Estimate operator-(const Estimate& a) { return {-a.value, a.error}; }
  friend Estimate operator*(const Estimate& a, double w) {
    return {a.value * w, a.error * std::abs(w)};
  }
  friend Estimate operator*(double w, const Estimate& a) { return a * w; }
  friend double abs(const Estimate& a) { return std::abs(a.value); }
};

using Rule = boost::math::quadrature::gauss_kronrod<double, 15, NoThrow>;

struct Settings {
  double tolerance;  // per level
  unsigned depth;
};

// The adaptive integral of f over [a, b] with its own error and the inner ones.
template <class F>
Estimate integrate(const F& f, double a, double b, const Settings& s) {
  if (!(b > a)) {
    return {};
  }
  double error = 0.0;
  const Estimate r = Rule::integrate(f, a, b, s.depth, s.tolerance, &error);
  return {r.value, r.error + error};
}

// The root of g between a and b (g(a), g(b) of opposite signs).
template <class G>
double edge(const G& g, double a, double b, double ga, double gb) {
  std::uintmax_t iterations = 200;
  const auto r = boost::math::tools::toms748_solve(
      g, a, b, ga, gb, boost::math::tools::eps_tolerance<double>(50), iterations, NoThrow());
  return 0.5 * (r.first + r.second);
}

// The integral of f over the parts of [a, b] where margin >= 0: the margin's
// sign changes on a grid of `intervals` steps, each refined to the root.
template <class F, class G>
Estimate integrateAccepted(const F& f, const G& margin, double a, double b, int intervals,
                           const Settings& s) {
  Estimate total{};
  if (!(b > a)) {
    return total;
  }
  double x0 = a;
  double g0 = margin(a);
  bool inside = g0 >= 0.0;
  double start = a;
  for (int i = 1; i <= intervals; ++i) {
    const double x1 = i == intervals ? b : a + (b - a) * static_cast<double>(i) / intervals;
    const double g1 = margin(x1);
    const bool inside1 = g1 >= 0.0;
    if (inside1 != inside) {
      const double root = edge(margin, x0, x1, g0, g1);
      if (inside) {
        total += integrate(f, start, root, s);
      } else {
        start = root;
      }
      inside = inside1;
    }
    x0 = x1;
    g0 = g1;
  }
  if (inside) {
    total += integrate(f, start, b, s);
  }
  return total;
}

// How far x is inside a range (negative outside); +inf for no bound.
double marginOf(const Range& r, double x) { return std::min(x - r.low, r.high - x); }

bool isCut(const Range& r) { return std::isfinite(r.low) || std::isfinite(r.high); }

bool validRange(const Range& r, bool finite) {
  return !std::isnan(r.low) && !std::isnan(r.high) && r.low <= r.high &&
         (!finite || (std::isfinite(r.low) && std::isfinite(r.high)));
}

bool validWindow(const Window& w, const Cutoffs& c, const QuadratureOptions& o) {
  const bool q2w = w.variables == WindowVariables::Q2W;
  if (!q2w && w.variables != WindowVariables::xBQ2) {
    return false;
  }
  const Range& middle = q2w ? w.W_GeV : w.xB;
  if (!validRange(w.Q2_GeV2, true) || !validRange(middle, true) ||
      !validRange(w.minusT_GeV2, true) || !validRange(w.phi_deg, true) ||
      !validRange(w.electronTheta_rad, false) || !validRange(w.electronEnergy_GeV, false) ||
      !validRange(w.pionTheta_rad, false) || !validRange(w.pionMomentum_GeV, false)) {
    return false;
  }
  if (!(w.Q2_GeV2.low > 0.0) || (q2w && !(middle.low >= 0.0)) ||
      (!q2w && !(middle.low > 0.0 && middle.high <= 1.0))) {
    return false;
  }
  const bool cutoffsOk = std::isfinite(c.pion) && std::isfinite(c.rho) &&
                         std::isfinite(c.nucleon) && c.pion > 0.0 && c.rho > 0.0 && c.nucleon > 0.0;
  return cutoffsOk && std::isfinite(o.relativeTolerance) && o.relativeTolerance > 0.0 &&
         o.maxDepth <= 30;
}

// The window's integral, once the arguments are checked.
class WindowQuadrature {
 public:
  WindowQuadrature(const Cutoffs& cutoffs, const Beams& beams, const detail::BeamFrame& frame,
                   const Window& window, const QuadratureOptions& options)
      : cutoffs_(cutoffs),
        beams_(beams),
        frame_(frame),
        w_(window),
        s_{options.relativeTolerance / levels, options.maxDepth},
        q2w_(window.variables == WindowVariables::Q2W),
        electronCuts_(isCut(window.electronTheta_rad) || isCut(window.electronEnergy_GeV)),
        pionCuts_(isCut(window.pionTheta_rad) || isCut(window.pionMomentum_GeV)) {}

  Estimate run() {
    const auto q2Integrand = [this](double q2) { return middleIntegral(q2); };
    const auto width = [this](double q2) {
      const Range r = middleRange(q2);
      return std::isnan(r.low) ? -1.0 : r.high - r.low;
    };
    return integrateAccepted(q2Integrand, width, w_.Q2_GeV2.low, w_.Q2_GeV2.high, q2Grid, s_);
  }

  std::size_t evaluations = 0;  // of the model
  std::size_t accepted = 0;     // physical points inside the cuts
  bool nonFinite = false;

 private:
  // The W (or x_B) range at Q^2 inside the physical region; NaN where none.
  Range middleRange(double q2) const {
    const double wMax = detail::largestW_GeV(frame_, q2);
    const double wMin = detail::pionThreshold_GeV;
    if (!(wMax > wMin)) {
      return {notANumber, notANumber};
    }
    if (q2w_) {
      return {std::max(w_.W_GeV.low, wMin), std::min(w_.W_GeV.high, wMax)};
    }
    const double m2 = protonMass_GeV * protonMass_GeV;
    const double xLow = q2 / ((wMax - protonMass_GeV) * (wMax + protonMass_GeV) + q2);
    const double xHigh = q2 / (wMin * wMin - m2 + q2);
    return {std::max(w_.xB.low, xLow), std::min(w_.xB.high, xHigh)};
  }

  LeptonKinematics leptonAt(double q2, double middle) const {
    return q2w_ ? leptonKinematicsAtQ2W(beams_, q2, middle, 0.0)
                : leptonKinematicsAtXbQ2(beams_, middle, q2, 0.0);
  }

  double electronMargin(const LeptonKinematics& l) const {
    if (l.status != LeptonStatus::ok) {
      return -1.0;
    }
    return std::min(marginOf(w_.electronTheta_rad, l.scatteredTheta_rad),
                    marginOf(w_.electronEnergy_GeV, l.scatteredEnergy_GeV));
  }

  // The pion's polar angle and momentum as finalState forms them.
  double pionMargin(const detail::PionBasis& basis, double phi) const {
    const FourMomentum pion = detail::pionAt(basis, phi);
    const double pT = std::hypot(pion.px_GeV, pion.py_GeV);
    return std::min(marginOf(w_.pionTheta_rad, std::atan2(pT, pion.pz_GeV)),
                    marginOf(w_.pionMomentum_GeV, std::hypot(pT, pion.pz_GeV)));
  }

  Estimate middleIntegral(double q2) {
    const Range r = middleRange(q2);
    if (!(r.high > r.low)) {
      return {};
    }
    const auto integrand = [this, q2](double middle) {
      return minusTIntegral(leptonAt(q2, middle));
    };
    if (!electronCuts_) {
      return integrate(integrand, r.low, r.high, s_);
    }
    const auto margin = [this, q2](double middle) { return electronMargin(leptonAt(q2, middle)); };
    return integrateAccepted(integrand, margin, r.low, r.high, middleGrid, s_);
  }

  Estimate minusTIntegral(const LeptonKinematics& l) {
    if (l.status != LeptonStatus::ok || (electronCuts_ && electronMargin(l) < 0.0)) {
      return {};
    }
    const detail::MinusTRange t = detail::physicalMinusT(l.W_GeV, l.Q2_GeV2);
    const double low = std::max(w_.minusT_GeV2.low, t.low);
    const double high = std::min(w_.minusT_GeV2.high, t.high);
    if (!(high > low)) {
      return {};
    }
    const auto integrand = [this, &l](double minusT) { return phiIntegral(l, minusT); };
    if (!pionCuts_) {
      return integrate(integrand, low, high, s_);
    }
    // The pion cuts also cut -t (in the proton rest frame the pion's energy
    // is a function of -t alone): the pieces of -t where some phi of the
    // phi grid is accepted.
    const auto margin = [this, &l](double minusT) {
      const detail::PionBasis basis = detail::pionBasis(l, minusT);
      if (basis.status != LeptonStatus::ok) {
        return -1.0;
      }
      double largest = -inf;
      for (int i = 0; i <= phiGrid; ++i) {
        const double phi =
            w_.phi_deg.low + (w_.phi_deg.high - w_.phi_deg.low) * static_cast<double>(i) / phiGrid;
        largest = std::max(largest, pionMargin(basis, phi));
      }
      return largest;
    };
    return integrateAccepted(integrand, margin, low, high, minusTGrid, s_);
  }

  Estimate phiIntegral(const LeptonKinematics& l, double minusT) {
    const PointResult point = evaluateAtMinusT(cutoffs_, l.W_GeV, l.Q2_GeV2, minusT);
    ++evaluations;
    if (point.status != Status::ok) {
      // Only rounding at the very ends of the ranges can put a point outside.
      if (point.status != Status::outsidePhysicalRegion && point.status != Status::belowThreshold) {
        nonFinite = true;
      }
      return {};
    }
    const detail::PionBasis basis = pionCuts_ ? detail::pionBasis(l, minusT) : detail::PionBasis{};
    if (pionCuts_ && basis.status != LeptonStatus::ok) {
      return {};
    }
    const auto integrand = [this, &l, &point, &basis](double phi) {
      if (pionCuts_ && pionMargin(basis, phi) < 0.0) {
        return Estimate{};
      }
      const LeptonCrossSection x = leptonCrossSectionOf(l, point, phi);
      const double v =
          (q2w_ ? x.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad : x.d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad) *
          radiansPerDegree;
      if (!std::isfinite(v)) {
        nonFinite = true;
        return Estimate{};
      }
      ++accepted;
      return Estimate{v};
    };
    if (!pionCuts_) {
      return integrate(integrand, w_.phi_deg.low, w_.phi_deg.high, s_);
    }
    const auto margin = [this, &basis](double phi) { return pionMargin(basis, phi); };
    return integrateAccepted(integrand, margin, w_.phi_deg.low, w_.phi_deg.high, phiGrid, s_);
  }

  const Cutoffs& cutoffs_;
  const Beams& beams_;
  const detail::BeamFrame& frame_;
  const Window& w_;
  Settings s_;
  bool q2w_;
  bool electronCuts_;
  bool pionCuts_;
};

const char* const windowStatusTexts[windowStatusCount] = {
    "ok",           "invalid beams",         "invalid window",
    "empty window", "tolerance not reached", "non-finite result",
};

WindowIntegral failedWindow(WindowStatus status, std::size_t evaluations = 0) {
  return {notANumber, notANumber, evaluations, status};
}

}  // namespace

const char* windowStatusText(WindowStatus status) {
  const int i = static_cast<int>(status);
  return i >= 0 && i < windowStatusCount ? windowStatusTexts[i] : "unknown status";
}

WindowIntegral integrateWindow(const Cutoffs& cutoffs, const Beams& beams, const Window& window,
                               const QuadratureOptions& options) {
  detail::BeamFrame frame{};
  if (!detail::beamFrame(beams, frame)) {
    return failedWindow(WindowStatus::invalidBeams);
  }
  if (!validWindow(window, cutoffs, options)) {
    return failedWindow(WindowStatus::invalidWindow);
  }
  const Range& middle = window.variables == WindowVariables::Q2W ? window.W_GeV : window.xB;
  if (window.Q2_GeV2.low == window.Q2_GeV2.high || middle.low == middle.high ||
      window.minusT_GeV2.low == window.minusT_GeV2.high ||
      window.phi_deg.low == window.phi_deg.high) {
    return {0.0, 0.0, 0, WindowStatus::ok};
  }
  WindowQuadrature quadrature(cutoffs, beams, frame, window, options);
  const Estimate r = quadrature.run();
  if (quadrature.nonFinite || !std::isfinite(r.value) || !std::isfinite(r.error)) {
    return failedWindow(WindowStatus::nonFiniteResult, quadrature.evaluations);
  }
  if (quadrature.accepted == 0) {
    return failedWindow(WindowStatus::emptyWindow, quadrature.evaluations);
  }
  const bool converged = r.error <= options.relativeTolerance * std::abs(r.value);
  return {r.value, r.error, quadrature.evaluations,
          converged ? WindowStatus::ok : WindowStatus::toleranceNotReached};
}

double expectedEvents(double sigma_nb, double integratedLuminosity_perNb) {
  return sigma_nb * integratedLuminosity_perNb;
}

double eventRate_perS(double sigma_nb, double luminosity_perCm2PerS) {
  return sigma_nb * squareCentimetresPerNanobarn * luminosity_perCm2PerS;
}

}  // namespace pep
