// The C interface (pep/pep.h) against the C++ one: the same values, bit for
// bit, the same statuses and texts, at the console's points and at points of
// every status; arguments it cannot use give error codes and leave every
// output untouched; the header compiles as C89 and gives the same point from
// C (library/c_api_c89.c).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dirac/kinematics.h"
#include "pep/batch.h"
#include "pep/evaluation.h"
#include "pep/pep.h"
#include "pep/version.h"

extern "C" {
// library/c_api_c89.c, compiled as C89.
int c89EvaluateReferencePoint(pep_point_result* result);
// These declarations have C linkage so that the calls reach the two functions defined in the C89
// file. The last test compares what they return with the C++ point.
double c89UnseparatedAtReferencePoint(const pep_point_result* result);
}

namespace pep {

namespace {

// Used as non-finite W, cut-off, -t, eps and phi inputs in the tables below.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Every C-side call that takes referenceCutoffsC is compared against a C++ call that takes this
// value. The two constants must therefore hold the same three numbers, in the same order.
constexpr Cutoffs referenceCutoffs{0.6, 0.8, 0.843};  // the reference runs' cut-offs, GeV
constexpr pep_cutoffs referenceCutoffsC{0.6, 0.8, 0.843};

// Comparing the bit patterns rather than using == makes NaN results of failed points compare equal
// when their bits agree. It also makes +0.0 and -0.0 count as different.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// On failure the macro prints both values. Each argument expression is evaluated twice, once for
// the bits and once for printing, so a function call passed in runs twice.
#define EXPECT_SAME_BITS(a, b) \
  EXPECT_EQ(bits(a), bits(b)) << #a " = " << (a) << ", " #b " = " << (b)

// Every field compared here must match to the bit. The status is compared as an int because the C
// record stores an int.
void expectSameResult(const PointResult& cpp, const pep_point_result& c) {
  EXPECT_SAME_BITS(cpp.dsigT_dt, c.dsig_t_dt);
  EXPECT_SAME_BITS(cpp.dsigL_dt, c.dsig_l_dt);
  EXPECT_SAME_BITS(cpp.dsigTT_dt, c.dsig_tt_dt);
  EXPECT_SAME_BITS(cpp.dsigLT_dt, c.dsig_lt_dt);
  EXPECT_SAME_BITS(cpp.theta, c.theta);
  EXPECT_SAME_BITS(cpp.minusT, c.minus_t);
  EXPECT_SAME_BITS(cpp.minusTMin, c.minus_t_min);
  EXPECT_SAME_BITS(cpp.minusTMax, c.minus_t_max);
  EXPECT_SAME_BITS(cpp.sigmaT, c.sigma_t);
  EXPECT_SAME_BITS(cpp.sigmaL, c.sigma_l);
  EXPECT_SAME_BITS(cpp.sigmaTT, c.sigma_tt);
  EXPECT_SAME_BITS(cpp.sigmaLT, c.sigma_lt);
  EXPECT_SAME_BITS(cpp.photonMomentum, c.photon_momentum);
  EXPECT_SAME_BITS(cpp.pionMomentum, c.pion_momentum);
  EXPECT_EQ(static_cast<int>(cpp.status), c.status);
}

// A result record filled with a value no evaluation gives, to see that a
// refused call writes nothing.
pep_point_result untouchedResult() {
  // Value-initialisation zeroes the fields not set below. Only these six doubles and the status
  // carry the marker, and the refused-call tests read only some of them.
  pep_point_result r{};
  // The marker is negative, so a written theta, -t or cross section would differ from it.
  r.dsig_t_dt = r.dsig_l_dt = r.dsig_tt_dt = r.dsig_lt_dt = r.theta = r.minus_t = -12345.0;
  r.status = -7;
  return r;
}

// The same record serves both tables. The meaning of angle depends on which table holds the case
// and which entry point receives it.
struct PointCase {
  const char* name;
  Cutoffs cutoffs;  // GeV
  double wGev;
  double q2Gev2;
  double angle;  // theta (rad) or -t (GeV^2), per the function
  int expectedStatus;
};

// Points of every status, for either angle variable. The statuses are those
// of the checks described in pep/evaluation.h.
const std::vector<PointCase> thetaCases{
    {"reference run, grid angle 0", referenceCutoffs, 2.22, 1.60, gridAngle(0), PEP_OK},
    {"reference run, grid angle 30", referenceCutoffs, 2.22, 1.60, gridAngle(30), PEP_OK},
    {"reference run, grid angle 179", referenceCutoffs, 2.22, 1.60, gridAngle(179), PEP_OK},
    {"second reference run, grid angle 77", referenceCutoffs, 1.95, 0.60, gridAngle(77), PEP_OK},
    {"NaN W", referenceCutoffs, nan, 1.60, 0.4, PEP_NON_FINITE_INPUT},
    {"infinite cut-off", {inf, 0.8, 0.843}, 2.22, 1.60, 0.4, PEP_NON_FINITE_INPUT},
    {"W overflows in MeV", referenceCutoffs, 1e306, 1.60, 0.4, PEP_NON_FINITE_INPUT},
    {"negative Q^2", referenceCutoffs, 2.22, -0.1, 0.4, PEP_UNPHYSICAL_INPUT},
    {"zero rho cut-off", {0.6, 0.0, 0.843}, 2.22, 1.60, 0.4, PEP_UNPHYSICAL_INPUT},
    {"real photon, Q^2 = 0", referenceCutoffs, 2.22, 0.0, 0.4, PEP_OK},
    {"Q^2 just below zero", referenceCutoffs, 2.22, -1e-12, 0.4, PEP_UNPHYSICAL_INPUT},
    {"below threshold (the below-threshold reference run)", referenceCutoffs, 1.0, 1.0,
     gridAngle(30), PEP_BELOW_THRESHOLD},
    {"theta beyond pi (the model's pi)", referenceCutoffs, 2.22, 1.60, gridAngle(180),
     PEP_OUTSIDE_PHYSICAL_REGION},
    {"negative theta", referenceCutoffs, 2.22, 1.60, -0.01, PEP_OUTSIDE_PHYSICAL_REGION},
    {"W = 1e10 GeV: the cross sections are not finite", referenceCutoffs, 1e10, 1.60, 0.4,
     PEP_NON_FINITE_RESULT},
};
// Here angle holds -t in GeV^2. The two outside-region cases lie on either side of the physical -t
// range at W = 2.22, Q^2 = 1.60.
const std::vector<PointCase> minusTCases{
    {"phi-distribution reference run, -t = 0.20", referenceCutoffs, 2.22, 1.60, 0.20, PEP_OK},
    {"-t = 1.0", referenceCutoffs, 1.95, 0.60, 1.0, PEP_OK},
    {"infinite -t", referenceCutoffs, 2.22, 1.60, inf, PEP_NON_FINITE_INPUT},
    {"zero W", referenceCutoffs, 0.0, 1.60, 0.2, PEP_UNPHYSICAL_INPUT},
    {"below threshold", referenceCutoffs, 1.05, 0.2, 0.2, PEP_BELOW_THRESHOLD},
    {"-t below -t_min", referenceCutoffs, 2.22, 1.60, 0.01, PEP_OUTSIDE_PHYSICAL_REGION},
    {"-t above -t_max", referenceCutoffs, 2.22, 1.60, 100.0, PEP_OUTSIDE_PHYSICAL_REGION},
};

// The brace order pion, rho, nucleon must follow the field order of pep_cutoffs, or the C calls
// would get swapped cut-offs.
pep_cutoffs toC(const Cutoffs& c) { return {c.pion, c.rho, c.nucleon}; }

// Physics failures such as below threshold or a non-finite result still return PEP_ERROR_NONE.
// They are reported only in c.status, so the return code is asserted for every case. A failing
// ASSERT_EQ ends the whole test, not just the current case.
TEST(CInterfacePoint, AtAngleIsTheCppPointBitForBitInBothArithmetics) {
  for (const PointCase& p : thetaCases) {
    // The enum's integer value is passed as the C option. The comparison therefore holds only if
    // the Arithmetic values equal PEP_CHECKED and PEP_RAW.
    for (const Arithmetic mode : {Arithmetic::checked, Arithmetic::raw}) {
      SCOPED_TRACE(std::string(p.name) + (mode == Arithmetic::raw ? ", raw" : ", checked"));
      const pep_cutoffs cutoffs = toC(p.cutoffs);
      pep_point_result c = untouchedResult();
      ASSERT_EQ(
          pep_evaluate_at_angle(&cutoffs, p.wGev, p.q2Gev2, p.angle, static_cast<int>(mode), &c),
          PEP_ERROR_NONE);
      // The status is checked against the table separately, so a wrong table entry shows up even
      // when both interfaces agree.
      EXPECT_EQ(c.status, p.expectedStatus);
      // The C++ call gets the same mode as the C call, so each pair differs only in the interface
      // used.
      expectSameResult(evaluateAtAngle(p.cutoffs, p.wGev, p.q2Gev2, p.angle, mode), c);
    }
  }
}

TEST(CInterfacePoint, AtMinusTIsTheCppPointBitForBitInBothArithmetics) {
  for (const PointCase& p : minusTCases) {
    for (const Arithmetic mode : {Arithmetic::checked, Arithmetic::raw}) {
      SCOPED_TRACE(std::string(p.name) + (mode == Arithmetic::raw ? ", raw" : ", checked"));
      const pep_cutoffs cutoffs = toC(p.cutoffs);
      pep_point_result c = untouchedResult();
      ASSERT_EQ(
          pep_evaluate_at_minus_t(&cutoffs, p.wGev, p.q2Gev2, p.angle, static_cast<int>(mode), &c),
          PEP_ERROR_NONE);
      EXPECT_EQ(c.status, p.expectedStatus);
      expectSameResult(evaluateAtMinusT(p.cutoffs, p.wGev, p.q2Gev2, p.angle, mode), c);
    }
  }
}

// The helpers read an already evaluated record, so the same list of (eps, phi) is applied first to
// a passing point and then to a failing one.
TEST(CInterfacePoint, HelpersAreTheCheckedCppHelpersBitForBit) {
  // The console's (eps, phi) of its phi distribution and of its unseparated
  // cross section, eps at its ends and beyond, non-finite eps and phi (NaN
  // for both helpers where the check fails), at a good point and at a failed
  // one (NaN values).
  struct Helper {
    double epsilon;
    double phiDeg;
  };
  // The list covers eps at 0 and 1, just below 0 (-0.1) and above 1 (1.5), phi of 360 and -720.5
  // degrees, and NaN or infinite eps and phi.
  const std::vector<Helper> helpers{{0.5, 1.0},   {0.5, 45.0}, {0.5, 360.0}, {0.7, 90.0},
                                    {0.0, 180.0}, {1.0, 10.0}, {-0.1, 30.0}, {0.5, -720.5},
                                    {1.5, 0.0},   {nan, 10.0}, {0.5, inf},   {inf, nan}};
  // A -t of 0.20 passes at this point. A -t of 100.0 lies above -t_max (see minusTCases), so the
  // second pass feeds the helpers a point whose values are NaN.
  for (const double minusT : {0.20, 100.0}) {
    const PointResult cpp = evaluateAtMinusT(referenceCutoffs, 2.22, 1.60, minusT);
    pep_point_result c{};
    ASSERT_EQ(pep_evaluate_at_minus_t(&referenceCutoffsC, 2.22, 1.60, minusT, PEP_CHECKED, &c),
              PEP_ERROR_NONE);
    for (const Helper& h : helpers) {
      SCOPED_TRACE("-t " + std::to_string(minusT) + ", eps " + std::to_string(h.epsilon) +
                   ", phi " + std::to_string(h.phiDeg));
      // Both sides use checked arithmetic. The C call receives the record, while the C++ call
      // receives the PointResult evaluated with its default arguments.
      EXPECT_SAME_BITS(pep_dsigma_u_dt(&c, h.epsilon),
                       dsigmaU_dt(cpp, h.epsilon, Arithmetic::checked));
      EXPECT_SAME_BITS(pep_dsigma_dt(&c, h.epsilon, h.phiDeg),
                       dsigma_dt(cpp, h.epsilon, h.phiDeg, Arithmetic::checked));
      // The polarisation status depends only on eps and phi, so it is compared once per helper and
      // does not involve the point.
      EXPECT_EQ(pep_polarisation_status(h.epsilon, h.phiDeg),
                static_cast<int>(polarisationStatus(h.epsilon, h.phiDeg)));
      // This covers eps above 1, non-finite eps and non-finite phi. For those, dsigma/dt(phi) must
      // be NaN at the good point too. The -0.1 case is not in this condition and is only compared
      // bit for bit.
      if (h.epsilon > 1.0 || !std::isfinite(h.epsilon) || !std::isfinite(h.phiDeg)) {
        EXPECT_TRUE(std::isnan(pep_dsigma_dt(&c, h.epsilon, h.phiDeg)));
      }
    }
  }
  // These helpers return a double, so a NULL record can only be signalled by NaN, not by an error
  // code.
  EXPECT_TRUE(std::isnan(pep_dsigma_u_dt(nullptr, 0.5)));
  EXPECT_TRUE(std::isnan(pep_dsigma_dt(nullptr, 0.5, 45.0)));
}

// Q^2 is always 0.0 here. W comes from the laboratory photon energy, so the conversions are tested
// both ways before the points.
TEST(CInterfacePoint, RealPhotonIsTheCppRealPhotonBitForBit) {
  // The real photon at -t and theta, by W and by the laboratory photon
  // energy; the asymmetry and the polarised photons at degrees and angles in
  // and outside the checks; a point that failed (NaN values).
  for (const double energy : {5.0, 8.0, 0.5}) {
    SCOPED_TRACE("E_gamma " + std::to_string(energy));
    const double w = wFromPhotonEnergy(energy);
    // The C conversion must agree bit for bit. The reverse conversion is then tested on that same
    // W.
    EXPECT_SAME_BITS(pep_w_from_photon_energy(energy), w);
    EXPECT_SAME_BITS(pep_photon_energy_from_w(w), photonEnergyFromW(w));
    // As in the helpers test, -t = 100.0 is included to give a failed point.
    for (const double minusT : {0.02, 0.3, 1.1, 100.0}) {
      const PointResult cpp = evaluateAtMinusT(referenceCutoffs, w, 0.0, minusT);
      pep_point_result c{};
      ASSERT_EQ(pep_evaluate_at_minus_t(&referenceCutoffsC, w, 0.0, minusT, PEP_CHECKED, &c),
                PEP_ERROR_NONE);
      expectSameResult(cpp, c);
      EXPECT_SAME_BITS(pep_beam_asymmetry(&c), beamAsymmetry(cpp));
      // A degree of 1.2 and a NaN degree, and an infinite psi, are inputs outside the checks. All
      // of them must agree bit for bit, including any NaN the checks produce.
      for (const double degree : {0.0, 0.6, 1.0, 1.2, nan}) {
        for (const double psi : {0.0, 45.0, 90.0, inf}) {
          EXPECT_SAME_BITS(pep_polarised_photon_dsigma_dt(&c, degree, psi),
                           polarisedPhotonDsigma_dt(cpp, degree, psi, Arithmetic::checked));
        }
      }
    }
    // One raw evaluation at theta = 0.4 per energy. It must match the C++ raw point and give
    // PEP_OK at all three energies.
    pep_point_result c{};
    ASSERT_EQ(pep_evaluate_at_angle(&referenceCutoffsC, w, 0.0, 0.4, PEP_RAW, &c), PEP_ERROR_NONE);
    expectSameResult(evaluateAtAngle(referenceCutoffs, w, 0.0, 0.4, Arithmetic::raw), c);
    EXPECT_EQ(c.status, PEP_OK);
  }
  // A negative photon energy has no W and gives NaN. The NULL-record helpers also answer with NaN.
  EXPECT_TRUE(std::isnan(pep_w_from_photon_energy(-1.0)));
  EXPECT_TRUE(std::isnan(pep_beam_asymmetry(nullptr)));
  EXPECT_TRUE(std::isnan(pep_polarised_photon_dsigma_dt(nullptr, 0.5, 0.0)));
}

// Each call breaks one rule. Both entry points must reject it with the listed code before they
// touch the result record.
TEST(CInterfacePoint, CallsItCannotUseAreErrorsThatWriteNothing) {
  struct BadCall {
    const char* name;
    const pep_cutoffs* cutoffs;
    int arithmetic;
    bool giveResult;
    int expectedError;
  };
  const std::vector<BadCall> calls{
      {"NULL cut-offs", nullptr, PEP_CHECKED, true, PEP_ERROR_NULL_ARGUMENT},
      {"NULL result", &referenceCutoffsC, PEP_CHECKED, false, PEP_ERROR_NULL_ARGUMENT},
      {"arithmetic 2", &referenceCutoffsC, 2, true, PEP_ERROR_BAD_OPTION},
      {"arithmetic -1", &referenceCutoffsC, -1, true, PEP_ERROR_BAD_OPTION},
  };
  for (const BadCall& call : calls) {
    SCOPED_TRACE(call.name);
    pep_point_result c = untouchedResult();
    // When giveResult is false, a NULL result is passed. The record c is still checked afterwards
    // and keeps its markers.
    pep_point_result* result = call.giveResult ? &c : nullptr;
    // Both entry points are called with the same bad arguments and must return the same code. A
    // failing first call that wrote to c would be caught by the checks below even if the second
    // call also failed.
    EXPECT_EQ(pep_evaluate_at_angle(call.cutoffs, 2.22, 1.60, 0.4, call.arithmetic, result),
              call.expectedError);
    EXPECT_EQ(pep_evaluate_at_minus_t(call.cutoffs, 2.22, 1.60, 0.2, call.arithmetic, result),
              call.expectedError);
    // Only the marker fields are read. The fields that untouchedResult zeroes are not checked.
    EXPECT_SAME_BITS(c.dsig_t_dt, -12345.0);
    EXPECT_SAME_BITS(c.minus_t, -12345.0);
    EXPECT_EQ(c.status, -7);
  }
}

TEST(CInterfaceTexts, StatusErrorAndVersionTexts) {
  // The loop runs from -1 to PEP_STATUS_COUNT inclusive. It covers one value below and one just
  // past the valid statuses, and requires the C texts to equal the C++ texts for each.
  for (int s = -1; s <= PEP_STATUS_COUNT; ++s) {
    SCOPED_TRACE(s);
    EXPECT_STREQ(pep_status_text(s), statusText(static_cast<Status>(s)));
  }
  EXPECT_STREQ(pep_status_text(PEP_OUTSIDE_PHYSICAL_REGION), "outside physical region");
  // A status far out of range gets the fallback text, not a null pointer.
  EXPECT_STREQ(pep_status_text(99), "unknown status");
  EXPECT_STREQ(pep_error_text(PEP_ERROR_NONE), "no error");
  EXPECT_STREQ(pep_error_text(PEP_ERROR_MISSING_EPSILON),
               batchErrorText(BatchError::missingEpsilon));
  EXPECT_STREQ(pep_error_text(-1), "unknown error");
  // The value just past PEP_ERROR_RESOURCE_FAILURE is treated as out of range, like -1.
  EXPECT_STREQ(pep_error_text(PEP_ERROR_RESOURCE_FAILURE + 1), "unknown error");
  EXPECT_STREQ(pep_version(), version);
}

// A batch of the C interface and the same batch of the C++ interface, with
// every result array given.
struct BatchArrays {
  // Every array starts filled with -1.0, so an entry the batch did not write can be detected.
  std::vector<double> dsigT, dsigL, dsigTT, dsigLT, theta, minusT, minusTMin, minusTMax, dsigU,
      dsigPhi;
  std::vector<int> statusC;
  // The C side writes int statuses into statusC, and the C++ side writes Status values into
  // status. Two objects are used per comparison, one per interface.
  std::vector<Status> status;
  explicit BatchArrays(std::size_t n)
      : dsigT(n, -1.0),
        dsigL(n, -1.0),
        dsigTT(n, -1.0),
        dsigLT(n, -1.0),
        theta(n, -1.0),
        minusT(n, -1.0),
        minusTMin(n, -1.0),
        minusTMax(n, -1.0),
        dsigU(n, -1.0),
        dsigPhi(n, -1.0),
        statusC(n, -1),
        status(n, Status::ok) {}
  // The initialiser order must follow the field order of pep_batch_results. The pointers stay
  // valid only while the vectors are neither resized nor destroyed.
  pep_batch_results c() {
    return {dsigT.data(), dsigL.data(),   dsigTT.data(),    dsigLT.data(),
            theta.data(), minusT.data(),  minusTMin.data(), minusTMax.data(),
            dsigU.data(), dsigPhi.data(), statusC.data()};
  }
  // Built from the same vectors, so the C++ batch writes into this object's own arrays.
  ResultArrays cpp() {
    return {dsigT,     dsigL,     dsigTT, dsigLT,  theta, minusT,
            minusTMin, minusTMax, dsigU,  dsigPhi, status};
  }
};

// Points of every status with their (eps, phi), for either angle variable.
struct BatchInput {
  // The arrays are parallel: index i of each belongs to the same point.
  std::vector<double> w, q2, angle, epsilon, phiDeg;
  void add(const PointCase& p, double eps, double phi) {
    w.push_back(p.wGev);
    q2.push_back(p.q2Gev2);
    angle.push_back(p.angle);
    epsilon.push_back(eps);
    phiDeg.push_back(phi);
  }
};

// Enough points for two threads; among them eps and phi that fail their
// checks.
BatchInput batchInput(const std::vector<PointCase>& cases) {
  BatchInput in;
  // The loop runs at least three repeats, and keeps going until there are at least 2 *
  // minPointsPerBatchThread points, so a two-thread batch can really split. The case list must
  // contain at least one case with the reference cut-offs, since only those are added.
  for (int repeat = 0; repeat < 3 || in.w.size() < 2 * minPointsPerBatchThread; ++repeat) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // A batch takes one set of cut-offs, so cases with other cut-offs (infinite pion, zero rho)
      // are left out.
      if (cases[i].cutoffs.pion == referenceCutoffs.pion &&
          cases[i].cutoffs.rho == referenceCutoffs.rho &&
          cases[i].cutoffs.nucleon == referenceCutoffs.nucleon) {
        // In repeat 1, every third case gets eps = 1.5, which fails its check. Otherwise eps is
        // 0.1 * (i % 10); for example i = 12 gives 0.2.
        const double eps = repeat == 1 && i % 3 == 0 ? 1.5 : 0.1 * static_cast<double>(i % 10);
        // In repeat 2, every fourth case gets a NaN phi. Otherwise phi is 17 * i + repeat degrees;
        // for example i = 3 in repeat 1 gives 52.
        const double phi = repeat == 2 && i % 4 == 0 ? nan : static_cast<double>(17 * i + repeat);
        in.add(cases[i], eps, phi);
      }
    }
  }
  return in;
}

