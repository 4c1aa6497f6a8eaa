// The lepton-level cross sections: the model's dsigma/dt(eps, phi) of
// pep/evaluation.h times the photon fluxes of the lepton kinematics
// (pep/lepton.h states the conventions).

#include "events/lepton_cross_section.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>

#include "pep/evaluation.h"
#include "pep/lepton.h"

namespace pep {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double truePi = std::numbers::pi;

// True only when every value is finite; an empty list gives true.
bool allFinite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// All four cross sections NaN, with the failing lepton status and the model's status kept for the
// caller.
LeptonCrossSection failedSection(LeptonStatus status, Status modelStatus) {
  return {notANumber, notANumber, notANumber, notANumber, status, modelStatus};
}

}  // namespace

namespace detail {

// The checks run in a fixed order: the kinematics first (the model status is reported as ok, since
// it is not consulted), then phi, then the model's status. Only then is dsigma used.
LeptonCrossSection leptonCrossSectionOfDsigma(const LeptonKinematics& lepton, Status modelStatus,
                                              double dsigma_dt_ubPerGeV2, double phi_deg) {
  if (lepton.status != LeptonStatus::ok) {
    return failedSection(lepton.status, Status::ok);
  }
  if (!std::isfinite(phi_deg)) {
    return failedSection(LeptonStatus::nonFiniteInput, modelStatus);
  }
  switch (modelStatus) {
    case Status::ok:
      break;
    case Status::belowThreshold:
      return failedSection(LeptonStatus::belowThreshold, modelStatus);
    case Status::outsidePhysicalRegion:
      return failedSection(LeptonStatus::outsidePhysicalRegion, modelStatus);
    // Any other model status becomes modelFailed, keeping the model's own status alongside it.
    default:
      return failedSection(LeptonStatus::modelFailed, modelStatus);
  }
  // dsigma/dt(eps, phi) / (2 pi) = d2sigma/(dt dphi), in nb/GeV^2 per rad.
  const double dsigma = dsigma_dt_ubPerGeV2;
  // Spreads dsigma/dt over phi in nb. For example, 1 ub/GeV^2 gives 1000/(2 pi), about 159.2
  // nb/GeV^2 per rad.
  const double perRad = dsigma * nanobarnsPerMicrobarn / (2.0 * truePi);
  LeptonCrossSection r{};
  r.dsigma_dt_ubPerGeV2 = dsigma;
  // Each differential cross section is its photon flux times the same per-radian value.
  r.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad = lepton.fluxQ2W_perGeV3 * perRad;
  r.d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad = lepton.fluxXbQ2_perGeV2 * perRad;
  r.d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad = lepton.fluxElectron_perGeVSr * perRad;
  // A non-finite flux or dsigma fails the whole result rather than returning partial values.
  if (!allFinite({dsigma, r.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad, r.d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad,
                  r.d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad})) {
    return failedSection(LeptonStatus::nonFiniteResult, modelStatus);
  }
  r.status = LeptonStatus::ok;
  r.modelStatus = Status::ok;
  return r;
}

}  // namespace detail

LeptonCrossSection leptonCrossSectionOf(const LeptonKinematics& lepton, const PointResult& point,
                                        double phi_deg) {
  // dsigma_dt is evaluated only when all three inputs are good. Otherwise NaN is passed, and the
  // callee rejects it by status before reading it.
  const bool formed =
      lepton.status == LeptonStatus::ok && std::isfinite(phi_deg) && point.status == Status::ok;
  return detail::leptonCrossSectionOfDsigma(
      lepton, point.status, formed ? dsigma_dt(point, lepton.epsilon, phi_deg) : notANumber,
      phi_deg);
}

LeptonCrossSection leptonCrossSection(const Cutoffs& cutoffs, const LeptonKinematics& lepton,
                                      double minusT, double phi_deg) {
  // Bad kinematics or a non-finite -t or phi return before evaluateAtMinusT is called, so the
  // model never sees them.
  if (lepton.status != LeptonStatus::ok) {
    return failedSection(lepton.status, Status::ok);
  }
  if (!allFinite({minusT, phi_deg})) {
    return failedSection(LeptonStatus::nonFiniteInput, Status::ok);
  }
  return leptonCrossSectionOf(
      lepton, evaluateAtMinusT(cutoffs, lepton.W_GeV, lepton.Q2_GeV2, minusT), phi_deg);
}

}  // namespace pep
