// The subcommand `rate` (cli/rate_command.h): the options read into the run
// record, the estimate of sigma inside the acceptance, the report or the
// JSON object, and the accepted events' kinematics table.

#include "cli/rate_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/output_file.h"
#include "cli/planning_options.h"
#include "events/number_syntax.h"
#include "pep/event_files.h"
#include "pep/rate.h"
#include "pep/version.h"

namespace pep {

namespace {

// Every failure of the command exits with this status: a bad option, a generator that cannot be
// prepared, a failed estimate, and an output that cannot be written.
constexpr int usageErrorStatus = 2;
// Caps --jobs and the default thread count alike.
constexpr unsigned largestThreads = 64;
// Used unless --max-trials is given; estimateRate then returns the estimate it has reached by this
// count.
constexpr std::uint64_t defaultMaxTrials = 100'000'000;
// The relative tolerance used when the run gives none.
constexpr double defaultTolerance = 1e-3;
// The accepted events kept for the coverage and the events file.
constexpr std::size_t keptEvents = 200'000;

// The run's fields that `rate` reads beside the planning ones.
constexpr RunField classicRateFields[] = {
    RunField::cutoffs,      RunField::beamEnergy, RunField::electronEnergy,
    RunField::protonEnergy, RunField::Q2,         RunField::W,
    RunField::minusT,       RunField::phi,        RunField::minusTSlope,
    RunField::Q2Power,      RunField::seed};

// A field counts if it is in classicRateFields or if isPlanningOption accepts it; readRun and
// rateOptionsOf both filter through this test.
bool isRateField(RunField f) {
  for (const RunField c : classicRateFields) {
    if (c == f) {
      return true;
    }
  }
  return isPlanningOption(f, false);
}

const char* const rateHelp =
    "Estimates sigma of e p -> e' pi+ n inside an acceptance by weighted trials to\n"
    "--tolerance (relative), and the rate, counts and events per hour for a luminosity.\n"
    "Two arms (--electron-arm and --pion-arm) sample inside the spectrometers; the --Q2,\n"
    "--W, --t and --phi ranges are then optional cuts. Without them the window is sampled\n"
    "and the detectors (--electron-theta, ...) or one spectrometer are cuts.\n"
    "Luminosity: --luminosity, or --beam-current I (uA) on the target: L = (I/e) rho L N_A / M.\n"
    "--missing-mass-max M (GeV, above M_n) adds sigma radiated with M_X < M: each accepted\n"
    "event's soft-photon factor (peaking approximation; --radiative internal, internal+external\n"
    "or none; default internal+external with a target length, internal otherwise).\n"
    "Numbers: finite decimal numbers. Exit status: 0, or 2 with one line on standard error\n"
    "(nothing written).";

// Each error goes out as one prefixed line through a single write on descriptor 2; the empty
// branch only takes up the result, because a failed write to standard error cannot itself be
// reported.
void reportError(const std::string& message) {
  const std::string line = "pion_electroproduction: rate: " + message + "\n";
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Nothing more can be said.
  }
}

// The run's options that decide the estimate (not the event file's).
OptionList rateOptionsOf(const GeneratorRun& run) {
  // Keeps the run's options, in the order runOptions gives them, that map to a field the command
  // reads. The same list feeds the JSON "options" object, the empty-acceptance message and the
  // record of the events file.
  OptionList options;
  for (auto& [name, value] : runOptions(run)) {
    const std::optional<RunField> f = runFieldOfOption(name);
    if (f && isRateField(*f)) {
      options.emplace_back(name, value);
    }
  }
  return options;
}

std::string number(double v, const char* format = "%.6g") {
  // A value that is not finite (for example NaN, when there is no luminosity) is printed as "-" in
  // the report.
  if (!std::isfinite(v)) {
    return "-";
  }
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// One line of the report: the label in a column of 22.
std::string line(const std::string& label, const std::string& value) {
  // The label is indented two blanks and padded to 22 characters, with at least one blank after
  // it: "  sigma" (7 characters) gets 15 blanks, and a label of 21 or more characters gets exactly
  // one.
  std::string text = "  " + label;
  text.resize(std::max<std::size_t>(text.size() + 1, 22), ' ');
  return text + value + "\n";
}

std::string armText(const ParticleAcceptance& a) {
  // A spectrometer arm is told by its preset name, side, central angle and momentum, delta range
  // and solid angle; a detector arm is only named; any other kind shows "not cut".
  if (a.kind == AcceptanceKind::spectrometer) {
    const Spectrometer& s = a.spectrometer;
    return std::string(presetLimits(s.preset).name) +
           (s.side == BeamSide::left ? " left" : " right") + " at " + number(s.centralAngle_deg) +
           " deg, " + number(s.centralMomentum_GeV) + " GeV (delta " + number(s.delta.low) +
           " to " + number(s.delta.high) + ", " + number(spectrometerSolidAngle_msr(s), "%.4g") +
           " msr)";
  }
  if (a.kind == AcceptanceKind::detector) {
    return "a detector";
  }
  return "not cut";
}

// All that the report and the JSON need. The NaN fields stay NaN when they are not worked out (no
// luminosity, no --time); the report then prints them as "-" or leaves them out, and the JSON
// writes null.
struct Result {
  GeneratorRun run;
  AcceptanceRate rate;
  double tolerance = defaultTolerance;
  double luminosity = NAN;  // cm^-2 s^-1
  double rateHz = NAN;
  double time_s = NAN;
  double counts = NAN;
  double eventsPerHour = NAN;
  std::optional<CentralKinematics> central;
  Coverage coverage{};
  RadiatedCut radiated{};  // enabled with --missing-mass-max
};

const char* radiationText(RateRadiation r) {
  switch (r) {
    case RateRadiation::none:
      return "none";
    case RateRadiation::internal:
      return "internal";
    case RateRadiation::internalAndExternal:
      return "internal+external";
  }
  // Reached only for a value outside the three enumerators.
  return "none";
}

double missingEnergyOf(double missingMass_GeV) {
  // E_m = (M_X^2 - M_n^2) / (2 M_n): zero at M_X = M_n and positive above it, which runRate makes
  // sure of before enabling the cut.
  return (missingMass_GeV * missingMass_GeV - neutronMass_GeV * neutronMass_GeV) /
         (2.0 * neutronMass_GeV);
}

std::string reportText(const Result& r) {
  const Acceptance acceptance = acceptanceOf(r.run);
  std::string text = "pion_electroproduction rate: e p -> e' pi+ n inside the acceptance\n";
  text += line("beam", number(r.run.beams.electronEnergy_GeV) +
                           (r.run.beams.setup == BeamSetup::collider
                                ? " GeV on " + number(r.run.beams.protonEnergy_GeV) + " GeV protons"
                                : " GeV electrons on a fixed target"));
  text += line("electron", armText(acceptance.electron));
  text += line("pion", armText(acceptance.pion));
  // The neutron line appears only when the acceptance has a neutron arm.
  if (acceptance.neutron.kind != AcceptanceKind::none) {
    text += line("neutron", armText(acceptance.neutron));
  }
  const SigmaEstimate& s = r.rate.sigma;
  text += line("sigma", number(s.sigma_nb) + " +- " + number(s.error_nb, "%.3g") + " nb (" +
                            rateStatusText(r.rate.status) + ", tolerance " +
                            number(r.tolerance, "%g") + ")");
  // The radiative lines appear only with --missing-mass-max; r.rate.radiated is read only then.
  if (r.radiated.enabled) {
    const RadiatedRate& rad = r.rate.radiated;
    text += line("missing mass cut",
                 "M_X < " + number(r.radiated.missingMassMax_GeV) + " GeV (E_m < " +
                     number(missingEnergyOf(r.radiated.missingMassMax_GeV), "%.4g") +
                     " GeV), radiative " + radiationText(r.radiated.radiation));
    text += line("sigma radiated",
                 number(rad.sigma.sigma_nb) + " +- " + number(rad.sigma.error_nb, "%.3g") + " nb");
    text +=
        line("radiative factor", number(rad.ratio, "%.5g") + " +- " +
                                     number(rad.ratioError, "%.2g") + " (sigma radiated / sigma)");
  }
  text += line("accepted share", number(100.0 * r.rate.acceptedShare, "%.4g") + " % of " +
                                     std::to_string(r.rate.totals.trials) + " trials");
  // Without a luminosity the rate lines are left out; the counts line needs --time as well.
  if (std::isfinite(r.luminosity)) {
    text += line("luminosity", number(r.luminosity, "%.4g") + " cm^-2 s^-1");
    text += line("rate", number(r.rateHz, "%.4g") + " Hz");
    text += line("events per hour", number(r.eventsPerHour, "%.4g"));
    if (std::isfinite(r.time_s)) {
      text += line("counts in " + runFieldText(r.run, RunField::time), number(r.counts, "%.4g"));
    }
  }
  // central is set only for a two-arm acceptance; when the central rays give no physical final
  // state, the line says so instead of giving numbers.
  if (r.central) {
    const CentralKinematics& c = *r.central;
    text += line("central kinematics",
                 c.physical
                     ? "Q2 " + number(c.Q2_GeV2, "%.4g") + " GeV^2, W " + number(c.W_GeV, "%.4g") +
                           " GeV, x_B " + number(c.xB, "%.4g") + ", eps " +
                           number(c.epsilon, "%.4g") + ", -t " + number(c.minusT_GeV2, "%.4g") +
                           " GeV^2, phi " + number(c.phi_deg, "%.4g") + " deg, p_pi " +
                           number(c.pionMomentum_GeV, "%.4g") + " GeV"
                     : "no physical final state on the central rays");
  }
  text += line("coverage",
               "(" + std::to_string(r.coverage.events) + " accepted events, weighted quantiles)");
  char row[256];
  // The header row takes 4 + 14 + 8 * 10 = 98 characters, well within the 256 of the buffer, as
  // does each row of numbers written below.
  std::snprintf(row, sizeof row, "    %-14s%10s%10s%10s%10s%10s%10s%10s%10s\n", "", "min", "5%",
                "25%", "50%", "75%", "95%", "max", "mean");
  text += row;
  const std::pair<const char*, const Quantiles*> rows[] = {
      {"Q2 GeV^2", &r.coverage.Q2_GeV2},     {"W GeV", &r.coverage.W_GeV},
      {"-t GeV^2", &r.coverage.minusT_GeV2}, {"x_B", &r.coverage.xB},
      {"eps", &r.coverage.epsilon},          {"phi deg", &r.coverage.phi_deg}};
  // One row for each quantity, its weighted quantiles printed in the order of the header.
  for (const auto& [name, q] : rows) {
    std::snprintf(row, sizeof row, "    %-14s%10.4g%10.4g%10.4g%10.4g%10.4g%10.4g%10.4g%10.4g\n",
                  name, q->min, q->p05, q->p25, q->median, q->p75, q->p95, q->max, q->mean);
    text += row;
  }
  return text;
}

nlohmann::ordered_json quantilesJson(const Quantiles& q) {
  return {{"min", q.min}, {"p05", q.p05}, {"p25", q.p25}, {"median", q.median},
          {"p75", q.p75}, {"p95", q.p95}, {"max", q.max}, {"mean", q.mean}};
}

// A number, or null where it is not finite.
nlohmann::ordered_json value(double v) {
  // JSON has no NaN or infinity, so those values become null instead.
  return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
}

std::string jsonText(const Result& r) {
  // ordered_json keeps keys in the order they are set here, so the output keeps this order of
  // fields.
  nlohmann::ordered_json j;
  j["program"] = "pion_electroproduction";
  j["version"] = version;
  j["status"] = rateStatusText(r.rate.status);
  j["sigma_nb"] = value(r.rate.sigma.sigma_nb);
  j["error_nb"] = value(r.rate.sigma.error_nb);
  j["tolerance"] = r.tolerance;
  if (r.radiated.enabled) {
    const RadiatedRate& rad = r.rate.radiated;
    j["missing_mass_max_GeV"] = r.radiated.missingMassMax_GeV;
    j["missing_energy_max_GeV"] = value(missingEnergyOf(r.radiated.missingMassMax_GeV));
    j["radiative"] = radiationText(r.radiated.radiation);
    // With the radiative cut, the unradiated sigma is also written under born names beside the
    // radiated one.
    j["sigma_born_nb"] = value(r.rate.sigma.sigma_nb);
    j["sigma_born_error_nb"] = value(r.rate.sigma.error_nb);
    j["sigma_rad_nb"] = value(rad.sigma.sigma_nb);
    j["sigma_rad_error_nb"] = value(rad.sigma.error_nb);
    j["radiative_ratio"] = value(rad.ratio);
    j["radiative_ratio_error"] = value(rad.ratioError);
  }
  j["trials"] = r.rate.totals.trials;
  j["accepted_events"] = r.rate.totals.events;
  j["accepted_share"] = value(r.rate.acceptedShare);
  j["luminosity_per_cm2_per_s"] = value(r.luminosity);
  j["rate_Hz"] = value(r.rateHz);
  j["events_per_hour"] = value(r.eventsPerHour);
  j["time_s"] = value(r.time_s);
  j["counts"] = value(r.counts);
  if (r.central) {
    const CentralKinematics& c = *r.central;
    j["central"] = {
        {"physical", c.physical},      {"Q2_GeV2", value(c.Q2_GeV2)},
        {"W_GeV", value(c.W_GeV)},     {"x_B", value(c.xB)},
        {"epsilon", value(c.epsilon)}, {"minus_t_GeV2", value(c.minusT_GeV2)},
        {"phi_deg", value(c.phi_deg)}, {"pion_momentum_GeV", value(c.pionMomentum_GeV)}};
  } else {
    // A null central means an acceptance without two arms.
    j["central"] = nullptr;
  }
  const Coverage& c = r.coverage;
  j["coverage"] = {{"events", c.events},
                   {"Q2_GeV2", quantilesJson(c.Q2_GeV2)},
                   {"W_GeV", quantilesJson(c.W_GeV)},
                   {"minus_t_GeV2", quantilesJson(c.minusT_GeV2)},
                   {"x_B", quantilesJson(c.xB)},
                   {"epsilon", quantilesJson(c.epsilon)},
                   {"phi_deg", quantilesJson(c.phi_deg)}};
  // Made an object from the start, so a run with no options writes {} and not null.
  nlohmann::ordered_json options = nlohmann::ordered_json::object();
  for (const auto& [name, text] : rateOptionsOf(r.run)) {
    options[name] = text;
  }
  j["options"] = options;
  // Indented by two, with a closing line end, written at once by runRate.
  return j.dump(2) + "\n";
}

// The run of the options, or the error (empty when read).
std::string readRun(RateCommandOptions& o, CLI::App& command, GeneratorRun& run) {
  // Only fields that the command reads and that were given on the command line go to
  // readRunOptions, each under its option name with its text from o.runTexts, indexed by field
  // number; options left out get their defaults there.
  OptionList options;
  for (int k = 0; k < runFieldCount; ++k) {
    const auto f = static_cast<RunField>(k);
    if (isRateField(f) && command.count(std::string("--") + runOptionName(f)) > 0) {
      options.emplace_back(runOptionName(f), o.runTexts[static_cast<std::size_t>(k)]);
    }
  }
  const RunReading reading = readRunOptions(options);
  // On any fault the error text is returned and run is left as it was.
  if (reading.fault != RunReading::Fault::none) {
    return reading.error;
  }
  run = reading.run;
  return {};
}

}  // namespace

CLI::App* addRateCommand(CLI::App& app, RateCommandOptions& o) {
  CLI::App* r = app.add_subcommand(
      "rate", "Estimate sigma, the rate and the counts of e p -> e' pi+ n inside an acceptance");
  r->footer(rateHelp);
  // Each option is bound to the text slot of its field, so CLI11 stores the raw text; readRun
  // turns the texts into numbers and ranges later, with this program's own error messages.
  const auto text = [&](RunField f) -> std::string& {
    return o.runTexts[static_cast<std::size_t>(f)];
  };
  r->add_option("--cutoffs", text(RunField::cutoffs),
                "Cut-offs of the pion, rho, nucleon form factors, GeV, positive (required)")
      ->type_name("PION,RHO,NUCLEON");
  r->add_option("--beam-energy", text(RunField::beamEnergy),
                "Fixed target: electron beam energy, GeV")
      ->type_name("GEV");
  r->add_option("--electron-energy", text(RunField::electronEnergy),
                "Collider: electron energy, GeV (-z)")
      ->type_name("GEV");
  r->add_option("--proton-energy", text(RunField::protonEnergy),
                "Collider: proton energy, GeV (+z), at least M")
      ->type_name("GEV");
  r->add_option("--Q2", text(RunField::Q2), "Q^2 range, GeV^2 (a cut with two arms)")
      ->type_name("MIN:MAX");
  r->add_option("--W", text(RunField::W), "W range, GeV (a cut with two arms)")
      ->type_name("MIN:MAX");
  r->add_option("--t,--minus-t", text(RunField::minusT), "-t range, GeV^2 (a cut with two arms)")
      ->type_name("MIN:MAX");
  r->add_option("--phi", text(RunField::phi), "The model's phi range, degrees (default 0:360)")
      ->type_name("MIN:MAX");
  r->add_option("--t-slope", text(RunField::minusTSlope),
                "Without two arms: sampling slope of -t, GeV^-2 (default 5)")
      ->type_name("B");
  r->add_option("--Q2-power", text(RunField::Q2Power),
                "Without two arms: sampling density (Q^2)^-P (default 3)")
      ->type_name("P");
  r->add_option("--seed", text(RunField::seed), "Seed of the random numbers (default 0)")
      ->type_name("N");
  // The planning options fill the same runTexts array, so readRun picks them up with the rest.
  addPlanningOptions(*r, o.runTexts, nullptr);
  r->add_option("--max-trials", o.maxTrials,
                "Most trials, at least 16384 (default 10^8): then the estimate so far")
      ->type_name("N");
  // Like the other numeric options, this is kept as text and checked in runRate.
  r->add_option("--jobs,-j", o.jobs,
                "Threads (default all cores, at most 64); same result for any N")
      ->type_name("N");
  r->add_flag("--json", o.json, "Print one JSON object instead of the report");
  r->add_option("--events", o.eventsFile,
                "Write the accepted weighted events' kinematics table to FILE (CSV)")
      ->type_name("FILE");
  r->add_option("--missing-mass-max", o.missingMassMax,
                "Also sigma radiated with the missing mass M_X below M, GeV, above M_n")
      ->type_name("GEV");
  r->add_option("--radiative", o.radiative,
                "With --missing-mass-max: internal, internal+external (default with a target "
                "length) or none")
      ->type_name("WHICH");
  return r;
}

int runRate(RateCommandOptions& o, CLI::App& command) {
  // With SIGPIPE ignored, writing to a closed pipe makes write fail instead of ending the process,
  // so the loop at the end can report it.
  std::signal(SIGPIPE, SIG_IGN);
  Result r;
  if (std::string e = readRun(o, command, r.run); !e.empty()) {
    reportError(e);
    return usageErrorStatus;
  }
  RateOptions options;
  options.keepEvents = keptEvents;
  options.maxTrials = defaultMaxTrials;
  if (command.count("--max-trials") > 0) {
    const std::optional<std::uint64_t> n = readWholeNumber(o.maxTrials);
    // The limit must cover at least one block of rateBlockTrials trials.
    if (!n || *n < rateBlockTrials) {
      reportError("--max-trials: must be a whole number of at least " +
                  std::to_string(rateBlockTrials) + " (one block of trials), got '" + o.maxTrials +
                  "'");
      return usageErrorStatus;
    }
    options.maxTrials = *n;
  }
  unsigned jobs = 0;
  if (command.count("--jobs") > 0) {
    const std::optional<std::uint64_t> n = readWholeNumber(o.jobs);
    if (!n || *n == 0) {
      reportError("--jobs: must be a whole number of at least 1 (at most 64 threads run), got '" +
                  o.jobs + "'");
      return usageErrorStatus;
    }
    // A larger count is cut to 64 without an error.
    jobs = static_cast<unsigned>(std::min<std::uint64_t>(*n, largestThreads));
  }
  // hardware_concurrency may return 0, so at least one thread is used; the result is capped at 64
  // either way.
  options.threads = std::min(jobs != 0 ? jobs : std::max(1U, std::thread::hardware_concurrency()),
                             largestThreads);
  // Refused when the events file would be the same output as standard output, whether it is named
  // "-" or any other name sameOutput takes to be the same output.
  if (command.count("--events") > 0 &&
      sameOutput(outputIdentity(o.eventsFile), outputIdentity("-"))) {
    reportError("--events names standard output, where the report goes");
    return usageErrorStatus;
  }
  // --radiative is checked here, before the missing mass, so that on its own it is an error even
  // when its value would be valid.
  if (command.count("--radiative") > 0 && command.count("--missing-mass-max") == 0) {
    reportError("--radiative '" + o.radiative + "' needs --missing-mass-max");
    return usageErrorStatus;
  }
  if (command.count("--missing-mass-max") > 0) {
    const std::optional<double> m = parseNumber(o.missingMassMax);
    // The negated comparison also turns away a NaN; the missing mass must lie strictly above M_n.
    if (!m || !(*m > neutronMass_GeV)) {
      reportError("--missing-mass-max: must be a missing mass in GeV above the neutron's " +
                  number(neutronMass_GeV, "%.6g") + " GeV, got '" + o.missingMassMax + "'");
      return usageErrorStatus;
    }
    // The radiative cut is refused for a collider run.
    if (r.run.beams.setup != BeamSetup::fixedTarget) {
      reportError("--missing-mass-max '" + o.missingMassMax +
                  "': the radiative correction is for a fixed target (--beam-energy)");
      return usageErrorStatus;
    }
    r.radiated.enabled = true;
    r.radiated.missingMassMax_GeV = *m;
    // Default: internal+external when the run has a positive target length, internal when the
    // length is missing or not positive.
    const bool target = r.run.targetLength_cm.value_or(0.0) > 0.0;
    r.radiated.radiation = target ? RateRadiation::internalAndExternal : RateRadiation::internal;
    // An explicit --radiative overrides the default, including "none".
    if (command.count("--radiative") > 0) {
      if (o.radiative == "internal") {
        r.radiated.radiation = RateRadiation::internal;
      } else if (o.radiative == "internal+external") {
        r.radiated.radiation = RateRadiation::internalAndExternal;
      } else if (o.radiative == "none") {
        r.radiated.radiation = RateRadiation::none;
      } else {
        reportError("--radiative: must be internal, internal+external or none, got '" +
                    o.radiative + "'");
        return usageErrorStatus;
      }
    }
  }
  // When --missing-mass-max is absent, this copies the default RadiatedCut into the options.
  options.radiated = r.radiated;
  r.tolerance = r.run.tolerance.value_or(defaultTolerance);
  options.relativeTolerance = r.tolerance;
  const GeneratorConfig config = generatorConfigOf(r.run);
  const Generator generator = prepareGenerator(config);
  // The generator's status is extended with the reason when one is known: why the window is
  // invalid, the acceptance fault, or an empty window.
  if (generator.status != GeneratorStatus::ok) {
    std::string why = generatorStatusText(generator.status);
    if (generator.status == GeneratorStatus::invalidWindow) {
      if (const char* reason = generatorInvalidReason(config); reason != nullptr) {
        why += std::string(": ") + reason;
      }
    } else if (generator.status == GeneratorStatus::invalidAcceptance) {
      why += ": " + acceptanceFault(config.acceptance, config.beams);
    } else if (generator.status == GeneratorStatus::emptyWindow) {
      why += ": no physical point of e p -> e' pi+ n in the window";
    }
    reportError(why);
    return usageErrorStatus;
  }
  std::vector<Event> events;
  // events receives the accepted events that are kept, up to keptEvents of them, for the coverage
  // and the events file.
  r.rate = estimateRate(generator, options, &events);
  // An acceptance that no trial reached is an error, given with the options that decided the
  // estimate.
  if (r.rate.status == RateStatus::emptyAcceptance) {
    reportError("empty acceptance: no trial of " + std::to_string(r.rate.totals.trials) +
                " landed inside the acceptance and the window (" +
                optionsText(rateOptionsOf(r.run)) + ")");
    return usageErrorStatus;
  }
  // toleranceNotReached still produces the report, with a note on standard error after it; any
  // other status besides ok is an error.
  if (r.rate.status != RateStatus::ok && r.rate.status != RateStatus::toleranceNotReached) {
    reportError(rateStatusText(r.rate.status));
    return usageErrorStatus;
  }
  // Without a luminosity these values come out NaN, and the report and the JSON leave them out or
  // write them as null.
  r.luminosity = luminosityOf(r.run);
  r.rateHz = eventRate_perS(r.rate.sigma.sigma_nb, r.luminosity);
  // Events per hour are the expected counts in 3600 s.
  r.eventsPerHour = expectedCounts(r.rate.sigma.sigma_nb, r.luminosity, 3600.0);
  // Counts for a run time only when the run gives --time.
  if (r.run.time) {
    r.time_s = secondsOf(*r.run.time);
    r.counts = expectedCounts(r.rate.sigma.sigma_nb, r.luminosity, r.time_s);
  }
  if (isTwoArm(config.acceptance)) {
    r.central = centralKinematics(config.beams, config.acceptance);
  }
  r.coverage = coverageOf(events);
  // The events file is written and committed before anything reaches standard output, so a failure
  // there exits with status 2 and no report. After a failed open or write the output is abandoned,
  // and a failed commit ends the command the same way.
  if (command.count("--events") > 0) {
    const RunRecord record = makeRunRecord(rateOptionsOf(r.run), true);
    std::string table = eventFileStart(EventFormat::kinematicsTable, record);
    appendEventText(EventFormat::kinematicsTable, record, events, {}, 0, table);
    table += eventFileEnd(EventFormat::kinematicsTable);
    std::vector<OutputFile> outs(1);
    std::string error = openOutput(o.eventsFile, outs[0]);
    if (error.empty()) {
      error = writeOutput(outs[0], table);
    }
    if (error.empty()) {
      error = commitOutputs(outs);
    } else {
      abandonOutput(outs[0]);
    }
    if (!error.empty()) {
      reportError(error);
      return usageErrorStatus;
    }
  }
  const std::string text = o.json ? jsonText(r) : reportText(r);
  std::size_t done = 0;
  // write may take only part of the text; the loop goes on from where it stopped, and an error
  // (EPIPE among them) ends the command with status 2.
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) {
      reportError("cannot write the report to standard output");
      return usageErrorStatus;
    }
    done += static_cast<std::size_t>(n);
  }
  // Only a note: the estimate has been written and the exit status is still 0.
  if (r.rate.status == RateStatus::toleranceNotReached) {
    reportError("note: the tolerance was not reached in " + std::to_string(r.rate.totals.trials) +
                " trials (--max-trials): the estimate so far");
  }
  return 0;
}

}  // namespace pep
