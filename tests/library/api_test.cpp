// The public interface of the library (pep/evaluation.h, pep/batch.h): its
// numbers at the console's own points against the reference runs, the status
// of every kind of point, the range of -t, the floating-point flags, and the
// batch evaluation against the single points for any number of threads and
// any order.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dirac/kinematics.h"
#include "dirac/physical_constants.h"
#include "pep/batch.h"
#include "pep/evaluation.h"
#include "support/test_points.h"

#ifndef PION_TEST_DATA_DIR
#error "PION_TEST_DATA_DIR must name the folder of the expected runs"
#endif

namespace pep {

namespace {

// The cut-offs every test evaluates with. PointStatus replaces single members of this triple with
// zero, negative or infinite values to reach the input statuses.
constexpr Cutoffs referenceCutoffs{0.6, 0.8, 0.843};
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The numbers of a result file: every blank-separated item read with strtod.
// A 17-digit item reads back to exactly the double it was written from.
std::vector<std::vector<double>> readRecords(const std::string& run, const std::string& file) {
  std::ifstream in(std::string(PION_TEST_DATA_DIR) + "/reference-runs/" + run + "/run/" + file);
  EXPECT_TRUE(in.good()) << run << "/" << file;
  std::vector<std::vector<double>> records;
  std::string line;
  // Each line becomes one record, so record i is line i. A blank line still pushes an empty
  // record, which keeps the indices in step with the lines.
  while (std::getline(in, line)) {
    std::istringstream items(line);
    std::vector<double> values;
    std::string item;
    while (items >> item) {
      // strtod with a null end pointer reports no failure: an item it cannot convert reads as 0.0.
      values.push_back(std::strtod(item.c_str(), nullptr));
    }
    records.push_back(values);
  }
  return records;
}

// Bit for bit, NaN equal to NaN.
bool same(double a, double b) {
  // Any NaN matches any NaN, whatever its sign or payload. Other values must compare equal and
  // share a sign bit, so same(0.0, -0.0) is false although 0.0 == -0.0 is true.
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// EXPECT_PRED2 prints both arguments on failure and lets the test go on.
#define EXPECT_SAME(a, b) EXPECT_PRED2(same, a, b)

// Row i of each file holds -t in column 0 and the cross section in column 1, for the grid angle
// gridAngle(i). Raw arithmetic is used because checked arithmetic gives NaN for a failing point,
// while the below-threshold run's files hold what the bare formulas give.
TEST(LibraryAtConsolePoints, SeparatedCrossSectionsAtTheGridAnglesAreTheConsoleRecords) {
  struct Case {
    const char* run;
    double W, Q2;
  };
  // The two choice-1 reference runs: a laboratory point and one below threshold.
  for (const Case& c :
       {Case{"choice1-W2.22-Q1.60", 2.22, 1.60}, Case{"choice1-below-threshold", 1.0, 1.0}}) {
    const auto t = readRecords(c.run, "dST_t.dat");
    const auto l = readRecords(c.run, "dSL_t.dat");
    const auto tt = readRecords(c.run, "dSTT_t.dat");
    const auto lt = readRecords(c.run, "dSLT_t.dat");
    // Only the T file's length is asserted before t[i], l[i], tt[i] and lt[i] are indexed for
    // every grid angle.
    ASSERT_EQ(t.size(), static_cast<std::size_t>(angleGridSize)) << c.run;
    for (int i = 0; i < angleGridSize; ++i) {
      const PointResult r =
          evaluateAtAngle(referenceCutoffs, c.W, c.Q2, gridAngle(i), Arithmetic::raw);
      SCOPED_TRACE(std::string(c.run) + " angle " + std::to_string(i));
      EXPECT_SAME(r.minusT, t[i][0]);
      EXPECT_SAME(r.dsigT_dt, t[i][1]);
      EXPECT_SAME(r.dsigL_dt, l[i][1]);
      EXPECT_SAME(r.dsigTT_dt, tt[i][1]);
      EXPECT_SAME(r.dsigLT_dt, lt[i][1]);
      // Only the 2.22 GeV case gets here. At W = 1.0 checked arithmetic reports belowThreshold and
      // returns NaN, so it could not match the raw numbers.
      if (c.W > 2.0) {
        // Checked and raw arithmetic agree at a physical point.
        const PointResult checked = evaluateAtAngle(referenceCutoffs, c.W, c.Q2, gridAngle(i));
        EXPECT_EQ(checked.status, Status::ok);
        // A match here shows that the checked evaluation adds no change of its own to the
        // formulas' result at an ok point.
        EXPECT_SAME(checked.dsigL_dt, r.dsigL_dt);
      }
    }
  }
}

// Default arithmetic here, which is checked (the first flags test relies on this). 1.95 GeV is a
// physical point, so checked and raw agree and the file can be matched bitwise. dsigmaU_dt
// combines the separated parts of r at epsilon 0.70.
TEST(LibraryAtConsolePoints, UnseparatedCrossSectionIsTheConsoleRecord) {
  const auto u = readRecords("choice2-W1.95-Q0.60", "dSU_t.dat");
  ASSERT_EQ(u.size(), static_cast<std::size_t>(angleGridSize));
  for (int i = 0; i < angleGridSize; ++i) {
    const PointResult r = evaluateAtAngle(referenceCutoffs, 1.95, 0.60, gridAngle(i));
    EXPECT_SAME(r.minusT, u[i][0]) << i;
    EXPECT_SAME(dsigmaU_dt(r, 0.70), u[i][1]) << i;
  }
}

// The file has one line per whole degree from 1 to 360. The first column is checked as well, so a
// shifted or reordered file fails at once instead of comparing wrong rows.
TEST(LibraryAtConsolePoints, PhiDistributionAtMinusTIsTheConsoleRecord) {
  const auto s = readRecords("choice3-W2.22-Q1.60-t0.20", "dS_t.dat");
  ASSERT_EQ(s.size(), 360U);
  const PointResult r = evaluateAtMinusT(referenceCutoffs, 2.22, 1.60, 0.20);
  ASSERT_EQ(r.status, Status::ok);
  for (int phi = 1; phi <= 360; ++phi) {
    // The double read from the file is compared with the int phi. This is exact because strtod
    // reads whole numbers exactly.
    EXPECT_EQ(s[phi - 1][0], phi);
    EXPECT_SAME(dsigma_dt(r, 0.50, phi), s[phi - 1][1]) << phi;
  }
}

// Each case runs once in checked arithmetic (the default) and once in raw. The flag angle picks
// evaluateAtAngle, with x as theta, or evaluateAtMinusT, with x as -t.
TEST(PointStatus, EveryKindOfPoint) {
  struct Case {
    const char* name;
    Cutoffs cutoffs;
    double W, Q2, x;  // x: -t (GeV^2) or theta (rad)
    bool angle;
    Status expected;
  };
  const Cutoffs c = referenceCutoffs;
  // Case order in the table does not matter, since every case is independent. The at-threshold W
  // is neutronMass plus the pion mass, divided by 1000 and scaled by 0.999999, so it lies just
  // under that sum. The cases expect std::numbers::pi to be ok but the pi from the included
  // headers to be outside the region.
  const Case cases[] = {
      {"laboratory point at -t", c, 2.22, 1.60, 0.20, false, Status::ok},
      {"laboratory point at theta", c, 2.22, 1.60, 0.3, true, Status::ok},
      // The real photon, Q^2 = 0 (+0 or -0), in either arithmetic.
      {"real photon", c, 2.22, 0.0, 0.3, true, Status::ok},
      {"real photon, Q^2 = -0", c, 2.22, -0.0, 0.3, false, Status::ok},
      {"negative Q2 next to zero", c, 2.22, -1e-300, 0.3, true, Status::unphysicalInput},
      // W = 1e10 GeV: the Regge powers of s leave 0/0 in the sums.
      {"huge W", c, 1e10, 1.0, 0.3, true, Status::nonFiniteResult},
      {"theta = 0", c, 2.22, 1.60, 0.0, true, Status::ok},
      {"theta = pi", c, 2.22, 1.60, std::numbers::pi, true, Status::ok},
      {"NaN W", c, nan, 1.60, 0.20, false, Status::nonFiniteInput},
      {"infinite Q2", c, 2.22, inf, 0.20, false, Status::nonFiniteInput},
      {"NaN -t", c, 2.22, 1.60, nan, false, Status::nonFiniteInput},
      {"infinite cut-off", {0.6, inf, 0.843}, 2.22, 1.60, 0.20, false, Status::nonFiniteInput},
      {"W overflows in MeV", c, 1e306, 1.60, 0.20, false, Status::nonFiniteInput},
      {"Q2 overflows in MeV^2", c, 2.22, 1e303, 0.20, false, Status::nonFiniteInput},
      {"s overflows", c, 1e160, 1.60, 0.20, false, Status::nonFiniteInput},
      {"negative W", c, -2.22, 1.60, 0.20, false, Status::unphysicalInput},
      {"zero W", c, 0.0, 1.60, 0.20, false, Status::unphysicalInput},
      {"negative Q2", c, 2.22, -0.5, 0.20, false, Status::unphysicalInput},
      {"zero pion cut-off", {0.0, 0.8, 0.843}, 2.22, 1.60, 0.20, false, Status::unphysicalInput},
      {"negative nucleon cut-off",
       {0.6, 0.8, -0.843},
       2.22,
       1.60,
       0.20,
       false,
       Status::unphysicalInput},
      {"below threshold", c, 1.0, 1.0, 0.20, false, Status::belowThreshold},
      {"at threshold (1079.135 MeV rounds up to it)", c,
       (neutronMass + std::sqrt(pionMassSquared)) / 1000.0 * 0.999999, 1.0, 0.3, true,
       Status::belowThreshold},
      {"just above threshold", c, 1.0792, 0.3, 0.3, true, Status::ok},
      // Below M_n - m_pi the square of the pion momentum is positive again.
      {"W = 0.79 GeV at theta", c, 0.79, 1.6, 0.5, true, Status::belowThreshold},
      {"W = 0.79 GeV at -t", c, 0.79, 1.6, 0.2, false, Status::belowThreshold},
      {"W = 0.5 GeV at theta", c, 0.5, 1.6, 0.5, true, Status::belowThreshold},
      {"W = 0.5 GeV at -t", c, 0.5, 1.6, 0.2, false, Status::belowThreshold},
      {"W = 1e-10 GeV", c, 1e-10, 1.6, 0.2, false, Status::belowThreshold},
      {"W = 1e-160 GeV: the energies overflow", c, 1e-160, 1.6, 0.2, false, Status::belowThreshold},
      {"W = 1e-200 GeV: s underflows", c, 1e-200, 1.6, 0.5, true, Status::belowThreshold},
      {"-t below -t_min", c, 2.22, 1.60, 0.01, false, Status::outsidePhysicalRegion},
      {"-t above -t_max", c, 2.22, 1.60, 50.0, false, Status::outsidePhysicalRegion},
      {"negative -t", c, 2.22, 1.60, -0.2, false, Status::outsidePhysicalRegion},
      {"negative theta", c, 2.22, 1.60, -0.1, true, Status::outsidePhysicalRegion},
      {"theta beyond pi (the model's pi)", c, 2.22, 1.60, pi, true, Status::outsidePhysicalRegion},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const PointResult r = k.angle ? evaluateAtAngle(k.cutoffs, k.W, k.Q2, k.x)
                                  : evaluateAtMinusT(k.cutoffs, k.W, k.Q2, k.x);
    // statusText gives the failure message a readable name for the status actually returned.
    EXPECT_EQ(r.status, k.expected) << statusText(r.status);
    if (k.expected == Status::ok) {
      // For an ok point only T and L are required to be finite.
      EXPECT_TRUE(std::isfinite(r.dsigT_dt) && std::isfinite(r.dsigL_dt));
    } else if (k.expected == Status::nonFiniteResult) {
      // nonFiniteResult needs at least one of the four parts to be non-finite, not all of them.
      EXPECT_FALSE(std::isfinite(r.dsigT_dt) && std::isfinite(r.dsigL_dt) &&
                   std::isfinite(r.dsigTT_dt) && std::isfinite(r.dsigLT_dt));
    } else {
      // Checked arithmetic: no bare numbers for a failing point.
      EXPECT_TRUE(std::isnan(r.dsigT_dt) && std::isnan(r.dsigL_dt) && std::isnan(r.dsigTT_dt) &&
                  std::isnan(r.dsigLT_dt) && std::isnan(dsigmaU_dt(r, 0.5)));
      // outsidePhysicalRegion is left out because W and Q^2 passed there, and its -t range is
      // reported. PointStatus.EpsilonAndPhi relies on the same rule.
      if (k.expected != Status::outsidePhysicalRegion) {
        // W, Q^2 or a cut-off fail: there is no range of -t.
        EXPECT_TRUE(std::isnan(r.minusTMin) && std::isnan(r.minusTMax));
      }
    }
    // Raw arithmetic reports the same status.
    const PointResult raw = k.angle ? evaluateAtAngle(k.cutoffs, k.W, k.Q2, k.x, Arithmetic::raw)
                                    : evaluateAtMinusT(k.cutoffs, k.W, k.Q2, k.x, Arithmetic::raw);
    EXPECT_EQ(raw.status, k.expected);
  }
}

TEST(PointStatus, Texts) {
  EXPECT_STREQ(statusText(Status::ok), "ok");
  EXPECT_STREQ(statusText(Status::outsidePhysicalRegion), "outside physical region");
  // 99 is not a listed Status, so this checks the fallback text for a value outside the
  // enumeration.
  EXPECT_STREQ(statusText(static_cast<Status>(99)), "unknown status");
}

TEST(MinusTRange, LimitsAreTheMinusTOfTheForwardAndBackwardPoints) {
  // A fixed seed makes the 300 random points the same on every run.
  std::mt19937_64 generator(20261216);
  for (int n = 0; n < 300; ++n) {
    const Kinematics kin = randomPhysicalPoint(generator);
    // randomPhysicalPoint gives MeV and MeV^2, while the evaluate functions take GeV and GeV^2.
    const double W = kin.W / mevPerGev;
    const double Q2 = kin.Q2 / mev2PerGev2;
    const PointResult forward = evaluateAtAngle(referenceCutoffs, W, Q2, 0.0);
    const PointResult backward = evaluateAtAngle(referenceCutoffs, W, Q2, std::numbers::pi);
    ASSERT_EQ(forward.status, Status::ok);
    ASSERT_EQ(backward.status, Status::ok);
    // At theta = 0 the point's -t must equal the reported lower limit bitwise, and at theta = pi
    // the upper one.
    EXPECT_SAME(forward.minusTMin, forward.minusT);
    EXPECT_SAME(backward.minusTMax, backward.minusT);
    EXPECT_LT(forward.minusTMin, backward.minusTMax);
    // The ends of the range are inside it, at the angles 0 and pi.
    const PointResult atMin = evaluateAtMinusT(referenceCutoffs, W, Q2, forward.minusTMin);
    const PointResult atMax = evaluateAtMinusT(referenceCutoffs, W, Q2, backward.minusTMax);
    ASSERT_EQ(atMin.status, Status::ok);
    ASSERT_EQ(atMax.status, Status::ok);
    // Near theta 0 and pi, -t changes only to second order in theta, so a rounding error near
    // 1e-16 in -t moves the recovered angle by about 1e-8. Hence the loose tolerance of 1e-7 rad.
    EXPECT_NEAR(atMin.theta, 0.0, 1e-7);
    EXPECT_NEAR(atMax.theta, std::numbers::pi, 1e-7);
    // A -t inside the range gives back its angle's point.
    const PointResult mid = evaluateAtAngle(referenceCutoffs, W, Q2, kin.theta);
    const PointResult again = evaluateAtMinusT(referenceCutoffs, W, Q2, mid.minusT);
    ASSERT_EQ(again.status, Status::ok);
    // The tolerance is relative, with a floor of 1e-12 absolute. For -t = 0.5 the bound is 1e-12;
    // for -t = 4 it is 4e-12.
    EXPECT_NEAR(again.minusT, mid.minusT, 1e-12 * std::max(1.0, mid.minusT));
    // The 1e-300 term keeps the bound above zero when the cross section is exactly zero.
    EXPECT_NEAR(again.dsigL_dt, mid.dsigL_dt, 1e-6 * std::abs(mid.dsigL_dt) + 1e-300);
  }
}

TEST(FloatingPointFlags, CheckedPointsLeaveTheCallersFlagsRawOnesRaiseTheArithmetics) {
  // Clearing first keeps flags left by earlier tests from being counted.
  std::feclearexcept(FE_ALL_EXCEPT);
  // A failing point in checked arithmetic evaluates nothing and raises nothing.
  EXPECT_EQ(evaluateAtAngle(referenceCutoffs, 1.0, 1.0, 0.3).status, Status::belowThreshold);
  EXPECT_EQ(evaluateAtMinusT(referenceCutoffs, nan, 1.0, 0.3).status, Status::nonFiniteInput);
  // FE_INEXACT is not in the mask, so only the four signalling flags must stay clear.
  EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW), 0);
  // The same point in raw arithmetic: the square root of a negative number.
  (void)evaluateAtAngle(referenceCutoffs, 1.0, 1.0, 0.3, Arithmetic::raw);
  EXPECT_NE(std::fetestexcept(FE_INVALID), 0);
  // A flag raised by the caller survives the validation.
  std::feclearexcept(FE_ALL_EXCEPT);
  // The caller's flag is raised before an ok checked evaluation. It must still be set afterwards,
  // so the validation restores the flags instead of clearing them.
  std::feraiseexcept(FE_OVERFLOW);
  (void)evaluateAtAngle(referenceCutoffs, 2.22, 1.6, 0.3);
  EXPECT_NE(std::fetestexcept(FE_OVERFLOW), 0);
  // Leaves the flags clear for the tests that follow.
  std::feclearexcept(FE_ALL_EXCEPT);
}

// A batch of mixed points: physical ones at -t, out of range, below threshold, non-finite.
struct MixedBatch {
  // Parallel columns: index i of each vector is one point.
  std::vector<double> W, Q2, t, eps, phi;
  explicit MixedBatch(std::size_t n) {
    // Seed 7 fixes the mix, so the status counts are the same on every run.
    std::mt19937_64 generator(7);
    std::uniform_real_distribution<double> w(1.0, 4.0), q2(0.0, 5.0), mt(0.0, 3.0), e(0.0, 1.0),
        f(0.0, 360.0);
    for (std::size_t i = 0; i < n; ++i) {
      // Every index with i % 97 == 3 gets a NaN W; for n = 1001 these are 3, 100, …, 973, which
      // makes 11 points. The other failing statuses come from the random ranges: W near 1 GeV
      // falls below threshold, and a random -t up to 3 GeV^2 can fall outside the range. On a NaN
      // index the ternary does not call w(generator), so the later draws shift, but they stay
      // fixed by the seed.
      W.push_back(i % 97 == 3 ? nan : w(generator));
      Q2.push_back(q2(generator));
      t.push_back(mt(generator));
      eps.push_back(e(generator));
      phi.push_back(f(generator));
    }
  }
};

struct BatchOutput {
  // One output column per result, each sized n so a batch of n points fits.
  std::vector<double> T, L, TT, LT, theta, minusT, tMin, tMax, U, phi;
  std::vector<Status> status;
  explicit BatchOutput(std::size_t n)
      : T(n), L(n), TT(n), LT(n), theta(n), minusT(n), tMin(n), tMax(n), U(n), phi(n), status(n) {}
  // Brace initialization fills ResultArrays by position, so this order must match its members. The
  // views point into this object, which must outlive the batch call.
  ResultArrays arrays() { return {T, L, TT, LT, theta, minusT, tMin, tMax, U, phi, status}; }
};

TEST(Batch, EachPointIsTheSinglePointForAnyThreadCountAndOrder) {
  // 1001 is odd and not a multiple of the thread counts, so chunks of unequal size are exercised.
  const std::size_t n = 1001;
  const MixedBatch in(n);
  const PointArrays points{in.W, in.Q2, in.t, AngleVariable::minusT, in.eps, in.phi};
  // The single points.
  std::array<std::size_t, statusCount> expectedCounts{};
  for (std::size_t i = 0; i < n; ++i) {
    ++expectedCounts[static_cast<std::size_t>(
        evaluateAtMinusT(referenceCutoffs, in.W[i], in.Q2[i], in.t[i]).status)];
  }
  // A request of 0 threads lets batchThreads choose (see ThreadsUsedFollowOneRule). 8 may be more
  // than the machine offers. The results must not depend on the count in any case.
  for (unsigned threads : {1U, 2U, 3U, 8U, 0U}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    BatchOutput out(n);
    const BatchSummary summary = evaluateBatch(referenceCutoffs, points, out.arrays(), {threads});
    ASSERT_EQ(summary.error, BatchError::none);
    EXPECT_EQ(summary.points, n);
    for (std::size_t i = 0; i < n; ++i) {
      // Each batch value is compared bitwise with the single point. The U and phi columns are
      // compared with the helpers at that point's epsilon and phi.
      const PointResult r = evaluateAtMinusT(referenceCutoffs, in.W[i], in.Q2[i], in.t[i]);
      ASSERT_EQ(out.status[i], r.status) << i;
      EXPECT_SAME(out.T[i], r.dsigT_dt);
      EXPECT_SAME(out.L[i], r.dsigL_dt);
      EXPECT_SAME(out.TT[i], r.dsigTT_dt);
      EXPECT_SAME(out.LT[i], r.dsigLT_dt);
      EXPECT_SAME(out.theta[i], r.theta);
      EXPECT_SAME(out.minusT[i], r.minusT);
      EXPECT_SAME(out.tMin[i], r.minusTMin);
      EXPECT_SAME(out.tMax[i], r.minusTMax);
      EXPECT_SAME(out.U[i], dsigmaU_dt(r, in.eps[i]));
      EXPECT_SAME(out.phi[i], dsigma_dt(r, in.eps[i], in.phi[i]));
    }
    for (int s = 0; s < statusCount; ++s) {
      EXPECT_EQ(summary.statusCounts[s], expectedCounts[static_cast<std::size_t>(s)]) << s;
    }
  }
  // Reversed order: the same values at the reversed places.
  MixedBatch reversed = in;
  std::reverse(reversed.W.begin(), reversed.W.end());
  std::reverse(reversed.Q2.begin(), reversed.Q2.end());
  std::reverse(reversed.t.begin(), reversed.t.end());
  BatchOutput forward(n), backward(n);
  // Two and three threads split the forward and reversed batches at different places. Equal values
  // then show that no point depends on its chunk or its neighbours. The output arrays left unnamed
  // are empty and are not written.
  evaluateBatch(referenceCutoffs, {in.W, in.Q2, in.t}, {.dsigL_dt = forward.L}, {2});
  evaluateBatch(referenceCutoffs, {reversed.W, reversed.Q2, reversed.t},
                ResultArrays{.dsigL_dt = backward.L}, {3});
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_SAME(forward.L[i], backward.L[n - 1 - i]);
  }
}

