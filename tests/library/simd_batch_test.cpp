// The batch with its points in SIMD lanes: on every instruction set this
// processor runs (forced one by one, scalar included), every point has the
// bits of the one-point evaluation and the batch reports the union of the
// flags its points raise one by one, whatever the mix of points in a
// register and whatever the length of the last group.

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pep/batch.h"
#include "pep/evaluation.h"

namespace pep {

namespace {

constexpr Cutoffs cutoffs{0.6, 0.8, 0.843};
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

#define EXPECT_SAME_BITS(a, b) EXPECT_EQ(bits(a), bits(b)) << (a) << " " << (b)

// The sets this processor runs: those that resolve to themselves.
std::vector<SimdTarget> runnableTargets() {
  std::vector<SimdTarget> targets;
  for (SimdTarget t :
       {SimdTarget::scalar, SimdTarget::sse4, SimdTarget::avx2, SimdTarget::avx512}) {
    if (resolveSimdTarget(t) == t) {
      targets.push_back(t);
    }
  }
  return targets;
}

struct Points {
  std::vector<double> W, Q2, t, eps, phi;
  void add(double w, double q2, double minusT, double e = 0.5, double f = 30.0) {
    W.push_back(w);
    Q2.push_back(q2);
    t.push_back(minusT);
    eps.push_back(e);
    phi.push_back(f);
  }
  std::size_t size() const { return W.size(); }
};

// Ordinary points and, among them, every kind the lanes must hand back to
// the one-point form: -t at its ends (pion along or against the photon,
// where the spinors' exact zeros differ from the other lanes'), the
// threshold, huge and tiny values whose arithmetic overflows or underflows,
// the real photon (Q^2 = 0),
// non-finite and unphysical input, and points outside the physical region.
Points mixedPoints(std::size_t n) {
  Points p;
  std::mt19937_64 generator(11);
  std::uniform_real_distribution<double> w(1.2, 4.0), q2(0.05, 5.0), u(0.0, 1.0);
  const double threshold = 1.079135009765625;  // M_n + m_pi, GeV
  for (std::size_t i = 0; i < n; ++i) {
    const double W = w(generator);
    const double Q2 = q2(generator);
    const PointResult range = evaluateAtMinusT(cutoffs, W, Q2, 0.0);
    const double inside = range.minusTMin + u(generator) * (range.minusTMax - range.minusTMin);
    switch (i % 23) {
      case 0:
        p.add(W, Q2, range.minusTMin);  // theta = 0
        break;
      case 5:
        p.add(W, Q2, range.minusTMax);  // theta = pi
        break;
      case 7:
        p.add(std::nextafter(threshold, 2.0), Q2, 0.1);
        break;
      case 9:
        p.add(1e200, Q2, inside);
        break;
      case 11:
        p.add(W, 1e-300, inside);
        break;
      case 13:
        p.add(W, 1e300, inside);
        break;
      case 15:
        p.add(i % 2 == 0 ? nan : inf, Q2, inside);
        break;
      case 17:
        p.add(W, Q2, range.minusTMax + 1.0);  // outside
        break;
      case 19:
        p.add(W, Q2, inside, 1.5);  // eps outside [0, 1]
        break;
      case 21:
        p.add(W, -Q2, inside);
        break;
      case 3:
      case 4: {
        // The real photon (Q^2 = +0 and -0), in lanes of real photons
        // between the virtual photons' lanes, at -t inside its own range.
        const PointResult photon = evaluateAtMinusT(cutoffs, W, 0.0, 0.0);
        const double zero = i % 23 == 3 ? 0.0 : -0.0;
        p.add(W, zero, photon.minusTMin + u(generator) * (photon.minusTMax - photon.minusTMin),
              u(generator), 360.0 * u(generator));
        break;
      }
      default:
        p.add(W, Q2, inside, u(generator), 360.0 * u(generator));
    }
  }
  return p;
}

struct Output {
  std::vector<double> T, L, TT, LT, theta, minusT, U, phi;
  std::vector<Status> status;
  explicit Output(std::size_t n)
      : T(n), L(n), TT(n), LT(n), theta(n), minusT(n), U(n), phi(n), status(n) {}
  ResultArrays arrays() {
    return {.dsigT_dt = T,
            .dsigL_dt = L,
            .dsigTT_dt = TT,
            .dsigLT_dt = LT,
            .theta = theta,
            .minusT = minusT,
            .dsigU_dt = U,
            .dsig_dt_phi = phi,
            .status = status};
  }
};

BatchSummary run(const Points& p, Output& out, SimdTarget simd, Arithmetic arithmetic,
                 unsigned threads = 1) {
  const PointArrays points{p.W, p.Q2, p.t, AngleVariable::minusT, p.eps, p.phi};
  return evaluateBatch(cutoffs, points, out.arrays(), {threads, arithmetic, simd});
}

// Every point of `out` against the one-point evaluation.
void expectOnePointBits(const Points& p, const Output& out, Arithmetic arithmetic) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    SCOPED_TRACE("point " + std::to_string(i));
    const PointResult r = evaluateAtMinusT(cutoffs, p.W[i], p.Q2[i], p.t[i], arithmetic);
    const Status polarisation = polarisationStatus(p.eps[i], p.phi[i]);
    if (r.status == Status::ok && polarisation != Status::ok) {
      EXPECT_EQ(out.status[i], polarisation);
      continue;
    }
    ASSERT_EQ(out.status[i], r.status);
    EXPECT_SAME_BITS(out.T[i], r.dsigT_dt);
    EXPECT_SAME_BITS(out.L[i], r.dsigL_dt);
    EXPECT_SAME_BITS(out.TT[i], r.dsigTT_dt);
    EXPECT_SAME_BITS(out.LT[i], r.dsigLT_dt);
    EXPECT_SAME_BITS(out.theta[i], r.theta);
    EXPECT_SAME_BITS(out.minusT[i], r.minusT);
    EXPECT_SAME_BITS(out.U[i], dsigmaU_dt(r, p.eps[i], arithmetic));
    EXPECT_SAME_BITS(out.phi[i], dsigma_dt(r, p.eps[i], p.phi[i], arithmetic));
  }
}

