#pragma once
/// @file pep/evaluation.h
/// @brief The model of gamma* p -> pi+ n at one kinematic point.
///
/// Frame and variables: the hadronic centre-of-mass frame with the virtual
/// photon along +z; theta is the polar angle of the pi+ from the photon
/// direction, phi the azimuth of the reaction plane about it, 0 where the pi+
/// lies on the side of the electrons (docs/conventions.md derives it). eps is
/// the transverse polarisation of the virtual photon.
///
/// Units: W in GeV, Q^2 and -t in GeV^2, theta in radians, phi in degrees
/// (converted with the model's pi, pep/angles.h), dsigma/dt in ub/GeV^2,
/// dsigma/dOmega in ub/sr, momenta in MeV. The model works in MeV: W_MeV =
/// 1000 W and Q2_MeV2 = 1e6 Q^2.
///
/// The cross sections: dsigma_U/dt = dsigma_T/dt + eps dsigma_L/dt and
/// dsigma/dt(eps, phi) = dsigma_U/dt + eps cos(2 phi) dsigma_TT/dt
///   + sqrt(2 eps (1 + eps)) cos(phi) dsigma_LT/dt = 2 pi d^2sigma/(dt dphi).
///
/// Validation (Arithmetic::checked, the default), in this order, the first
/// failing check giving the status: every input finite, also in MeV
/// (nonFiniteInput); W and the cut-offs positive, Q^2 >= 0, eps in [0, 1]
/// (unphysicalInput); W above the pi+ n threshold M_n + m_pi
/// (belowThreshold); -t inside [-t at theta = 0, -t at theta = pi] or theta
/// inside [0, pi] (outsidePhysicalRegion). A point that fails has NaN cross
/// sections and nothing of the model is evaluated for it. Arithmetic::raw
/// evaluates every point literally (NaN, infinities and floating-point flags
/// as the arithmetic gives them) and still reports the status. Either way the
/// checks leave the caller's floating-point flags as they were.
///
/// The real photon: Q^2 = 0 exactly (+0 or -0) is gamma p -> pi+ n, in
/// either arithmetic. There the form factors are 1 whatever the cut-offs
/// (which are still checked), the longitudinal photon is absent, so that
/// dsigma_L/dt = dsigma_LT/dt = +0 exactly, and dsigma_T/dt is the cross
/// section of unpolarised photons; the values are the limit Q^2 -> 0 and no
/// division by Q^2 is made. With them beamAsymmetry and
/// polarisedPhotonDsigma_dt below; wFromPhotonEnergy converts the photon's
/// laboratory energy.
///
/// Conventions and parameters in full: docs/conventions.md and
/// docs/parameters.md. Nothing here allocates; every function may be called
/// from any thread.

#include "pep/cutoffs.h"
#include "pep/export.h"

