/** @file pep/pep_lepton.h
 * @brief The C interface of the lepton level of e p -> e' pi+ n.
 *
 * Plain C (C89 and later), usable from Fortran through ISO_C_BINDING. It
 * gives exactly the numbers of the C++ interface (pep/beams.h, pep/lepton.h,
 * pep/window.h), bit for bit; read the conventions at the top of
 * pep/lepton.h. In short: GeV, GeV^2, rad, the model's phi in degrees,
 * cross sections in nb per the units in the field names; the frame of the
 * beams: fixed target (proton at rest, electron along +z) or collider
 * (electron along -z, proton along +z); Hand's flux convention,
 * K = (W^2 - M^2)/(2M).
 *
 * Every function that takes pointers returns a call error (pep_error of
 * pep/pep.h: PEP_ERROR_NONE = 0 when the call was well formed and done; an
 * error leaves every output untouched); every point and window has a status
 * (pep_lepton_status, pep_window_status), the values of the C++ enums. No
 * C++ exception leaves any of these functions; nothing allocates; every
 * function may be called from any thread.
 */
#ifndef PEP_PEP_LEPTON_H
#define PEP_PEP_LEPTON_H

#include <stddef.h>

#include "pep/export.h"
#include "pep/pep.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The status of a point: the values of the C++ pep::LeptonStatus. */
enum pep_lepton_status {
  PEP_LEPTON_OK = 0,                           /**< done, every value finite */
  PEP_LEPTON_NON_FINITE_INPUT = 1,             /**< an input is NaN or infinite */
  PEP_LEPTON_INVALID_BEAMS = 2,                /**< a beam energy not above its particle's mass (the
                                                  proton's may equal it), beams beyond a double, or
                                                  a bad setup */
  PEP_LEPTON_UNPHYSICAL_KINEMATICS = 3,        /**< no scattered electron there */
  PEP_LEPTON_BELOW_THRESHOLD = 4,              /**< W at or below the pi+ n threshold */
  PEP_LEPTON_OUTSIDE_PHYSICAL_REGION = 5,      /**< -t outside its range at this W and Q^2 */
  PEP_LEPTON_MODEL_FAILED = 6,                 /**< the model's point failed (see model_status) */
  PEP_LEPTON_ELECTRON_MASS_NOT_NEGLIGIBLE = 7, /**< m_e^2/Q^2 above
                                                  PEP_LARGEST_ELECTRON_MASS_RATIO: Q^2 below
                                                  PEP_SMALLEST_Q2_GEV2 */
  PEP_LEPTON_NON_FINITE_RESULT = 8             /**< a value would not be finite */
};
/** The number of pep_lepton_status values. */
#define PEP_LEPTON_STATUS_COUNT 9

/** The status of a window: the values of the C++ pep::WindowStatus. */
enum pep_window_status {
  PEP_WINDOW_OK = 0,                    /**< sigma and its error given, the error within the
                                           tolerance */
  PEP_WINDOW_INVALID_BEAMS = 1,         /**< the beams are not valid */
  PEP_WINDOW_INVALID_WINDOW = 2,        /**< a bound, cut-off or option is not valid (a phi
                                           range longer than 360 degrees among them; see
                                           pep_invalid_window_reason) */
  PEP_WINDOW_EMPTY = 3,                 /**< no physical point inside the cuts */
  PEP_WINDOW_TOLERANCE_NOT_REACHED = 4, /**< sigma and its error given, the error above the
                                           tolerance (the depth or the bound on the
                                           evaluations reached: the estimate so far) */
  PEP_WINDOW_NON_FINITE_RESULT = 5,     /**< the model gave a value that is not finite */
  PEP_WINDOW_CANCELLED = 6              /**< the options' cancelled asked to stop */
};
/** The number of pep_window_status values. */
#define PEP_WINDOW_STATUS_COUNT 7

/** The setup of the beams (pep::BeamSetup). */
enum pep_beam_setup {
  PEP_FIXED_TARGET = 0, /**< proton at rest, electron along +z */
  PEP_COLLIDER = 1      /**< electron along -z, proton along +z, head on */
};

