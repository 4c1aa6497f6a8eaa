// The model over arrays of points: equal contiguous blocks on threads, each
// point with its eps and phi through the evaluation of evaluateAtMinusT /
// evaluateAtAngle.

#include "pep/batch.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "library/floating_point_flags.h"
#include "library/polarised_point.h"
#include "observables/lane_sums.h"

namespace pep {

namespace {

struct BlockOutcome {
  std::array<std::size_t, statusCount> counts{};
  int flags = 0;
};

bool fits(std::size_t length, std::size_t n) { return length == 0 || length == n; }

BatchError checkShapes(const PointArrays& p, const ResultArrays& r) {
  const std::size_t n = p.W_GeV.size();
  if (p.Q2_GeV2.size() != n || p.angle.size() != n || !fits(p.epsilon.size(), n) ||
      !fits(p.phi_deg.size(), n)) {
    return BatchError::lengthMismatch;
  }
  for (std::size_t length :
       {r.dsigT_dt.size(), r.dsigL_dt.size(), r.dsigTT_dt.size(), r.dsigLT_dt.size(),
        r.theta.size(), r.minusT.size(), r.minusTMin.size(), r.minusTMax.size(), r.dsigU_dt.size(),
        r.dsig_dt_phi.size(), r.status.size()}) {
    if (!fits(length, n)) {
      return BatchError::lengthMismatch;
    }
  }
  if ((!r.dsigU_dt.empty() && p.epsilon.empty()) ||
      (!r.dsig_dt_phi.empty() && (p.epsilon.empty() || p.phi_deg.empty()))) {
    return BatchError::missingEpsilon;
  }
  return BatchError::none;
}

template <typename T>
void put(std::span<T> target, std::size_t i, T value) {
  if (!target.empty()) {
    target[i] = value;
  }
}

// Points [begin, end) on the calling thread, with its flags cleared first,
// in groups whose fast sums run in the lanes of `kernel`; returns the
// counts and the flags raised.
BlockOutcome evaluateBlock(const Cutoffs& cutoffs, const PointArrays& p, const ResultArrays& r,
                           Arithmetic arithmetic, const LaneKernel& kernel, std::size_t begin,
                           std::size_t end) {
  detail::clearFlags();
  BlockOutcome outcome{};
  detail::Polarisation polarisation{};
  polarisation.hasEpsilon = !p.epsilon.empty();
  polarisation.hasPhi = !p.phi_deg.empty();
  polarisation.wantU = !r.dsigU_dt.empty();
  polarisation.wantPhi = !r.dsig_dt_phi.empty();
  std::array<detail::Polarisation, detail::maxGroupPoints> polarisations{};
  std::array<detail::PolarisedPoint, detail::maxGroupPoints> evaluated{};
  for (std::size_t first = begin; first < end; first += detail::maxGroupPoints) {
    const std::size_t n = std::min(detail::maxGroupPoints, end - first);
    for (std::size_t k = 0; k < n; ++k) {
      polarisations[k] = polarisation;
      if (polarisation.hasEpsilon) {
        polarisations[k].epsilon = p.epsilon[first + k];
      }
      if (polarisation.hasPhi) {
        polarisations[k].phi_deg = p.phi_deg[first + k];
      }
    }
    const detail::PointGroup group{p.W_GeV.subspan(first, n), p.Q2_GeV2.subspan(first, n),
                                   p.angle.subspan(first, n), std::span(polarisations).first(n)};
    detail::evaluatePolarisedGroup(cutoffs, group, p.variable, arithmetic, kernel,
                                   std::span(evaluated).first(n));
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = first + k;
      const PointResult& point = evaluated[k].point;
      put(r.dsigT_dt, i, point.dsigT_dt);
      put(r.dsigL_dt, i, point.dsigL_dt);
      put(r.dsigTT_dt, i, point.dsigTT_dt);
      put(r.dsigLT_dt, i, point.dsigLT_dt);
      put(r.theta, i, point.theta);
      put(r.minusT, i, point.minusT);
      put(r.minusTMin, i, point.minusTMin);
      put(r.minusTMax, i, point.minusTMax);
      put(r.dsigU_dt, i, evaluated[k].dsigU_dt);
      put(r.dsig_dt_phi, i, evaluated[k].dsig_dt_phi);
      put(r.status, i, point.status);
      ++outcome.counts[static_cast<std::size_t>(point.status)];
    }
  }
  outcome.flags = detail::raisedFlags();
  return outcome;
}

// The set PEP_SIMD names, automatic when it is unset or empty. A value that
// names no set is said once on standard error, with the set used instead
// (the widest this processor runs), and taken as automatic.
SimdTarget environmentSimdTarget() {
  static const SimdTarget fromEnvironment = [] {
    const char* text = std::getenv("PEP_SIMD");
    if (text == nullptr || *text == '\0') {
      return SimdTarget::automatic;
    }
    for (SimdTarget t : {SimdTarget::automatic, SimdTarget::scalar, SimdTarget::sse4,
                         SimdTarget::avx2, SimdTarget::avx512}) {
      if (std::strcmp(text, simdTargetName(t)) == 0) {
        return t;
      }
    }
    std::fprintf(stderr,
                 "PEP_SIMD=%s names no SIMD set (scalar, sse4, avx2, avx512 or automatic): "
                 "using %s, the widest this processor runs\n",
                 text, simdTargetName(widestSupportedTarget(SimdTarget::automatic)));
    return SimdTarget::automatic;
  }();
  return fromEnvironment;
}

}  // namespace

