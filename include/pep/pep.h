/** @file pep/pep.h
 * @brief The C interface of the model of gamma* p -> pi+ n.
 *
 * Plain C (C89 and later) and usable from Fortran through ISO_C_BINDING:
 * only double, int, size_t, pointers and structs of them cross it. It
 * gives exactly the numbers of the C++ interface (pep/evaluation.h,
 * pep/batch.h), bit for bit; read the conventions there. In short:
 *
 *  - Units: W in GeV, Q^2 and -t in GeV^2, theta in radians, phi in degrees,
 *    the cut-offs in GeV, dsigma/dt in microbarn/GeV^2 (ub/GeV^2),
 *    dsigma/dOmega in microbarn/sr, momenta in MeV.
 *  - theta is the pi+ angle from the photon direction in the hadronic
 *    centre-of-mass frame; the console program's grid angles are
 *    theta_i = i * 3.1415927410125732 / 180 (i = 0 .. 179, the model's
 *    single-precision pi).
 *  - Two kinds of codes. Every function that takes arguments returns a call
 *    error (pep_error: PEP_ERROR_NONE = 0 when the call was well formed and
 *    done); every evaluated point has a status (pep_status: PEP_OK = 0, ...),
 *    the values of the C++ pep::Status.
 *  - Checked arithmetic (PEP_CHECKED, the default of the C++ interface): a
 *    point that fails the validation (non-finite or unphysical input, eps
 *    and phi of a batch included, W at or below threshold, -t or theta
 *    outside the physical region) gets its status and NaN values; nothing of
 *    the model is evaluated for it. Raw arithmetic (PEP_RAW) evaluates every
 *    point literally, as the console program does, and still reports the
 *    status.
 *  - Q^2 = 0 is the real photon, gamma p -> pi+ n (pep/evaluation.h).
 *
 * No C++ exception leaves any of these functions; nothing allocates except
 * pep_evaluate_batch (once per call, not per point); every function may be
 * called from any thread. The caller's floating-point environment is left
 * as the C++ interface leaves it.
 */
#ifndef PEP_PEP_H
#define PEP_PEP_H

#include <stddef.h>

#include "pep/export.h"

/* Seen from C++, the functions are noexcept. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define PEP_NOEXCEPT noexcept
#else
#define PEP_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** The status of a point (the pep_point_result and batch status fields);
 * the values of the C++ pep::Status. */
enum pep_status {
  PEP_OK = 0,                      /**< evaluated, every value finite */
  PEP_NON_FINITE_INPUT = 1,        /**< an input (eps, phi included) is NaN or infinite, or
                                      overflows in MeV */
  PEP_UNPHYSICAL_INPUT = 2,        /**< W or a cut-off not positive, Q^2 negative, or eps outside
                                      [0, 1] */
  PEP_BELOW_THRESHOLD = 3,         /**< W at or below the pi+ n threshold, M_n + m_pi
                                      (1.079135 GeV) */
  PEP_OUTSIDE_PHYSICAL_REGION = 4, /**< -t outside [-t_min, -t_max], theta outside [0, pi] */
  PEP_NON_FINITE_RESULT = 5        /**< evaluated, but a cross section is not finite */
};
/** The number of pep_status values. */
#define PEP_STATUS_COUNT 6

/** The error of a call: whether its arguments could be used at all. When it
 * is not PEP_ERROR_NONE, nothing was evaluated and no output was written. */
enum pep_error {
  PEP_ERROR_NONE = 0,            /**< the call was done */
  PEP_ERROR_NULL_ARGUMENT = 1,   /**< a pointer that must be given is NULL */
  PEP_ERROR_BAD_OPTION = 2,      /**< arithmetic, angle variable or thread count not one of
                                    the values below (a negative thread count) */
  PEP_ERROR_MISSING_EPSILON = 3, /**< dsig_u_dt or dsig_dt_phi asked for without epsilon
                                    (or without phi_deg) */
  PEP_ERROR_RESOURCE_FAILURE = 4 /**< memory for the batch could not be had */
};

