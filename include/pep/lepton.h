#pragma once
/// @file pep/lepton.h
/// @brief The lepton level of e p -> e' pi+ n. The beams, the
/// kinematics of the scattered electron and of the whole final state, and
/// the lepton-level cross sections, built on the model of gamma* p -> pi+ n
/// of pep/evaluation.h.
///
/// Conventions (stated once, for everything in this header)
/// - Frames. The frame of the beams is the one the beams are given in:
///   fixed target: the proton at rest, the electron beam (energy E) along +z;
///   collider: the electron (E_e) along -z, the proton (E_p) along +z, head
///   on. Polar angles are measured from +z in both, azimuths about +z from +x.
///   nu, y, x_B, Q^2, W, eps and K are invariants (nu and K are the photon
///   energy and equivalent energy in the proton rest frame); E', theta_e and
///   every four-momentum are in the frame of the beams.
/// - Units. Energies, momenta and masses in GeV, Q^2 and -t in GeV^2, angles
///   in rad except the model's phi, which is in degrees as in
///   pep/evaluation.h; the model's dsigma/dt in ub/GeV^2; lepton-level cross
///   sections in nb (1 ub = 1000 nb) per the units in their names.
/// - Masses. M is the model's proton mass (dirac/physical_constants.h, the
///   single-precision 938.272 MeV widened to double, /1000); the pi+ and the
///   neutron have the model's masses too; the electron has its mass m_e
///   (CODATA 2018). The model itself works in MeV; the conversions are the
///   exact decimal ones.
/// - Kinematics are exact for the massive electron: every four-momentum is
///   on its mass shell, the final state conserves energy and momentum, and
///   Q^2, W, -t and phi formed back from the four-momenta equal the given ones
///   within rounding.
/// - The lepton current is the one of a massless electron (terms of order
///   m_e^2/Q^2 are dropped, as in Hand's formulas). A point is refused
///   (LeptonStatus::electronMassNotNegligible) where m_e^2/Q^2 exceeds
///   largestElectronMassRatio = 1e-6, i.e. below smallestQ2_GeV2 =
///   m_e^2 / 1e-6 = 0.2611 GeV^2: everywhere else the dropped terms are
///   below 1e-6 of the values.
///     eps     = (1 - y - y^2 g^2/4) / D,  D = 1 - y + y^2/2 + y^2 g^2/4 >= 1/2,
///               g = 2 M x_B / Q = Q / nu,
///               the same as 1 / (1 + 2 (nu^2 + Q^2)/Q^2 tan^2(theta/2)) with
///               the electron angle theta in the proton rest frame;
///     Gamma_v = alpha/(4 pi) W (W^2 - M^2) / (M^2 E^2 Q^2 (1 - eps)),  GeV^-3,
///               E = p.k/M the beam energy in the proton rest frame: the flux
///               per dQ^2 dW. It is formed with 1 - eps = y^2 (1 + g^2) / (2 D),
///               not as a difference of nearly equal numbers (at small y, where
///               eps is within rounding of 1, the flux keeps its digits):
///               Gamma_v = alpha/(4 pi) 2 D W (W^2 - M^2) / (Q^2 ((p.q)^2 + M^2 Q^2));
///     Gamma   = Gamma_v J / (2 pi), GeV^-1 sr^-1: the flux per dE' dOmega_e in
///               the frame of the beams, J = |d(Q^2, W)/d(E', cos theta_e)|
///               of the exact massive kinematics. In the fixed-target frame
///               this is Hand's flux alpha/(2 pi^2) (E'/E) K/Q^2 1/(1 - eps)
///               (up to the electron's mass terms m_e^2/E'^2).
/// - Hand's convention: the equivalent photon energy is
///   K = (W^2 - M^2)/(2M), the energy a real photon needs in the proton rest
///   frame to make the same W. It is the model's own: the model's dsigma/dOmega
///   divides by the flux factor of (W^2 - M^2)/(2W), the same real-photon
///   energy in the hadronic centre-of-mass frame, and K_cm W = K M =
///   (W^2 - M^2)/2 is one invariant, so the model's virtual-photon cross
///   sections are those that Hand's Gamma multiplies.
/// - The model's dsigma/dt(eps, phi) (pep::dsigma_dt) is 2 pi d^2sigma/(dt dphi).
///   The lepton-level cross sections are
///     d4sigma/(dQ^2 dW dt dphi)      = Gamma_v dsigma/dt(eps, phi) / (2 pi),
///     d4sigma/(dx_B dQ^2 dt dphi)    = d4sigma/(dQ^2 dW dt dphi) / J_x,
///                                      J_x = |d(x_B, Q^2)/d(Q^2, W)| = 2 W x_B^2 / Q^2,
///     d5sigma/(dE' dOmega_e dt dphi) = Gamma dsigma/dt(eps, phi) / (2 pi)
///                                    = d4sigma/(dQ^2 dW dt dphi) J / (2 pi),
///   per rad of phi; the azimuth of the electron is integrated over in the
///   first two (unpolarised beams: nothing depends on it). The first two are
///   invariants, the same for the fixed-target and the collider form of one
///   collision; the third is that of the frame of the beams.
/// - phi: the azimuth of the pi+ about the photon direction in the proton rest
///   frame (or the hadronic centre-of-mass frame: the same), taken from the
///   model's phi by trentoPhi_rad (below), which holds the one orientation
///   constant.
///
/// Statuses instead of exceptions; where the status is ok every value is
/// finite; nothing allocates; every function may be called from any thread.