TEST(CInterfaceBatch, IsTheCppBatchBitForBitOnAnyNumberOfThreads) {
  for (const AngleVariable variable : {AngleVariable::theta, AngleVariable::minusT}) {
    BatchInput in = batchInput(variable == AngleVariable::theta ? thetaCases : minusTCases);
    const std::size_t n = in.w.size();
    // 0: all cores; INT_MAX: capped as in C++.
    for (const int threads : {1, 2, 0, std::numeric_limits<int>::max()}) {
      for (const int arithmetic : {PEP_CHECKED, PEP_RAW}) {
        SCOPED_TRACE("variable " + std::to_string(static_cast<int>(variable)) + ", threads " +
                     std::to_string(threads) + ", arithmetic " + std::to_string(arithmetic));
        BatchArrays c(n);
        BatchArrays cpp(n);
        // Passing static_cast<int>(variable) assumes that the AngleVariable values equal PEP_THETA
        // and PEP_MINUS_T.
        const pep_batch_points points{n,
                                      in.w.data(),
                                      in.q2.data(),
                                      in.angle.data(),
                                      static_cast<int>(variable),
                                      in.epsilon.data(),
                                      in.phiDeg.data()};
        const pep_batch_results results = c.c();
        const pep_batch_options options{threads, arithmetic};
        pep_batch_summary summary{};
        ASSERT_EQ(pep_evaluate_batch(&referenceCutoffsC, &points, &results, &options, &summary),
                  PEP_ERROR_NONE);
        // The C++ batch gets the same points, the same cut-offs and the converted options. Its
        // summary serves as the expected value for every summary field.
        const BatchSummary expected = evaluateBatch(
            referenceCutoffs, {in.w, in.q2, in.angle, variable, in.epsilon, in.phiDeg}, cpp.cpp(),
            {static_cast<unsigned>(threads), static_cast<Arithmetic>(arithmetic)});
        EXPECT_EQ(summary.error, PEP_ERROR_NONE);
        EXPECT_EQ(summary.points, expected.points);
        // status_counts is indexed by status code, from 0 to PEP_STATUS_COUNT - 1.
        for (int s = 0; s < PEP_STATUS_COUNT; ++s) {
          EXPECT_EQ(summary.status_counts[s], expected.statusCounts[s]) << "status " << s;
        }
        EXPECT_EQ(summary.raised_flags, expected.raisedFlags);
        EXPECT_EQ(summary.threads_used, static_cast<int>(expected.threadsUsed));
        // threads_used is also checked against batchThreads for this n. This ties the count to the
        // C++ rule rather than only to the C++ batch.
        EXPECT_EQ(summary.threads_used,
                  static_cast<int>(batchThreads(static_cast<unsigned>(threads), n)));
        for (std::size_t i = 0; i < n; ++i) {
          SCOPED_TRACE("point " + std::to_string(i));
          EXPECT_SAME_BITS(c.dsigT[i], cpp.dsigT[i]);
          EXPECT_SAME_BITS(c.dsigL[i], cpp.dsigL[i]);
          EXPECT_SAME_BITS(c.dsigTT[i], cpp.dsigTT[i]);
          EXPECT_SAME_BITS(c.dsigLT[i], cpp.dsigLT[i]);
          EXPECT_SAME_BITS(c.theta[i], cpp.theta[i]);
          EXPECT_SAME_BITS(c.minusT[i], cpp.minusT[i]);
          EXPECT_SAME_BITS(c.minusTMin[i], cpp.minusTMin[i]);
          EXPECT_SAME_BITS(c.minusTMax[i], cpp.minusTMax[i]);
          EXPECT_SAME_BITS(c.dsigU[i], cpp.dsigU[i]);
          EXPECT_SAME_BITS(c.dsigPhi[i], cpp.dsigPhi[i]);
          EXPECT_EQ(c.statusC[i], static_cast<int>(cpp.status[i]));
        }
      }
    }
  }
}

