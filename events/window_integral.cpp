// The cross section integrated over a window: nested adaptive Gauss-Kronrod
// quadratures (Q^2, then W or x_B, then -t, then phi), each level's range cut
// to the physical region, the cuts' edges found by a root finder, the errors
// of the inner levels carried up with the values. Each interval's rule is
// Boost.Math's 15-point Gauss-Kronrod; the bisection of the intervals is the
// one of Boost's adaptive integrate, step for step, with the one difference
// that it stops bisecting once the bound on the model's evaluations is
// reached (and ends at once when cancelled).

#include <algorithm>
#include <boost/math/policies/policy.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "events/generator_checks.h"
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

// The work of a quadrature so far: the model's evaluations against the
// bound, and the cancellation, asked every `cancelEvery` evaluations.
class Work {
 public:
  explicit Work(const QuadratureOptions& o)
      : bound_(o.maxModelEvaluations == 0 ? defaultMaxModelEvaluations : o.maxModelEvaluations),
        cancelled_(o.cancelled),
        context_(o.cancelContext) {}

  // Before an evaluation of the model: false where it is not to be made
  // (cancelled); counts it otherwise.
  bool evaluate() {
    if (stopped_) {
      return false;
    }
    if (cancelled_ != nullptr && evaluations_ % cancelEvery == 0 && cancelled_(context_)) {
      stopped_ = true;
      return false;
    }
    ++evaluations_;
    return true;
  }
  // No interval is to be bisected any more: bound reached or cancelled.
  bool exhausted() const { return stopped_ || evaluations_ >= bound_; }
  bool stopped() const { return stopped_; }
  std::size_t evaluations() const { return evaluations_; }

 private:
  static constexpr std::size_t cancelEvery = 16;
  std::size_t bound_;
  bool (*cancelled_)(void*);
  void* context_;
  std::size_t evaluations_ = 0;
  bool stopped_ = false;
};

// Below this error relative to its value an interval is not bisected: the
// rounding of the rules is of this size, so bisection gains nothing (it only
// matters for a tolerance per level below it).
constexpr double roundingLevel = 100.0 * std::numeric_limits<double>::epsilon();

// Boost's adaptive bisection over [a, b] (gauss_kronrod::integrate), whose
// intervals are each one 15-point rule of Boost, until the work is exhausted
// or an interval's error is at the rounding level; `error` the sum of the
// rules' errors of the intervals kept.
template <class F>
Estimate bisected(const F& f, double a, double b, unsigned levelsLeft, double absTol,
                  const Settings& s, const Work& work, double& error) {
  double local = 0.0;
  const Estimate estimate = Rule::integrate(f, a, b, 0, s.tolerance, &local);
  const double absTol1 = std::abs(estimate.value * s.tolerance);
  if (absTol == 0.0) {
    absTol = absTol1;
  }
  if (levelsLeft > 0 && absTol1 < local && absTol < local &&
      roundingLevel * std::abs(estimate.value) < local && !work.exhausted()) {
    const double mid = (a + b) / 2;
    Estimate r = bisected(f, a, mid, levelsLeft - 1, absTol / 2, s, work, error);
    double right = 0.0;
    r += bisected(f, mid, b, levelsLeft - 1, absTol / 2, s, work, right);
    error += right;
    return r;
  }
  error = local;
  return estimate;
}

// The adaptive integral of f over [a, b] with its own error and the inner ones.
template <class F>
Estimate integrate(const F& f, double a, double b, const Settings& s, const Work& work) {
  if (!(b > a) || work.stopped()) {
    return {};
  }
  double error = 0.0;
  const Estimate r = bisected(f, a, b, s.depth, 0.0, s, work, error);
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
                           const Settings& s, const Work& work) {
  Estimate total{};
  if (!(b > a) || work.stopped()) {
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
        total += integrate(f, start, root, s, work);
      } else {
        start = root;
      }
      inside = inside1;
    }
    x0 = x1;
    g0 = g1;
  }
  if (inside) {
    total += integrate(f, start, b, s, work);
  }
  return total;
}

// The last point of [inside, outside] (in either order) where `in` holds,
// to the last bit, by bisection; `in` holds at `inside`, not at `outside`.
template <class P>
double lastInside(const P& in, double inside, double outside) {
  // 2100 halvings take any interval of doubles down to adjacent numbers.
  for (int i = 0; i < 2100; ++i) {
    const double mid = inside + 0.5 * (outside - inside);
    if (mid == inside || mid == outside) {
      break;
    }
    (in(mid) ? inside : outside) = mid;
  }
  return inside;
}

