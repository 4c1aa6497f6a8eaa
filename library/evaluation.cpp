// The model at one kinematic point through the public interface: validation,
// the physical range of -t, then the same literal sequence of steps as the
// console's scan (energy, virtuality and angle kinematics, the fast point
// evaluation, dsigma/dOmega -> dsigma/dt).

#include "pep/evaluation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "dirac/dirac_algebra.h"
#include "dirac/kinematics.h"
#include "dirac/physical_constants.h"
#include "library/floating_point_flags.h"
#include "library/polarised_point.h"
#include "observables/cross_sections.h"
#include "observables/fast_point_evaluation.h"
#include "observables/lane_sums.h"
#include "observables/point_evaluation.h"
#include "pep/angles.h"
#include "pep/version.h"

namespace pep {

static_assert(modelPi == pi, "pep/angles.h states the pi of the physics");

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The largest pion angle of the physical region, rad (the true pi: the
// model's single-precision pi lies beyond it).
constexpr double largestAngle = std::numbers::pi;

// The pi+ n threshold, MeV: M_n + m_pi, exact in double (1079.135009765625).
constexpr double thresholdMev = neutronMass + pionMass;
static_assert(pionMass * pionMass == pionMassSquared);

const ConstantMatrices& constantMatrices() {
  static const ConstantMatrices constants = prepareConstantMatrices();
  return constants;
}

bool allFinite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) {
      return false;
    }
  }
  return true;
}

struct Validation {
  Status status;
  double minusTMin;  // GeV^2
  double minusTMax;  // GeV^2
  double theta;      // rad, the angle of a valid point
};

// The status of a point that fails the checks of eps and phi as well as
// its own: the first that fails in the order of the checks (non-finite
// input, then unphysical input, then the others).
Status firstFailing(Status point, Status polarisation) {
  if (point == Status::ok || (polarisation != Status::ok && polarisation < point)) {
    return polarisation;
  }
  return point;
}

// Checks the point whose energy and virtuality stages `kin` holds (formed
// from W and Q^2 in MeV, whatever they are); `polarisation` is the status of
// its eps and phi. The -t range is formed wherever W and Q^2 pass. The
// arithmetic of the checks raises floating-point flags; the caller puts its
// flags back.
Validation validate(const Cutoffs& cutoffs, double wGev, double q2Gev2, double angle,
                    AngleVariable input, const Kinematics& kin, Status polarisation) {
  Validation v{Status::ok, notANumber, notANumber, notANumber};
  if (!allFinite({cutoffs.pion, cutoffs.rho, cutoffs.nucleon, wGev, q2Gev2, angle}) ||
      !allFinite({kin.W, kin.Q2})) {
    v.status = Status::nonFiniteInput;
  } else if (!(wGev > 0.0) || !(cutoffs.pion > 0.0) || !(cutoffs.rho > 0.0) ||
             !(cutoffs.nucleon > 0.0) || !(q2Gev2 >= 0.0)) {
    v.status = Status::unphysicalInput;
  } else if (kin.W <= thresholdMev) {
    // Whatever the stages give there: far below threshold the square of the
    // pion momentum is positive again, and for a tiny W the energies overflow.
    v.status = Status::belowThreshold;
  } else {
    // The stages of a finite W above threshold and a finite Q^2 >= 0:
    // still an energy may overflow, or the square of the pion momentum round
    // to zero or below just above threshold.
    if (!allFinite({kin.s, kin.pionEnergy, kin.neutronEnergy, kin.photonEnergy, kin.protonEnergy,
                    kin.photonMomentum})) {
      v.status = Status::nonFiniteInput;
    } else if (!(kin.pionMomentum > 0.0) || !std::isfinite(kin.pionMomentum)) {
      v.status = Status::belowThreshold;
    } else {
      const MinusTRangeGev2 range = physicalMinusTRangeGev2(kin);
      v.minusTMin = range.low;
      v.minusTMax = range.high;
      if (input == AngleVariable::theta) {
        v.theta = angle;
        if (!(angle >= 0.0 && angle <= largestAngle)) {
          v.status = Status::outsidePhysicalRegion;
        }
      } else if (angle >= v.minusTMin && angle <= v.minusTMax) {
        // Inside the range the cosine is within [-1, 1] but for rounding at
        // the ends, where the angle is 0 or pi.
        v.theta = std::acos(std::clamp(cosAngleFromMinusT(kin, angle), -1.0, 1.0));
      } else {
        v.status = Status::outsidePhysicalRegion;
      }
    }
  }
  v.status = firstFailing(v.status, polarisation);
  return v;
}