// The C++ side evaluates point by point here, not through a batch.
TEST(CInterfaceBatch, ResultsNotAskedForAreNotWrittenAndDefaultsApply) {
  // Only dsigma_T/dt and the statuses wanted; NULL options (all cores,
  // checked) and NULL summary.
  BatchInput in = batchInput(thetaCases);
  const std::size_t n = in.w.size();
  BatchArrays c(n);
  // Zero-initialisation leaves every other result pointer NULL, and those arrays must then stay at
  // -1.0.
  pep_batch_results results{};
  results.dsig_t_dt = c.dsigT.data();
  results.status = c.statusC.data();
  // The eps and phi arrays may be NULL because neither dsigma_U/dt nor dsigma/dt(phi) is asked
  // for.
  const pep_batch_points points{n,         in.w.data(), in.q2.data(), in.angle.data(),
                                PEP_THETA, nullptr,     nullptr};
  ASSERT_EQ(pep_evaluate_batch(&referenceCutoffsC, &points, &results, nullptr, nullptr),
            PEP_ERROR_NONE);
  for (std::size_t i = 0; i < n; ++i) {
    // The C++ default arguments are compared with the C call made with NULL options, which is the
    // C side's default of all cores and checked arithmetic.
    const PointResult expected = evaluateAtAngle(referenceCutoffs, in.w[i], in.q2[i], in.angle[i]);
    EXPECT_SAME_BITS(c.dsigT[i], expected.dsigT_dt);
    EXPECT_EQ(c.statusC[i], static_cast<int>(expected.status));
    EXPECT_SAME_BITS(c.dsigL[i], -1.0);
    EXPECT_SAME_BITS(c.dsigPhi[i], -1.0);
  }
  // No result arrays at all, and an empty batch with no point arrays.
  pep_batch_summary summary{};
  // With no result arrays the points are still evaluated and counted. summary.points must be n.
  EXPECT_EQ(pep_evaluate_batch(&referenceCutoffsC, &points, nullptr, nullptr, &summary),
            PEP_ERROR_NONE);
  EXPECT_EQ(summary.points, n);
  // An empty batch with NULL point arrays is accepted. The results still point at arrays, but none
  // is written.
  const pep_batch_points empty{0, nullptr, nullptr, nullptr, PEP_MINUS_T, nullptr, nullptr};
  EXPECT_EQ(pep_evaluate_batch(&referenceCutoffsC, &empty, &results, nullptr, &summary),
            PEP_ERROR_NONE);
  EXPECT_EQ(summary.points, 0U);
}