// How far x is inside a range (negative outside); +inf for no bound.
double marginOf(const Range& r, double x) { return std::min(x - r.low, r.high - x); }

bool isCut(const Range& r) { return std::isfinite(r.low) || std::isfinite(r.high); }

bool validRange(const Range& r, bool finite) {
  return !std::isnan(r.low) && !std::isnan(r.high) && r.low <= r.high &&
         (!finite || (std::isfinite(r.low) && std::isfinite(r.high)));
}

// Why a window is not valid (nullptr: it is).
const char* windowProblem(const Window& w, const Cutoffs& c, const QuadratureOptions& o) {
  const bool q2w = w.variables == WindowVariables::Q2W;
  if (!q2w && w.variables != WindowVariables::xBQ2) {
    return "the window's variables are neither (Q^2, W) nor (x_B, Q^2)";
  }
  if (!validRange(w.Q2_GeV2, true)) {
    return "the Q^2 range is not two finite numbers, low <= high";
  }
  if (q2w && !validRange(w.W_GeV, true)) {
    return "the W range is not two finite numbers, low <= high";
  }
  if (!q2w && !validRange(w.xB, true)) {
    return "the x_B range is not two finite numbers, low <= high";
  }
  if (!validRange(w.minusT_GeV2, true)) {
    return "the -t range is not two finite numbers, low <= high";
  }
  if (!validRange(w.phi_deg, true)) {
    return "the phi range is not two finite numbers, low <= high";
  }
  if (!(w.phi_deg.high - w.phi_deg.low <= 360.0)) {
    return "the phi range is longer than 360 degrees";
  }
  if (!validRange(w.electronTheta_rad, false) || !validRange(w.electronEnergy_GeV, false) ||
      !validRange(w.pionTheta_rad, false) || !validRange(w.pionMomentum_GeV, false)) {
    return "a cut has a NaN bound or its low above its high";
  }
  if (!(w.Q2_GeV2.low > 0.0)) {
    return "the Q^2 range does not start above 0";
  }
  if (q2w && !(w.W_GeV.low >= 0.0)) {
    return "the W range starts below 0";
  }
  if (!q2w && !(w.xB.low > 0.0 && w.xB.high <= 1.0)) {
    return "the x_B range is not inside (0, 1]";
  }
  if (const char* reason = detail::cutoffsReason(c)) {
    return reason;
  }
  if (!(std::isfinite(o.relativeTolerance) && o.relativeTolerance > 0.0)) {
    return "the relative tolerance is not a positive finite number";
  }
  if (o.maxDepth > 30) {
    return "the depth is above 30";
  }
  return nullptr;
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
        work_(options),
        q2w_(window.variables == WindowVariables::Q2W),
        electronCuts_(isCut(window.electronTheta_rad) || isCut(window.electronEnergy_GeV)),
        pionCuts_(isCut(window.pionTheta_rad) || isCut(window.pionMomentum_GeV)) {}

  Estimate run() {
    const auto q2Integrand = [this](double q2) { return middleIntegral(q2); };
    const auto width = [this](double q2) {
      const Range r = middleRange(q2);
      return std::isnan(r.low) ? -1.0 : r.high - r.low;
    };
    double low = std::max(w_.Q2_GeV2.low, smallestQ2_GeV2);
    double high = w_.Q2_GeV2.high;
    if (!(high > low)) {
      return {};
    }
    physicalQ2(width, low, high);
    return integrateAccepted(q2Integrand, width, low, high, q2Grid, s_, work_);
  }

  std::size_t evaluations() const { return work_.evaluations(); }
  bool cancelled() const { return work_.stopped(); }
  std::size_t accepted = 0;  // physical points inside the cuts
  bool nonFinite = false;

 private:
  // [low, high] cut to where the width of W (or x_B) is not negative: a
  // single interval of Q^2 (the largest W falls with Q^2, the range of x_B
  // moves up with it), found by bisection where an end is outside, so that
  // the grid of integrateAccepted is laid over it whatever the decades of
  // the window. Left as it is where no point inside is found.
  template <class G>
  static void physicalQ2(const G& width, double& low, double& high) {
    const auto in = [&width](double q2) { return width(q2) >= 0.0; };
    const bool lowIn = in(low);
    const bool highIn = in(high);
    if (lowIn && highIn) {
      return;
    }
    double inside = lowIn ? low : high;
    if (!lowIn && !highIn) {
      // A point inside on a grid even in ln Q^2.
      constexpr int steps = 256;
      inside = notANumber;
      for (int i = 1; i < steps && std::isnan(inside); ++i) {
        const double q2 = low * std::pow(high / low, static_cast<double>(i) / steps);
        inside = in(q2) ? q2 : notANumber;
      }
      if (std::isnan(inside)) {
        return;
      }
    }
    const double newLow = lowIn ? low : lastInside(in, inside, low);
    high = highIn ? high : lastInside(in, inside, high);
    low = newLow;
  }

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
      return integrate(integrand, r.low, r.high, s_, work_);
    }
    const auto margin = [this, q2](double middle) { return electronMargin(leptonAt(q2, middle)); };
    return integrateAccepted(integrand, margin, r.low, r.high, middleGrid, s_, work_);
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
      return integrate(integrand, low, high, s_, work_);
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
    return integrateAccepted(integrand, margin, low, high, minusTGrid, s_, work_);
  }

  Estimate phiIntegral(const LeptonKinematics& l, double minusT) {
    if (!work_.evaluate()) {
      return {};
    }
    const PointResult point = evaluateAtMinusT(cutoffs_, l.W_GeV, l.Q2_GeV2, minusT);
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
      return integrate(integrand, w_.phi_deg.low, w_.phi_deg.high, s_, work_);
    }
    const auto margin = [this, &basis](double phi) { return pionMargin(basis, phi); };
    return integrateAccepted(integrand, margin, w_.phi_deg.low, w_.phi_deg.high, phiGrid, s_,
                             work_);
  }

  const Cutoffs& cutoffs_;
  const Beams& beams_;
  const detail::BeamFrame& frame_;
  const Window& w_;
  Settings s_;
  Work work_;
  bool q2w_;
  bool electronCuts_;
  bool pionCuts_;
};

