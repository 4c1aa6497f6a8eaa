// The C interface (pep/pep.h) over the C++ one: the arguments are checked,
// the plain structs are copied field by field into and out of the C++
// records, and no exception gets past a function of pep/pep.h.

#include <cstddef>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "pep/angles.h"
#include "pep/batch.h"
#include "pep/cutoffs.h"
#include "pep/evaluation.h"
#include "pep/pep.h"

namespace pep {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Each assert ties a C constant to the C++ enum value it is cast from or to, so the static_casts
// in this file carry statuses, arithmetic modes, angle variables and flags across unchanged; if
// either side is renumbered, the build stops instead of results being mislabelled.
static_assert(PEP_STATUS_COUNT == statusCount);
static_assert(PEP_OK == static_cast<int>(Status::ok) &&
              PEP_NON_FINITE_INPUT == static_cast<int>(Status::nonFiniteInput) &&
              PEP_UNPHYSICAL_INPUT == static_cast<int>(Status::unphysicalInput) &&
              PEP_BELOW_THRESHOLD == static_cast<int>(Status::belowThreshold) &&
              PEP_OUTSIDE_PHYSICAL_REGION == static_cast<int>(Status::outsidePhysicalRegion) &&
              PEP_NON_FINITE_RESULT == static_cast<int>(Status::nonFiniteResult));
static_assert(PEP_CHECKED == static_cast<int>(Arithmetic::checked) &&
              PEP_RAW == static_cast<int>(Arithmetic::raw));
static_assert(PEP_MINUS_T == static_cast<int>(AngleVariable::minusT) &&
              PEP_THETA == static_cast<int>(AngleVariable::theta));
static_assert(PEP_FLAG_INVALID == flagInvalid && PEP_FLAG_DIVIDE_BY_ZERO == flagDivideByZero &&
              PEP_FLAG_OVERFLOW == flagOverflow && PEP_FLAG_UNDERFLOW == flagUnderflow &&
              PEP_FLAG_DENORMAL == flagDenormal);

// Only the two listed values are accepted; on any other value `arithmetic` is left as it was and
// false is returned, which evaluatePoint reports as PEP_ERROR_BAD_OPTION.
bool toArithmetic(int value, Arithmetic& arithmetic) {
  if (value != PEP_CHECKED && value != PEP_RAW) {
    return false;
  }
  arithmetic = static_cast<Arithmetic>(value);
  return true;
}

Cutoffs fromC(const pep_cutoffs& c) { return {c.pion, c.rho, c.nucleon}; }

// Brace initialisation matches fields by position, not by name, so the order in these lists must
// follow the declared order of pep_point_result and PointResult.
pep_point_result toC(const PointResult& r) {
  return {r.dsigT_dt, r.dsigL_dt,  r.dsigTT_dt,      r.dsigLT_dt,    r.theta,
          r.minusT,   r.minusTMin, r.minusTMax,      r.sigmaT,       r.sigmaL,
          r.sigmaTT,  r.sigmaLT,   r.photonMomentum, r.pionMomentum, static_cast<int>(r.status)};
}

// Used by the C functions that take an earlier point result, so a struct filled by
// pep_evaluate_at_minus_t or pep_evaluate_at_angle goes back through toC and fromC to the same C++
// record.
PointResult fromC(const pep_point_result& r) {
  return {r.dsig_t_dt,       r.dsig_l_dt,     r.dsig_tt_dt,
          r.dsig_lt_dt,      r.theta,         r.minus_t,
          r.minus_t_min,     r.minus_t_max,   r.sigma_t,
          r.sigma_l,         r.sigma_tt,      r.sigma_lt,
          r.photon_momentum, r.pion_momentum, static_cast<Status>(r.status)};
}

using PointFunction = PointResult (*)(const Cutoffs&, double, double, double, Arithmetic);

// Null pointers are tested before the option, so a call with both faults reports
// PEP_ERROR_NULL_ARGUMENT. *result is written only when the evaluation returns. Any exception
// becomes PEP_ERROR_RESOURCE_FAILURE instead of leaving this noexcept function, which would call
// std::terminate.
int evaluatePoint(PointFunction evaluate, const pep_cutoffs* cutoffs, double wGev, double q2Gev2,
                  double angle, int arithmetic, pep_point_result* result) noexcept {
  // Initialised only so that it has a value; toArithmetic sets it before it is used.
  Arithmetic mode{};
  if (cutoffs == nullptr || result == nullptr) {
    return PEP_ERROR_NULL_ARGUMENT;
  }
  if (!toArithmetic(arithmetic, mode)) {
    return PEP_ERROR_BAD_OPTION;
  }
  try {
    *result = toC(evaluate(fromC(*cutoffs), wGev, q2Gev2, angle, mode));
  } catch (...) {
    return PEP_ERROR_RESOURCE_FAILURE;
  }
  return PEP_ERROR_NONE;
}

// A result span of n values, or an empty one for a NULL array.
template <typename T>
std::span<T> arrayOf(T* values, std::size_t n) {
  return values == nullptr ? std::span<T>{} : std::span<T>{values, n};
}

// Checks what evaluateBatch cannot see once the pointers have become spans. With n == 0 the three
// point arrays may be NULL, and results or options may be NULL as a whole. The epsilon test
// matches checkShapes, so the C error is the same and is found before any memory is taken.
int checkBatchArguments(const pep_cutoffs* cutoffs, const pep_batch_points* points,
                        const pep_batch_results* results, const pep_batch_options* options) {
  if (cutoffs == nullptr || points == nullptr ||
      (points->n > 0 &&
       (points->W_GeV == nullptr || points->Q2_GeV2 == nullptr || points->angle == nullptr))) {
    return PEP_ERROR_NULL_ARGUMENT;
  }
  // A negative thread count is refused here because it is later cast to unsigned, where -1 would
  // become a very large request.
  if ((points->variable != PEP_MINUS_T && points->variable != PEP_THETA) ||
      (options != nullptr && (options->threads < 0 || (options->arithmetic != PEP_CHECKED &&
                                                       options->arithmetic != PEP_RAW)))) {
    return PEP_ERROR_BAD_OPTION;
  }
  if (results != nullptr && ((results->dsig_u_dt != nullptr && points->epsilon == nullptr) ||
                             (results->dsig_dt_phi != nullptr &&
                              (points->epsilon == nullptr || points->phi_deg == nullptr)))) {
    return PEP_ERROR_MISSING_EPSILON;
  }
  return PEP_ERROR_NONE;
}

int fromBatchError(BatchError error) {
  switch (error) {
    case BatchError::none:
      return PEP_ERROR_NONE;
    case BatchError::missingEpsilon:
      return PEP_ERROR_MISSING_EPSILON;
    case BatchError::lengthMismatch:
      // Cannot arise: every span is made of length n or empty.
      return PEP_ERROR_BAD_OPTION;
    // resourceFailure, and any value outside the enum, falls through to
    // PEP_ERROR_RESOURCE_FAILURE.
    case BatchError::resourceFailure:
      break;
  }
  return PEP_ERROR_RESOURCE_FAILURE;
}

// summary is filled only on success; on an error return it keeps the zeroed value that
// pep_evaluate_batch passes in.
int evaluateBatchC(const pep_cutoffs* cutoffs, const pep_batch_points* points,
                   const pep_batch_results* results, const pep_batch_options* options,
                   pep_batch_summary& summary) {
  if (const int error = checkBatchArguments(cutoffs, points, results, options);
      error != PEP_ERROR_NONE) {
    return error;
  }
  const std::size_t n = points->n;
  PointArrays p{};
  p.W_GeV = arrayOf(points->W_GeV, n);
  p.Q2_GeV2 = arrayOf(points->Q2_GeV2, n);
  p.angle = arrayOf(points->angle, n);
  p.variable = static_cast<AngleVariable>(points->variable);
  p.epsilon = arrayOf(points->epsilon, n);
  p.phi_deg = arrayOf(points->phi_deg, n);

  // Without a results struct an all-NULL one stands in, so every result span is empty and the
  // batch only fills the summary counts.
  const pep_batch_results none{};
  const pep_batch_results& c = results != nullptr ? *results : none;
  // The statuses are pep::Status values; they are copied into the caller's
  // int array afterwards.
  std::vector<Status> statuses;
  // The caller's array holds int while the C++ batch writes Status, so the C++ batch writes into
  // this vector. It is the one allocation here that can throw, and pep_evaluate_batch catches
  // that.
  if (c.status != nullptr) {
    statuses.resize(n);
  }
  ResultArrays r{};
  r.dsigT_dt = arrayOf(c.dsig_t_dt, n);
  r.dsigL_dt = arrayOf(c.dsig_l_dt, n);
  r.dsigTT_dt = arrayOf(c.dsig_tt_dt, n);
  r.dsigLT_dt = arrayOf(c.dsig_lt_dt, n);
  r.theta = arrayOf(c.theta, n);
  r.minusT = arrayOf(c.minus_t, n);
  r.minusTMin = arrayOf(c.minus_t_min, n);
  r.minusTMax = arrayOf(c.minus_t_max, n);
  r.dsigU_dt = arrayOf(c.dsig_u_dt, n);
  r.dsig_dt_phi = arrayOf(c.dsig_dt_phi, n);
  // With no caller array the vector stays empty, so the span is empty and the batch writes no
  // statuses.
  r.status = std::span<Status>{statuses};

  // With NULL options the BatchOptions defaults stand. Otherwise only threads and arithmetic are
  // taken from C, and threads is known to be non-negative here, so 0 passes through and
  // batchThreads reads it as "as many as the hardware gives".
  BatchOptions o{};
  if (options != nullptr) {
    o.threads = static_cast<unsigned>(options->threads);
    o.arithmetic = static_cast<Arithmetic>(options->arithmetic);
  }
  const BatchSummary s = evaluateBatch(fromC(*cutoffs), p, r, o);
  if (s.error != BatchError::none) {
    return fromBatchError(s.error);
  }
  // The statuses are copied only after a successful batch; on an error the caller's status array
  // is left untouched.
  if (c.status != nullptr) {
    for (std::size_t i = 0; i < n; ++i) {
      c.status[i] = static_cast<int>(statuses[i]);
    }
  }
  summary.points = s.points;
  // statusCount equals PEP_STATUS_COUNT by the static_assert above, and that is the number of
  // counts copied here.
  for (int k = 0; k < statusCount; ++k) {
    summary.status_counts[k] = s.statusCounts[k];
  }
  summary.raised_flags = s.raisedFlags;
  summary.threads_used = static_cast<int>(s.threadsUsed);
  return PEP_ERROR_NONE;
}

}  // namespace

}  // namespace pep