TEST(SimdBatch, EveryRunnableSetGivesTheOnePointBitsAndTheUnionOfTheFlags) {
  const Points p = mixedPoints(2000);
  for (Arithmetic arithmetic : {Arithmetic::checked, Arithmetic::raw}) {
    // The union of the flags of the points one by one.
    int union1 = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
      Points one;
      one.add(p.W[i], p.Q2[i], p.t[i], p.eps[i], p.phi[i]);
      Output o(1);
      union1 |= run(one, o, SimdTarget::scalar, arithmetic).raisedFlags;
    }
    if (arithmetic == Arithmetic::raw) {
      // Lanes whose arithmetic overflows and turns invalid: the register is
      // formed again point by point.
      EXPECT_EQ(union1 & (flagInvalid | flagOverflow), flagInvalid | flagOverflow);
    }
    for (SimdTarget simd : runnableTargets()) {
      SCOPED_TRACE(std::string(simdTargetName(simd)) +
                   (arithmetic == Arithmetic::raw ? " raw" : " checked"));
      Output out(p.size());
      std::feclearexcept(FE_ALL_EXCEPT);
      const BatchSummary summary = run(p, out, simd, arithmetic);
      EXPECT_EQ(summary.simdUsed, simd);
      EXPECT_EQ(summary.raisedFlags, union1);
      EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT), 0) << "the caller's flags";
      expectOnePointBits(p, out, arithmetic);
    }
  }
}

// Real photons (Q^2 = +0 and -0) in runs long enough to fill registers of
// their own, and one by one between virtual photons: random points, -t at
// its ends (theta = 0 and pi), W just above threshold, huge W (overflow),
// below threshold and outside the physical region.
Points realPhotonPoints(std::size_t n) {
  Points p;
  std::mt19937_64 generator(17);
  std::uniform_real_distribution<double> w(1.09, 6.0), u(0.0, 1.0);
  const double threshold = 1.079135009765625;  // M_n + m_pi, GeV
  for (std::size_t i = 0; i < n; ++i) {
    const double W = w(generator);
    const double zero = i % 3 == 0 ? -0.0 : 0.0;
    const PointResult range = evaluateAtMinusT(cutoffs, W, 0.0, 0.0);
    const double inside = range.minusTMin + u(generator) * (range.minusTMax - range.minusTMin);
    switch (i % 29) {
      case 0:
        p.add(W, zero, range.minusTMin);  // theta = 0
        break;
      case 4:
        p.add(W, zero, range.minusTMax);  // theta = pi
        break;
      case 8:
        p.add(std::nextafter(threshold, 2.0), zero, 0.1);
        break;
      case 10:
        p.add(threshold + 1e-6 * u(generator), zero, 0.05);
        break;
      case 12:
        p.add(i % 2 == 0 ? 1e200 : 1e60, zero, inside);
        break;
      case 16:
        p.add(1.0, zero, 0.1);  // below threshold
        break;
      case 20:
        p.add(W, zero, range.minusTMax + 1.0);  // outside
        break;
      case 22:
      case 23:
        // Virtual photons between the real ones.
        p.add(W, 0.3 + u(generator), 0.2 + 0.1 * u(generator), u(generator), 360.0 * u(generator));
        break;
      default:
        p.add(W, zero, inside, u(generator), 360.0 * u(generator));
    }
  }
  return p;
}

