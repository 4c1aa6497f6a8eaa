// The fast evaluation of a point against the literal one: every field bit for
// bit (a zero of either sign equal to a zero, any NaN equal to any NaN) and
// the same invalid, divide-by-zero, overflow and underflow flags raised (and
// the same x86 denormal-operand flag, which the program's closing note shows).

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <string>

#include "dirac/dirac_algebra.h"
#include "dirac/fast_dirac_algebra.h"
#include "dirac/kinematics.h"
#include "dirac/spinors.h"
#include "library/floating_point_flags.h"
#include "model/model_constants.h"
#include "observables/fast_point_evaluation.h"
#include "observables/helicity_sums.h"
#include "observables/point_evaluation.h"

namespace pep {

namespace {

constexpr int watchedFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW;
constexpr double inf = std::numeric_limits<double>::infinity();

bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool sameValue(Complex a, Complex b) { return sameValue(a.re, b.re) && sameValue(a.im, b.im); }

bool sameBitsExactly(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Every number of a point evaluation, with its name.
constexpr int evaluationFieldCount = 19;
constexpr std::array<const char*, evaluationFieldCount> evaluationFieldNames{
    "formFactors.pion",
    "formFactors.rho",
    "formFactors.dirac",
    "tChannelPion.re",
    "tChannelPion.im",
    "sChannelNucleon.re",
    "sChannelNucleon.im",
    "gaugeTerm.re",
    "gaugeTerm.im",
    "tChannelRho.re",
    "tChannelRho.im",
    "sums.sumT",
    "sums.sumL",
    "sums.sumTT",
    "sums.sumLT",
    "crossSections.sigmaT",
    "crossSections.sigmaL",
    "crossSections.sigmaTT",
    "crossSections.sigmaLT"};

std::array<double, evaluationFieldCount> evaluationFields(const PointEvaluation& e) {
  const ReggeFactors& r = e.reggeFactors;
  return {e.formFactors.pion,
          e.formFactors.rho,
          e.formFactors.dirac,
          r.tChannelPion.re,
          r.tChannelPion.im,
          r.sChannelNucleon.re,
          r.sChannelNucleon.im,
          r.gaugeTerm.re,
          r.gaugeTerm.im,
          r.tChannelRho.re,
          r.tChannelRho.im,
          e.sums.sumT,
          e.sums.sumL,
          e.sums.sumTT,
          e.sums.sumLT,
          e.crossSections.sigmaT,
          e.crossSections.sigmaL,
          e.crossSections.sigmaTT,
          e.crossSections.sigmaLT};
}

// The name of the first field in which the two evaluations differ, or "".
std::string firstDifference(const PointEvaluation& a, const PointEvaluation& b) {
  const auto fa = evaluationFields(a);
  const auto fb = evaluationFields(b);
  for (int i = 0; i < evaluationFieldCount; ++i) {
    if (!sameValue(fa[i], fb[i])) {
      return std::string(evaluationFieldNames[i]) + " " + std::to_string(fa[i]) + " vs " +
             std::to_string(fb[i]);
    }
  }
  return "";
}

bool sameSums(const ResponseSums& a, const ResponseSums& b) {
  return sameValue(a.sumT, b.sumT) && sameValue(a.sumL, b.sumL) && sameValue(a.sumTT, b.sumTT) &&
         sameValue(a.sumLT, b.sumLT);
}

// ---------------------------------------------------------------------------
// Points.

struct TestPoint {
  Kinematics kin;
  Cutoffs cutoffs;
};

double thresholdW() { return neutronMass + std::sqrt(pionMassSquared); }

double uniform(std::mt19937_64& g, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(g);
}

double logUniform(std::mt19937_64& g, double low, double high) {
  return std::exp(uniform(g, std::log(low), std::log(high)));
}

Cutoffs typicalCutoffs(std::mt19937_64& g) {
  return {uniform(g, 0.3, 2.0), uniform(g, 0.3, 2.0), uniform(g, 0.3, 2.0)};
}

TestPoint pointAt(double energyW, double virtualityQ2, double theta, Cutoffs cutoffs) {
  TestPoint p{};
  computeEnergyKinematics(p.kin, energyW);
  computeVirtualityKinematics(p.kin, virtualityQ2);
  computeAngleKinematics(p.kin, theta);
  p.cutoffs = cutoffs;
  return p;
}

double physicalW(std::mt19937_64& g) { return uniform(g, thresholdW() + 1.0, 5000.0); }
double physicalQ2(std::mt19937_64& g) { return logUniform(g, 0.01e6, 10.0e6); }

// Whether a family of points must take the fast form, must not, or may do either.
enum class FastForm { taken, declined, either };

struct PointFamily {
  const char* name;
  int count;
  FastForm expected;
  TestPoint (*draw)(std::mt19937_64& g, int n);  // n = index of the point in its family
};

const std::array<PointFamily, 12> pointFamilies{{
    // W from 1 MeV above threshold to 5 GeV, Q^2 from 0.01 to 10 GeV^2, the
    // 180 grid angles in turn.
    {"physical", 2000, FastForm::taken,
     [](std::mt19937_64& g, int n) {
       return pointAt(physicalW(g), physicalQ2(g), gridAngle(n % angleGridSize), typicalCutoffs(g));
     }},
    // W a few eV to a few keV above threshold: tiny pion momentum, or NaN
    // where E_pi^2 - m_pi^2 rounds below zero.
    {"near threshold", 200, FastForm::either,
     [](std::mt19937_64& g, int n) {
       return pointAt(thresholdW() + logUniform(g, 1e-9, 1e-2), physicalQ2(g),
                      gridAngle(n % angleGridSize), typicalCutoffs(g));
     }},
    // W exactly at threshold.
    {"at threshold", 10, FastForm::either,
     [](std::mt19937_64& g, int n) {
       return pointAt(thresholdW(), physicalQ2(g), gridAngle(n * 17 % angleGridSize),
                      typicalCutoffs(g));
     }},
    // theta = 0: sin theta = 0, the pion along the photon, many exact zeros.
    {"forward pion", 150, FastForm::taken,
     [](std::mt19937_64& g, int) {
       return pointAt(physicalW(g), physicalQ2(g), 0.0, typicalCutoffs(g));
     }},
    // Below threshold the pion momentum is NaN.
    {"below threshold", 100, FastForm::declined,
     [](std::mt19937_64& g, int n) {
       return pointAt(uniform(g, 900.0, thresholdW() - 1e-3), physicalQ2(g),
                      gridAngle(n % angleGridSize), typicalCutoffs(g));
     }},
    // A real photon: the longitudinal polarisation is infinite.
    {"Q2 = 0", 100, FastForm::declined,
     [](std::mt19937_64& g, int n) {
       return pointAt(physicalW(g), 0.0, gridAngle(n % angleGridSize), typicalCutoffs(g));
     }},
    // Q^2 < 0: the longitudinal polarisation is NaN, so may be |k|.
    {"negative Q2", 100, FastForm::declined,
     [](std::mt19937_64& g, int n) {
       return pointAt(physicalW(g), -logUniform(g, 1e3, 10.0e6), gridAngle(n % angleGridSize),
                      typicalCutoffs(g));
     }},
    // Q^2 tiny or subnormal.
    {"tiny Q2", 30, FastForm::either,
     [](std::mt19937_64& g, int n) {
       constexpr std::array<double, 3> q2{1e-300, 1e-310, 5e-324};
       return pointAt(physicalW(g), q2[n % 3], gridAngle(n * 7 % angleGridSize), typicalCutoffs(g));
     }},
    // Every cut-off drawn from zero, tiny, large, huge and negative values:
    // form factors 0, 1, NaN, infinite, or so small that the amplitudes
    // underflow into subnormal numbers.
    {"extreme cut-offs", 400, FastForm::either,
     [](std::mt19937_64& g, int n) {
       constexpr std::array<double, 11> values{0.0,    1e-3,  1e3,    1e150,  -0.6, -1e3,
                                               1e-200, 1e200, 1e-150, 1e-152, 0.8};
       std::uniform_int_distribution<int> pick(0, static_cast<int>(values.size()) - 1);
       const Cutoffs cutoffs{values[pick(g)], values[pick(g)], values[pick(g)]};
       return pointAt(physicalW(g), physicalQ2(g), gridAngle(n % angleGridSize), cutoffs);
     }},
    // W up to 1e150 MeV, every other point at theta = 0 where the Regge
    // factors stay finite: overflow inside the sums with finite results.
    {"huge W", 120, FastForm::either,
     [](std::mt19937_64& g, int n) {
       constexpr std::array<double, 5> energies{1e150, 1e100, 1e40, 1e20, 1e8};
       const double theta = n % 2 == 0 ? 0.0 : gridAngle(n * 13 % angleGridSize);
       return pointAt(energies[n / 2 % 5], physicalQ2(g), theta, typicalCutoffs(g));
     }},
    // Angles from a typed -t as for the phi distribution, -t from -0.5 to
    // 6 GeV^2: NaN angles where |cos| > 1.
    {"choice-3 angles", 400, FastForm::either,
     [](std::mt19937_64& g, int) {
       TestPoint p{};
       computeEnergyKinematics(p.kin, physicalW(g));
       computeVirtualityKinematics(p.kin, physicalQ2(g));
       computeAngleKinematics(p.kin, angleFromMinusT(p.kin, uniform(g, -0.5, 6.0)));
       p.cutoffs = typicalCutoffs(g);
       return p;
     }},
    // The backward grid angle at the point of the reference runs' energy.
    {"backward, 2.22 GeV", 50, FastForm::taken,
     [](std::mt19937_64& g, int) {
       return pointAt(2220.0, physicalQ2(g), gridAngle(angleGridSize - 1), typicalCutoffs(g));
     }},
}};

}  // namespace

// The two evaluations of one kind of photon and the fast sums alone.
struct Evaluations {
  PointEvaluation (*literal)(const TestPoint& p, const ConstantMatrices& constants);
  PointEvaluation (*fast)(const TestPoint& p, const ConstantMatrices& constants);
  bool (*tryFast)(const Kinematics& kin, const ReggeFactors& factors,
                  const ConstantMatrices& constants, ResponseSums& sums);
};

// Every point of every family: the same fields and flags, the fast form
// taken or declined as the family expects.
template <std::size_t familyCount>
void expectLiteralValuesAndFlags(const std::array<PointFamily, familyCount>& families,
                                 const Evaluations& evaluations, std::uint64_t seed) {
  const ConstantMatrices constants = prepareConstantMatrices();
  std::mt19937_64 generator(seed);
  for (const PointFamily& family : families) {
    int failures = 0;
    int taken = 0;
    for (int n = 0; n < family.count && failures < 5; ++n) {
      const TestPoint p = family.draw(generator, n);
      // clearRunFlags also clears the x86 denormal-operand flag,
      // which the program reports as well.
      detail::clearRunFlags();
      const PointEvaluation literal = evaluations.literal(p, constants);
      const int literalFlags = std::fetestexcept(watchedFlags);
      const bool literalDenormal = (detail::raisedRunFlags() & flagDenormal) != 0;
      detail::clearRunFlags();
      const PointEvaluation fast = evaluations.fast(p, constants);
      const int fastFlags = std::fetestexcept(watchedFlags);
      const bool fastDenormal = (detail::raisedRunFlags() & flagDenormal) != 0;

      ResponseSums direct{};
      const bool fastForm = evaluations.tryFast(p.kin, literal.reggeFactors, constants, direct);
      taken += fastForm ? 1 : 0;

      const std::string where =
          std::string(family.name) + " #" + std::to_string(n) + ": W = " + std::to_string(p.kin.W) +
          ", Q2 = " + std::to_string(p.kin.Q2) + ", theta = " + std::to_string(p.kin.theta);
      const std::string difference = firstDifference(literal, fast);
      bool failed = false;
      if (!difference.empty()) {
        ADD_FAILURE() << where << ": " << difference;
        failed = true;
      }
      if (literalFlags != fastFlags) {
        ADD_FAILURE() << where << ": flags " << literalFlags << " vs " << fastFlags;
        failed = true;
      }
      if (literalDenormal != fastDenormal) {
        ADD_FAILURE() << where << ": denormal flag " << literalDenormal << " vs " << fastDenormal;
        failed = true;
      }
      if (fastForm && !sameSums(direct, literal.sums)) {
        ADD_FAILURE() << where << ": the fast form itself differs";
        failed = true;
      }
      // Where the fast form is taken, even the signs of zeros are the literal ones.
      const auto literalFields = evaluationFields(literal);
      const auto fastFields = evaluationFields(fast);
      for (int f = 0; fastForm && f < evaluationFieldCount; ++f) {
        if (!sameBitsExactly(literalFields[f], fastFields[f])) {
          ADD_FAILURE() << where << ": the bits of " << evaluationFieldNames[f];
          failed = true;
        }
      }
      if ((family.expected == FastForm::taken && !fastForm) ||
          (family.expected == FastForm::declined && fastForm)) {
        ADD_FAILURE() << where << ": fast form " << (fastForm ? "taken" : "declined");
        failed = true;
      }
      failures += failed ? 1 : 0;
    }
    EXPECT_EQ(failures, 0) << family.name;
    std::printf("%-20s fast form taken for %d of %d points\n", family.name, taken, family.count);
  }
}

TEST(FastEvaluation, SameValuesAndFlagsAsTheLiteralEvaluation) {
  expectLiteralValuesAndFlags(pointFamilies,
                              {[](const TestPoint& p, const ConstantMatrices& c) {
                                 return evaluatePoint(p.kin, p.cutoffs, c);
                               },
                               [](const TestPoint& p, const ConstantMatrices& c) {
                                 return evaluatePointFast(p.kin, p.cutoffs, c);
                               },
                               &tryAccumulateResponsesFast},
                              20240611);
}

namespace {

// Real photons (Q^2 = 0): the cut-offs are drawn all the same, as the
// evaluation must not read them.
const std::array<PointFamily, 9> realPhotonFamilies{{
    // W from 1 MeV above threshold to 5 GeV, the 180 grid angles in turn.
    {"physical", 2000, FastForm::taken,
     [](std::mt19937_64& g, int n) {
       return pointAt(physicalW(g), 0.0, gridAngle(n % angleGridSize), typicalCutoffs(g));
     }},
    // Q^2 = -0: a real photon as well.
    {"Q2 = -0", 100, FastForm::taken,
     [](std::mt19937_64& g, int n) {
       return pointAt(physicalW(g), -0.0, gridAngle(n % angleGridSize), typicalCutoffs(g));
     }},
    // W a few eV to a few keV above threshold.
    {"near threshold", 200, FastForm::either,
     [](std::mt19937_64& g, int n) {
       return pointAt(thresholdW() + logUniform(g, 1e-9, 1e-2), 0.0, gridAngle(n % angleGridSize),
                      typicalCutoffs(g));
     }},
    // W exactly at threshold.
    {"at threshold", 10, FastForm::either,
     [](std::mt19937_64& g, int n) {
       return pointAt(thresholdW(), 0.0, gridAngle(n * 17 % angleGridSize), typicalCutoffs(g));
     }},
    // theta = 0 and theta = pi: the pion along or against the photon.
    {"theta = 0", 150, FastForm::taken,
     [](std::mt19937_64& g, int) { return pointAt(physicalW(g), 0.0, 0.0, typicalCutoffs(g)); }},
    {"theta = pi", 150, FastForm::taken,
     [](std::mt19937_64& g, int) {
       return pointAt(physicalW(g), 0.0, std::numbers::pi, typicalCutoffs(g));
     }},
    // Below threshold the pion momentum is NaN.
    {"below threshold", 100, FastForm::declined,
     [](std::mt19937_64& g, int n) {
       return pointAt(uniform(g, 900.0, thresholdW() - 1e-3), 0.0, gridAngle(n % angleGridSize),
                      typicalCutoffs(g));
     }},
    // W up to 1e150 MeV, every other point at theta = 0: overflow inside the
    // sums with finite results.
    {"huge W", 120, FastForm::either,
     [](std::mt19937_64& g, int n) {
       constexpr std::array<double, 6> energies{1e150, 1e100, 1e40, 1e20, 1e8, 5e4};
       const double theta = n % 2 == 0 ? 0.0 : gridAngle(n * 13 % angleGridSize);
       return pointAt(energies[n / 2 % 6], 0.0, theta, typicalCutoffs(g));
     }},
    // Angles from a typed -t, from -0.5 to 6 GeV^2: NaN where |cos| > 1.
    {"angles from -t", 400, FastForm::either,
     [](std::mt19937_64& g, int) {
       TestPoint p{};
       computeEnergyKinematics(p.kin, physicalW(g));
       computeVirtualityKinematics(p.kin, 0.0);
       computeAngleKinematics(p.kin, angleFromMinusT(p.kin, uniform(g, -0.5, 6.0)));
       p.cutoffs = typicalCutoffs(g);
       return p;
     }},
}};

}  // namespace

TEST(FastEvaluation, RealPhotonSameValuesAndFlagsAsTheLiteralEvaluation) {
  expectLiteralValuesAndFlags(realPhotonFamilies,
                              {[](const TestPoint& p, const ConstantMatrices& c) {
                                 return evaluateRealPhotonPoint(p.kin, c);
                               },
                               [](const TestPoint& p, const ConstantMatrices& c) {
                                 return evaluateRealPhotonPointFast(p.kin, c);
                               },
                               &tryAccumulateRealPhotonResponsesFast},
                              20261217);
}

namespace {

// A physical point of the reference runs' energy and its Regge factors.
struct PreparedPoint {
  Kinematics kin;
  ReggeFactors factors;
  ConstantMatrices constants;
};

PreparedPoint preparedPoint() {
  PreparedPoint p{};
  p.kin = pointAt(2220.0, 1.6e6, gridAngle(30), {0.6, 0.8, 0.843}).kin;
  p.factors = computeReggeFactors(p.kin, computeFormFactors(p.kin.Q2, 0.6, 0.8, 0.843));
  p.constants = prepareConstantMatrices();
  return p;
}

struct ShapeBreak {
  const char* name;
  void (*apply)(PreparedPoint& p);
};

const std::array<ShapeBreak, 7> shapeBreaks{{
    // A neutron with a y momentum: its spinors are complex.
    {"neutron y momentum", [](PreparedPoint& p) { p.kin.pPrime.c[2] = real(35.0); }},
    // Proton and photon z components that do not cancel: the pole numerator
    // is no longer diagonal.
    {"pole numerator not diagonal",
     [](PreparedPoint& p) {
       p.kin.p.c[3] = real(p.kin.p.c[3].re * 1.001);
       p.kin.pSlash = slash(p.kin.p);
     }},
    // (q - k) with an imaginary x component: its slash is complex.
    {"complex (q - k)-slash",
     [](PreparedPoint& p) {
       p.kin.qMinusK.c[1].im = 5.0;
       p.kin.qMinusKSlash = slash(p.kin.qMinusK);
     }},
    // gamma5 replaced by the unit matrix.
    {"other gamma5", [](PreparedPoint& p) { p.constants.gamma5Matrix = scalarMatrix(1.0); }},
    // An infinite Regge factor.
    {"infinite Regge factor", [](PreparedPoint& p) { p.factors.tChannelRho.re = inf; }},
    // A subnormal component of q - k, which the literal sums multiply by zero.
    {"subnormal q - k", [](PreparedPoint& p) { p.kin.qMinusK.c[2].re = 1e-310; }},
    // An infinite x component of k, which the literal sums multiply by zeros.
    {"infinite k component", [](PreparedPoint& p) { p.kin.k.c[1] = real(inf); }},
}};

}  // namespace

TEST(FastEvaluation, DeclinesPointsWithoutTheShapesItReliesOn) {
  for (const ShapeBreak& shapeBreak : shapeBreaks) {
    PreparedPoint p = preparedPoint();
    shapeBreak.apply(p);
    ResponseSums direct{};
    EXPECT_FALSE(tryAccumulateResponsesFast(p.kin, p.factors, p.constants, direct))
        << shapeBreak.name;
    std::feclearexcept(FE_ALL_EXCEPT);
    const ResponseSums literal = accumulateResponses(p.kin, p.factors, p.constants);
    const int literalFlags = std::fetestexcept(watchedFlags);
    std::feclearexcept(FE_ALL_EXCEPT);
    const ResponseSums fast = accumulateResponsesFast(p.kin, p.factors, p.constants);
    const int fastFlags = std::fetestexcept(watchedFlags);
    EXPECT_TRUE(sameSums(literal, fast)) << shapeBreak.name;
    EXPECT_EQ(literalFlags, fastFlags) << shapeBreak.name;
  }
}

TEST(FastEvaluation, FlagsRaisedBeforeThePointStayRaised) {
  const ConstantMatrices constants = prepareConstantMatrices();
  struct Case {
    const char* name;
    int raisedBefore;
    TestPoint point;
    bool realPhoton;  // evaluateRealPhotonPoint rather than evaluatePoint
  };
  const std::array<Case, 6> cases{{
      // Every watched flag raised before a point of the fast form.
      {"all before a fast point", watchedFlags,
       pointAt(2220.0, 1.6e6, gridAngle(30), {0.6, 0.8, 0.843}), false},
      // Underflow alone before a fast point.
      {"underflow before a fast point", FE_UNDERFLOW,
       pointAt(3100.0, 0.4e6, gridAngle(100), {0.6, 0.8, 0.843}), false},
      // Overflow before a point that falls back (Q^2 = 0).
      {"overflow before a literal point", FE_OVERFLOW,
       pointAt(2220.0, 0.0, gridAngle(30), {0.6, 0.8, 0.843}), false},
      // Divide-by-zero before a point below threshold.
      {"divide-by-zero before a NaN point", FE_DIVBYZERO,
       pointAt(1000.0, 1.6e6, gridAngle(30), {0.6, 0.8, 0.843}), false},
      // Every watched flag before a real photon of the fast form.
      {"all before a fast real photon", watchedFlags,
       pointAt(2220.0, 0.0, gridAngle(30), {0.6, 0.8, 0.843}), true},
      // Overflow before a real photon below threshold (literal sums).
      {"overflow before a literal real photon", FE_OVERFLOW,
       pointAt(1000.0, 0.0, gridAngle(30), {0.6, 0.8, 0.843}), true},
  }};
  for (const Case& c : cases) {
    const auto evaluate = [&](bool fastForm) {
      if (c.realPhoton) {
        return fastForm ? evaluateRealPhotonPointFast(c.point.kin, constants)
                        : evaluateRealPhotonPoint(c.point.kin, constants);
      }
      return fastForm ? evaluatePointFast(c.point.kin, c.point.cutoffs, constants)
                      : evaluatePoint(c.point.kin, c.point.cutoffs, constants);
    };
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(c.raisedBefore);
    const PointEvaluation literal = evaluate(false);
    const int literalFlags = std::fetestexcept(watchedFlags);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(c.raisedBefore);
    const PointEvaluation fast = evaluate(true);
    const int fastFlags = std::fetestexcept(watchedFlags);
    EXPECT_EQ(literalFlags, fastFlags) << c.name;
    EXPECT_EQ(fastFlags & c.raisedBefore, c.raisedBefore) << c.name;
    EXPECT_EQ(firstDifference(literal, fast), "") << c.name;
  }
}

TEST(FastEvaluation, SumsAndCrossSectionsCarryTheLiteralZeroSigns) {
  // The result files write -0 as "-0.0000000000000000", so where the fast
  // form is taken even the signs of zeros must be the literal ones.
  const ConstantMatrices constants = prepareConstantMatrices();
  struct Case {
    const char* name;
    double theta;
  };
  const std::array<Case, 3> cases{{
      // theta = 0: sumLT is exactly zero, sigmaLT is -0.
      {"forward", 0.0},
      // One degree: every sum non-zero.
      {"one degree", gridAngle(1)},
      // Ninety degrees.
      {"ninety degrees", gridAngle(90)},
  }};
  for (const Case& c : cases) {
    const TestPoint p = pointAt(2220.0, 1.6e6, c.theta, {0.6, 0.8, 0.843});
    const PointEvaluation literal = evaluatePoint(p.kin, p.cutoffs, constants);
    ResponseSums direct{};
    ASSERT_TRUE(tryAccumulateResponsesFast(p.kin, literal.reggeFactors, constants, direct))
        << c.name;
    const PointEvaluation fast = evaluatePointFast(p.kin, p.cutoffs, constants);
    const auto literalFields = evaluationFields(literal);
    const auto fastFields = evaluationFields(fast);
    for (int i = 0; i < evaluationFieldCount; ++i) {
      EXPECT_TRUE(sameBitsExactly(literalFields[i], fastFields[i]))
          << c.name << ": " << evaluationFieldNames[i];
    }
    EXPECT_TRUE(sameBitsExactly(direct.sumLT, literal.sums.sumLT)) << c.name;
  }
}

// ---------------------------------------------------------------------------
// The zero-skipping Dirac algebra against the literal procedures.

namespace {

// What a component of a random vector or spinor is.
enum class Part { zero, negativeZero, real, imaginary, complex, any };

Complex drawComponent(std::mt19937_64& g, Part part) {
  std::uniform_real_distribution<double> value(-2000.0, 2000.0);
  if (part == Part::any) {
    part = static_cast<Part>(std::uniform_int_distribution<int>(0, 4)(g));
  }
  switch (part) {
    case Part::zero:
      return {0.0, 0.0};
    case Part::negativeZero:
      return {-0.0, -0.0};
    case Part::real:
      return {value(g), 0.0};
    case Part::imaginary:
      return {0.0, value(g)};
    case Part::complex:
    case Part::any:
      break;
  }
  return {value(g), value(g)};
}

FourVector drawVector(std::mt19937_64& g, const std::array<Part, 4>& parts) {
  FourVector v{};
  for (int mu = 0; mu < 4; ++mu) {
    v.c[mu] = drawComponent(g, parts[mu]);
  }
  return v;
}

bool sameUpToZeroSigns(const DiracMatrix& a, const DiracMatrix& b) {
  bool same = true;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      same = same && sameValue(a.m[i][j], b.m[i][j]);
    }
  }
  return same;
}

using P = Part;
struct EpsilonCase {
  const char* name;
  std::array<Part, 4> a;
  std::array<Part, 4> b;
  std::array<Part, 4> c;
};

const std::array<EpsilonCase, 4> epsilonCases{{
    // Transverse photon (0, -a, -i b, 0) against k and q - k of the frame.
    {"transverse photon",
     {P::zero, P::real, P::imaginary, P::zero},
     {P::real, P::zero, P::zero, P::real},
     {P::real, P::real, P::zero, P::real}},
    // Longitudinal photon (e0, 0, 0, e3).
    {"longitudinal photon",
     {P::real, P::zero, P::zero, P::real},
     {P::real, P::zero, P::zero, P::real},
     {P::real, P::real, P::zero, P::real}},
    // Complex vectors without zeros: all 24 permutations enter.
    {"complex vectors",
     {P::complex, P::complex, P::complex, P::complex},
     {P::complex, P::complex, P::complex, P::complex},
     {P::complex, P::complex, P::complex, P::complex}},
    // Every component drawn anew: zeros of both signs, real, imaginary, complex.
    {"scattered zeros",
     {P::any, P::any, P::any, P::any},
     {P::any, P::any, P::any, P::any},
     {P::any, P::any, P::any, P::any}},
}};

}  // namespace

