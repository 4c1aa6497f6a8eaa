#pragma once
/// @file pep/window.h
/// @brief The cross section of e p -> e' pi+ n integrated over a
/// window of the kinematics, and what it gives for a luminosity.
///
/// Conventions and units as in pep/lepton.h. The window is a box in
/// (Q^2, W) or (x_B, Q^2), -t and the model's phi (degrees), with optional
/// cuts in the frame of the beams on the scattered electron's polar angle and
/// energy and on the pi+'s polar angle and momentum. The azimuth of the
/// electron is integrated over whole (2 pi); so is nothing else.
///
///   sigma = int dQ^2 int dW int d(-t) int dphi  d4sigma/(dQ^2 dW dt dphi)
///         = int dQ^2 int dx_B int d(-t) int dphi  d4sigma/(dx_B dQ^2 dt dphi),
///   phi in rad (the window's degrees times pi/180), sigma in nb.
///
/// The quadrature: nested adaptive Gauss-Kronrod (7-15 points, Boost.Math)
/// in the order Q^2 (outermost), W or x_B, -t, phi (innermost); the model is
/// evaluated once per (Q^2, W, -t) and serves every phi. Each level's range
/// is cut to the physical region analytically: W to [pi+ n threshold, the
/// largest W the beams reach at this Q^2], -t to [-t_min, -t_max] at this W
/// and Q^2, and the Q^2 range to where that leaves any W. A level with cuts
/// (the electron's at the W or x_B level, the pion's at the phi level) finds
/// where the cuts begin and end on a grid and refines them by a root finder,
/// and integrates over the accepted pieces, so that no quadrature runs across
/// a cut's edge; an accepted piece narrower than the grid's step that falls
/// between two of its points is missed.
///
/// Q^2 is cut to smallestQ2_GeV2 of pep/lepton.h (where the massless lepton
/// current holds) and, by bisection, to the Q^2 at which the beams still
/// reach the window, before the grid of its cuts is laid: a Q^2 range of
/// many decades (1e-300 to 1e300) finds the physical part as a range of 0.5
/// to 3 GeV^2 does.
///
/// The error: each level's Gauss-Kronrod error estimates summed over its
/// subintervals, plus the Kronrod-weighted sum of the errors of the levels
/// inside it. The relative tolerance is split over the four levels: each
/// level bisects an interval until its own error is below a quarter of the
/// tolerance relative to its own integral, so that the errors added up stay
/// within the tolerance; the status is ok where the total error is.
///
/// The bound: the quadrature evaluates the model at most about
/// maxModelEvaluations times. Once that many are made no level bisects any
/// more: the intervals begun are finished with one Gauss-Kronrod rule each
/// (at most some 50000 evaluations more) and the estimate so far, with its
/// error, is given with the status toleranceNotReached (unless its error
/// happens to be within the tolerance).
///
/// Cancellation: QuadratureOptions::cancelled, where given, is called
/// between pieces of the work (before the first model evaluation and then
/// every 16 of them, a few tens of microseconds apart); once it returns true
/// the quadrature ends at once with the status cancelled.
///
/// Luminosity: N = sigma L_int with sigma in nb and L_int in nb^-1
/// (1 fb^-1 = 1e6 nb^-1, 1 pb^-1 = 1e3 nb^-1); the rate R = sigma L in s^-1
/// with L in cm^-2 s^-1 (1 nb = 1e-33 cm^2).
///
/// Nothing allocates; every function may be called from any thread.

#include <cstddef>
#include <limits>

#include "pep/beams.h"
#include "pep/cutoffs.h"
#include "pep/export.h"