const char* const windowStatusTexts[windowStatusCount] = {
    "ok",           "invalid beams",         "invalid window",
    "empty window", "tolerance not reached", "non-finite result",
    "cancelled",
};

WindowIntegral failedWindow(WindowStatus status, std::size_t evaluations = 0) {
  return {notANumber, notANumber, evaluations, status};
}

}  // namespace

const char* windowStatusText(WindowStatus status) {
  const int i = static_cast<int>(status);
  return i >= 0 && i < windowStatusCount ? windowStatusTexts[i] : "unknown status";
}

const char* invalidWindowReason(const Cutoffs& cutoffs, const Window& window,
                                const QuadratureOptions& options) {
  return windowProblem(window, cutoffs, options);
}

WindowIntegral integrateWindow(const Cutoffs& cutoffs, const Beams& beams, const Window& window,
                               const QuadratureOptions& options) {
  detail::BeamFrame frame{};
  if (!detail::beamFrame(beams, frame)) {
    return failedWindow(WindowStatus::invalidBeams);
  }
  if (windowProblem(window, cutoffs, options) != nullptr) {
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
  const std::size_t evaluations = quadrature.evaluations();
  if (quadrature.cancelled()) {
    return failedWindow(WindowStatus::cancelled, evaluations);
  }
  if (quadrature.nonFinite || !std::isfinite(r.value) || !std::isfinite(r.error)) {
    return failedWindow(WindowStatus::nonFiniteResult, evaluations);
  }
  if (quadrature.accepted == 0) {
    return failedWindow(WindowStatus::emptyWindow, evaluations);
  }
  const bool converged = r.error <= options.relativeTolerance * std::abs(r.value);
  return {r.value, r.error, evaluations,
          converged ? WindowStatus::ok : WindowStatus::toleranceNotReached};
}

double expectedEvents(double sigma_nb, double integratedLuminosity_perNb) {
  return sigma_nb * integratedLuminosity_perNb;
}

double eventRate_perS(double sigma_nb, double luminosity_perCm2PerS) {
  return sigma_nb * squareCentimetresPerNanobarn * luminosity_perCm2PerS;
}

}  // namespace pep