#include "pep/beams.h"
#include "pep/cutoffs.h"
#include "pep/evaluation.h"
#include "pep/export.h"

namespace pep {

/// The orientation of the model's phi. phi_Trento = phi_model + this offset,
/// where phi_Trento is the azimuth of the Trento convention (A. Bacchetta et
/// al., Phys. Rev. D 70 (2004) 117504): about z = the photon direction, with
/// x along the part of the beam electron's momentum transverse to the photon
/// (the scattered electron's transverse part is the same) and y = z cross x,
/// so that phi_Trento = 0 puts the pi+ in the lepton plane on the side of the
/// electrons. 0 says that the model's phi is Trento's; 180 would put the
/// model's phi = 0 on the opposite side. (Only this side matters to the
/// unpolarised cross section: the sense of rotation flips no cos phi or
/// cos 2 phi term.)
inline constexpr double modelPhiOffsetFromTrento_deg = 0.0;

/// The largest m_e^2/Q^2 at which the massless lepton current is used: the
/// terms it drops are of this order.
inline constexpr double largestElectronMassRatio = 1e-6;
/// The smallest Q^2 of a point, GeV^2: m_e^2 / largestElectronMassRatio
/// (0.2611 GeV^2). Below it every entry point gives the status
/// LeptonStatus::electronMassNotNegligible.
inline constexpr double smallestQ2_GeV2 =
    electronMass_GeV * electronMass_GeV / largestElectronMassRatio;

/// The Trento azimuth of the pion, rad, for the model's phi in degrees:
/// (phi_deg + modelPhiOffsetFromTrento_deg) pi / 180 with the true pi.
PEP_API double trentoPhi_rad(double phi_deg);
/// Its inverse: the model's phi in degrees, in [0, 360), for a Trento azimuth.
PEP_API double modelPhi_deg(double trentoPhi_rad);

/// What became of a point. The numeric values are stable (C and Python see
/// the same numbers).
enum class LeptonStatus : int {
  ok = 0,                     ///< done, every value finite
  nonFiniteInput = 1,         ///< an input is NaN or infinite
  invalidBeams = 2,           ///< a beam energy not above its particle's mass (the proton's
                              ///< may equal it), beams whose invariants a double does not
                              ///< hold, or a setup that is not one of BeamSetup
  unphysicalKinematics = 3,   ///< no scattered electron there: Q^2 <= 0, W < M, E' at or
                              ///< below m_e, theta_e outside [0, pi], or beyond the beams' reach
  belowThreshold = 4,         ///< W at or below the pi+ n threshold
  outsidePhysicalRegion = 5,  ///< -t outside its range at this W and Q^2
  modelFailed = 6,            ///< the model's point failed (see modelStatus)
  electronMassNotNegligible = 7,  ///< m_e^2/Q^2 above largestElectronMassRatio: Q^2 below
                                  ///< smallestQ2_GeV2, where the massless lepton current
                                  ///< does not hold
  nonFiniteResult = 8,            ///< a value would not be finite (beams or a point beyond
                                  ///< the range of double)
};
/// The number of LeptonStatus values.
inline constexpr int leptonStatusCount = 9;

/// A short lower-case English text for a status ("ok", "non-finite input",
/// "invalid beams", "unphysical kinematics", "below threshold",
/// "outside physical region", "model failed", "electron mass not negligible",
/// "non-finite result"); "unknown status" otherwise.
PEP_API const char* leptonStatusText(LeptonStatus status);

/// The beams, the scattered electron and the virtual photon of one point.
/// Where status is not ok every double is NaN.
struct LeptonKinematics {
  FourMomentum beamElectron;          ///< k, GeV
  FourMomentum beamProton;            ///< p, GeV
  FourMomentum scatteredElectron;     ///< k', GeV
  FourMomentum virtualPhoton;         ///< q = k - k', GeV
  double scatteredEnergy_GeV;         ///< E', GeV, frame of the beams
  double scatteredMomentum_GeV;       ///< |k'|, GeV, frame of the beams
  double scatteredTheta_rad;          ///< theta_e, rad, polar angle of k' from +z
  double scatteredPhi_rad;            ///< phi_e, rad, azimuth of k' (as given)
  double Q2_GeV2;                     ///< Q^2 = -q.q, GeV^2
  double W_GeV;                       ///< W, GeV, the mass of the hadronic final state
  double nu_GeV;                      ///< nu = p.q / M, GeV
  double y;                           ///< y = p.q / p.k
  double xB;                          ///< x_B = Q^2 / (2 p.q)
  double epsilon;                     ///< eps (massless current, see the top); 0 where the
                                      ///< massive kinematics would make it a rounding below 0
  double beamEnergyRest_GeV;          ///< E = p.k / M, GeV, the beam energy in the proton rest
                                      ///< frame
  double photonEquivalentEnergy_GeV;  ///< K = (W^2 - M^2) / (2M), GeV
  double fluxQ2W_perGeV3;             ///< Gamma_v, GeV^-3, per dQ^2 dW
  double fluxXbQ2_perGeV2;            ///< Gamma_v / J_x, GeV^-2, per dx_B dQ^2
  double fluxElectron_perGeVSr;       ///< Gamma, GeV^-1 sr^-1, per dE' dOmega_e, frame of the
                                      ///< beams
  double jacobianQ2W_GeV2;            ///< J = |d(Q^2, W)/d(E', cos theta_e)|, GeV^2, frame of
                                      ///< the beams
  double jacobianXbQ2_perGeV;         ///< J_x = |d(x_B, Q^2)/d(Q^2, W)| = 2 W x_B^2 / Q^2, GeV^-1
  LeptonStatus status;                ///< what became of the point
};

/// The point of the scattered electron (E', theta_e, phi_e) in the frame of
/// the beams.
PEP_API LeptonKinematics leptonKinematicsFromElectron(const Beams& beams,
                                                      double scatteredEnergy_GeV,
                                                      double scatteredTheta_rad,
                                                      double scatteredPhi_rad);
/// The point (Q^2, W) with the electron at azimuth phi_e.
PEP_API LeptonKinematics leptonKinematicsAtQ2W(const Beams& beams, double Q2_GeV2, double W_GeV,
                                               double scatteredPhi_rad);
/// The point (x_B, Q^2) with the electron at azimuth phi_e.
PEP_API LeptonKinematics leptonKinematicsAtXbQ2(const Beams& beams, double xB, double Q2_GeV2,
                                                double scatteredPhi_rad);

/// eps in its invariant form from y, x_B and Q^2 (M the model's proton mass).
PEP_API double epsilonInvariant(double y, double xB, double Q2_GeV2);
/// eps from the electron angle in the proton rest frame (nu, Q^2, theta_e):
/// 1 / (1 + 2 (nu^2 + Q^2)/Q^2 tan^2(theta_e/2)). The same as the invariant
/// form for a massless electron.
PEP_API double epsilonFromElectronAngle(double nu_GeV, double Q2_GeV2, double theta_rad);

/// The final state e' pi+ n of a point at (-t, phi) in the frame of the
/// beams. The pi+ has the model's polar angle theta from the photon in the
/// hadronic centre-of-mass frame (formed from -t as the model forms it) and
/// the azimuth trentoPhi_rad(phi_deg) about the photon; the neutron takes the
/// rest: n = p + q - pi. Where status is not ok every double is NaN.
struct FinalState {
  FourMomentum electron;    ///< k', GeV
  FourMomentum pion;        ///< pi+, GeV
  FourMomentum neutron;     ///< n, GeV
  double pionMomentum_GeV;  ///< |p_pi|, GeV, frame of the beams
  double pionTheta_rad;     ///< polar angle of the pi+ from +z, rad, frame of the beams
  double pionPhi_rad;       ///< its azimuth about +z, rad, in (-pi, pi]
  double thetaCm_rad;       ///< the model's theta, rad: the pi+ angle from the photon,
                            ///< hadronic centre-of-mass frame
  LeptonStatus status;      ///< what became of the point
};

/// The final state e' pi+ n of the point `lepton` at -t (GeV^2) and the
/// model's phi (degrees); see FinalState.
PEP_API FinalState finalState(const LeptonKinematics& lepton, double minusT_GeV2, double phi_deg);

/// The lepton-level cross sections of a point. Where status is not ok every
/// double is NaN; modelStatus is the model point's status (Status::ok where
/// the model was not reached).
struct LeptonCrossSection {
  double dsigma_dt_ubPerGeV2;                    ///< the model's dsigma/dt(eps, phi), ub/GeV^2
  double d4sigma_dQ2dWdtdphi_nbPerGeV5Rad;       ///< d4sigma/(dQ^2 dW dt dphi), nb/(GeV^5 rad)
  double d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad;      ///< d4sigma/(dx_B dQ^2 dt dphi), nb/(GeV^4 rad)
  double d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad;  ///< d5sigma/(dE' dOmega_e dt dphi),
                                                 ///< nb/(GeV^3 sr rad), frame of the beams
  LeptonStatus status;                           ///< what became of the point
  Status modelStatus;                            ///< the model point's status
};

/// Evaluates the model at (W, Q^2, -t) of `lepton` and forms the cross
/// sections at phi (degrees).
PEP_API LeptonCrossSection leptonCrossSection(const Cutoffs& cutoffs,
                                              const LeptonKinematics& lepton, double minusT_GeV2,
                                              double phi_deg);
/// The same from a model point already evaluated at the W and Q^2 of
/// `lepton` (pep::evaluateAtMinusT or evaluateAtAngle): one evaluation serves
/// every phi. The values are those of leptonCrossSection, bit for bit.
PEP_API LeptonCrossSection leptonCrossSectionOf(const LeptonKinematics& lepton,
                                                const PointResult& point, double phi_deg);

}  // namespace pep