/** The variables of a window (pep::WindowVariables). */
enum pep_window_variables {
  PEP_WINDOW_Q2_W = 0, /**< Q^2 and W */
  PEP_WINDOW_XB_Q2 = 1 /**< x_B and Q^2 */
};

/** The model's proton mass, GeV. */
#define PEP_PROTON_MASS_GEV 0.93827197265625
/** The model's neutron mass, GeV. */
#define PEP_NEUTRON_MASS_GEV 0.93956500244140625
/** The model's pi+ mass, GeV. */
#define PEP_PION_MASS_GEV 0.13957000732421875
/** The electron mass, GeV (CODATA 2018). */
#define PEP_ELECTRON_MASS_GEV 0.51099895000e-3
/** The largest m_e^2/Q^2 of a point (the massless lepton current). */
#define PEP_LARGEST_ELECTRON_MASS_RATIO 1e-6
/** The smallest Q^2 of a point, GeV^2: m_e^2 / PEP_LARGEST_ELECTRON_MASS_RATIO. */
#define PEP_SMALLEST_Q2_GEV2 0.2611199269011026
/** The default bound on the model's evaluations of one window. */
#define PEP_DEFAULT_MAX_MODEL_EVALUATIONS 5000000

/** The beams (pep::Beams). */
typedef struct pep_beams {
  int setup;                  /**< a pep_beam_setup value */
  double electron_energy_GeV; /**< E (fixed target) or E_e (collider), GeV */
  double proton_energy_GeV;   /**< E_p (collider), GeV; not read for a fixed target */
} pep_beams;

/** A four-momentum in the frame of the beams (pep::FourMomentum). */
typedef struct pep_four_momentum {
  double E_GeV;  /**< energy, GeV */
  double px_GeV; /**< x component of the momentum, GeV */
  double py_GeV; /**< y component of the momentum, GeV */
  double pz_GeV; /**< z component of the momentum, GeV */
} pep_four_momentum;

/** The fields of the C++ pep::LeptonKinematics, in its order. */
typedef struct pep_lepton_kinematics {
  pep_four_momentum beam_electron;      /**< k, GeV */
  pep_four_momentum beam_proton;        /**< p, GeV */
  pep_four_momentum scattered_electron; /**< k', GeV */
  pep_four_momentum virtual_photon;     /**< q = k - k', GeV */
  double scattered_energy_GeV;          /**< E', GeV, frame of the beams */
  double scattered_momentum_GeV;        /**< |k'|, GeV, frame of the beams */
  double scattered_theta_rad;           /**< theta_e, rad, polar angle of k' from +z */
  double scattered_phi_rad;             /**< phi_e, rad, azimuth of k' (as given) */
  double Q2_GeV2;                       /**< Q^2 = -q.q, GeV^2 */
  double W_GeV;                         /**< W, GeV, the mass of the hadronic final state */
  double nu_GeV;                        /**< nu = p.q / M, GeV */
  double y;                             /**< y = p.q / p.k */
  double xB;                            /**< x_B = Q^2 / (2 p.q) */
  double epsilon;                       /**< eps, the photon's transverse polarisation (0 where
                                           rounding would make it negative) */
  double beam_energy_rest_GeV;          /**< E = p.k / M, GeV, the beam energy in the proton
                                           rest frame */
  double photon_equivalent_energy_GeV;  /**< K = (W^2 - M^2) / (2M), GeV */
  double flux_Q2W_perGeV3;              /**< Gamma_v, GeV^-3, per dQ^2 dW */
  double flux_xBQ2_perGeV2;             /**< Gamma_v / J_x, GeV^-2, per dx_B dQ^2 */
  double flux_electron_perGeVSr;        /**< Gamma, GeV^-1 sr^-1, per dE' dOmega_e, frame of
                                           the beams */
  double jacobian_Q2W_GeV2;             /**< J = |d(Q^2, W)/d(E', cos theta_e)|, GeV^2 */
  double jacobian_xBQ2_perGeV;          /**< J_x = |d(x_B, Q^2)/d(Q^2, W)|, GeV^-1 */
  int status;                           /**< a pep_lepton_status value */
} pep_lepton_kinematics;

