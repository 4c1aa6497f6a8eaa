// The electrons' radiation in a generator's trial (events/radiated_vertex.h).

#include "events/radiated_vertex.h"

#include <algorithm>
#include <cmath>

#include "events/four_momenta.h"
#include "events/target_trial.h"

namespace pep::detail {

namespace {

// Refuses NaN, infinities, zero and negatives alike.
bool positiveFinite(double x) { return std::isfinite(x) && x > 0.0; }

}  // namespace

bool radiates(const GeneratorConfig& c) { return c.radiation.kind != RadiationKind::none; }

// Checks run in order and return the first failure. A kind of none returns before any other field
// is looked at, so even a photon beam is valid with none.
const char* radiationInvalidReason(const GeneratorConfig& c) {
  const EventRadiation& r = c.radiation;
  if (r.kind == RadiationKind::none) {
    return nullptr;
  }
  if (r.kind != RadiationKind::internal && r.kind != RadiationKind::internalAndExternal) {
    return "the radiation is not none, internal or internal and external";
  }
  if (c.photonBeam.enabled) {
    return "a photon beam's events have no radiating electrons";
  }
  if (c.beams.setup != BeamSetup::fixedTarget) {
    return "radiation needs fixed-target beams";
  }
  // The minimum photon energy must lie strictly between 0 and the electron beam energy.
  if (!positiveFinite(r.minPhotonEnergy_GeV) ||
      !(r.minPhotonEnergy_GeV < c.beams.electronEnergy_GeV)) {
    return "the minimum photon energy is not above 0 and below the beam energy";
  }
  if (!positiveFinite(r.targetRadius_cm)) {
    return "the target radius is not above 0";
  }
  if (!positiveFinite(r.radiationLength_gPerCm2)) {
    return "the radiation length is not above 0";
  }
  return nullptr;
}

RadiativeEffects trialEffects(const GeneratorConfig& c, const Position& position,
                              double scatteredTheta_rad) {
  // External radiation is on only for the internalAndExternal kind.
  return effectsAt(c, c.radiation.kind == RadiationKind::internalAndExternal, position,
                   scatteredTheta_rad);
}

RadiativeEffects effectsAt(const GeneratorConfig& c, bool external, const Position& position,
                           double scatteredTheta_rad) {
  RadiativeEffects effects;
  effects.internal = true;
  const Target& target = c.target;
  // A zero-length target skips the cell, leaving the external fields at the RadiativeEffects
  // defaults.
  if (external && target.length_cm > 0.0) {
    TargetCell cell;
    cell.length_cm = target.length_cm;
    cell.radius_cm = c.radiation.targetRadius_cm;
    cell.density_gPerCm3 = target.density_gPerCm3;
    cell.radiationLength_gPerCm2 = c.radiation.radiationLength_gPerCm2;
    // The vertex's depth from the cell's upstream end (mm to cm).
    const double upstream = target.zOffset_cm - 0.5 * target.length_cm;
    // Example: zOffset 0 cm and length 10 cm put the upstream end at -5 cm. A vertex at z = 20 mm
    // is 2 cm, so its depth is 7 cm. Vertices outside the cell are clamped to its ends.
    const double z = std::clamp(0.1 * position.z_mm - upstream, 0.0, target.length_cm);
    const RadiatorThicknesses t = targetThicknesses(cell, z, scatteredTheta_rad);
    effects.external = true;
    effects.thicknessBefore_X0 = t.before_X0;
    effects.thicknessAfter_X0 = t.after_X0;
  }
  return effects;
}

RadiatedVertex radiatedVertex(const GeneratorConfig& c, const LeptonKinematics& detected,
                              const Position& position, double uIncident, double uScattered) {
  RadiatedVertex v;
  const FourMomentum& k = detected.beamElectron;
  const FourMomentum& e = detected.scatteredElectron;
  const double theta = polarAngleOf(e);
  const double phi = azimuthOf(e);
  const RadiativeTrial trial =
      radiativeTrial(k.E_GeV, e.E_GeV, theta, c.radiation.minPhotonEnergy_GeV,
                     trialEffects(c, position, theta), uIncident, uScattered);
  // Any failure returns v as built: ok false and weight 0.
  if (trial.status != RadiativeStatus::ok || !positiveFinite(trial.weight)) {
    return v;
  }
  const Beams beams = fixedTargetBeams(trial.vertexIncidentEnergy_GeV);
  // The vertex's incident electron must carry more than its mass, or no lepton kinematics can be
  // formed.
  if (!(trial.vertexIncidentEnergy_GeV > electronMass_GeV)) {
    return v;
  }
  // The vertex's scattered electron keeps the detected angles theta and phi, at the trial's
  // radiated energy.
  v.vertex = leptonKinematicsFromElectron(beams, trial.vertexScatteredEnergy_GeV, theta, phi);
  if (v.vertex.status != LeptonStatus::ok) {
    return v;
  }
  // Each photon is the four-momentum difference across its radiation. It stays zero when the
  // trial's photon energy is not positive.
  if (trial.incidentPhoton_GeV > 0.0) {
    v.incidentPhoton = minus(k, v.vertex.beamElectron);
  }
  if (trial.scatteredPhoton_GeV > 0.0) {
    v.scatteredPhoton = minus(v.vertex.scatteredElectron, e);
  }
  v.weight = trial.weight;
  v.ok = true;
  return v;
}

RadiationUniforms radiationUniforms(const GeneratorConfig& c, std::uint64_t stream,
                                    std::uint64_t index) {
  // The trial's block 3 of uniforms; its first two numbers give the incident and scattered draws.
  const auto u = trialBlockUniforms(c, stream, index, 3);
  return {u[0], u[1]};
}

}  // namespace pep::detail