extern "C" {

const char* pep_version(void) noexcept { return pep::versionText(); }

double pep_radians_from_degrees(double angle_deg) noexcept {
  return pep::radiansFromDegrees(angle_deg);
}

// The range is checked before the cast, so statusText only ever sees a valid enumerator.
const char* pep_status_text(int status) noexcept {
  if (status < 0 || status >= PEP_STATUS_COUNT) {
    return "unknown status";
  }
  return pep::statusText(static_cast<pep::Status>(status));
}

const char* pep_error_text(int error) noexcept {
  switch (error) {
    case PEP_ERROR_NONE:
      return "no error";
    case PEP_ERROR_NULL_ARGUMENT:
      return "a pointer argument that must be given is NULL";
    case PEP_ERROR_BAD_OPTION:
      return "an arithmetic, angle variable or thread count that is not one of the allowed values";
    case PEP_ERROR_MISSING_EPSILON:
      return "dsigma_U/dt or dsigma/dt(phi) asked for without epsilon (and phi)";
    case PEP_ERROR_RESOURCE_FAILURE:
      return "memory for the call could not be had";
    default:
      return "unknown error";
  }
}

int pep_evaluate_at_minus_t(const pep_cutoffs* cutoffs, double W_GeV, double Q2_GeV2,
                            double minusT_GeV2, int arithmetic, pep_point_result* result) noexcept {
  return pep::evaluatePoint(&pep::evaluateAtMinusT, cutoffs, W_GeV, Q2_GeV2, minusT_GeV2,
                            arithmetic, result);
}

int pep_evaluate_at_angle(const pep_cutoffs* cutoffs, double W_GeV, double Q2_GeV2,
                          double theta_rad, int arithmetic, pep_point_result* result) noexcept {
  return pep::evaluatePoint(&pep::evaluateAtAngle, cutoffs, W_GeV, Q2_GeV2, theta_rad, arithmetic,
                            result);
}

int pep_polarisation_status(double epsilon, double phi_deg) noexcept {
  return static_cast<int>(pep::polarisationStatus(epsilon, phi_deg));
}

// A NULL point gives NaN rather than an error code, since the return value is the quantity itself.
// The C functions always ask for checked arithmetic.
double pep_dsigma_u_dt(const pep_point_result* point, double epsilon) noexcept {
  return point == nullptr ? pep::notANumber
                          : pep::dsigmaU_dt(pep::fromC(*point), epsilon, pep::Arithmetic::checked);
}

double pep_dsigma_dt(const pep_point_result* point, double epsilon, double phi_deg) noexcept {
  return point == nullptr
             ? pep::notANumber
             : pep::dsigma_dt(pep::fromC(*point), epsilon, phi_deg, pep::Arithmetic::checked);
}

double pep_w_from_photon_energy(double photonEnergy_GeV) noexcept {
  return pep::wFromPhotonEnergy(photonEnergy_GeV);
}

double pep_photon_energy_from_w(double W_GeV) noexcept { return pep::photonEnergyFromW(W_GeV); }

double pep_beam_asymmetry(const pep_point_result* point) noexcept {
  return point == nullptr ? pep::notANumber : pep::beamAsymmetry(pep::fromC(*point));
}

double pep_polarised_photon_dsigma_dt(const pep_point_result* point, double degree,
                                      double psi_deg) noexcept {
  return point == nullptr ? pep::notANumber
                          : pep::polarisedPhotonDsigma_dt(pep::fromC(*point), degree, psi_deg,
                                                          pep::Arithmetic::checked);
}

// The error is returned and, when summary is not NULL, also stored in *summary; a caller that only
// wants the return code may pass NULL.
int pep_evaluate_batch(const pep_cutoffs* cutoffs, const pep_batch_points* points,
                       const pep_batch_results* results, const pep_batch_options* options,
                       pep_batch_summary* summary) noexcept {
  pep_batch_summary s{};
  try {
    // s is filled in place as the summary, and its error field is set from the returned code once
    // the call ends.
    s.error = pep::evaluateBatchC(cutoffs, points, results, options, s);
  } catch (...) {
    // std::bad_alloc of the status array: nothing has been written.
    s = pep_batch_summary{};
    s.error = PEP_ERROR_RESOURCE_FAILURE;
  }
  if (summary != nullptr) {
    *summary = s;
  }
  return s.error;
}

}  // extern "C"
