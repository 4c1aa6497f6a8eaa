#pragma once
// The options of the planning of an experiment, shared by `rate` and
// `generate`: the acceptance of each final particle (a spectrometer's arm
// and setting, or a detector's ranges), the target and its raster, the
// beam-energy spread, the luminosity (given, or a beam current on the
// target), the time and the rate's tolerance. Each is a field of the run's
// record (events/generator_run.h: its rule and its text); here they are
// only named for CLI11, their texts kept by RunField.

#include <string>
#include <vector>

#include "events/generator_run.h"

namespace CLI {
class App;
}

namespace pep {

// Adds the planning options of `command` bound to texts[field] (texts has
// runFieldCount entries); --poisson as a flag bound to `poisson` where it
// is given (generate), left out otherwise (rate). The recorded
// expected-events is no option of the command line.
void addPlanningOptions(CLI::App& command, std::vector<std::string>& texts, bool* poisson);

// Adds the radiation options of `generate` (radiative, min-photon-energy,
// target-radius, radiation-length) bound to texts[field].
void addRadiationOptions(CLI::App& command, std::vector<std::string>& texts);

// Whether `field` is an option that addPlanningOptions adds.
bool isPlanningOption(RunField field, bool withPoisson);

}  // namespace pep
