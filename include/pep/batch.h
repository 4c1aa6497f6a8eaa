#pragma once
/// @file pep/batch.h
/// @brief The model over arrays of points, on several threads.
///
/// Conventions and units as in pep/evaluation.h. The points come as a
/// structure of arrays (spans of equal length n); each result array is a span
/// of length n, or empty when that result is not wanted. Point i of the
/// results is exactly evaluateAtMinusT / evaluateAtAngle of point i (and
/// dsigmaU_dt, dsigma_dt of that result in the batch's arithmetic), bit for
/// bit, whatever the number of threads and whatever the order of the points.
/// The eps and phi given are checked with their points (pep/evaluation.h): a
/// point whose eps or phi fails polarisationStatus has that status (unless an
/// earlier check fails), and in checked arithmetic NaN values, nothing of it
/// evaluated.
///
/// Threads: a batch of n points runs on batchThreads(options.threads, n)
/// threads; the points are split into equal contiguous blocks, one per
/// thread; the calling thread works on one block itself. Nothing is allocated
/// per point. Floating-point flags: every thread starts its block with clear
/// flags; the flags raised on all threads are returned in the summary, and
/// the caller's own flags are left exactly as they were.

#include <cstddef>
#include <span>

#include "pep/cutoffs.h"
#include "pep/evaluation.h"
#include "pep/export.h"
#include "pep/simd_target.h"

namespace pep {

/// Which quantity the third coordinate of the points is.
enum class AngleVariable : int {
  minusT = 0,  ///< -t, GeV^2
  theta = 1,   ///< pion CM angle, rad
};

/// The points: W (GeV), Q^2 (GeV^2) and -t (GeV^2) or theta (rad), and
/// optionally eps (for dsigma_U/dt and dsigma/dt) and phi in degrees (for
/// dsigma/dt). Empty epsilon or phi: the results that need them are not formed.
struct PointArrays {
  std::span<const double> W_GeV{};                 ///< W, GeV
  std::span<const double> Q2_GeV2{};               ///< Q^2, GeV^2
  std::span<const double> angle{};                 ///< -t (GeV^2) or theta (rad), per `variable`
  AngleVariable variable = AngleVariable::minusT;  ///< what `angle` holds
  std::span<const double> epsilon{};               ///< empty, or n values
  std::span<const double> phi_deg{};               ///< empty, or n values (needs epsilon)
};

/// Where the results go; an empty span is not written.
struct ResultArrays {
  std::span<double> dsigT_dt{};     ///< ub/GeV^2
  std::span<double> dsigL_dt{};     ///< ub/GeV^2
  std::span<double> dsigTT_dt{};    ///< ub/GeV^2
  std::span<double> dsigLT_dt{};    ///< ub/GeV^2
  std::span<double> theta{};        ///< rad
  std::span<double> minusT{};       ///< GeV^2
  std::span<double> minusTMin{};    ///< GeV^2
  std::span<double> minusTMax{};    ///< GeV^2
  std::span<double> dsigU_dt{};     ///< ub/GeV^2, needs epsilon
  std::span<double> dsig_dt_phi{};  ///< ub/GeV^2, needs epsilon and phi
  std::span<Status> status{};       ///< what became of each point
};

/// How a batch is run.
struct BatchOptions {
  unsigned threads = 0;                         ///< requested threads, 0: all; see batchThreads
  Arithmetic arithmetic = Arithmetic::checked;  ///< the treatment of failing points
  SimdTarget simd = SimdTarget::automatic;      ///< the SIMD set, see resolveSimdTarget
};

/// The most threads a batch uses: std::thread::hardware_concurrency(), the
/// hardware threads of the machine (1 where it is not known). More threads
/// would not run at once, and each costs memory. The limit of every interface
/// (C++, C, Python) and of the scan command.
PEP_API unsigned maxBatchThreads();

/// The fewest points for which a batch starts one more thread: starting a
/// thread costs about as much as evaluating some tens of points.
inline constexpr std::size_t minPointsPerBatchThread = 64;

/// The threads a batch of n points uses: the requested number (0: all,
/// maxBatchThreads()), at most maxBatchThreads(), at most one per
/// minPointsPerBatchThread points, and at least 1.
PEP_API unsigned batchThreads(unsigned requested, std::size_t n);

/// Why a batch was refused as a whole (nothing is written then).
enum class BatchError : int {
  none = 0,             ///< the batch was evaluated
  lengthMismatch = 1,   ///< a point or result span is neither of length n nor empty as allowed
  missingEpsilon = 2,   ///< dsigU_dt or dsig_dt_phi asked for without epsilon (or phi)
  resourceFailure = 3,  ///< memory for the batch could not be had (a thread that cannot be
                        ///< started is no error: the calling thread takes its block)
};

/// A short English text for a batch error.
PEP_API const char* batchErrorText(BatchError error);

/// IEEE invalid operation, a bit of BatchSummary::raisedFlags (bits may be or-ed).
inline constexpr int flagInvalid = 1;
/// IEEE division by zero.
inline constexpr int flagDivideByZero = 2;
/// IEEE overflow.
inline constexpr int flagOverflow = 4;
/// IEEE underflow.
inline constexpr int flagUnderflow = 8;
/// x86 denormal operand.
inline constexpr int flagDenormal = 16;

/// What became of a batch.
struct BatchSummary {
  BatchError error = BatchError::none;       ///< why the batch was refused, or none
  std::size_t points = 0;                    ///< n
  std::size_t statusCounts[statusCount]{};   ///< points per Status value
  int raisedFlags = 0;                       ///< flag* bits raised by the evaluation, all threads
  unsigned threadsUsed = 0;                  ///< batchThreads(options.threads, n), fewer if a
                                             ///< thread could not be started
  SimdTarget simdUsed = SimdTarget::scalar;  ///< resolveSimdTarget(options.simd)
};

/// Evaluates every point. n is the length of W_GeV; Q2_GeV2 and angle must
/// have that length too.
PEP_API BatchSummary evaluateBatch(const Cutoffs& cutoffs, const PointArrays& points,
                                   const ResultArrays& results, const BatchOptions& options = {});

}  // namespace pep