/** The fields of the C++ pep::FinalState, in its order. */
typedef struct pep_final_state {
  pep_four_momentum electron; /**< k', GeV */
  pep_four_momentum pion;     /**< pi+, GeV */
  pep_four_momentum neutron;  /**< n, GeV */
  double pion_momentum_GeV;   /**< |p_pi|, GeV, frame of the beams */
  double pion_theta_rad;      /**< polar angle of the pi+ from +z, rad, frame of the beams */
  double pion_phi_rad;        /**< its azimuth about +z, rad, in (-pi, pi] */
  double theta_cm_rad;        /**< the model's theta, rad: the pi+ angle from the photon,
                                 hadronic centre-of-mass frame */
  int status;                 /**< a pep_lepton_status value */
} pep_final_state;

/** The fields of the C++ pep::LeptonCrossSection, in its order. */
typedef struct pep_lepton_cross_section {
  double dsigma_dt_ubPerGeV2;                   /**< the model's dsigma/dt(eps, phi), ub/GeV^2 */
  double d4sigma_dQ2dWdtdphi_nbPerGeV5Rad;      /**< d4sigma/(dQ^2 dW dt dphi), nb/(GeV^5 rad) */
  double d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad;     /**< d4sigma/(dx_B dQ^2 dt dphi), nb/(GeV^4 rad) */
  double d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad; /**< d5sigma/(dE' dOmega_e dt dphi),
                                                   nb/(GeV^3 sr rad), frame of the beams */
  int status;                                   /**< a pep_lepton_status value */
  int model_status;                             /**< a pep_status value */
} pep_lepton_cross_section;

/** A closed interval [low, high] (pep::Range). */
typedef struct pep_range {
  double low;  /**< the lower end, in the unit of the range's name */
  double high; /**< the upper end, in the unit of the range's name */
} pep_range;

/** The fields of the C++ pep::Window, in its order; a cut with infinite ends
 * (-HUGE_VAL, HUGE_VAL) is no cut. */
typedef struct pep_window {
  int variables;                 /**< a pep_window_variables value */
  pep_range Q2_GeV2;             /**< Q^2, GeV^2: 0 < low <= high */
  pep_range W_GeV;               /**< W, GeV, with PEP_WINDOW_Q2_W: 0 <= low <= high */
  pep_range xB;                  /**< x_B, with PEP_WINDOW_XB_Q2: 0 < low <= high <= 1 */
  pep_range minus_t_GeV2;        /**< -t, GeV^2: low <= high */
  pep_range phi_deg;             /**< the model's phi, degrees: low <= high <= low + 360 */
  pep_range electron_theta_rad;  /**< cut on theta_e, rad */
  pep_range electron_energy_GeV; /**< cut on E', GeV */
  pep_range pion_theta_rad;      /**< cut on the polar angle of the pi+, rad */
  pep_range pion_momentum_GeV;   /**< cut on |p| of the pi+, GeV */
} pep_window;

/** The settings of the quadrature (pep::QuadratureOptions); a struct set to
 * zeros but for the first two fields has no bound but the default one and no
 * cancellation. */
typedef struct pep_quadrature_options {
  double relative_tolerance;       /**< > 0, of the whole integral (C++ default 1e-4) */
  unsigned max_depth;              /**< bisections of an interval, per level, <= 30 (C++ default
                                      12) */
  size_t max_model_evaluations;    /**< the bound on the model's evaluations; 0:
                                      PEP_DEFAULT_MAX_MODEL_EVALUATIONS */
  int (*cancelled)(void* context); /**< asked between pieces of the work whether to stop
                                      (non-zero: stop, the status PEP_WINDOW_CANCELLED);
                                      NULL: never */
  void* cancel_context;            /**< handed to cancelled */
} pep_quadrature_options;

/** The integral over a window (pep::WindowIntegral). */
typedef struct pep_window_integral {
  double sigma_nb;          /**< the integrated cross section, nb */
  double error_nb;          /**< its error estimate, nb */
  size_t model_evaluations; /**< the number of model points evaluated */
  int status;               /**< a pep_window_status value */
} pep_window_integral;

/** A short lower-case English text for a pep_lepton_status value (a static
 * string); "unknown status" for any other value. */
PEP_API const char* pep_lepton_status_text(int status) PEP_NOEXCEPT;
/** A short lower-case English text for a pep_window_status value (a static
 * string); "unknown status" for any other value. */
