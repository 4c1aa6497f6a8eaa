// Events of e p -> e' pi+ n (pep/generator.h): the sampling of a trial from
// counter-based random numbers, its weight, the envelope's pre-scan and the
// runs of trials, weighted or accepted against the envelope.

#include "pep/generator.h"

#include <Random123/philox.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <numbers>
#include <span>

#include "events/generator_checks.h"
#include "events/given_uniforms.h"
#include "events/lepton_cross_section.h"
#include "events/photon_beam.h"
#include "events/radiated_vertex.h"
#include "events/target_trial.h"
#include "events/trial_groups.h"
#include "events/two_arm_sampling.h"
#include "lepton/beam_frame.h"
#include "pep/batch.h"
#include "pep/lepton.h"

namespace pep {

namespace {

using detail::finiteRange;

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// The trials whose events are formed together (their model points in groups).
constexpr std::size_t trialsAtOnce = 64;
constexpr const char* generatorStatusTexts[] = {"ok",
                                                "invalid beams",
                                                "invalid window",
                                                "empty window",
                                                "envelope not found",
                                                "t slope too steep",
                                                "invalid acceptance",
                                                "invalid target",
                                                "invalid radiation"};

// Eight uniform numbers in (0, 1) of trial `index`: two Philox4x64-10 blocks.
struct Uniforms {
  double u[8];
};

double toUniform(std::uint64_t x) {
  // The top 53 bits, shifted by half a step: never 0 or 1.
  return (static_cast<double>(x >> 11) + 0.5) * 0x1p-53;
}

Uniforms uniformsOf(std::uint64_t seed, std::uint64_t stream, std::uint64_t index) {
  using Philox = r123::Philox4x64;
  Philox philox;
  const Philox::key_type key = {{seed, stream}};
  Uniforms result{};
  const Philox::ctr_type first = philox(Philox::ctr_type{{index, 0, 0, 0}}, key);
  const Philox::ctr_type second = philox(Philox::ctr_type{{index, 1, 0, 0}}, key);
  for (int i = 0; i < 4; ++i) {
    result.u[i] = toUniform(first.v[i]);
  }
  for (int i = 0; i < 4; ++i) {
    result.u[4 + i] = toUniform(second.v[i]);
  }
  return result;
}

Uniforms givenUniforms(const double* u) {
  Uniforms result{};
  std::copy(u, u + std::size(result.u), result.u);
  return result;
}

// The integral of (Q^2)^-p over [low, high], and the Q^2 at the fraction u
// of it (ln Q^2 uniform for p = 1).
double q2Normalisation(double low, double high, double p) {
  if (std::abs(p - 1.0) < 1e-12) {
    return std::log(high / low);
  }
  return (std::pow(high, 1.0 - p) - std::pow(low, 1.0 - p)) / (1.0 - p);
}

double sampleQ2(double low, double high, double p, double u) {
  if (std::abs(p - 1.0) < 1e-12) {
    return std::min(high, low * std::exp(u * std::log(high / low)));
  }
  const double a = std::pow(low, 1.0 - p);
  const double b = std::pow(high, 1.0 - p);
  return std::clamp(std::pow(a + u * (b - a), 1.0 / (1.0 - p)), low, high);
}

// Whether any particle has an acceptance (a cut on the electron sampling's
// trials, or the two-arm sampling).
bool hasAcceptance(const Acceptance& a) {
  return a.electron.kind != AcceptanceKind::none || a.pion.kind != AcceptanceKind::none ||
         a.neutron.kind != AcceptanceKind::none;
}

// The window's ranges as the two-arm sampling's cuts: any numbers with
// low < high, infinite ends allowed.
const char* twoArmInvalidReason(const GeneratorConfig& config) {
  if (!(config.Q2_GeV2.low < config.Q2_GeV2.high)) {
    return "the Q^2 range is not low < high";
  }
  if (!(config.W_GeV.low < config.W_GeV.high)) {
    return "the W range is not low < high";
  }
  if (!(config.minusT_GeV2.low < config.minusT_GeV2.high)) {
    return "the -t range is not low < high";
  }
  if (!(config.phi_deg.low < config.phi_deg.high)) {
    return "the phi range is not low < high";
  }
  if (finiteRange(config.phi_deg) && !(config.phi_deg.high - config.phi_deg.low <= 360.0)) {
    return "the phi range is longer than 360 degrees";
  }
  if (!std::isfinite(config.minusTSlope_perGeV2) || config.minusTSlope_perGeV2 < 0.0) {
    return "the -t slope is negative or not finite";
  }
  if (!std::isfinite(config.Q2Power)) {
    return "the Q^2 power is not finite";
  }
  return nullptr;
}

FourMomentum nanMomentum() { return {notANumber, notANumber, notANumber, notANumber}; }

Event failedEvent(std::uint64_t index) {
  const FourMomentum n = nanMomentum();
  return {index,          n,          n,          n,          n,          n,   n,   notANumber,
          notANumber,     notANumber, notANumber, notANumber, notANumber, 0.0, 0.0, false,
          {0.0, 0.0, 0.0}};
}

}  // namespace

const char* generatorStatusText(GeneratorStatus status) {
  const int i = static_cast<int>(status);
  return i >= 0 && i < static_cast<int>(std::size(generatorStatusTexts)) ? generatorStatusTexts[i]
                                                                         : "unknown status";
}

const char* generatorInvalidReason(const GeneratorConfig& config) {
  if (config.photonBeam.enabled) {
    return detail::photonInvalidReason(config);
  }
  if (const char* reason = detail::cutoffsReason(config.cutoffs)) {
    return reason;
  }
  if (!(config.beamEnergySpread >= 0.0 && config.beamEnergySpread <= largestBeamEnergySpread)) {
    return "the beam energy spread is negative, not finite or above 0.1";
  }
  if (isTwoArm(config.acceptance)) {
    return twoArmInvalidReason(config);
  }
  if (!finiteRange(config.Q2_GeV2)) {
    return "the Q^2 range is not two finite numbers, low < high";
  }
  if (!finiteRange(config.W_GeV)) {
    return "the W range is not two finite numbers, low < high";
  }
  if (!(config.Q2_GeV2.low > 0.0)) {
    return "the Q^2 range does not start above 0";
  }
  if (config.W_GeV.low < 0.0) {
    return "the W range starts below 0";
  }
  if (const char* reason = detail::minusTAndPhiReason(config)) {
    return reason;
  }
  if (!std::isfinite(config.Q2Power)) {
    return "the Q^2 power is not finite";
  }
  return nullptr;
}

const char* generatorRadiationReason(const GeneratorConfig& config) {
  return detail::radiationInvalidReason(config);
}

Generator prepareGenerator(const GeneratorConfig& config) {
  if (config.photonBeam.enabled) {
    // A photon beam's events have no radiating electrons, acceptance, target
    // or spread (yet): refused rather than left out silently.
    if (detail::radiates(config)) {
      Generator g;
      g.config = config;
      g.status = GeneratorStatus::invalidRadiation;
      return g;
    }
    const Acceptance& a = config.acceptance;
    const Target& target = config.target;
    if (a.electron.kind != AcceptanceKind::none || a.pion.kind != AcceptanceKind::none ||
        a.neutron.kind != AcceptanceKind::none) {
      Generator g;
      g.config = config;
      g.status = GeneratorStatus::invalidAcceptance;
      return g;
    }
    if (target.length_cm != 0.0 || target.zOffset_cm != 0.0 || target.raster != RasterShape::none ||
        config.beamEnergySpread != 0.0) {
      Generator g;
      g.config = config;
      g.status = GeneratorStatus::invalidTarget;
      return g;
    }
    return detail::preparePhotonGenerator(config);
  }
  Generator g;
  g.config = config;
  detail::BeamFrame frame{};
  if (!detail::beamFrame(config.beams, frame)) {
    g.status = GeneratorStatus::invalidBeams;
    return g;
  }
  if (!acceptanceFault(config.acceptance, config.beams).empty()) {
    g.status = GeneratorStatus::invalidAcceptance;
    return g;
  }
  if (generatorInvalidReason(config) != nullptr) {
    g.status = GeneratorStatus::invalidWindow;
    return g;
  }
  if (!targetFault(config.target).empty()) {
    g.status = GeneratorStatus::invalidTarget;
    return g;
  }
  if (detail::radiationInvalidReason(config) != nullptr) {
    g.status = GeneratorStatus::invalidRadiation;
    return g;
  }
  if (isTwoArm(config.acceptance)) {
    // The spectrometers decide where trials land; the window's ranges are
    // cuts, and an acceptance no event reaches is found by the envelope.
    g.Q2Low_GeV2 = std::max(config.Q2_GeV2.low, smallestQ2_GeV2);
    g.Q2High_GeV2 = config.Q2_GeV2.high;
    g.status = GeneratorStatus::ok;
    return g;
  }
  // With a spread of the beam energy: the reach of the largest energy a
  // trial can have (each trial cuts W to the reach of its own).
  detail::beamFrame(detail::largestTrialBeams(config), frame);
  const double width = config.minusT_GeV2.high - config.minusT_GeV2.low;
  if (!(std::exp(-config.minusTSlope_perGeV2 * width) >= std::numeric_limits<double>::min())) {
    g.status = GeneratorStatus::minusTSlopeTooSteep;
    return g;
  }
  // Where the massless lepton current holds.
  const double q2Low = std::max(config.Q2_GeV2.low, smallestQ2_GeV2);
  const double wNeeded = std::max(config.W_GeV.low, detail::pionThreshold_GeV);
  const auto reaches = [&](double Q2) {
    const double w = detail::largestW_GeV(frame, Q2);
    return w > wNeeded;  // false for NaN
  };
  if (!(config.Q2_GeV2.high > q2Low) || !(config.W_GeV.high > wNeeded) || !reaches(q2Low)) {
    g.status = GeneratorStatus::emptyWindow;
    return g;
  }
  double reached = config.Q2_GeV2.high;
  if (!reaches(reached)) {
    // The largest W falls with Q^2: bisect for the last Q^2 that still reaches
    // (2100 halvings take any range of doubles down to adjacent numbers).
    double lo = q2Low;
    double hi = config.Q2_GeV2.high;
    for (int i = 0; i < 2100 && lo < hi; ++i) {
      const double mid = 0.5 * (lo + hi);
      if (mid <= lo || mid >= hi) {
        break;
      }
      (reaches(mid) ? lo : hi) = mid;
    }
    reached = lo;
  }
  if (!(reached > q2Low)) {
    g.status = GeneratorStatus::emptyWindow;
    return g;
  }
  // -t: the largest -t of the physical region grows with W and with Q^2, so
  // that at the corner of the highest W and Q^2 the beams reach it is at
  // least that of any point of the window; a -t range above it is empty.
  const double wTop = std::min(config.W_GeV.high, detail::largestW_GeV(frame, q2Low));
  if (!(config.minusT_GeV2.low < detail::physicalMinusT(wTop, reached).high)) {
    g.status = GeneratorStatus::emptyWindow;
    return g;
  }
  g.Q2Low_GeV2 = q2Low;
  g.Q2High_GeV2 = reached;
  g.status = GeneratorStatus::ok;
  return g;
}

namespace {

// A trial before the model: its sampled kinematics, its electron and final
// state and the density it was drawn with.
struct TrialSample {
  bool physical = false;
  double Q2 = 0.0;
  double W = 0.0;
  double minusT = 0.0;
  double phiDeg = 0.0;
  double electronPhi = 0.0;
  double density = 0.0;  // of the trial in (Q^2, W, t, phi)
  Position vertex{0.0, 0.0, 0.0};
  LeptonKinematics lepton{};  // the vertex's (with radiation: after the incident photon)
  FinalState fin{};           // its electron the detected one
  // With radiation: the detected electron, the photons and the radiative
  // factor of the weight (1 without).
  bool radiated = false;
  FourMomentum beamElectron{};  // the trial's beam electron (the vertex's lepton has E - k_i)
  FourMomentum detectedElectron{};
  FourMomentum incidentPhoton{};
  FourMomentum scatteredPhoton{};
  double radiativeFactor = 1.0;
};

// `given`: the trial's u1..u8 in place of Philox's (nullptr: Philox's).
TrialSample sampleTrial(const Generator& g, std::uint64_t index, std::uint64_t stream,
                        const double* given = nullptr) {
  TrialSample t;
  if (g.status != GeneratorStatus::ok) {
    return t;
  }
  const GeneratorConfig& c = g.config;
  const Uniforms r = given != nullptr ? givenUniforms(given) : uniformsOf(c.seed, stream, index);
  // The trial's beams (its own electron energy where the beam has a spread)
  // and its vertex: the physics of the trial is that of these beams.
  const detail::TrialBeam trialBeam = detail::trialBeamOf(c, stream, index);
  const Beams beams = trialBeam.beams;
  t.vertex = trialBeam.vertex;
  if (isTwoArm(c.acceptance)) {
    const bool radiated = detail::radiates(c);
    const detail::RadiationUniforms ur =
        radiated ? detail::radiationUniforms(c, stream, index) : detail::RadiationUniforms{};
    const detail::TwoArmSample s =
        detail::sampleTwoArm(c, beams, r.u, radiated ? &ur : nullptr, t.vertex);
    if (s.physical) {
      t.physical = true;
      t.Q2 = s.lepton.Q2_GeV2;
      t.W = s.lepton.W_GeV;
      t.minusT = s.minusT;
      t.phiDeg = s.phiDeg;
      t.electronPhi = s.electronPhi;
      t.density = s.density;
      t.lepton = s.lepton;
      t.fin.electron = s.detectedElectron;
      t.radiated = radiated;
      t.beamElectron = s.beamElectron;
      t.incidentPhoton = s.incidentPhoton;
      t.scatteredPhoton = s.scatteredPhoton;
      t.radiativeFactor = s.radiativeWeight;
      t.fin.pion = s.pion;
      t.fin.neutron = s.neutron;
      t.fin.status = LeptonStatus::ok;
    }
    return t;
  }
  // Q^2 with the density (Q^2)^-p / norm.
  const double Q2 = sampleQ2(g.Q2Low_GeV2, g.Q2High_GeV2, c.Q2Power, r.u[0]);
  const double q2Norm = q2Normalisation(g.Q2Low_GeV2, g.Q2High_GeV2, c.Q2Power);
  // W uniform up to the beams' reach at this Q^2.
  detail::BeamFrame frame{};
  if (!detail::beamFrame(beams, frame)) {
    return t;
  }
  const double wLow = std::max(c.W_GeV.low, detail::pionThreshold_GeV);
  const double wHigh = std::min(c.W_GeV.high, detail::largestW_GeV(frame, Q2));
  if (!(wHigh > wLow)) {
    return t;
  }
  const double W = wLow + r.u[1] * (wHigh - wLow);
  const double electronPhi = 2.0 * std::numbers::pi * r.u[4];
  // With radiation Q^2 and W are the detected electron's, and -t and phi are
  // sampled at the vertex that its photons leave.
  double vertexQ2 = Q2;
  double vertexW = W;
  if (detail::radiates(c)) {
    const LeptonKinematics detected = leptonKinematicsAtQ2W(beams, Q2, W, electronPhi);
    if (detected.status != LeptonStatus::ok) {
      return t;
    }
    const detail::RadiationUniforms ur = detail::radiationUniforms(c, stream, index);
    const detail::RadiatedVertex v =
        detail::radiatedVertex(c, detected, t.vertex, ur.incident, ur.scattered);
    if (!v.ok) {
      return t;
    }
    t.radiated = true;
    t.beamElectron = detected.beamElectron;
    t.detectedElectron = detected.scatteredElectron;
    t.incidentPhoton = v.incidentPhoton;
    t.scatteredPhoton = v.scatteredPhoton;
    t.lepton = v.vertex;
    // The radiative weight and the ratio of the Jacobians |d(Q^2, W)/d(E', cos theta_e)|
    // (the Born per dE' dOmega at the vertex, the trial's density per dQ^2 dW detected).
    t.radiativeFactor = v.weight * v.vertex.jacobianQ2W_GeV2 / detected.jacobianQ2W_GeV2;
    vertexQ2 = v.vertex.Q2_GeV2;
    vertexW = v.vertex.W_GeV;
    if (!(vertexW > detail::pionThreshold_GeV)) {
      return t;
    }
  }
  // -t in the physical range at (W, Q^2), exponential with slope b.
  const detail::MinusTRange physical = detail::physicalMinusT(vertexW, vertexQ2);
  const double tLow = std::max(c.minusT_GeV2.low, physical.low);
  const double tHigh = std::min(c.minusT_GeV2.high, physical.high);
  if (!(tHigh > tLow)) {
    return t;
  }
  const double span = tHigh - tLow;
  const double b = c.minusTSlope_perGeV2;
  double minusT = 0.0;
  double tDensity = 0.0;
  if (b * span > 1e-9) {
    const double norm = -std::expm1(-b * span);  // 1 - exp(-b span)
    const double x = -std::log1p(-r.u[2] * norm) / b;
    minusT = std::min(tLow + x, tHigh);
    tDensity = b * std::exp(-b * (minusT - tLow)) / norm;
  } else {
    minusT = tLow + r.u[2] * span;
    tDensity = 1.0 / span;
  }
  const double phiDeg = c.phi_deg.low + r.u[3] * (c.phi_deg.high - c.phi_deg.low);
  const double phiSpan_rad = (c.phi_deg.high - c.phi_deg.low) * std::numbers::pi / 180.0;

  if (!t.radiated) {
    t.lepton = leptonKinematicsAtQ2W(beams, Q2, W, electronPhi);
  }
  if (t.lepton.status != LeptonStatus::ok || !std::isfinite(minusT) || !std::isfinite(phiDeg)) {
    return t;
  }
  t.fin = finalState(t.lepton, minusT, phiDeg);
  if (t.radiated) {
    t.fin.electron = t.detectedElectron;  // the vertex's electron has radiated its photon
  }
  // The acceptance as a cut: a trial outside gives no event.
  if (hasAcceptance(c.acceptance) && t.fin.status == LeptonStatus::ok &&
      !insideAcceptance(c.acceptance, t.fin.electron, t.fin.pion, t.fin.neutron)) {
    return TrialSample{};
  }
  t.Q2 = vertexQ2;
  t.W = vertexW;
  t.minusT = minusT;
  t.phiDeg = phiDeg;
  t.electronPhi = electronPhi;
  t.density = tDensity / (std::pow(Q2, c.Q2Power) * q2Norm * (wHigh - wLow) * phiSpan_rad);
  t.physical = true;
  return t;
}

// The event of a sampled trial from the model at its point: the status of
// evaluateAtMinusT(cutoffs, lepton.W_GeV, lepton.Q2_GeV2, minusT) with the
// check of the lepton's eps and the trial's phi, and (where ok) its
// dsigma/dt(eps, phi), ub/GeV^2, as the public batch gives them.
Event trialEventOf(std::uint64_t index, const TrialSample& t, Status modelStatus,
                   double dsigma_dt_ubPerGeV2) {
  if (!t.physical) {
    return failedEvent(index);
  }
  const LeptonCrossSection xs =
      detail::leptonCrossSectionOfDsigma(t.lepton, modelStatus, dsigma_dt_ubPerGeV2, t.phiDeg);
  const double d4 = xs.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad;
  if (t.fin.status != LeptonStatus::ok || xs.status != LeptonStatus::ok || !std::isfinite(d4)) {
    return failedEvent(index);
  }
  const double weight = d4 * t.radiativeFactor / t.density;
  return {index,
          t.radiated ? t.beamElectron : t.lepton.beamElectron,
          t.lepton.beamProton,
          t.lepton.virtualPhoton,
          t.fin.electron,
          t.fin.pion,
          t.fin.neutron,
          t.Q2,
          t.W,
          t.minusT,
          t.phiDeg,
          t.electronPhi,
          t.lepton.epsilon,
          weight,
          weight,
          true,
          t.vertex,
          t.incidentPhoton,
          t.scatteredPhoton};
}

// trialEvent of the trials first, first + 1, ... into out, the model points
// of each group of trials evaluated together by the public batch on the
// calling thread (in the lanes of its SIMD set: the same bits as one by one).
// `given` (empty: none): the trials' u1..u8 in place of Philox's.
void trialEvents(const Generator& g, std::uint64_t first, std::uint64_t stream,
                 std::span<Event> out, std::span<const detail::TrialUniforms> given = {}) {
  if (g.config.photonBeam.enabled) {
    detail::photonTrialEvents(g, first, stream, out);
    return;
  }
  detail::evaluateTrialGroups<TrialSample>(
      g.config.cutoffs, first, out,
      [&](std::uint64_t index) {
        return sampleTrial(g, index, stream, given.empty() ? nullptr : given[index - first].data());
      },
      [](const TrialSample& t) {
        return detail::TrialModelPoint{t.physical, t.lepton.W_GeV,   t.lepton.Q2_GeV2,
                                       t.minusT,   t.lepton.epsilon, t.phiDeg};
      },
      [](std::uint64_t index, const TrialSample& t, Status status, double dsigma) {
        return trialEventOf(index, t, status, dsigma);
      },
      failedEvent);
}

}  // namespace

Event trialEvent(const Generator& g, std::uint64_t index, std::uint64_t stream) {
  if (g.config.photonBeam.enabled) {
    return detail::photonTrialEvent(g, index, stream);
  }
  const TrialSample t = sampleTrial(g, index, stream);
  if (!t.physical) {
    return failedEvent(index);
  }
  const PointResult point =
      evaluateAtMinusT(g.config.cutoffs, t.lepton.W_GeV, t.lepton.Q2_GeV2, t.minusT);
  Status modelStatus = point.status;
  if (modelStatus == Status::ok) {
    modelStatus = polarisationStatus(t.lepton.epsilon, t.phiDeg);
  }
  const double dsigma =
      modelStatus == Status::ok ? dsigma_dt(point, t.lepton.epsilon, t.phiDeg) : notANumber;
  return trialEventOf(index, t, modelStatus, dsigma);
}

namespace detail {

TrialUniforms trialUniforms(const Generator& g, std::uint64_t stream, std::uint64_t index) {
  const Uniforms r = uniformsOf(g.config.seed, stream, index);
  TrialUniforms result{};
  std::copy(std::begin(r.u), std::end(r.u), result.begin());
  return result;
}

void trialEventsOfUniforms(const Generator& g, std::uint64_t first, std::uint64_t stream,
                           std::span<const TrialUniforms> u, std::span<Event> out) {
  trialEvents(g, first, stream, out, u.first(out.size()));
}

}  // namespace detail

double acceptanceNumber(const Generator& g, std::uint64_t index, std::uint64_t stream) {
  return uniformsOf(g.config.seed, stream, index).u[5];
}

double largestMinusTSlope(const GeneratorConfig& config, std::uint64_t trials) {
  if (isTwoArm(config.acceptance)) {
    return std::numeric_limits<double>::infinity();  // no -t density
  }
  const double width = config.minusT_GeV2.high - config.minusT_GeV2.low;
  if (trials < 3 || !(width > 0.0)) {
    return 0.0;
  }
  return 2.0 * std::log(static_cast<double>(trials - 1)) / width;
}

Envelope findEnvelope(const Generator& g, std::size_t trials, double safetyFactor) {
  if (g.status != GeneratorStatus::ok) {
    return {notANumber, notANumber, g.status};
  }
  if (trials > 0 && g.config.minusTSlope_perGeV2 > largestMinusTSlope(g.config, trials)) {
    return {notANumber, notANumber, GeneratorStatus::minusTSlopeTooSteep};
  }
  double largest = 0.0;
  std::array<Event, trialsAtOnce> events{};
  for (std::size_t begin = 0; begin < trials; begin += trialsAtOnce) {
    const std::size_t n = std::min(trialsAtOnce, trials - begin);
    trialEvents(g, begin, 1, std::span(events).first(n));
    for (std::size_t k = 0; k < n; ++k) {
      const Event& e = events[k];
      if (e.physical && std::isfinite(e.trialWeight_nb)) {
        largest = std::max(largest, e.trialWeight_nb);
      }
    }
  }
  if (!(largest > 0.0) || !std::isfinite(largest) || !(safetyFactor >= 1.0) ||
      !std::isfinite(safetyFactor)) {
    return {notANumber, largest, GeneratorStatus::envelopeNotFound};
  }
  return {largest * safetyFactor, largest, GeneratorStatus::ok};
}

void addTotals(TrialTotals& a, const TrialTotals& b) {
  a.trials += b.trials;
  a.events += b.events;
  a.overweights += b.overweights;
  a.sumWeight_nb += b.sumWeight_nb;
  a.sumWeight2_nb2 += b.sumWeight2_nb2;
  a.largestOverweight = std::max(a.largestOverweight, b.largestOverweight);
}

TrialTotals generateTrials(const Generator& g, double envelope, std::uint64_t first,
                           std::size_t count, std::vector<Event>& events) {
  TrialTotals totals;
  const bool unweighted = envelope > 0.0;
  std::array<Event, trialsAtOnce> trialsNow{};
  for (std::size_t i = 0; i < count; ++i) {
    if (i % trialsAtOnce == 0) {
      trialEvents(g, first + i, 0, std::span(trialsNow).first(std::min(trialsAtOnce, count - i)));
    }
    Event e = trialsNow[i % trialsAtOnce];
    ++totals.trials;
    if (!e.physical) {
      continue;
    }
    const double w = e.trialWeight_nb;
    totals.sumWeight_nb += w;
    totals.sumWeight2_nb2 += w * w;
    if (unweighted) {
      if (!(acceptanceNumber(g, first + i, 0) * envelope < w)) {
        continue;
      }
      if (w > envelope) {
        ++totals.overweights;
        e.eventWeight = w / envelope;
        totals.largestOverweight = std::max(totals.largestOverweight, e.eventWeight);
      } else {
        e.eventWeight = 1.0;
      }
    }
    ++totals.events;
    events.push_back(e);
  }
  return totals;
}

SigmaEstimate sigmaEstimate(const TrialTotals& t) {
  if (t.trials == 0) {
    return {notANumber, notANumber};
  }
  const double n = static_cast<double>(t.trials);
  const double mean = t.sumWeight_nb / n;
  const double variance = std::max(0.0, t.sumWeight2_nb2 / n - mean * mean);
  return {mean, std::sqrt(variance / n)};
}

}  // namespace pep
