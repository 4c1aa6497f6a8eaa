#pragma once
// pep/evaluation.h: the model of gamma* p -> pi+ n at one kinematic point.
// Conventions and parameters in full: docs/conventions.md, docs/parameters.md.
//
// Conventions
// - Frame: the hadronic centre-of-mass frame, the virtual photon along +z;
//   theta is the polar angle of the pi+ from the photon direction, phi the
//   azimuth between the electron scattering plane and the reaction plane.
// - Units: W in GeV, Q^2 and -t in GeV^2, theta in radians, phi in degrees,
//   cross sections dsigma/dt in microbarn/GeV^2 (ub/GeV^2), dsigma/dOmega in
//   microbarn/sr. Internally the model works in MeV; the conversions are
//   W_MeV = 1000 W and Q2_MeV2 = 1e6 Q^2, exactly as the console program
//   forms them, so that the library's numbers at the console's points are
//   the console's numbers, bit for bit.
// - The model's pi is the single-precision value 3.14159274 (it converts
//   degrees and forms the flux): phi in degrees becomes phi pi / 180 with it.
// - The cross sections: dsigma_U/dt = dsigma_T/dt + eps dsigma_L/dt and
//   dsigma/dt(eps, phi) = dsigma_U/dt + eps cos(2 phi) dsigma_TT/dt
//                          + sqrt(2 eps (1 + eps)) cos(phi) dsigma_LT/dt.
//
// What is validated (Arithmetic::checked, the default): every input finite
// and finite in MeV; W, Q^2 and the cut-offs positive (at Q^2 = 0 the
// model's longitudinal photon, of norm 1/Q, makes every number 0/0); W above
// the pi+ n threshold, W in MeV compared with M_n + m_pi (for W below
// M_n - m_pi the square of the pion momentum is positive again, so that its
// sign alone does not tell); -t inside [-t at theta = 0, -t at
// theta = pi], or theta inside [0, pi]; where a point comes with eps (and
// phi), as in a batch, eps finite and inside [0, 1] and phi finite (see
// polarisationStatus). A point that fails several checks gets the status
// that comes first: nonFiniteInput, unphysicalInput, belowThreshold,
// outsidePhysicalRegion. A point that fails gets that status and NaN cross
// sections; nothing of the model is evaluated for it. Arithmetic::raw
// evaluates every point literally (NaN and infinities propagate as the
// arithmetic gives them, and the floating-point flags of the arithmetic are
// raised as it raises them) and still reports the status. In both modes the
// validation itself leaves the caller's floating-point flags as they were.
//
// Nothing allocates; every function may be called from any thread.

#include "pep/cutoffs.h"

namespace pep {

// What became of a point. The numeric values are stable (C, Fortran and
// Python see the same numbers).
enum class Status : int {
  ok = 0,                     // evaluated, every value finite
  nonFiniteInput = 1,         // an input (eps, phi too) is NaN or infinite, or overflows in MeV
  unphysicalInput = 2,        // W, Q^2 or a cut-off not positive, or eps outside [0, 1]
  belowThreshold = 3,         // W at or below the pi+ n threshold, M_n + m_pi = 1079.135 MeV
  outsidePhysicalRegion = 4,  // -t outside [-t_min, -t_max], or theta outside [0, pi]
  nonFiniteResult = 5,        // evaluated, but a cross section is not finite
};
inline constexpr int statusCount = 6;

// A short lower-case English text for a status ("ok", "non-finite input",
// "unphysical input", "below threshold", "outside physical region",
// "non-finite result"); "unknown status" for any other value.
const char* statusText(Status status);

// How to treat a point that fails the validation (see the top of this file).
enum class Arithmetic : int { checked = 0, raw = 1 };

// The cross sections of one point and what is needed to form dsigma_U/dt and
// dsigma/dt(phi) from them exactly as the console program does.
struct PointResult {
  double dsigT_dt;        // dsigma_T/dt, ub/GeV^2
  double dsigL_dt;        // dsigma_L/dt, ub/GeV^2
  double dsigTT_dt;       // dsigma_TT/dt, ub/GeV^2
  double dsigLT_dt;       // dsigma_LT/dt, ub/GeV^2
  double theta;           // pion CM angle, rad
  double minusT;          // -t of the point formed from its four-vectors, GeV^2
                          // (the console's column 1; equals a given -t up to rounding)
  double minusTMin;       // -t at theta = 0, GeV^2 (NaN where W or Q^2 fail)
  double minusTMax;       // -t at theta = pi, GeV^2 (NaN where W or Q^2 fail)
  double sigmaT;          // dsigma_T/dOmega, ub/sr
  double sigmaL;          // dsigma_L/dOmega, ub/sr
  double sigmaTT;         // dsigma_TT/dOmega, ub/sr
  double sigmaLT;         // dsigma_LT/dOmega, ub/sr
  double photonMomentum;  // |k|, MeV (dsigma/dt = dsigma/dOmega pi / (|k| |q|))
  double pionMomentum;    // |q|, MeV
  Status status;
};

// The point (W, Q^2, -t). theta is formed from -t as the console forms it for
// its phi distribution; in checked arithmetic a -t at the very ends of the
// range (where rounding puts the cosine just beyond +-1) gives theta = 0 or
// pi, where the raw arithmetic gives NaN.
PointResult evaluateAtMinusT(const Cutoffs& cutoffs, double W_GeV, double Q2_GeV2,
                             double minusT_GeV2, Arithmetic arithmetic = Arithmetic::checked);

// The point (W, Q^2, theta). The console's grid angles are
// theta_i = i pi / 180 (i = 0 .. 179) with the model's pi.
PointResult evaluateAtAngle(const Cutoffs& cutoffs, double W_GeV, double Q2_GeV2, double theta_rad,
                            Arithmetic arithmetic = Arithmetic::checked);

// The check of a photon polarisation eps and an azimuth phi (degrees):
// nonFiniteInput where eps or phi is NaN or infinite, else unphysicalInput
// where eps is outside [0, 1], else ok. dsigma_U/dt needs no phi: give the
// default. Raises no floating-point flag.
Status polarisationStatus(double epsilon, double phi_deg = 0.0);

// dsigma_U/dt = dsigma_T/dt + eps dsigma_L/dt, ub/GeV^2, formed from the
// dsigma/dOmega of `point` as the console does. Arithmetic::checked: NaN
// (and no arithmetic) where polarisationStatus(eps) is not ok. Arithmetic::raw:
// the console's formula at any eps.
double dsigmaU_dt(const PointResult& point, double epsilon, Arithmetic arithmetic);

// dsigma/dt at (eps, phi), ub/GeV^2, phi in degrees, formed as the console
// forms its phi distribution (at phi = 1 .. 360 its very numbers).
// Arithmetic::checked: NaN (and no arithmetic) where polarisationStatus(eps,
// phi) is not ok. Arithmetic::raw: the console's formula at any eps and phi
// (NaN where eps < 0). NaN where the point has NaN values.
double dsigma_dt(const PointResult& point, double epsilon, double phi_deg, Arithmetic arithmetic);

// The forms without an arithmetic are the raw ones: the console's formulas
// as the console program applies them to any eps it is given. Checked code
// passes Arithmetic::checked (or checks with polarisationStatus).
double dsigmaU_dt(const PointResult& point, double epsilon);
double dsigma_dt(const PointResult& point, double epsilon, double phi_deg);

// The program's version, "MAJOR.MINOR.PATCH".
const char* versionText();

}  // namespace pep