// A point between its checks and its evaluation.
struct PreparedPoint {
  Kinematics kin;
  PointResult r;
  bool evaluated;  // the model is to be evaluated at kin
};

// The checks of a point and, where it is to be evaluated, its three stages
// of kinematics. The flags are those of the caller, plus those of the
// energy and virtuality stages where the point is evaluated: the checks' own
// arithmetic leaves no flag.
void preparePoint(PreparedPoint& pp, const Cutoffs& cutoffs, double wGev, double q2Gev2,
                  double angle, AngleVariable input, Arithmetic arithmetic, Status polarisation,
                  bool withSlashes = true) {
  // The energy and virtuality stages are formed once, as the console forms
  // them, for the checks and for the evaluation.
  const detail::SavedFlags callerFlags = detail::saveFlags();
  Kinematics& kin = pp.kin;
  computeEnergyKinematics(kin, wGev * mevPerGev);
  computeVirtualityKinematics(kin, q2Gev2 * mev2PerGev2);
  const detail::SavedFlags stageFlags = detail::saveFlags();
  const Validation v = validate(cutoffs, wGev, q2Gev2, angle, input, kin, polarisation);
  PointResult& r = pp.r;
  r = PointResult{};
  r.minusTMin = v.minusTMin;
  r.minusTMax = v.minusTMax;
  r.status = v.status;
  if (v.status != Status::ok && arithmetic == Arithmetic::checked) {
    detail::restoreFlags(callerFlags);
    r.dsigT_dt = r.dsigL_dt = r.dsigTT_dt = r.dsigLT_dt = notANumber;
    r.theta = r.minusT = notANumber;
    r.sigmaT = r.sigmaL = r.sigmaTT = r.sigmaLT = notANumber;
    r.photonMomentum = r.pionMomentum = notANumber;
    pp.evaluated = false;
    return;
  }
  detail::restoreFlags(stageFlags);
  // The console's steps, literally; a valid point takes the validated angle
  // (the same but at the ends of the -t range).
  const double theta = arithmetic == Arithmetic::checked ? v.theta
                       : input == AngleVariable::minusT  ? angleFromMinusT(kin, angle)
                                                         : angle;
  if (withSlashes) {
    computeAngleKinematics(kin, theta);
  } else {
    computeAngleKinematicsWithoutSlashes(kin, theta);
  }
  r.theta = theta;
  pp.evaluated = true;
}

// The result of an evaluated point from its cross sections dsigma/dOmega.
void finishPoint(PreparedPoint& pp, const CrossSections& sections) {
  const Kinematics& kin = pp.kin;
  PointResult& r = pp.r;
  r.minusT = minusTInGev2(kin);
  r.dsigT_dt = toDsigmaDt(sections.sigmaT, kin);
  r.dsigL_dt = toDsigmaDt(sections.sigmaL, kin);
  r.dsigTT_dt = toDsigmaDt(sections.sigmaTT, kin);
  r.dsigLT_dt = toDsigmaDt(sections.sigmaLT, kin);
  r.sigmaT = sections.sigmaT;
  r.sigmaL = sections.sigmaL;
  r.sigmaTT = sections.sigmaTT;
  r.sigmaLT = sections.sigmaLT;
  r.photonMomentum = kin.photonMomentum;
  r.pionMomentum = kin.pionMomentum;
  if (r.status == Status::ok && !allFinite({r.dsigT_dt, r.dsigL_dt, r.dsigTT_dt, r.dsigLT_dt})) {
    r.status = Status::nonFiniteResult;
  }
}

// Q^2 = 0 (+0 or -0; Q^2 in GeV^2 is zero exactly when its MeV^2 is): the
// real photon.
bool isRealPhoton(double q2Gev2) { return q2Gev2 == 0.0; }