TEST(SimdBatch, RealPhotonsOnEveryRunnableSetGiveTheOnePointBits) {
  const Points p = realPhotonPoints(1500);
  for (Arithmetic arithmetic : {Arithmetic::checked, Arithmetic::raw}) {
    int union1 = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
      Points one;
      one.add(p.W[i], p.Q2[i], p.t[i], p.eps[i], p.phi[i]);
      Output o(1);
      union1 |= run(one, o, SimdTarget::scalar, arithmetic).raisedFlags;
    }
    for (SimdTarget simd : runnableTargets()) {
      for (unsigned threads : {1U, 3U}) {
        SCOPED_TRACE(std::string(simdTargetName(simd)) + " threads " + std::to_string(threads) +
                     (arithmetic == Arithmetic::raw ? " raw" : " checked"));
        Output out(p.size());
        std::feclearexcept(FE_ALL_EXCEPT);
        const BatchSummary summary = run(p, out, simd, arithmetic, threads);
        EXPECT_EQ(summary.simdUsed, simd);
        EXPECT_EQ(summary.raisedFlags, union1);
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT), 0) << "the caller's flags";
        expectOnePointBits(p, out, arithmetic);
        for (std::size_t i = 0; i < p.size(); ++i) {
          if (p.Q2[i] == 0.0 && out.status[i] == Status::ok) {
            // No longitudinal photon: +0, whatever the sign of Q^2's zero.
            EXPECT_SAME_BITS(out.L[i], 0.0);
            EXPECT_SAME_BITS(out.LT[i], 0.0);
          }
        }
      }
    }
  }
}

// Batches of the first 1, 2, ... points of `all`, every point ok and no flag raised.
void checkEveryLength(const Points& all) {
  for (SimdTarget simd : runnableTargets()) {
    for (std::size_t n = 1; n <= all.size(); ++n) {
      SCOPED_TRACE(std::string(simdTargetName(simd)) + " n " + std::to_string(n));
      Points p;
      for (std::size_t i = 0; i < n; ++i) {
        p.add(all.W[i], all.Q2[i], all.t[i], all.eps[i], all.phi[i]);
      }
      Output out(n);
      const BatchSummary summary = run(p, out, simd, Arithmetic::checked);
      EXPECT_EQ(summary.statusCounts[static_cast<int>(Status::ok)], n);
      EXPECT_EQ(summary.raisedFlags, 0);
      expectOnePointBits(p, out, Arithmetic::checked);
    }
  }
}

TEST(SimdBatch, EveryLengthOfTheLastGroup) {
  // Ordinary points, so that every lane of a full register is used: batches
  // of 1 to 2 * 16 + 1 points end with groups of every length on every set.
  // The same with real photons, alone and every third point among virtual ones.
  const Points virtualPhotons = [] {
    Points p;
    for (int i = 0; i < 33; ++i) {
      p.add(1.9 + 0.05 * i, 0.4 + 0.1 * i, 0.15 + 0.01 * i, 0.3, 10.0 * i);
    }
    return p;
  }();
  Points realPhotons;
  Points mixed;
  for (int i = 0; i < 33; ++i) {
    realPhotons.add(1.9 + 0.05 * i, 0.0, 0.15 + 0.01 * i, 0.3, 10.0 * i);
    mixed.add(1.9 + 0.05 * i, i % 3 == 0 ? 0.0 : 0.4 + 0.1 * i, 0.15 + 0.01 * i, 0.3, 10.0 * i);
  }
  for (const Points* table :
       std::initializer_list<const Points*>{&virtualPhotons, &realPhotons, &mixed}) {
    checkEveryLength(*table);
  }
}

TEST(SimdBatch, ThreadsAndSetsTogether) {
  const Points p = mixedPoints(700);
  Output reference(p.size());
  const int flags = run(p, reference, SimdTarget::scalar, Arithmetic::raw).raisedFlags;
  for (SimdTarget simd : runnableTargets()) {
    for (unsigned threads : {2U, 3U}) {
      SCOPED_TRACE(std::string(simdTargetName(simd)) + " threads " + std::to_string(threads));
      Output out(p.size());
      EXPECT_EQ(run(p, out, simd, Arithmetic::raw, threads).raisedFlags, flags);
      for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_SAME_BITS(out.L[i], reference.L[i]);
        EXPECT_SAME_BITS(out.LT[i], reference.LT[i]);
        EXPECT_SAME_BITS(out.phi[i], reference.phi[i]);
      }
    }
  }
}