/** How to treat a point that fails the validation (see the top). */
enum pep_arithmetic {
  PEP_CHECKED = 0, /**< NaN values, nothing evaluated */
  PEP_RAW = 1      /**< evaluated literally, the status still reported */
};

/** Which quantity the third coordinate of the batch points is. */
enum pep_angle_variable {
  PEP_MINUS_T = 0, /**< -t, GeV^2 */
  PEP_THETA = 1    /**< pion CM angle, rad */
};

/* Floating-point flags raised by a batch (bits, may be or-ed); the values
 * of the C++ pep::flag* constants. */
/** IEEE invalid operation. */
#define PEP_FLAG_INVALID 1
/** IEEE division by zero. */
#define PEP_FLAG_DIVIDE_BY_ZERO 2
/** IEEE overflow. */
#define PEP_FLAG_OVERFLOW 4
/** IEEE underflow. */
#define PEP_FLAG_UNDERFLOW 8
/** x86 denormal operand. */
#define PEP_FLAG_DENORMAL 16

/** The three free parameters of the model: the cut-offs of the monopole form
 * factors of the pion and the rho and of the dipole-based Dirac form factor
 * of the proton. */
typedef struct pep_cutoffs {
  double pion;    /**< Lambda_pi, GeV */
  double rho;     /**< Lambda_rho, GeV */
  double nucleon; /**< Lambda_N, GeV */
} pep_cutoffs;

/** The cross sections of one point, and what pep_dsigma_u_dt and
 * pep_dsigma_dt form their values from. The fields of the C++
 * pep::PointResult, in its order. */
typedef struct pep_point_result {
  double dsig_t_dt;       /**< dsigma_T/dt, ub/GeV^2 */
  double dsig_l_dt;       /**< dsigma_L/dt, ub/GeV^2 */
  double dsig_tt_dt;      /**< dsigma_TT/dt, ub/GeV^2 */
  double dsig_lt_dt;      /**< dsigma_LT/dt, ub/GeV^2 */
  double theta;           /**< pion CM angle, rad */
  double minus_t;         /**< -t formed from the four-vectors of the point, GeV^2
                             (the console's column 1; a given -t up to rounding) */
  double minus_t_min;     /**< -t at theta = 0, GeV^2 (NaN where W or Q^2 fail) */
  double minus_t_max;     /**< -t at theta = pi, GeV^2 (NaN where W or Q^2 fail) */
  double sigma_t;         /**< dsigma_T/dOmega, ub/sr */
  double sigma_l;         /**< dsigma_L/dOmega, ub/sr */
  double sigma_tt;        /**< dsigma_TT/dOmega, ub/sr */
  double sigma_lt;        /**< dsigma_LT/dOmega, ub/sr */
  double photon_momentum; /**< |k|, MeV */
  double pion_momentum;   /**< |q|, MeV */
  int status;             /**< a pep_status value */
} pep_point_result;

/** The program's version, "MAJOR.MINOR.PATCH" (a static string). */
PEP_API const char* pep_version(void) PEP_NOEXCEPT;

/** The model's pi: the single-precision pi, exactly 3.1415927410125732 (the
 * C++ pep::modelPi). */
#define PEP_MODEL_PI 3.1415927410125732

/** An angle in degrees in radians as the model converts it:
 * angle_deg * PEP_MODEL_PI / 180, in this order (the C++
 * pep::radiansFromDegrees; the console's grid angles for whole degrees). */
PEP_API double pep_radians_from_degrees(double angle_deg) PEP_NOEXCEPT;

/** A short lower-case English text for a pep_status value ("ok",
 * "non-finite input", "unphysical input", "below threshold",
 * "outside physical region", "non-finite result"); "unknown status" for any
 * other value. A static string. */
PEP_API const char* pep_status_text(int status) PEP_NOEXCEPT;

/** A short English text for a pep_error value; "unknown error" for any other
 * value. A static string. */
PEP_API const char* pep_error_text(int error) PEP_NOEXCEPT;