PointResult evaluate(const Cutoffs& cutoffs, double wGev, double q2Gev2, double angle,
                     AngleVariable input, Arithmetic arithmetic, Status polarisation,
                     bool realPhotonAtZero = true) {
  PreparedPoint pp;
  preparePoint(pp, cutoffs, wGev, q2Gev2, angle, input, arithmetic, polarisation);
  if (pp.evaluated) {
    if (realPhotonAtZero && isRealPhoton(q2Gev2)) {
      finishPoint(pp, evaluateRealPhotonPointFast(pp.kin, constantMatrices()).crossSections);
    } else {
      finishPoint(pp, evaluatePointFast(pp.kin, cutoffs, constantMatrices()).crossSections);
    }
  }
  return pp.r;
}

// The status of the checks of a point's eps and phi.
Status polarisationCheck(const detail::Polarisation& polarisation) {
  return polarisation.hasEpsilon || polarisation.hasPhi
             ? polarisationStatus(polarisation.hasEpsilon ? polarisation.epsilon : 0.0,
                                  polarisation.hasPhi ? polarisation.phi_deg : 0.0)
             : Status::ok;
}

// dsigma_U/dt and dsigma/dt(phi) of an evaluated or raw point.
void addPolarised(detail::PolarisedPoint& p, Arithmetic arithmetic,
                  const detail::Polarisation& polarisation) {
  if (arithmetic == Arithmetic::checked && p.point.status != Status::ok &&
      p.point.status != Status::nonFiniteResult) {
    return;  // not evaluated
  }
  if (polarisation.wantU) {
    p.dsigU_dt = dsigmaU_dt(p.point, polarisation.epsilon);
  }
  if (polarisation.wantPhi) {
    p.dsig_dt_phi = dsigma_dt(p.point, polarisation.epsilon, polarisation.phi_deg);
  }
}

// The parts of the kinematics and cross sections that dsigma/dOmega ->
// dsigma/dt reads.
Kinematics jacobianKinematics(const PointResult& point) {
  Kinematics kin{};
  kin.photonMomentum = point.photonMomentum;
  kin.pionMomentum = point.pionMomentum;
  return kin;
}

CrossSections sectionsOf(const PointResult& point) {
  return {point.sigmaT, point.sigmaL, point.sigmaTT, point.sigmaLT};
}

}  // namespace

const char* statusText(Status status) {
  switch (status) {
    case Status::ok:
      return "ok";
    case Status::nonFiniteInput:
      return "non-finite input";
    case Status::unphysicalInput:
      return "unphysical input";
    case Status::belowThreshold:
      return "below threshold";
    case Status::outsidePhysicalRegion:
      return "outside physical region";
    case Status::nonFiniteResult:
      return "non-finite result";
  }
  return "unknown status";
}

PointResult evaluateAtMinusT(const Cutoffs& cutoffs, double W_GeV, double Q2_GeV2,
                             double minusT_GeV2, Arithmetic arithmetic) {
  return evaluate(cutoffs, W_GeV, Q2_GeV2, minusT_GeV2, AngleVariable::minusT, arithmetic,
                  Status::ok);
}

PointResult evaluateAtAngle(const Cutoffs& cutoffs, double W_GeV, double Q2_GeV2, double theta_rad,
                            Arithmetic arithmetic) {
  return evaluate(cutoffs, W_GeV, Q2_GeV2, theta_rad, AngleVariable::theta, arithmetic, Status::ok);
}

Status polarisationStatus(double epsilon, double phi_deg) {
  // Only finite values are compared, so that no comparison raises a flag.
  if (!std::isfinite(epsilon) || !std::isfinite(phi_deg)) {
    return Status::nonFiniteInput;
  }
  if (!(epsilon >= 0.0 && epsilon <= 1.0)) {
    return Status::unphysicalInput;
  }
  return Status::ok;
}

double dsigmaU_dt(const PointResult& point, double epsilon) {
  return toDsigmaDt(sigmaU(sectionsOf(point), epsilon), jacobianKinematics(point));
}