namespace pep {

/// A closed interval [low, high]. An infinite end is no bound (for cuts).
struct Range {
  double low;   ///< the lower end, in the unit of the range's name
  double high;  ///< the upper end, in the unit of the range's name
};

/// No cut: the range (-infinity, +infinity).
inline constexpr Range noCut{-std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::infinity()};

/// The variables of a window's box besides -t and phi.
enum class WindowVariables : int {
  Q2W = 0,   ///< Q^2 and W
  xBQ2 = 1,  ///< x_B and Q^2
};

/// A window: a box in (Q^2, W) or (x_B, Q^2), -t and phi, and the cuts in
/// the frame of the beams (noCut: none).
struct Window {
  WindowVariables variables = WindowVariables::Q2W;  ///< (Q^2, W) or (x_B, Q^2)
  Range Q2_GeV2{};                                   ///< Q^2, GeV^2: 0 < low <= high
  Range W_GeV{};                                     ///< W, GeV, with Q2W: 0 <= low <= high
  Range xB{};                                        ///< x_B, with xBQ2: 0 < low <= high <= 1
  Range minusT_GeV2{};                               ///< -t, GeV^2: low <= high
  Range phi_deg{0.0, 360.0};                         ///< the model's phi, degrees: low <= high
                                                     ///< <= low + 360 (at most one turn)
  Range electronTheta_rad = noCut;                   ///< cut on theta_e, rad
  Range electronEnergy_GeV = noCut;                  ///< cut on E', GeV
  Range pionTheta_rad = noCut;                       ///< cut on the polar angle of the pi+, rad
  Range pionMomentum_GeV = noCut;                    ///< cut on |p| of the pi+, GeV
};

/// The default bound on the model's evaluations of one window: some 15 to
/// 40 s of one core, half as much again as a window of Q^2, W, -t and part
/// of phi with cuts on the electron's angle and energy needs at the
/// tolerance 1e-3.
inline constexpr std::size_t defaultMaxModelEvaluations = 5'000'000;

/// The settings of the quadrature.
struct QuadratureOptions {
  double relativeTolerance = 1e-4;  ///< > 0, of the whole integral (a quarter per level)
  unsigned maxDepth = 12;           ///< bisections of an interval, per level (<= 30)
  /// The bound on the model's evaluations (see the top); 0 is taken as
  /// defaultMaxModelEvaluations.
  std::size_t maxModelEvaluations = defaultMaxModelEvaluations;
  /// Asked between pieces of the work whether to stop (nullptr: never); it is
  /// called on the thread of integrateWindow with cancelContext and must not
  /// throw.
  bool (*cancelled)(void* context) = nullptr;
  void* cancelContext = nullptr;  ///< handed to cancelled
};

/// What became of a window. The numeric values are stable.
enum class WindowStatus : int {
  ok = 0,                   ///< sigma and its error given, the error within the tolerance
  invalidBeams = 1,         ///< the beams are not valid (see LeptonStatus::invalidBeams)
  invalidWindow = 2,        ///< a bound is NaN, a range's low is above its high, a bound of
                            ///< Q^2, W, x_B, -t or phi is infinite, Q^2 low <= 0, x_B outside
                            ///< (0, 1], W low < 0, a phi range longer than 360 degrees, a
                            ///< cut-off not positive, or bad options (invalidWindowReason
                            ///< names which)
  emptyWindow = 3,          ///< the window has a volume but no physical point inside the cuts
  toleranceNotReached = 4,  ///< sigma and its error are given, the error is above the tolerance
                            ///< (the depth or the bound on the evaluations was reached)
  nonFiniteResult = 5,      ///< the model gave a value that is not finite inside the window
  cancelled = 6,            ///< QuadratureOptions::cancelled asked to stop
};
/// The number of WindowStatus values.
inline constexpr int windowStatusCount = 7;

/// A short lower-case English text for a status ("ok", "invalid beams",
/// "invalid window", "empty window", "tolerance not reached",
/// "non-finite result", "cancelled"); "unknown status" otherwise.
PEP_API const char* windowStatusText(WindowStatus status);

/// Why integrateWindow refuses a window as invalid (WindowStatus::invalidWindow):
/// a short lower-case English text naming the first range, cut-off or option
/// at fault (e.g. "the phi range is longer than 360 degrees"); nullptr where
/// the window, the cut-offs and the options are valid.
PEP_API const char* invalidWindowReason(const Cutoffs& cutoffs, const Window& window,
                                        const QuadratureOptions& options = {});

/// The integral over a window.
struct WindowIntegral {
  double sigma_nb;  ///< the integrated cross section, nb (0 for a window without volume)
  double error_nb;  ///< its error estimate, nb
  std::size_t modelEvaluations;  ///< the number of model points evaluated
  WindowStatus status;           ///< sigma_nb and error_nb are NaN unless ok or toleranceNotReached
};

/// The cross section sigma (nb) of e p -> e' pi+ n integrated over `window`
/// for these beams and cut-offs, with its error estimate.
PEP_API WindowIntegral integrateWindow(const Cutoffs& cutoffs, const Beams& beams,
                                       const Window& window, const QuadratureOptions& options = {});

/// The expected number of events, sigma (nb) times an integrated luminosity (nb^-1).
PEP_API double expectedEvents(double sigma_nb, double integratedLuminosity_perNb);
/// The rate, s^-1, for sigma (nb) and an instantaneous luminosity (cm^-2 s^-1).
PEP_API double eventRate_perS(double sigma_nb, double luminosity_perCm2PerS);

}  // namespace pep