/** The point (W, Q^2, -t); theta is formed from -t.
 * cutoffs and result must not be NULL; arithmetic is PEP_CHECKED or PEP_RAW.
 * Returns PEP_ERROR_NONE and fills *result (its status field tells what
 * became of the point), or an error and leaves *result untouched. */
PEP_API int pep_evaluate_at_minus_t(const pep_cutoffs* cutoffs, double W_GeV, double Q2_GeV2,
                                    double minusT_GeV2, int arithmetic,
                                    pep_point_result* result) PEP_NOEXCEPT;

/** The point (W, Q^2, theta); theta in rad. Arguments, return value and
 * result as for pep_evaluate_at_minus_t. */
PEP_API int pep_evaluate_at_angle(const pep_cutoffs* cutoffs, double W_GeV, double Q2_GeV2,
                                  double theta_rad, int arithmetic,
                                  pep_point_result* result) PEP_NOEXCEPT;

/** The check of a photon polarisation eps and an azimuth phi (degrees), a
 * pep_status value: PEP_NON_FINITE_INPUT where eps or phi is NaN or
 * infinite, else PEP_UNPHYSICAL_INPUT where eps is outside [0, 1], else
 * PEP_OK (for dsigma_U/dt alone give phi = 0). The C++ pep::polarisationStatus. */
PEP_API int pep_polarisation_status(double epsilon, double phi_deg) PEP_NOEXCEPT;

/** dsigma_U/dt = dsigma_T/dt + eps dsigma_L/dt of an evaluated point,
 * ub/GeV^2, formed as the console forms it; eps is checked: NaN where
 * pep_polarisation_status(eps, 0) is not PEP_OK, and when point is NULL.
 * The C++ pep::dsigmaU_dt(point, eps, pep::Arithmetic::checked). */
PEP_API double pep_dsigma_u_dt(const pep_point_result* point, double epsilon) PEP_NOEXCEPT;

/** dsigma/dt(eps, phi) = dsigma_U/dt + eps cos(2 phi) dsigma_TT/dt
 *                       + sqrt(2 eps (1 + eps)) cos(phi) dsigma_LT/dt
 * of an evaluated point, ub/GeV^2, phi in degrees, formed as the console
 * forms its phi distribution; eps and phi are checked: NaN where
 * pep_polarisation_status(eps, phi) is not PEP_OK, where the point has NaN
 * values and when point is NULL. The C++ pep::dsigma_dt(point, eps, phi,
 * pep::Arithmetic::checked). */
PEP_API double pep_dsigma_dt(const pep_point_result* point, double epsilon,
                             double phi_deg) PEP_NOEXCEPT;

/** W (GeV) of a real photon of laboratory energy E_gamma (GeV) on a proton
 * at rest, W^2 = M_p^2 + 2 M_p E_gamma; NaN for a negative or non-finite
 * E_gamma. The C++ pep::wFromPhotonEnergy. */
PEP_API double pep_w_from_photon_energy(double photonEnergy_GeV) PEP_NOEXCEPT;

/** The laboratory photon energy (GeV) of W (GeV), (W^2 - M_p^2) / (2 M_p);
 * NaN for a non-finite W. The C++ pep::photonEnergyFromW. */
PEP_API double pep_photon_energy_from_w(double W_GeV) PEP_NOEXCEPT;

/** The linearly polarised beam asymmetry Sigma = -dsigma_TT/dt / dsigma_T/dt
 * of an evaluated point (at Q^2 = 0 the real photon's); NaN when point is
 * NULL or has NaN values. The C++ pep::beamAsymmetry. */
PEP_API double pep_beam_asymmetry(const pep_point_result* point) PEP_NOEXCEPT;

/** dsigma/dt (ub/GeV^2) of transverse photons of linear polarisation degree
 * P whose polarisation makes the angle psi (degrees) with the reaction
 * plane, dsigma_T/dt + P cos(2 psi) dsigma_TT/dt; NaN where
 * pep_polarisation_status(P, psi) is not PEP_OK and when point is NULL. The
 * C++ pep::polarisedPhotonDsigma_dt(point, P, psi, pep::Arithmetic::checked). */