double dsigma_dt(const PointResult& point, double epsilon, double phi_deg) {
  return crossSectionAtPhi(sectionsOf(point), epsilon, phi_deg, jacobianKinematics(point));
}

double dsigmaU_dt(const PointResult& point, double epsilon, Arithmetic arithmetic) {
  if (arithmetic == Arithmetic::checked && polarisationStatus(epsilon) != Status::ok) {
    return notANumber;
  }
  return dsigmaU_dt(point, epsilon);
}

double dsigma_dt(const PointResult& point, double epsilon, double phi_deg, Arithmetic arithmetic) {
  if (arithmetic == Arithmetic::checked && polarisationStatus(epsilon, phi_deg) != Status::ok) {
    return notANumber;
  }
  return dsigma_dt(point, epsilon, phi_deg);
}

double wFromPhotonEnergy(double photonEnergy_GeV) {
  if (!(std::isfinite(photonEnergy_GeV) && photonEnergy_GeV >= 0.0)) {
    return notANumber;
  }
  const double energy = photonEnergy_GeV * mevPerGev;
  return std::sqrt(protonMassSquared + 2.0 * protonMass * energy) / mevPerGev;
}

double photonEnergyFromW(double W_GeV) {
  if (!std::isfinite(W_GeV)) {
    return notANumber;
  }
  const double w = W_GeV * mevPerGev;
  return (w * w - protonMassSquared) / (2.0 * protonMass) / mevPerGev;
}

double beamAsymmetry(const PointResult& point) { return -(point.dsigTT_dt / point.dsigT_dt); }

double polarisedPhotonDsigma_dt(const PointResult& point, double degree, double psi_deg,
                                Arithmetic arithmetic) {
  if (arithmetic == Arithmetic::checked && polarisationStatus(degree, psi_deg) != Status::ok) {
    return notANumber;
  }
  const CrossSections transverse{point.sigmaT, 0.0, point.sigmaTT, 0.0};
  return crossSectionAtPhi(transverse, degree, psi_deg, jacobianKinematics(point));
}

namespace detail {

void evaluatePolarisedGroup(const Cutoffs& cutoffs, const PointGroup& group, AngleVariable variable,
                            Arithmetic arithmetic, const LaneKernel& kernel,
                            std::span<PolarisedPoint> out) {
  const std::size_t n = group.W_GeV.size();
  std::array<PreparedPoint, maxGroupPoints> prepared;
  std::array<const Kinematics*, maxGroupPoints> evaluatedKin{};
  std::array<std::size_t, maxGroupPoints> evaluatedIndex{};
  std::size_t evaluatedCount = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The lanes form the slashes themselves (see evaluatePointsFast). A real
    // photon (Q^2 = 0 in GeV^2, so in MeV^2) takes the lanes of real photons.
    preparePoint(prepared[i], cutoffs, group.W_GeV[i], group.Q2_GeV2[i], group.angle[i], variable,
                 arithmetic, polarisationCheck(group.polarisation[i]), kernel.formSums == nullptr);
    if (prepared[i].evaluated) {
      evaluatedKin[evaluatedCount] = &prepared[i].kin;
      evaluatedIndex[evaluatedCount++] = i;
    }
  }
  std::array<PointEvaluation, maxGroupPoints> evaluations;
  evaluatePointsFast(kernel, std::span(evaluatedKin).first(evaluatedCount), cutoffs,
                     constantMatrices(), std::span(evaluations).first(evaluatedCount), true);
  for (std::size_t e = 0; e < evaluatedCount; ++e) {
    finishPoint(prepared[evaluatedIndex[e]], evaluations[e].crossSections);
  }
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = {prepared[i].r, notANumber, notANumber};
    addPolarised(out[i], arithmetic, group.polarisation[i]);
  }
}

PointResult evaluateElectroproductionRaw(const Cutoffs& cutoffs, double W_GeV, double Q2_GeV2,
                                         double angle, AngleVariable variable) {
  return evaluate(cutoffs, W_GeV, Q2_GeV2, angle, variable, Arithmetic::raw, Status::ok, false);
}

}  // namespace detail

const char* versionText() { return version; }

}  // namespace pep