unsigned maxBatchThreads() { return std::max(1U, std::thread::hardware_concurrency()); }

unsigned batchThreads(unsigned requested, std::size_t n) {
  // One thread without asking the hardware: its count is read from a file
  // on every call (three system calls), a cost that the small batches of
  // the generator's trials paid for each group of 16 points.
  if (requested == 1 || n < 2 * minPointsPerBatchThread) {
    return 1;
  }
  const unsigned limit = maxBatchThreads();
  const unsigned wanted = requested == 0 ? limit : std::min(requested, limit);
  const std::size_t worthwhile = std::max<std::size_t>(1, n / minPointsPerBatchThread);
  return static_cast<unsigned>(std::min<std::size_t>(wanted, worthwhile));
}

const char* simdTargetName(SimdTarget target) {
  switch (target) {
    case SimdTarget::automatic:
      return "automatic";
    case SimdTarget::scalar:
      return "scalar";
    case SimdTarget::sse4:
      return "sse4";
    case SimdTarget::avx2:
      return "avx2";
    case SimdTarget::avx512:
      return "avx512";
  }
  return "unknown";
}

int simdLanes(SimdTarget target) {
  switch (target) {
    case SimdTarget::sse4:
      return 2;
    case SimdTarget::avx2:
      return 4;
    case SimdTarget::avx512:
      return 8;
    case SimdTarget::automatic:
    case SimdTarget::scalar:
      break;
  }
  return 1;
}

SimdTarget resolveSimdTarget(SimdTarget requested) {
  const SimdTarget wanted =
      requested == SimdTarget::automatic ? environmentSimdTarget() : requested;
  return widestSupportedTarget(wanted);
}

const char* batchErrorText(BatchError error) {
  switch (error) {
    case BatchError::none:
      return "no error";
    case BatchError::lengthMismatch:
      return "the point and result arrays differ in length";
    case BatchError::missingEpsilon:
      return "dsigma_U/dt or dsigma/dt(phi) asked for without epsilon (and phi)";
    case BatchError::resourceFailure:
      return "memory for the batch could not be had";
  }
  return "unknown batch error";
}

BatchSummary evaluateBatch(const Cutoffs& cutoffs, const PointArrays& points,
                           const ResultArrays& results, const BatchOptions& options) {
  BatchSummary summary{};
  summary.error = checkShapes(points, results);
  if (summary.error != BatchError::none) {
    return summary;
  }
  const std::size_t n = points.W_GeV.size();
  summary.points = n;
  const unsigned threads = batchThreads(options.threads, n);
  // One block needs no memory of its own: a small batch (the generator's
  // groups of trials, a single point) allocates nothing.
  BlockOutcome single{};
  std::vector<BlockOutcome> more;
  std::vector<std::thread> workers;
  try {
    if (threads > 1) {
      more.resize(threads);
      workers.reserve(threads - 1);
    }
  } catch (const std::bad_alloc&) {
    summary.error = BatchError::resourceFailure;
    return summary;
  }
  const std::span<BlockOutcome> outcomes =
      threads > 1 ? std::span<BlockOutcome>(more) : std::span<BlockOutcome>(&single, 1);
  summary.simdUsed = resolveSimdTarget(options.simd);
  const LaneKernel kernel = laneKernel(summary.simdUsed);
  const detail::SavedFlags saved = detail::saveFlags();
  const std::size_t block = n / threads;
  const std::size_t extra = n % threads;
  auto blockBegin = [&](unsigned b) { return b * block + std::min<std::size_t>(b, extra); };
  try {
    for (unsigned b = 1; b < threads; ++b) {
      workers.emplace_back([&, b] {
        outcomes[b] = evaluateBlock(cutoffs, points, results, options.arithmetic, kernel,
                                    blockBegin(b), blockBegin(b + 1));
      });
    }
  } catch (const std::system_error&) {
    // Fewer threads: the calling thread takes the blocks of those that did not start.
  }
  // The calling thread takes block 0 and, if a thread failed to start, the
  // blocks of the threads that did not start.
  const unsigned started = static_cast<unsigned>(workers.size()) + 1;
  outcomes[0] = evaluateBlock(cutoffs, points, results, options.arithmetic, kernel, blockBegin(0),
                              blockBegin(1));
  for (unsigned b = started; b < threads; ++b) {
    const BlockOutcome o = evaluateBlock(cutoffs, points, results, options.arithmetic, kernel,
                                         blockBegin(b), blockBegin(b + 1));
    outcomes[b] = o;
  }
  for (std::thread& w : workers) {
    w.join();
  }
  detail::restoreFlags(saved);
  summary.threadsUsed = started;
  for (const BlockOutcome& o : outcomes) {
    for (int s = 0; s < statusCount; ++s) {
      summary.statusCounts[s] += o.counts[static_cast<std::size_t>(s)];
    }
    summary.raisedFlags |= o.flags;
  }
  return summary;
}

}  // namespace pep