TEST(SimdBatch, AskedSetsAreNeverWidened) {
  EXPECT_EQ(resolveSimdTarget(SimdTarget::scalar), SimdTarget::scalar);
  for (SimdTarget t : {SimdTarget::sse4, SimdTarget::avx2, SimdTarget::avx512}) {
    EXPECT_LE(static_cast<int>(resolveSimdTarget(t)), static_cast<int>(t)) << simdTargetName(t);
    EXPECT_EQ(simdLanes(t), 1 << (static_cast<int>(t) - 1)) << simdTargetName(t);
  }
  EXPECT_EQ(simdLanes(SimdTarget::scalar), 1);
  EXPECT_NE(resolveSimdTarget(SimdTarget::automatic), SimdTarget::automatic);
  EXPECT_STREQ(simdTargetName(SimdTarget::avx512), "avx512");
}

// Points whose lanes pass every check of the fast sums and whose arithmetic
// there underflows all the same (W and Q^2 huge, -t at its smallest): the
// register must be formed again point by point, and the flags are those of
// the one-point form.
Points flaggedValidPoints() {
  Points p;
  for (const double scale : {1e100, 1e150}) {
    p.add(scale, scale, evaluateAtMinusT(cutoffs, scale, scale, 0.0).minusTMin);
  }
  return p;
}

// The union of the flags of the points one by one.
int onePointFlags(const Points& p, Arithmetic arithmetic) {
  int flags = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    Points one;
    one.add(p.W[i], p.Q2[i], p.t[i], p.eps[i], p.phi[i]);
    Output o(1);
    flags |= run(one, o, SimdTarget::scalar, arithmetic).raisedFlags;
  }
  return flags;
}

TEST(SimdBatch, AValidLaneThatRaisedAFlagIsFormedAgain) {
  const Points flagged = flaggedValidPoints();
  for (Arithmetic arithmetic : {Arithmetic::checked, Arithmetic::raw}) {
    for (std::size_t k = 0; k < flagged.size(); ++k) {
      // The flagged point among ordinary ones in every place of a register.
      for (std::size_t place = 0; place < 8; ++place) {
        SCOPED_TRACE("point " + std::to_string(k) + " at " + std::to_string(place));
        Points p;
        for (int i = 0; i < 8; ++i) {
          if (i == static_cast<int>(place)) {
            p.add(flagged.W[k], flagged.Q2[k], flagged.t[k]);
          } else {
            p.add(2.0 + 0.02 * i, 1.0 + 0.1 * i, 0.2 + 0.01 * i, 0.4, 15.0 * i);
          }
        }
        const int expected = onePointFlags(p, arithmetic);
        ASSERT_NE(expected, 0) << "the point raises no flag one by one";
        for (SimdTarget simd : runnableTargets()) {
          SCOPED_TRACE(simdTargetName(simd));
          Output out(p.size());
          EXPECT_EQ(run(p, out, simd, arithmetic).raisedFlags, expected);
          expectOnePointBits(p, out, arithmetic);
        }
      }
    }
  }
}

TEST(SimdBatch, TheFlagsOfEveryThreadsBlock) {
  // Only the first block, or only the last, has a point that raises a flag:
  // the batch reports the union of every block's flags.
  const Points flagged = flaggedValidPoints();
  for (bool first : {true, false}) {
    Points p;
    for (int i = 0; i < 600; ++i) {
      p.add(1.9 + 0.001 * i, 0.5 + 0.004 * i, 0.3, 0.5, 0.5 * i);
    }
    const std::size_t at = first ? 0 : p.size() - 1;
    p.W[at] = flagged.W[0];
    p.Q2[at] = flagged.Q2[0];
    p.t[at] = flagged.t[0];
    const int expected = onePointFlags(p, Arithmetic::checked);
    ASSERT_NE(expected, 0);
    for (SimdTarget simd : runnableTargets()) {
      for (unsigned threads : {2U, 3U}) {
        SCOPED_TRACE(std::string(simdTargetName(simd)) + " threads " + std::to_string(threads) +
                     (first ? ", the first block" : ", the last block"));
        Output out(p.size());
        const BatchSummary summary = run(p, out, simd, Arithmetic::checked, threads);
        ASSERT_EQ(summary.threadsUsed, std::min(threads, maxBatchThreads()));
        EXPECT_EQ(summary.raisedFlags, expected);
      }
    }
  }
}

}  // namespace

}  // namespace pep