TEST(CInterfaceBatch, CallsItCannotUseAreErrorsThatWriteNothing) {
  BatchInput in = batchInput(thetaCases);
  const std::size_t n = in.w.size();
  const pep_batch_points good{n,         in.w.data(),       in.q2.data(),    in.angle.data(),
                              PEP_THETA, in.epsilon.data(), in.phiDeg.data()};
  // Each variant copies the good points and changes one field, so each bad call has a single
  // fault.
  auto with = [&](auto change) {
    pep_batch_points p = good;
    change(p);
    return p;
  };
  const pep_batch_points noW = with([](pep_batch_points& p) { p.W_GeV = nullptr; });
  const pep_batch_points noQ2 = with([](pep_batch_points& p) { p.Q2_GeV2 = nullptr; });
  const pep_batch_points noAngle = with([](pep_batch_points& p) { p.angle = nullptr; });
  const pep_batch_points variable2 = with([](pep_batch_points& p) { p.variable = 2; });
  const pep_batch_points noEpsilon = with([](pep_batch_points& p) { p.epsilon = nullptr; });
  const pep_batch_points noPhi = with([](pep_batch_points& p) { p.phi_deg = nullptr; });
  const pep_batch_options negativeThreads{-1, PEP_CHECKED};
  // One thread is valid here, so only the arithmetic option is at fault.
  const pep_batch_options arithmetic7{1, 7};

  struct BadCall {
    const char* name;
    const pep_cutoffs* cutoffs;
    const pep_batch_points* points;
    const pep_batch_options* options;
    bool wantU;    // dsigma_U/dt asked for
    bool wantPhi;  // dsigma/dt(phi) asked for
    int expectedError;
  };
  // A missing phi is reported with the same code as a missing eps. The W, Q^2 and angle cases ask
  // for neither derived array, so the missing array is their only fault.
  const std::vector<BadCall> calls{
      {"NULL cut-offs", nullptr, &good, nullptr, true, true, PEP_ERROR_NULL_ARGUMENT},
      {"NULL points", &referenceCutoffsC, nullptr, nullptr, true, true, PEP_ERROR_NULL_ARGUMENT},
      {"NULL W", &referenceCutoffsC, &noW, nullptr, false, false, PEP_ERROR_NULL_ARGUMENT},
      {"NULL Q^2", &referenceCutoffsC, &noQ2, nullptr, false, false, PEP_ERROR_NULL_ARGUMENT},
      {"NULL angle", &referenceCutoffsC, &noAngle, nullptr, false, false, PEP_ERROR_NULL_ARGUMENT},
      {"angle variable 2", &referenceCutoffsC, &variable2, nullptr, false, false,
       PEP_ERROR_BAD_OPTION},
      {"-1 threads", &referenceCutoffsC, &good, &negativeThreads, false, false,
       PEP_ERROR_BAD_OPTION},
      {"arithmetic 7", &referenceCutoffsC, &good, &arithmetic7, false, false, PEP_ERROR_BAD_OPTION},
      {"dsigma_U/dt without epsilon", &referenceCutoffsC, &noEpsilon, nullptr, true, false,
       PEP_ERROR_MISSING_EPSILON},
      {"dsigma/dt(phi) without epsilon", &referenceCutoffsC, &noEpsilon, nullptr, false, true,
       PEP_ERROR_MISSING_EPSILON},
      {"dsigma/dt(phi) without phi", &referenceCutoffsC, &noPhi, nullptr, false, true,
       PEP_ERROR_MISSING_EPSILON},
  };
  for (const BadCall& call : calls) {
    SCOPED_TRACE(call.name);
    BatchArrays c(n);
    pep_batch_results results = c.c();
    // Derived arrays not asked for are set to NULL, so that eps and phi are not needed. This
    // leaves only the fault the call is named for.
    if (!call.wantU) {
      results.dsig_u_dt = nullptr;
    }
    if (!call.wantPhi) {
      results.dsig_dt_phi = nullptr;
    }
    pep_batch_summary summary{};
    // These nonzero presets show that a refused call resets the summary rather than leaving it as
    // it was.
    summary.points = 99;
    summary.threads_used = 99;
    EXPECT_EQ(pep_evaluate_batch(call.cutoffs, call.points, &results, call.options, &summary),
              call.expectedError);
    // The summary repeats the returned error, and reports no points, no threads and no counts.
    EXPECT_EQ(summary.error, call.expectedError);
    EXPECT_EQ(summary.points, 0U);
    EXPECT_EQ(summary.threads_used, 0);
    EXPECT_EQ(summary.status_counts[PEP_OK], 0U);
    // No array is written, including dsigU, which was asked for in the calls that carry that
    // array.
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_SAME_BITS(c.dsigT[i], -1.0);
      EXPECT_SAME_BITS(c.dsigU[i], -1.0);
      EXPECT_EQ(c.statusC[i], -1);
    }
  }
}

// The C89 file builds its cut-offs field by field and uses pep_radians_from_degrees(30). Its point
// must still equal the C++ point at gridAngle(30).
TEST(CInterfaceFromC, HeaderCompilesAsC89AndGivesTheCppPoint) {
  pep_point_result c = untouchedResult();
  ASSERT_EQ(c89EvaluateReferencePoint(&c), PEP_ERROR_NONE);
  const PointResult cpp = evaluateAtAngle(referenceCutoffs, 2.22, 1.60, gridAngle(30));
  expectSameResult(cpp, c);
  // The C89 file asks for dsigma_U/dt at eps = 0.7. The C++ side uses its default arithmetic for
  // the same eps.
  EXPECT_SAME_BITS(c89UnseparatedAtReferencePoint(&c), dsigmaU_dt(cpp, 0.7));
}

}  // namespace

}  // namespace pep
