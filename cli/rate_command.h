#pragma once
// The subcommand `rate`: the planning of an experiment. It estimates sigma
// of e p -> e' pi+ n inside an acceptance (two spectrometers, with the
// two-arm sampling, or detectors and the window's cuts with the window's
// sampling) by the generator's weighted trials to a tolerance
// (pep::estimateRate), and gives the rate for a luminosity (--luminosity,
// or --beam-current on the target), the counts in a --time, the events per
// hour, the share of trials that landed, the central kinematics of the two
// arms and the coverage quantiles of the accepted events. The options that
// decide the estimate are fields of the generator's run record
// (events/generator_run.h: the rules, the same names as `generate`).
// Output: a short report for people on standard output, or with --json one
// JSON object; --events FILE writes the accepted weighted events as the
// kinematics table (written to a temporary file and renamed, only when the
// estimate succeeded). --missing-mass-max M adds the radiated cross section
// inside the acceptance with M_X < M (pep::RadiatedCut: the soft-photon
// factor of each accepted event; --radiative chooses the effects) and its
// ratio to the Born. Exit status 0, or 2 with one line on standard error
// naming the value at fault and nothing written.

#include <string>
#include <vector>

#include "events/generator_run.h"

namespace CLI {
class App;
}

namespace pep {

struct RateCommandOptions {
  std::vector<std::string> runTexts = std::vector<std::string>(runFieldCount);
  std::string maxTrials;  // as typed (default 10^8)
  std::string jobs;       // as typed (default all cores)
  bool json = false;
  std::string eventsFile;      // the accepted events' kinematics table
  std::string missingMassMax;  // M_X cut of the radiated cross section, GeV, as typed
  std::string radiative;       // internal, internal+external or none, as typed
};

// Adds `rate` to `app` with its options bound to `o`.
CLI::App* addRateCommand(CLI::App& app, RateCommandOptions& o);

// Runs a parsed `rate`; returns the exit status.
int runRate(RateCommandOptions& o, CLI::App& command);

}  // namespace pep