// The angle variable is theta here. The batch runs in the default checked arithmetic, and at this
// physical point it must still match the console's T record bitwise.
TEST(Batch, AnglesAndAnEmptyBatch) {
  std::vector<double> W(angleGridSize, 2.22), Q2(angleGridSize, 1.60), theta(angleGridSize);
  for (int i = 0; i < angleGridSize; ++i) {
    theta[i] = gridAngle(i);
  }
  std::vector<double> T(angleGridSize);
  const BatchSummary s =
      evaluateBatch(referenceCutoffs, {W, Q2, theta, AngleVariable::theta}, {.dsigT_dt = T}, {2});
  ASSERT_EQ(s.error, BatchError::none);
  const auto records = readRecords("choice1-W2.22-Q1.60", "dST_t.dat");
  for (int i = 0; i < angleGridSize; ++i) {
    EXPECT_SAME(T[i], records[i][1]) << i;
  }
  // With no points and no outputs, the batch must succeed and report zero points instead of an
  // error.
  const BatchSummary empty = evaluateBatch(referenceCutoffs, {}, {});
  EXPECT_EQ(empty.error, BatchError::none);
  EXPECT_EQ(empty.points, 0U);
}

TEST(Batch, RefusedShapesWriteNothing) {
  // out and shortOut are filled with 42.0 as markers; any write by a refused batch would change
  // them.
  std::vector<double> three(3, 2.22), two(2, 1.6), out(3, 42.0), shortOut(2, 42.0);
  struct Case {
    const char* name;
    PointArrays points;
    ResultArrays results;
    BatchError expected;
  };
  // Any length difference among the given inputs or outputs gives lengthMismatch. Asking for
  // sigma_U without epsilon, or for the phi distribution without phi, gives missingEpsilon.
  const Case cases[] = {
      {"Q2 shorter than W", {three, two, three}, {.dsigT_dt = out}, BatchError::lengthMismatch},
      {"result shorter than the points",
       {three, three, three},
       {.dsigT_dt = shortOut},
       BatchError::lengthMismatch},
      {"epsilon of another length",
       {three, three, three, AngleVariable::minusT, two},
       {.dsigT_dt = out},
       BatchError::lengthMismatch},
      {"sigma_U without epsilon",
       {three, three, three},
       {.dsigU_dt = out},
       BatchError::missingEpsilon},
      {"phi distribution without phi",
       {three, three, three, AngleVariable::minusT, three},
       {.dsig_dt_phi = out},
       BatchError::missingEpsilon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BatchSummary s = evaluateBatch(referenceCutoffs, c.points, c.results);
    EXPECT_EQ(s.error, c.expected) << batchErrorText(s.error);
  }
  // After every case, both output arrays must still hold only their markers: a refused batch
  // writes nothing.
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v == 42.0; }));
  EXPECT_TRUE(std::all_of(shortOut.begin(), shortOut.end(), [](double v) { return v == 42.0; }));
}