PEP_API const char* pep_window_status_text(int status) PEP_NOEXCEPT;

/** The point of the scattered electron (E' in GeV, theta_e and phi_e in rad)
 * in the frame of the beams. beams and result must not be NULL. A setup that
 * is not a pep_beam_setup value gives the status PEP_LEPTON_INVALID_BEAMS, as
 * any other invalid beam. */
PEP_API int pep_lepton_from_electron(const pep_beams* beams, double scattered_energy_GeV,
                                     double scattered_theta_rad, double scattered_phi_rad,
                                     pep_lepton_kinematics* result) PEP_NOEXCEPT;
/** The point (Q^2 in GeV^2, W in GeV) with the electron at azimuth phi_e
 * (rad). beams and result must not be NULL. */
PEP_API int pep_lepton_at_q2_w(const pep_beams* beams, double Q2_GeV2, double W_GeV,
                               double scattered_phi_rad,
                               pep_lepton_kinematics* result) PEP_NOEXCEPT;
/** The point (x_B, Q^2 in GeV^2) with the electron at azimuth phi_e (rad).
 * beams and result must not be NULL. */
PEP_API int pep_lepton_at_xb_q2(const pep_beams* beams, double xB, double Q2_GeV2,
                                double scattered_phi_rad,
                                pep_lepton_kinematics* result) PEP_NOEXCEPT;

/** eps in its invariant form from y, x_B and Q^2 (GeV^2). */
PEP_API double pep_epsilon_invariant(double y, double xB, double Q2_GeV2) PEP_NOEXCEPT;
/** eps from the electron angle theta_e (rad) in the proton rest frame, with
 * nu (GeV) and Q^2 (GeV^2). */
PEP_API double pep_epsilon_from_electron_angle(double nu_GeV, double Q2_GeV2,
                                               double theta_rad) PEP_NOEXCEPT;

/** The final state e' pi+ n of a point at -t (GeV^2) and the model's phi
 * (degrees). lepton and result must not be NULL. */
PEP_API int pep_final_state_at(const pep_lepton_kinematics* lepton, double minus_t_GeV2,
                               double phi_deg, pep_final_state* result) PEP_NOEXCEPT;

/** The lepton-level cross sections of a point at -t (GeV^2) and the model's
 * phi (degrees); the model is evaluated at (W, Q^2, -t) of the point.
 * cutoffs, lepton and result must not be NULL. */
PEP_API int pep_lepton_cross_section_at(const pep_cutoffs* cutoffs,
                                        const pep_lepton_kinematics* lepton, double minus_t_GeV2,
                                        double phi_deg,
                                        pep_lepton_cross_section* result) PEP_NOEXCEPT;

/** The cross section (nb) integrated over a window. options NULL: the
 * defaults; cutoffs, beams, window and result must not be NULL. A variables
 * value that is not a pep_window_variables value gives the status
 * PEP_WINDOW_INVALID_WINDOW. */
PEP_API int pep_integrate_window(const pep_cutoffs* cutoffs, const pep_beams* beams,
                                 const pep_window* window, const pep_quadrature_options* options,
                                 pep_window_integral* result) PEP_NOEXCEPT;

/** Why pep_integrate_window refuses a window as invalid
 * (PEP_WINDOW_INVALID_WINDOW): a static text naming the first range, cut-off
 * or option at fault; NULL where they are valid or an argument is NULL
 * (options NULL: the defaults). */
PEP_API const char* pep_invalid_window_reason(const pep_cutoffs* cutoffs, const pep_window* window,
                                              const pep_quadrature_options* options) PEP_NOEXCEPT;

/** The expected number of events: sigma (nb) times an integrated luminosity
 * (nb^-1). */
PEP_API double pep_expected_events(double sigma_nb,
                                   double integrated_luminosity_per_nb) PEP_NOEXCEPT;
/** The rate, s^-1: sigma (nb) times an instantaneous luminosity
 * (cm^-2 s^-1). */
PEP_API double pep_event_rate_per_s(double sigma_nb, double luminosity_per_cm2_per_s) PEP_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* PEP_PEP_LEPTON_H */