PEP_API double pep_polarised_photon_dsigma_dt(const pep_point_result* point, double degree,
                                              double psi_deg) PEP_NOEXCEPT;

/** The points of a batch: n values in each array that is given. W_GeV,
 * Q2_GeV2 and angle must be given when n > 0; epsilon (for dsig_u_dt and
 * dsig_dt_phi) and phi_deg (for dsig_dt_phi) may be NULL. A given epsilon
 * and phi_deg are checked with their point (pep_polarisation_status): the
 * status of a point is that of the first check it fails, non-finite input
 * before unphysical input before the others. */
typedef struct pep_batch_points {
  size_t n;              /**< number of points */
  const double* W_GeV;   /**< W, GeV */
  const double* Q2_GeV2; /**< Q^2, GeV^2 */
  const double* angle;   /**< -t (GeV^2) or theta (rad), per variable */
  int variable;          /**< a pep_angle_variable value */
  const double* epsilon; /**< photon polarisation, or NULL */
  const double* phi_deg; /**< phi, degrees, or NULL */
} pep_batch_points;

/** Where the results of a batch go: arrays of n values; a NULL array is not
 * written (that result is not wanted). */
typedef struct pep_batch_results {
  double* dsig_t_dt;   /**< ub/GeV^2 */
  double* dsig_l_dt;   /**< ub/GeV^2 */
  double* dsig_tt_dt;  /**< ub/GeV^2 */
  double* dsig_lt_dt;  /**< ub/GeV^2 */
  double* theta;       /**< rad */
  double* minus_t;     /**< GeV^2 */
  double* minus_t_min; /**< GeV^2 */
  double* minus_t_max; /**< GeV^2 */
  double* dsig_u_dt;   /**< ub/GeV^2, needs epsilon */
  double* dsig_dt_phi; /**< ub/GeV^2, needs epsilon and phi_deg */
  int* status;         /**< pep_status values */
} pep_batch_results;

/** How a batch is run. */
typedef struct pep_batch_options {
  int threads;    /**< requested threads, >= 0; 0: all the machine's cores. A batch uses at
                     most the machine's hardware threads and at most one per 64 points
                     (the C++ pep::batchThreads) */
  int arithmetic; /**< PEP_CHECKED or PEP_RAW */
} pep_batch_options;

/** What became of a batch. */
typedef struct pep_batch_summary {
  int error;                              /**< a pep_error value, as returned */
  size_t points;                          /**< n (0 on an error) */
  size_t status_counts[PEP_STATUS_COUNT]; /**< points per pep_status value */
  int raised_flags;                       /**< PEP_FLAG_* bits raised by the evaluation,
                                             on all threads */
  int threads_used;                       /**< threads that evaluated points */
} pep_batch_summary;

/** Evaluates the n points of *points on threads; point i of every result
 * array is exactly pep_evaluate_at_minus_t / pep_evaluate_at_angle of point
 * i (and pep_dsigma_u_dt, pep_dsigma_dt of that result), bit for bit,
 * whatever the number of threads, where its eps and phi pass their checks.
 * A point whose eps or phi fails them gets that status (unless an earlier
 * check fails) and, in checked arithmetic, NaN values; raw arithmetic forms
 * every value literally. The caller's floating-point flags are left as they
 * were; the flags raised are in the summary.
 * cutoffs and points must not be NULL; results NULL: no result array is
 * written; options NULL: all cores, PEP_CHECKED; summary NULL: no summary.
 * Returns PEP_ERROR_NONE, or an error (then no result array is written, and
 * the summary, if given, holds the error and zero counts). */
PEP_API int pep_evaluate_batch(const pep_cutoffs* cutoffs, const pep_batch_points* points,
                               const pep_batch_results* results, const pep_batch_options* options,
                               pep_batch_summary* summary) PEP_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* PEP_PEP_H */