TEST(ZeroSkippingAlgebra, EpsilonGammaAndCommutatorMatchTheLiteralProducts) {
  std::mt19937_64 generator(99);
  for (const EpsilonCase& c : epsilonCases) {
    for (int n = 0; n < 200; ++n) {
      const FourVector a = drawVector(generator, c.a);
      const FourVector b = drawVector(generator, c.b);
      const FourVector cv = drawVector(generator, c.c);
      const DiracMatrix literal = epsilonGamma(a, b, cv);
      const DiracMatrix skipping = epsilonGammaSkippingZeros(a, b, cv);
      ASSERT_TRUE(sameUpToZeroSigns(literal, skipping)) << c.name << " #" << n;
      // The commutator with the slash of a real vector with zero y component.
      const FourVector delta =
          drawVector(generator, {P::real, n % 2 == 0 ? P::real : P::zero, P::zero, P::real});
      const DiracMatrix s = slash(delta);
      ASSERT_TRUE(hasRealSlashShape(s));
      const DiracMatrix literalT =
          matrixDifference(matrixProduct(literal, s), matrixProduct(s, literal));
      ASSERT_TRUE(sameUpToZeroSigns(literalT, realSlashCommutator(skipping, s)))
          << c.name << " #" << n;
    }
  }
}

TEST(ZeroSkippingAlgebra, RealSlashShapeIsRecognised) {
  struct Case {
    const char* name;
    FourVector vector;
    bool realShape;
  };
  const std::array<Case, 3> cases{{
      // A real vector with zero y component: real slash shape.
      {"real, y = 0", FourVector{{real(3.0), real(1.0), real(0.0), real(-2.0)}}, true},
      // A real y component makes the (0, 3) element complex.
      {"real y", FourVector{{real(3.0), real(1.0), real(0.5), real(-2.0)}}, false},
      // A complex time component.
      {"complex time", FourVector{{Complex{3.0, 1.0}, real(1.0), real(0.0), real(-2.0)}}, false},
  }};
  for (const Case& c : cases) {
    EXPECT_EQ(hasRealSlashShape(slash(c.vector)), c.realShape) << c.name;
  }
}