TEST(Batch, FlagsOfTheThreadsAreReportedAndTheCallersKept) {
  // Enough points for four threads: below threshold and physical ones in turn.
  const std::size_t n = 4 * minPointsPerBatchThread;
  std::vector<double> W(n), Q2(n), t(n, 0.2);
  for (std::size_t i = 0; i < n; ++i) {
    // Even indices are below threshold and odd ones physical, so every chunk holds points of both
    // kinds.
    W[i] = i % 2 == 0 ? 1.0 : 2.22;
    Q2[i] = i % 2 == 0 ? 1.0 : 1.6;
  }
  std::vector<double> L(n);
  for (unsigned threads : {1U, 2U, 4U}) {
    std::feclearexcept(FE_ALL_EXCEPT);
    // The caller's own flag, raised before the batch, must survive it.
    std::feraiseexcept(FE_DIVBYZERO);
    const BatchSummary raw =
        evaluateBatch(referenceCutoffs, {W, Q2, t}, {.dsigL_dt = L}, {threads, Arithmetic::raw});
    // A thread request above the machine's count is cut to maxBatchThreads().
    EXPECT_EQ(raw.threadsUsed, std::min(threads, maxBatchThreads()));
    // raisedFlags collects the workers' flags: raw arithmetic at the below-threshold points raises
    // invalid.
    EXPECT_NE(raw.raisedFlags & flagInvalid, 0) << threads;
    EXPECT_EQ(raw.statusCounts[static_cast<int>(Status::belowThreshold)], n / 2);
    // Raw arithmetic writes the bare NaN of a below-threshold point. The physical neighbour at
    // index 1 must stay finite.
    EXPECT_TRUE(std::isnan(L[0]) && std::isfinite(L[1]));
    // The caller's own flag is there, and nothing of the workers is.
    EXPECT_NE(std::fetestexcept(FE_DIVBYZERO), 0);
    // The workers' invalid flag must not reach the caller's environment, even with one thread.
    EXPECT_EQ(std::fetestexcept(FE_INVALID), 0);
    const BatchSummary checked =
        evaluateBatch(referenceCutoffs, {W, Q2, t}, {.dsigL_dt = L}, {threads});
    // In checked arithmetic the failing points are not evaluated, so no invalid flag is reported.
    EXPECT_EQ(checked.raisedFlags & flagInvalid, 0) << threads;
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

// eps and phi are checked with their point in the batch: the status of the
// first check that fails (non-finite input, unphysical input, then the
// point's own), NaN values in checked arithmetic, the literal values in raw.
TEST(Batch, EpsilonAndPhiAreCheckedWithTheirPoint) {
  struct Case {
    const char* name;
    double W, Q2, t, eps, phi;
    bool withPhi;  // phi given (else only eps)
    Status expected;
  };
  // As the cases show, non-finite checks over all inputs come first. Range checks (W, Q^2,
  // cut-offs, epsilon) come next, and the point's own threshold and region last. So a negative Q^2
  // with a NaN epsilon gives nonFiniteInput, and a below-threshold point with epsilon 1.5 gives
  // unphysicalInput. A NaN phi that is not given is never checked.
  const Case cases[] = {
      {"eps 0.5", 2.22, 1.6, 0.2, 0.5, 30.0, true, Status::ok},
      {"eps 0", 2.22, 1.6, 0.2, 0.0, 30.0, true, Status::ok},
      {"eps -0", 2.22, 1.6, 0.2, -0.0, 30.0, true, Status::ok},
      {"eps 1", 2.22, 1.6, 0.2, 1.0, 30.0, true, Status::ok},
      {"phi -720.5", 2.22, 1.6, 0.2, 0.5, -720.5, true, Status::ok},
      {"eps 1.5", 2.22, 1.6, 0.3, 1.5, 0.0, true, Status::unphysicalInput},
      {"eps 1.5 without phi", 2.22, 1.6, 0.3, 1.5, 0.0, false, Status::unphysicalInput},
      {"eps -0.1", 2.22, 1.6, 0.2, -0.1, 30.0, true, Status::unphysicalInput},
      {"eps just above 1", 2.22, 1.6, 0.2, std::nextafter(1.0, 2.0), 30.0, true,
       Status::unphysicalInput},
      {"NaN eps", 2.22, 1.6, 0.2, nan, 30.0, true, Status::nonFiniteInput},
      {"infinite eps", 2.22, 1.6, 0.2, inf, 30.0, false, Status::nonFiniteInput},
      {"NaN phi", 2.22, 1.6, 0.2, 0.5, nan, true, Status::nonFiniteInput},
      {"infinite phi", 2.22, 1.6, 0.2, 0.5, -inf, true, Status::nonFiniteInput},
      {"NaN phi, not given", 2.22, 1.6, 0.2, 0.5, nan, false, Status::ok},
      // The order of the checks.
      {"NaN W, eps 1.5", nan, 1.6, 0.2, 1.5, 30.0, true, Status::nonFiniteInput},
      {"negative Q2, NaN eps", 2.22, -1.0, 0.2, nan, 30.0, true, Status::nonFiniteInput},
      {"below threshold, eps 1.5", 1.0, 1.0, 0.2, 1.5, 30.0, true, Status::unphysicalInput},
      {"below threshold, infinite phi", 1.0, 1.0, 0.2, 0.5, inf, true, Status::nonFiniteInput},
      {"-t outside the range, eps -1", 2.22, 1.6, 50.0, -1.0, 30.0, true, Status::unphysicalInput},
      {"negative Q2, eps 2", 2.22, -1.0, 0.2, 2.0, 30.0, true, Status::unphysicalInput},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // One-point columns, so each case is a batch of one.
    std::vector<double> W{k.W}, Q2{k.Q2}, t{k.t}, eps{k.eps}, phi{k.phi};
    const PointArrays points{
        W,   Q2,
        t,   AngleVariable::minusT,
        eps, k.withPhi ? std::span<const double>(phi) : std::span<const double>()};
    for (const Arithmetic arithmetic : {Arithmetic::checked, Arithmetic::raw}) {
      BatchOutput out(1);
      ResultArrays results = out.arrays();
      if (!k.withPhi) {
        // The phi output is dropped too; requesting it without phi would give missingEpsilon.
        results.dsig_dt_phi = {};
      }
      const BatchSummary summary =
          evaluateBatch(referenceCutoffs, points, results, {1, arithmetic});
      ASSERT_EQ(summary.error, BatchError::none);
      EXPECT_EQ(out.status[0], k.expected) << statusText(out.status[0]);
      // The single point reports only W, Q^2 and -t, so its status can differ from the batch's
      // when epsilon or phi fails. The batch's status is checked against the table instead.
      EXPECT_EQ(summary.statusCounts[static_cast<int>(k.expected)], 1U);
      const PointResult single = evaluateAtMinusT(referenceCutoffs, k.W, k.Q2, k.t, arithmetic);
      // The range of -t is there wherever W and Q^2 pass.
      EXPECT_SAME(out.tMin[0], single.minusTMin);
      EXPECT_SAME(out.tMax[0], single.minusTMax);
      if (arithmetic == Arithmetic::checked && k.expected != Status::ok) {
        for (double v : {out.T[0], out.L[0], out.TT[0], out.LT[0], out.theta[0], out.minusT[0],
                         out.U[0], k.withPhi ? out.phi[0] : nan}) {
          EXPECT_TRUE(std::isnan(v)) << v;
        }
        // Nothing of a failing point is evaluated.
        EXPECT_EQ(summary.raisedFlags, 0);
      } else {
        // The single point and the helpers, literally.
        EXPECT_SAME(out.L[0], single.dsigL_dt);
        // In raw arithmetic, or at an ok point, the values are the helpers' literal results even
        // at an epsilon out of range.
        EXPECT_SAME(out.U[0], dsigmaU_dt(single, k.eps));
        if (k.withPhi) {
          EXPECT_SAME(out.phi[0], dsigma_dt(single, k.eps, k.phi));
        }
      }
    }
  }
}

// The helpers are checked alone here, on one ok point at 2.22 GeV.
TEST(PointStatus, TheSinglePointHelpersCheckEpsilonAndPhiInCheckedArithmetic) {
  const PointResult r = evaluateAtMinusT(referenceCutoffs, 2.22, 1.6, 0.2);
  ASSERT_EQ(r.status, Status::ok);
  struct Case {
    double eps, phi;
    Status expected;
  };
  const Case cases[] = {{0.5, 45.0, Status::ok},
                        {0.0, 0.0, Status::ok},
                        {1.0, 360.0, Status::ok},
                        {1.5, 0.0, Status::unphysicalInput},
                        {-0.1, 0.0, Status::unphysicalInput},
                        {nan, 0.0, Status::nonFiniteInput},
                        {0.5, inf, Status::nonFiniteInput},
                        {2.0, nan, Status::nonFiniteInput}};
  for (const Case& k : cases) {
    SCOPED_TRACE("eps " + std::to_string(k.eps) + ", phi " + std::to_string(k.phi));
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(polarisationStatus(k.eps, k.phi), k.expected);
    // The status check may raise FE_INEXACT but no other flag.
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT), 0);
    // The one-argument form checks epsilon only, which decides whether the sigma_U helper gives a
    // number.
    const bool epsOk = polarisationStatus(k.eps) == Status::ok;
    const double u = dsigmaU_dt(r, k.eps, Arithmetic::checked);
    const double f = dsigma_dt(r, k.eps, k.phi, Arithmetic::checked);
    if (epsOk) {
      EXPECT_SAME(u, dsigmaU_dt(r, k.eps));
    } else {
      // In checked arithmetic a failing epsilon gives NaN, not an extrapolated value.
      EXPECT_TRUE(std::isnan(u));
    }
    if (k.expected == Status::ok) {
      EXPECT_SAME(f, dsigma_dt(r, k.eps, k.phi));
    } else {
      // The phi helper needs both epsilon and phi to pass.
      EXPECT_TRUE(std::isnan(f));
    }
    // Raw: the console's formulas at any eps.
    EXPECT_SAME(dsigmaU_dt(r, k.eps, Arithmetic::raw), dsigmaU_dt(r, k.eps));
    EXPECT_SAME(dsigma_dt(r, k.eps, k.phi, Arithmetic::raw), dsigma_dt(r, k.eps, k.phi));
  }
}

