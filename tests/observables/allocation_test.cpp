// Evaluating kinematic points allocates nothing: a counting replacement of
// the global operator new counts every allocation made between two markers
// while whole scans are evaluated, by the literal and by the fast evaluation,
// and while the radiative layer draws its trials and integrates a Born.
// This program replaces operator new for itself only.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "dirac/dirac_algebra.h"
#include "dirac/kinematics.h"
#include "observables/cross_sections.h"
#include "observables/fast_point_evaluation.h"
#include "observables/point_evaluation.h"
#include "pep/batch.h"
#include "pep/evaluation.h"
#include "pep/radiative.h"

namespace pep {

namespace {

// Allocations made while `counting` is set. The scans run on one thread.
bool counting = false;
long allocationCount = 0;

// Where the counter's own check keeps its allocation, so that it is not elided.
int* allocationProbe = nullptr;

void* allocate(std::size_t size) {
  if (counting) {
    ++allocationCount;
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    std::abort();
  }
  return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  if (counting) {
    ++allocationCount;
  }
  const std::size_t a = static_cast<std::size_t>(alignment);
  const std::size_t rounded = (size + a - 1) / a * a;
  void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded);
  if (p == nullptr) {
    std::abort();
  }
  return p;
}

void startCounting() {
  allocationCount = 0;
  counting = true;
}

long stopCounting() {
  counting = false;
  return allocationCount;
}

}  // namespace

}  // namespace pep

// The replacements live in the global namespace, where the language looks for them.
using pep::allocate;
using pep::allocateAligned;

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateAligned(size, a);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace pep {

namespace {

struct Scan {
  const char* name;
  double energyW;       // MeV
  double virtualityQ2;  // MeV^2
  Cutoffs cutoffs;      // GeV
};

const std::array<Scan, 3> scans{{
    // The 180 grid angles of a physical run: the fast form throughout.
    {"physical scan", 2220.0, 1.6e6, {0.6, 0.8, 0.843}},
    // A real photon: every point falls back to the literal sums.
    {"Q2 = 0 scan", 2220.0, 0.0, {0.6, 0.8, 0.843}},
    // Below threshold: NaN kinematics throughout.
    {"below-threshold scan", 1000.0, 1.6e6, {0.6, 0.8, 0.843}},
}};

}  // namespace

TEST(Allocation, EvaluatingScansAllocatesNothing) {
  const ConstantMatrices constants = prepareConstantMatrices();
  for (const Scan& scan : scans) {
    double checksum = 0.0;
    Kinematics kin{};
    startCounting();
    computeEnergyKinematics(kin, scan.energyW);
    computeVirtualityKinematics(kin, scan.virtualityQ2);
    for (int a = 0; a < angleGridSize; ++a) {
      computeAngleKinematics(kin, gridAngle(a));
      const PointEvaluation literal = evaluatePoint(kin, scan.cutoffs, constants);
      const PointEvaluation fast = evaluatePointFast(kin, scan.cutoffs, constants);
      const std::array<double, phiCount> phi = crossSectionVsPhi(fast.crossSections, 0.5, kin);
      checksum += literal.crossSections.sigmaT + fast.crossSections.sigmaL + phi[a];
    }
    const long allocations = stopCounting();
    EXPECT_EQ(allocations, 0) << scan.name << " (checksum " << checksum << ")";
  }
}

TEST(Allocation, TheLibraryAllocatesNothingPerPoint) {
  // One point at a time: nothing at all.
  for (const Scan& scan : scans) {
    double checksum = 0.0;
    startCounting();
    for (int a = 0; a < angleGridSize; ++a) {
      const PointResult r = evaluateAtAngle(scan.cutoffs, scan.energyW / 1000.0,
                                            scan.virtualityQ2 / 1e6, gridAngle(a));
      checksum += r.dsigT_dt + dsigma_dt(r, 0.5, a) +
                  evaluateAtMinusT(scan.cutoffs, 2.22, 1.6, 0.3).dsigL_dt;
    }
    const long allocations = stopCounting();
    EXPECT_EQ(allocations, 0) << scan.name << " (checksum " << checksum << ")";
  }
  // A batch: its bookkeeping per thread, the same for 1 point as for 180.
  std::array<double, angleGridSize> w{}, q2{}, theta{}, t{};
  for (int a = 0; a < angleGridSize; ++a) {
    w[a] = 2.22;
    q2[a] = 1.6;
    theta[a] = gridAngle(a);
  }
  long perBatch[2] = {};
  for (std::size_t n : {std::size_t{1}, std::size_t{angleGridSize}}) {
    const PointArrays points{std::span(w).first(n), std::span(q2).first(n),
                             std::span(theta).first(n), AngleVariable::theta};
    startCounting();
    const BatchSummary s =
        evaluateBatch(scans[0].cutoffs, points, {.dsigT_dt = std::span(t).first(n)}, {1});
    perBatch[n == 1 ? 0 : 1] = stopCounting();
    EXPECT_EQ(s.points, n);
  }
  EXPECT_EQ(perBatch[0], perBatch[1]);
}

double fallingBorn(const void*, double Es, double Epv, double) { return std::exp(-Epv) * Es * Es; }

TEST(Allocation, TheRadiativeLayerAllocatesNothing) {
  // The trials, the draws, the closed form and the quadrature of a Born:
  // nothing, at any thickness.
  RadiativeEffects withTarget{};
  withTarget.external = true;
  withTarget.thicknessBefore_X0 = 0.01;
  withTarget.thicknessAfter_X0 = 0.02;
  double checksum = 0.0;
  startCounting();
  for (const RadiativeEffects& effects : {RadiativeEffects{}, withTarget}) {
    for (int i = 0; i < 100; ++i) {
      const double u = (i + 0.5) / 100.0;
      checksum += radiativeTrial(10.6, 7.4, 0.16, 1e-3, effects, u, 1.0 - u).weight;
      checksum += drawScatteredPhoton(u, 7.4, 1e-2, 0.035, 0.01).weight;
    }
    checksum += softPhotonFactor(10.6, 7.4, 0.16, {0.1, 0.1, 0.0}, effects).factor;
    checksum += integratedRadiativeFactor(10.6, 7.4, 0.16, {10.6, 1e300, 0.0}, effects, fallingBorn,
                                          nullptr, 1e-8)
                    .factor;
  }
  const long allocations = stopCounting();
  EXPECT_EQ(allocations, 0) << "checksum " << checksum;
}

TEST(Allocation, TheCounterSeesAnAllocation) {
  // The markers do count: an allocation between them is seen.
  startCounting();
  allocationProbe = new int(7);
  const long allocations = stopCounting();
  delete allocationProbe;
  EXPECT_EQ(allocations, 1);
}

}  // namespace pep
