/** @file pep/pep_lepton.h
 * @brief the C interface of the lepton level of e p -> e' pi+ n.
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
  PEP_LEPTON_OK = 0,
  PEP_LEPTON_NON_FINITE_INPUT = 1,
  PEP_LEPTON_INVALID_BEAMS = 2,
  PEP_LEPTON_UNPHYSICAL_KINEMATICS = 3,
  PEP_LEPTON_BELOW_THRESHOLD = 4,
  PEP_LEPTON_OUTSIDE_PHYSICAL_REGION = 5,
  PEP_LEPTON_MODEL_FAILED = 6
};
#define PEP_LEPTON_STATUS_COUNT 7

/** The status of a window: the values of the C++ pep::WindowStatus. */
enum pep_window_status {
  PEP_WINDOW_OK = 0,
  PEP_WINDOW_INVALID_BEAMS = 1,
  PEP_WINDOW_INVALID_WINDOW = 2,
  PEP_WINDOW_EMPTY = 3,
  PEP_WINDOW_TOLERANCE_NOT_REACHED = 4,
  PEP_WINDOW_NON_FINITE_RESULT = 5
};
#define PEP_WINDOW_STATUS_COUNT 6

/** The setup of the beams (pep::BeamSetup). */
enum pep_beam_setup { PEP_FIXED_TARGET = 0, PEP_COLLIDER = 1 };

/** The variables of a window (pep::WindowVariables). */
enum pep_window_variables { PEP_WINDOW_Q2_W = 0, PEP_WINDOW_XB_Q2 = 1 };

/** The model's masses (GeV), the electron's and the fine-structure constant. */
#define PEP_PROTON_MASS_GEV 0.93827197265625
#define PEP_NEUTRON_MASS_GEV 0.93956500244140625
#define PEP_PION_MASS_GEV 0.13957000732421875
#define PEP_ELECTRON_MASS_GEV 0.51099895000e-3

typedef struct pep_beams {
  int setup;                  /**< a pep_beam_setup value */
  double electron_energy_GeV; /**< E (fixed target) or E_e (collider) */
  double proton_energy_GeV;   /**< E_p (collider); not read for a fixed target */
} pep_beams;

typedef struct pep_four_momentum {
  double E_GeV;
  double px_GeV;
  double py_GeV;
  double pz_GeV;
} pep_four_momentum;

/** The fields of the C++ pep::LeptonKinematics, in its order. */
typedef struct pep_lepton_kinematics {
  pep_four_momentum beam_electron;
  pep_four_momentum beam_proton;
  pep_four_momentum scattered_electron;
  pep_four_momentum virtual_photon;
  double scattered_energy_GeV;
  double scattered_momentum_GeV;
  double scattered_theta_rad;
  double scattered_phi_rad;
  double Q2_GeV2;
  double W_GeV;
  double nu_GeV;
  double y;
  double xB;
  double epsilon;
  double beam_energy_rest_GeV;
  double photon_equivalent_energy_GeV;
  double flux_Q2W_perGeV3;
  double flux_xBQ2_perGeV2;
  double flux_electron_perGeVSr;
  double jacobian_Q2W_GeV2;
  double jacobian_xBQ2_perGeV;
  int status; /**< a pep_lepton_status value */
} pep_lepton_kinematics;

/** The fields of the C++ pep::FinalState, in its order. */
typedef struct pep_final_state {
  pep_four_momentum electron;
  pep_four_momentum pion;
  pep_four_momentum neutron;
  double pion_momentum_GeV;
  double pion_theta_rad;
  double pion_phi_rad;
  double theta_cm_rad;
  int status; /**< a pep_lepton_status value */
} pep_final_state;

/** The fields of the C++ pep::LeptonCrossSection, in its order. */
typedef struct pep_lepton_cross_section {
  double dsigma_dt_ubPerGeV2;
  double d4sigma_dQ2dWdtdphi_nbPerGeV5Rad;
  double d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad;
  double d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad;
  int status;       /**< a pep_lepton_status value */
  int model_status; /**< a pep_status value */
} pep_lepton_cross_section;

typedef struct pep_range {
  double low;
  double high;
} pep_range;