TEST(ZeroSkippingAlgebra, RealSandwichMatchesTheLiteralSandwich) {
  struct Case {
    const char* name;
    std::array<Part, 4> row;
    std::array<Part, 4> column;
  };
  const std::array<Case, 3> cases{{
      // The neutron row of spin index 1 (component 2 zero) and the proton of
      // spin index 2 (components 1 and 3 zero).
      {"spinor shapes", {P::real, P::zero, P::real, P::real}, {P::zero, P::real, P::zero, P::real}},
      // No zero at all.
      {"full", {P::real, P::real, P::real, P::real}, {P::real, P::real, P::real, P::real}},
      // Zeros of both signs anywhere.
      {"signed zeros",
       {P::negativeZero, P::real, P::zero, P::real},
       {P::real, P::negativeZero, P::real, P::negativeZero}},
  }};
  std::mt19937_64 generator(5);
  for (const Case& c : cases) {
    for (int n = 0; n < 200; ++n) {
      Spinor row{};
      Spinor column{};
      DiracMatrix m{};
      for (int i = 0; i < 4; ++i) {
        row.c[i] = drawComponent(generator, c.row[i]);
        column.c[i] = drawComponent(generator, c.column[i]);
        for (int j = 0; j < 4; ++j) {
          m.m[i][j] = drawComponent(generator, P::any);
        }
      }
      RealSpinor realRow{};
      RealSpinor realColumn{};
      ASSERT_TRUE(makeRealSpinor(row, realRow));
      ASSERT_TRUE(makeRealSpinor(column, realColumn));
      ASSERT_TRUE(
          sameValue(spinorSandwich(row, m, column), realSpinorSandwich(realRow, m, realColumn)))
          << c.name << " #" << n;
    }
  }
}

}  // namespace pep