// One rule for the threads of a batch, whatever is asked for.
TEST(Batch, ThreadsUsedFollowOneRule) {
  const unsigned cores = maxBatchThreads();
  // hardware_concurrency may return 0; the batch then counts one core.
  EXPECT_EQ(cores, std::max(1U, std::thread::hardware_concurrency()));
  const std::size_t perThread = minPointsPerBatchThread;
  struct Case {
    unsigned requested;
    std::size_t n;
    unsigned expected;
  };
  // The expected values fit one rule. Take the requested count, or the number of cores when 0 is
  // requested. Cap it at the cores and at floor(n / minPointsPerBatchThread), then raise it to at
  // least 1. For example, n = 2 * perThread - 1 allows only one thread. The request of INT_MAX for
  // 100 points expects 1.
  const Case cases[] = {
      {1, 10 * perThread, 1},
      {0, 0, 1},
      {0, 1, 1},
      {0, 2 * perThread - 1, 1},
      {2, 2 * perThread, std::min(2U, cores)},
      {0, cores * perThread, cores},
      {0, cores * perThread + perThread, cores},
      {1000000, 3 * perThread, std::min(3U, cores)},
      {std::numeric_limits<unsigned>::max(), cores * perThread, cores},
      {static_cast<unsigned>(std::numeric_limits<int>::max()), 100, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("requested " + std::to_string(k.requested) + ", n " + std::to_string(k.n));
    // batchThreads must match the table without running anything.
    EXPECT_EQ(batchThreads(k.requested, k.n), k.expected);
    // Below threshold: cheap points, never evaluated.
    std::vector<double> W(k.n, 1.0), Q2(k.n, 1.0), t(k.n, 0.2);
    std::vector<Status> status(k.n);
    const BatchSummary s =
        evaluateBatch(referenceCutoffs, {W, Q2, t}, {.status = status}, {k.requested});
    // The batch must use exactly the count batchThreads predicts.
    EXPECT_EQ(s.threadsUsed, k.expected);
  }
}

}  // namespace

}  // namespace pep