/** The fields of the C++ pep::Window, in its order; a cut with infinite ends
 * (-HUGE_VAL, HUGE_VAL) is no cut. */
typedef struct pep_window {
  int variables; /**< a pep_window_variables value */
  pep_range Q2_GeV2;
  pep_range W_GeV;
  pep_range xB;
  pep_range minus_t_GeV2;
  pep_range phi_deg;
  pep_range electron_theta_rad;
  pep_range electron_energy_GeV;
  pep_range pion_theta_rad;
  pep_range pion_momentum_GeV;
} pep_window;

typedef struct pep_quadrature_options {
  double relative_tolerance; /**< > 0, per level (C++ default 1e-4) */
  unsigned max_depth;        /**< <= 30 (C++ default 12) */
} pep_quadrature_options;

typedef struct pep_window_integral {
  double sigma_nb;
  double error_nb;
  size_t model_evaluations;
  int status; /**< a pep_window_status value */
} pep_window_integral;

/** Short lower-case English texts for the statuses (static strings);
 * "unknown status" for any other value. */
PEP_API const char* pep_lepton_status_text(int status) PEP_NOEXCEPT;
PEP_API const char* pep_window_status_text(int status) PEP_NOEXCEPT;

/** The point of the scattered electron (E', theta_e, phi_e), of (Q^2, W) or
 * of (x_B, Q^2) with the electron azimuth phi_e. beams and result must not
 * be NULL. A setup that is not a pep_beam_setup value gives the status
 * PEP_LEPTON_INVALID_BEAMS, as any other invalid beam. */
PEP_API int pep_lepton_from_electron(const pep_beams* beams, double scattered_energy_GeV,
                                     double scattered_theta_rad, double scattered_phi_rad,
                                     pep_lepton_kinematics* result) PEP_NOEXCEPT;
PEP_API int pep_lepton_at_q2_w(const pep_beams* beams, double Q2_GeV2, double W_GeV,
                               double scattered_phi_rad,
                               pep_lepton_kinematics* result) PEP_NOEXCEPT;
PEP_API int pep_lepton_at_xb_q2(const pep_beams* beams, double xB, double Q2_GeV2,
                                double scattered_phi_rad,
                                pep_lepton_kinematics* result) PEP_NOEXCEPT;

/** eps in its invariant form and from the rest-frame electron angle. */
PEP_API double pep_epsilon_invariant(double y, double xB, double Q2_GeV2) PEP_NOEXCEPT;
PEP_API double pep_epsilon_from_electron_angle(double nu_GeV, double Q2_GeV2,
                                               double theta_rad) PEP_NOEXCEPT;

/** The final state e' pi+ n at (-t, phi) of a point. */
PEP_API int pep_final_state_at(const pep_lepton_kinematics* lepton, double minus_t_GeV2,
                               double phi_deg, pep_final_state* result) PEP_NOEXCEPT;

/** The lepton-level cross sections at (-t, phi) of a point; the model is
 * evaluated at (W, Q^2, -t) of the point. */
PEP_API int pep_lepton_cross_section_at(const pep_cutoffs* cutoffs,
                                        const pep_lepton_kinematics* lepton, double minus_t_GeV2,
                                        double phi_deg,
                                        pep_lepton_cross_section* result) PEP_NOEXCEPT;

/** The cross section integrated over a window. options NULL: the defaults.
 * A variables value that is not a pep_window_variables value gives the
 * status PEP_WINDOW_INVALID_WINDOW. */
PEP_API int pep_integrate_window(const pep_cutoffs* cutoffs, const pep_beams* beams,
                                 const pep_window* window, const pep_quadrature_options* options,
                                 pep_window_integral* result) PEP_NOEXCEPT;

/** sigma (nb) times an integrated luminosity (nb^-1); sigma (nb) times an
 * instantaneous luminosity (cm^-2 s^-1) in events per second. */
PEP_API double pep_expected_events(double sigma_nb,
                                   double integrated_luminosity_per_nb) PEP_NOEXCEPT;
PEP_API double pep_event_rate_per_s(double sigma_nb, double luminosity_per_cm2_per_s) PEP_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* PEP_PEP_LEPTON_H */