namespace pep {

/// What became of a point. The values are stable: the C, Fortran and Python
/// interfaces use the same numbers.
enum class Status : int {
  ok = 0,                     ///< evaluated, every value finite
  nonFiniteInput = 1,         ///< an input (eps, phi too) is NaN or infinite, or overflows in MeV
  unphysicalInput = 2,        ///< W or a cut-off not positive, Q^2 negative, or eps outside [0, 1]
  belowThreshold = 3,         ///< W at or below the pi+ n threshold, M_n + m_pi = 1079.135 MeV
  outsidePhysicalRegion = 4,  ///< -t outside [-t_min, -t_max], or theta outside [0, pi]
  nonFiniteResult = 5,        ///< evaluated, but a cross section is not finite
};
/// The number of Status values.
inline constexpr int statusCount = 6;

/// A short lower-case English text for a status ("ok", "non-finite input",
/// "unphysical input", "below threshold", "outside physical region",
/// "non-finite result"); "unknown status" for any other value.
PEP_API const char* statusText(Status status);

/// How a point that fails the validation is treated.
enum class Arithmetic : int {
  checked = 0,  ///< NaN values, nothing evaluated
  raw = 1,      ///< evaluated literally, the status still reported
};

/// The cross sections of one point, and the dsigma/dOmega and momenta from
/// which dsigmaU_dt and dsigma_dt form theirs.
struct PointResult {
  double dsigT_dt;   ///< dsigma_T/dt, ub/GeV^2
  double dsigL_dt;   ///< dsigma_L/dt, ub/GeV^2
  double dsigTT_dt;  ///< dsigma_TT/dt, ub/GeV^2
  double dsigLT_dt;  ///< dsigma_LT/dt, ub/GeV^2
  double theta;      ///< pion CM angle, rad
  double minusT;     ///< -t formed from the point's four-vectors, GeV^2 (a given -t up to rounding)
  double minusTMin;  ///< -t at theta = 0, GeV^2 (NaN where W or Q^2 fail)
  double minusTMax;  ///< -t at theta = pi, GeV^2 (NaN where W or Q^2 fail)
  double sigmaT;     ///< dsigma_T/dOmega, ub/sr
  double sigmaL;     ///< dsigma_L/dOmega, ub/sr
  double sigmaTT;    ///< dsigma_TT/dOmega, ub/sr
  double sigmaLT;    ///< dsigma_LT/dOmega, ub/sr
  double photonMomentum;  ///< |k|, MeV (dsigma/dt = dsigma/dOmega pi / (|k| |q|))
  double pionMomentum;    ///< |q|, MeV
  Status status;          ///< what became of the point
};

/// The point (W, Q^2, -t); theta is formed from -t. In checked arithmetic a
/// -t at the very ends of its range, where rounding puts the cosine just
/// beyond +-1, gives theta = 0 or pi; raw arithmetic gives NaN there.
PEP_API PointResult evaluateAtMinusT(const Cutoffs& cutoffs, double W_GeV, double Q2_GeV2,
                                     double minusT_GeV2,
                                     Arithmetic arithmetic = Arithmetic::checked);

/// The point (W, Q^2, theta), theta in rad.
PEP_API PointResult evaluateAtAngle(const Cutoffs& cutoffs, double W_GeV, double Q2_GeV2,
                                    double theta_rad, Arithmetic arithmetic = Arithmetic::checked);

/// The check of a photon polarisation eps and an azimuth phi (degrees):
/// nonFiniteInput where eps or phi is NaN or infinite, else unphysicalInput
/// where eps is outside [0, 1], else ok. For dsigma_U/dt alone, leave phi at
/// its default. Raises no floating-point flag.
PEP_API Status polarisationStatus(double epsilon, double phi_deg = 0.0);

/// dsigma_U/dt = dsigma_T/dt + eps dsigma_L/dt of an evaluated point,
/// ub/GeV^2. Arithmetic::checked: NaN, and no arithmetic, where
/// polarisationStatus(eps) is not ok. Arithmetic::raw: the formula at any eps.
PEP_API double dsigmaU_dt(const PointResult& point, double epsilon, Arithmetic arithmetic);

/// dsigma/dt at (eps, phi) of an evaluated point, ub/GeV^2, phi in degrees.
/// Arithmetic::checked: NaN, and no arithmetic, where polarisationStatus(eps,
/// phi) is not ok. Arithmetic::raw: the formula at any eps and phi (NaN where
/// -1 < eps < 0, where sqrt(2 eps (1 + eps)) has no real value). NaN where
/// the point has NaN values.
PEP_API double dsigma_dt(const PointResult& point, double epsilon, double phi_deg,
                         Arithmetic arithmetic);

/// dsigmaU_dt(point, eps, Arithmetic::raw): the formula at any eps, as the
/// console program applies it to the eps it is given.
PEP_API double dsigmaU_dt(const PointResult& point, double epsilon);

/// dsigma_dt(point, eps, phi, Arithmetic::raw): the formula at any eps and
/// phi, as the console program applies it.
PEP_API double dsigma_dt(const PointResult& point, double epsilon, double phi_deg);

/// W (GeV) of a real photon of laboratory energy E_gamma (GeV) on a proton at
/// rest: W^2 = M_p^2 + 2 M_p E_gamma, formed in MeV with the model's M_p.
/// NaN, and no arithmetic, for an E_gamma that is negative or not finite.
/// The threshold W = M_n + m_pi is E_gamma = 0.15144 GeV.
PEP_API double wFromPhotonEnergy(double photonEnergy_GeV);

/// The laboratory photon energy (GeV) of W (GeV): E_gamma = (W^2 - M_p^2) /
/// (2 M_p), in MeV with the model's M_p (K of docs/conventions.md); NaN, and
/// no arithmetic, for a W that is not finite.
PEP_API double photonEnergyFromW(double W_GeV);

/// The linearly polarised beam asymmetry Sigma = (sigma_perp - sigma_par) /
/// (sigma_perp + sigma_par) of an evaluated point, sigma_par (sigma_perp) the
/// cross section of photons polarised in (normal to) the reaction plane:
/// Sigma = -dsigma_TT/dt / dsigma_T/dt (docs/conventions.md derives the
/// sign). The asymmetry of the real photon at Q^2 = 0, and of the transverse
/// virtual photons at Q^2 > 0. NaN where the point has NaN values.
PEP_API double beamAsymmetry(const PointResult& point);

/// dsigma/dt (ub/GeV^2) of transverse photons of linear polarisation degree
/// P in [0, 1] whose polarisation (electric field) makes the angle psi
/// (degrees) with the reaction plane: dsigma_T/dt + P cos(2 psi)
/// dsigma_TT/dt = dsigma_T/dt (1 - P Sigma cos(2 psi)), psi converted as phi
/// is. At Q^2 = 0 it is dsigma_dt(point, P, psi, arithmetic) bit for bit:
/// the real photon of degree P is the virtual one of eps = P, and the
/// longitudinal terms are zero. Arithmetic::checked: NaN, and no arithmetic,
/// where polarisationStatus(P, psi) is not ok; Arithmetic::raw: the formula.
PEP_API double polarisedPhotonDsigma_dt(const PointResult& point, double degree, double psi_deg,
                                        Arithmetic arithmetic);

/// The library's version, "MAJOR.MINOR.PATCH".
PEP_API const char* versionText();

}  // namespace pep
