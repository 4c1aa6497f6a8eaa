#pragma once
// The electrons' radiation in a generator's trial (pep/generator.h, "Radiated
// photons"): from the detected electron of a trial to the vertex's lepton
// kinematics, the two photons and the radiative weight, and the thicknesses
// of the target's liquid before and after the vertex. Fixed-target beams.

#include <cstdint>

#include "pep/generator.h"
#include "pep/lepton.h"
#include "pep/radiative.h"
#include "pep/target.h"

namespace pep::detail {

// Whether the trials radiate (a kind other than none).
bool radiates(const GeneratorConfig& config);

// Why the radiation of a configuration is not valid, naming the field; nullptr
// where it is (always for none).
const char* radiationInvalidReason(const GeneratorConfig& config);

// The effects of a trial whose vertex is at `position` (mm) with the
// scattered electron at theta_e: internal always; external with the
// thicknesses of the target cell's liquid (pep::targetThicknesses from the
// depth of the vertex's z in the cell; none for a point target).
RadiativeEffects trialEffects(const GeneratorConfig& config, const Position& position,
                              double scatteredTheta_rad);
// The same with external radiation on or off whatever the configuration's
// kind (the rate's radiated cut chooses its own).
RadiativeEffects effectsAt(const GeneratorConfig& config, bool external, const Position& position,
                           double scatteredTheta_rad);

// A trial's vertex after the radiation of its detected electron.
struct RadiatedVertex {
  bool ok = false;                // false: no vertex (the radiative trial or its kinematics failed)
  LeptonKinematics vertex{};      // at E - k_i and E' + k_f, the detected angles
  FourMomentum incidentPhoton{};  // the beam electron less the vertex's incident one (0: none)
  FourMomentum scatteredPhoton{};  // the vertex's scattered electron less the detected (0: none)
  double weight = 0.0;             // the radiative trial's (1 + delta) w_i w_f
};

// The radiation of the trial whose detected electron is `detected` (at the
// trial's beams), its vertex at `position`, with the uniform numbers u13, u14.
RadiatedVertex radiatedVertex(const GeneratorConfig& config, const LeptonKinematics& detected,
                              const Position& position, double uIncident, double uScattered);

// u13, u14 of a trial (block 3 of its random numbers).
struct RadiationUniforms {
  double incident;
  double scattered;
};
RadiationUniforms radiationUniforms(const GeneratorConfig& config, std::uint64_t stream,
                                    std::uint64_t index);

}  // namespace pep::detail
