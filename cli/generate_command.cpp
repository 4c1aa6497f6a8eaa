// The subcommand `generate` (cli/generate_command.h): its options, the run
// of chunks of trials on threads, the events written in order, the summary.

#include "cli/generate_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/output_file.h"
#include "cli/planning_options.h"
#include "cli/progress.h"
#include "events/event_writers.h"
#include "events/generator_run.h"
#include "events/ordered_chunks.h"
#include "pep/generator.h"
#include "pep/rate.h"
#include "pep/version.h"

namespace pep {

namespace {

// Every failure of the command ends with this status, whether it comes from usage, reading the
// input or writing the output; success returns 0 at the end of runGenerate.
constexpr int usageErrorStatus = 2;
// Caps both an explicit --jobs and the default taken from the hardware concurrency. A larger
// --jobs is clamped rather than refused, so --jobs 200 runs 64 threads.
constexpr unsigned largestThreads = 64;

// Shown as the footer of the subcommand's help. The rules it lists are applied later by
// readRunOptions, because the options are bound as raw text.
const char* const generateHelp =
    "Numbers: finite decimal numbers (no blanks, nan, inf or hexadecimal); N: decimal digits.\n"
    "Rules: --cutoffs three positive numbers; --beam-energy and --electron-energy above the\n"
    "electron mass, --proton-energy at least the proton mass (one kind of beams); MIN:MAX with\n"
    "MIN below MAX, Q^2 MIN positive, W and -t MIN not negative; --t-slope >= 0; --Q2-power\n"
    "-10 to 10; --events 1 to 10^15; --seed 0 to 2^64-1; --envelope-trials at least 1;\n"
    "--envelope-safety 1 to 10^6 (1: the envelope is the largest pre-scan weight); --jobs at\n"
    "least 1.\n"
    "\n"
    "Photon beam (gamma p -> pi+ n, the proton at rest): --photon-energy MIN:MAX in GeV (MIN at\n"
    "least the threshold 0.15144) in place of the beams, --Q2, --W and --Q2-power; with it\n"
    "--photon-spectrum bremsstrahlung (1/E_gamma, default), flat or FILE (rows E_gamma GeV,\n"
    "intensity; linear between them), --polarisation P (0 to 1, default 0) and\n"
    "--polarisation-angle DEG (the azimuth of the photons' electric field, default 0); --phi is\n"
    "then the pi+'s azimuth, and sigma is in nb per photon of the spectrum normalised to 1 over\n"
    "the range.\n"
    "\n"
    "Config file (--config FILE): lines name = value (the long option names; a value bare, or\n"
    "in double or single quotes), # or ; comments, optionally under [generate]; each option at\n"
    "most once; a regular file of at most 1 MiB. --options-file writes one. The command line's\n"
    "options win (any beam option there sets aside the file's beams).\n"
    "\n"
    "Exit status: 0 when the events are written, 2 on any usage, input or output error (one\n"
    "line on standard error; every output file then as it was).";

// Writes one prefixed line with raw write calls and loops over partial writes. It gives up
// silently when write returns zero or an error, because standard error is the only channel left.
void reportError(const std::string& message) {
  const std::string line = "pion_electroproduction: generate: " + message + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

// What a generator status says of the window.
std::string generatorFault(GeneratorStatus status, const GeneratorConfig& config) {
  // Five statuses get a reason appended after the status text. For invalidWindow and
  // invalidRadiation the reason is added only when the reason function returns one. Every other
  // status gives the plain status text.
  std::string text = generatorStatusText(status);
  if (status == GeneratorStatus::invalidWindow) {
    if (const char* reason = generatorInvalidReason(config); reason != nullptr) {
      return text + ": " + reason;
    }
  }
  if (status == GeneratorStatus::emptyWindow) {
    return text + (config.photonBeam.enabled
                       ? ": no physical point of gamma p -> pi+ n in the window"
                       : ": no physical point of e p -> e' pi+ n in the window");
  }
  if (status == GeneratorStatus::invalidAcceptance) {
    return text + ": " + acceptanceFault(config.acceptance, config.beams);
  }
  if (status == GeneratorStatus::invalidTarget) {
    return text + ": " + targetFault(config.target);
  }
  if (status == GeneratorStatus::invalidRadiation) {
    if (const char* reason = generatorRadiationReason(config); reason != nullptr) {
      return text + ": " + reason;
    }
  }
  return text;
}

// The options that change no event (not in the run's record).
constexpr const char* commandOnlyOptions[] = {"jobs", "output", "options-file", "kinematics-csv"};

// Maps a config-file name to the GenerateOptions string it fills. Any other name gives null, which
// gatherOptions reports as an unknown option once runFieldOfOption has also failed.
std::string* commandOnlyTarget(GenerateOptions& o, std::string_view name) {
  if (name == "jobs") {
    return &o.jobs;
  }
  if (name == "output") {
    return &o.output;
  }
  if (name == "options-file") {
    return &o.optionsFile;
  }
  return name == "kinematics-csv" ? &o.kinematicsCsv : nullptr;
}

// The beams: an electron beam's options or a photon beam's energies.
bool isBeamOption(RunField f) {
  // Any of these on the command line drops all of the file's beam options. This keeps a file's
  // fixed-target beam energy from mixing with collider energies given on the command line.
  return f == RunField::beamEnergy || f == RunField::electronEnergy ||
         f == RunField::protonEnergy || f == RunField::photonEnergy;
}

// The run's options: the command line's, then the config file's that the
// command line has not given; the command-line-only options of the file
// into `o`. The line of each option in the config file (0: the command
// line's) in `lines`. An error text, empty when read.
std::string gatherOptions(GenerateOptions& o, CLI::App& command, OptionList& options,
                          std::vector<std::size_t>& lines) {
  // Set by the command-line pass and read in the file pass below. It must therefore be complete
  // before any file entry is considered.
  bool beamsGiven = false;
  for (int k = 0; k < runFieldCount; ++k) {
    const auto f = static_cast<RunField>(k);
    // Only options the command line actually gave are collected here. Expected events are skipped
    // because they are recorded but have no command-line option.
    if (f == RunField::expectedEvents || command.count(std::string("--") + runOptionName(f)) == 0) {
      continue;  // the expected events: recorded, no option of the command line
    }
    // weighted and poisson are flags held as bools, so their text is formed here as "true" or
    // "false". Every other field takes its raw text from runTexts.
    options.emplace_back(runOptionName(f), f == RunField::weighted ? (o.weighted ? "true" : "false")
                                           : f == RunField::poisson ? (o.poisson ? "true" : "false")
                                                                    : o.runTexts[k]);
    lines.push_back(0);
    beamsGiven = beamsGiven || isBeamOption(f);
  }
  // A number of events from the command line sets aside the file's planned
  // time (and its Poisson draw and expected number); a time there sets
  // aside the file's number of events.
  const bool eventsHere = command.count("--events") > 0;
  const bool timeHere = command.count("--time") > 0;
  // For example, --events 500 on the command line drops the file's time, poisson and
  // expected-events. A --time there drops the file's events and expected-events. Giving both on
  // the command line is refused earlier, in runGenerate.
  const auto setAside = [&](RunField f) {
    return (eventsHere &&
            (f == RunField::time || f == RunField::poisson || f == RunField::expectedEvents)) ||
           (timeHere && (f == RunField::events || f == RunField::expectedEvents));
  };
  // Without a config file the command-line options are the whole list.
  if (o.config.empty()) {
    return {};
  }
  const std::string where = "the config file '" + o.config + "'";
  std::string text;
  // readConfigFile's errors already name the file, so they are returned as they are. Parse errors
  // from readOptionsFile get the file's name put in front.
  if (std::string e = readConfigFile(o.config, text); !e.empty()) {
    return e;
  }
  std::vector<OptionsFileEntry> entries;
  if (std::string e = readOptionsFile(text, entries); !e.empty()) {
    return where + ", " + e;
  }
  // Entries are taken in file order, and the first unknown name ends the gathering with its line
  // number.
  for (const OptionsFileEntry& entry : entries) {
    const std::string at = where + ", line " + std::to_string(entry.line) + ": ";
    if (const std::optional<RunField> f = runFieldOfOption(entry.name)) {
      // Expected events never count as given on the command line. The file's value for them is
      // therefore kept unless setAside drops it.
      const bool here = *f != RunField::expectedEvents &&
                        command.count(std::string("--") + runOptionName(*f)) > 0;
      // A run option from the file is kept only when the command line did not give it, it is not a
      // beam option displaced by command-line beams, and it is not set aside by --events or
      // --time.
      if (!here && !(beamsGiven && isBeamOption(*f)) && !setAside(*f)) {
        options.emplace_back(entry.name, entry.value);
        lines.push_back(entry.line);
      }
    } else if (std::string* target = commandOnlyTarget(o, entry.name)) {
      // Command-only options from the file fill the GenerateOptions fields directly, and only when
      // the command line left them unset. They never enter options, so they stay out of the run's
      // record.
      if (command.count("--" + entry.name) == 0) {
        *target = entry.value;
      }
    } else {
      return at + "unknown option '" + entry.name + "'";
    }
  }
  return {};
}

// The run of the options, or the error (empty when read).
std::string readRun(GenerateOptions& o, CLI::App& command, GeneratorRun& run, unsigned& jobs,
                    bool& eventsGiven) {
  OptionList options;
  std::vector<std::size_t> lines;
  if (std::string e = gatherOptions(o, command, options, lines); !e.empty()) {
    return e;
  }
  // All run options are parsed together. On a fault, reading.option names the option that failed.
  const RunReading reading = readRunOptions(options);
  if (reading.fault != RunReading::Fault::none) {
    std::size_t line = 0;
    // Finds the config-file line of the failing option, which stays 0 when the option came from
    // the command line.
    for (std::size_t k = 0; k < options.size(); ++k) {
      if (options[k].first == reading.option) {
        line = lines[k];
      }
    }
    if (line != 0) {
      return "the config file '" + o.config + "', line " + std::to_string(line) + ": " +
             reading.error;
    }
    // Command-line faults get a pointer to --help, except those of kind other.
    return reading.error +
           (reading.fault == RunReading::Fault::other ? std::string() : " (see --help)");
  }
  run = reading.run;
  // 0 means no --jobs was given, so the thread count is later taken from the hardware concurrency.
  jobs = 0;
  // A non-empty o.jobs without a command-line count came from the config file. The error then
  // names that file instead of pointing to --help.
  if (command.count("--jobs") > 0 || !o.jobs.empty()) {
    const std::optional<std::uint64_t> n = readWholeNumber(o.jobs);
    if (!n || *n == 0) {
      const std::string fault =
          "--jobs: must be a whole number of at least 1 (at most 64 threads run), got '" + o.jobs +
          "'";
      return command.count("--jobs") > 0 ? fault + " (see --help)"
                                         : "the config file '" + o.config + "': " + fault;
    }
    // Clamped, not refused: --jobs 200 gives 64.
    jobs = static_cast<unsigned>(std::min<std::uint64_t>(*n, largestThreads));
  }
  // The gathered list holds both the command line's and the file's options, so a seed or event
  // count from the file counts as given. eventsGiven tells runGenerate whether to plan the event
  // count from --time.
  bool seedGiven = false;
  eventsGiven = false;
  for (const auto& [name, value] : options) {
    seedGiven = seedGiven || name == "seed";
    eventsGiven = eventsGiven || name == "events";
  }
  // With no seed given, 64 bits are formed from two draws, the first shifted up by 32 bits and
  // XORed with the second. The seed goes into run, so it is recorded in the options and printed in
  // the summary.
  if (!seedGiven) {
    std::random_device device;
    run.seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }
  return {};
}

// The first two of the run's outputs that name one file, as an error text
// (empty when there are none): the events (standard output when -o is not
// given), the kinematics table and the options file, each when asked.
std::string sameOutputsError(const GenerateOptions& o) {
  struct Target {
    const char* option;
    const std::string* path;
  };
  // --output is always a target, even when empty, which means standard output. The other two are
  // included only when asked for.
  std::vector<Target> targets = {{"--output", &o.output}};
  if (!o.kinematicsCsv.empty()) {
    targets.push_back({"--kinematics-csv", &o.kinematicsCsv});
  }
  if (!o.optionsFile.empty()) {
    targets.push_back({"--options-file", &o.optionsFile});
  }
  std::vector<OutputIdentity> ids;
  ids.reserve(targets.size());
  for (const Target& t : targets) {
    ids.push_back(outputIdentity(*t.path));
  }
  // Every pair a < b is compared, and the first clash found with the later target is reported.
  // When a is 0 the message adds that --output means standard output when it is not given.
  for (std::size_t b = 1; b < targets.size(); ++b) {
    for (std::size_t a = 0; a < b; ++a) {
      if (sameOutput(ids[a], ids[b])) {
        return std::string(targets[b].option) + " names the same file as " + targets[a].option +
               (a == 0 ? " (standard output when not given)" : "");
      }
    }
  }
  return {};
}

// The refusal of a slope that leaves the far half of the -t range to less
// than one of `trials` trials (empty when it does not).
std::string slopeError(const GeneratorRun& run, const Generator& generator,
                       const GeneratorConfig& config, std::uint64_t trials) {
  // The steepest slope that still leaves at least one of these trials in the far half of the -t
  // range.
  const double largest = largestMinusTSlope(config, trials);
  // The slope is refused when the generator itself reports it too steep, or when the generator is
  // otherwise ok but the slope exceeds that bound. Any other generator failure is left for
  // generatorFault.
  if (generator.status != GeneratorStatus::minusTSlopeTooSteep &&
      !(generator.status == GeneratorStatus::ok && run.minusTSlope_perGeV2 > largest)) {
    return {};
  }
  char bound[64];
  std::snprintf(bound, sizeof bound, "%.3g", largest);
  // The message names whose trials fall short and which option raises them: the run's own trials,
  // through --events, for weighted events, and the pre-scan's trials, through --envelope-trials,
  // otherwise.
  return "--t-slope " + runFieldText(run, RunField::minusTSlope) +
         " is too steep for the -t range " + runFieldText(run, RunField::minusT) + ": " +
         (run.weighted ? "the run's " : "the pre-scan's ") + std::to_string(trials) +
         " trials would see less than one trial in the far half of the range (at most " + bound +
         " GeV^-2 for them; a smaller --t-slope, or more " +
         (run.weighted ? "--events" : "--envelope-trials") + ")";
}

// The number of events of a planned run: sigma inside the acceptance by
// the rate's estimate, N = sigma L T expected, drawn as a Poisson number
// (stream plannedEventsStream) with --poisson, else rounded; both recorded
// in `run` (events, expected-events, tolerance) and said on standard
// error. An error text, empty when set.
constexpr std::uint64_t plannedEventsStream = 3;

std::string plannedEvents(GeneratorRun& run, const Generator& generator, unsigned threads) {
  RateOptions options;
  // The tolerance defaults to 1e-3 when none was recorded. The value used is written back into run
  // below, so the options file records it.
  options.relativeTolerance = run.tolerance.value_or(1e-3);
  options.threads = threads;
  // The plain trials: the estimate, and so the number of events, of a run
  // stay those its options file recorded.
  options.sampling = RateSampling::plain;
  const AcceptanceRate rate = estimateRate(generator, options, nullptr);
  // No trial landed inside the acceptance, so no sigma and no event count can be formed.
  if (rate.status == RateStatus::emptyAcceptance) {
    return "empty acceptance: no trial of " + std::to_string(rate.totals.trials) +
           " landed inside the acceptance and the window";
  }
  // toleranceNotReached is accepted: the estimate is still used, and its status is reported in the
  // text.
  if (rate.status != RateStatus::ok && rate.status != RateStatus::toleranceNotReached) {
    return std::string("the estimate of sigma: ") + rateStatusText(rate.status);
  }
  const double luminosity = luminosityOf(run);
  // run.time is dereferenced without a check. runGenerate calls this only when run.time is set.
  const double expected = expectedCounts(rate.sigma.sigma_nb, luminosity, secondsOf(*run.time));
  std::uint64_t events = 0;
  // The Poisson draw uses the run's seed on stream 3, so the same seed yields the same count.
  if (run.poisson) {
    events = poissonCount(expected, run.seed, plannedEventsStream);
  } else if (expected < static_cast<double>(largestRunEvents)) {
    events = static_cast<std::uint64_t>(std::llround(expected));
  } else {
    events = largestRunEvents + 1;
  }
  char text[512];
  std::snprintf(text, sizeof text,
                "sigma = %.6g +- %.3g nb inside the acceptance (the rate's estimate to the "
                "relative tolerance %g: %s, %llu trials); luminosity %.6g cm^-2 s^-1 for %s: "
                "expected events sigma L T = %.6g",
                rate.sigma.sigma_nb, rate.sigma.error_nb, options.relativeTolerance,
                rateStatusText(rate.status), static_cast<unsigned long long>(rate.totals.trials),
                luminosity, runFieldText(run, RunField::time).c_str(), expected);
  if (events == 0 || events > largestRunEvents) {
    return std::string(text) + (run.poisson ? ", Poisson number drawn " : ", rounded to ") +
           std::to_string(events) + ": --time must give from 1 to " +
           std::to_string(largestRunEvents) + " events";
  }
  std::string said = "pion_electroproduction: generate: " + std::string(text) +
                     (run.poisson ? "; drawn as a Poisson number (seed " +
                                        std::to_string(run.seed) + ", stream 3): "
                                  : "; rounded: ") +
                     std::to_string(events) + " events\n";
  // The planned count is informational; a failed write to standard error does not stop the run.
  if (::write(STDERR_FILENO, said.data(), said.size()) < 0) {
    // Only said; the run goes on.
  }
  // The count, the expected number and the tolerance are recorded so that a rerun from the options
  // file reproduces the same number of events.
  run.events = events;
  run.expectedEvents = expected;
  run.tolerance = options.relativeTolerance;
  return {};
}

}  // namespace

// Reads a config file of at most largestConfigFile bytes into text. It returns an error text, and
// text is emptied whenever the error is not empty.
std::string readConfigFile(const std::string& path, std::string& text) {
  const std::string named = "the config file '" + path + "'";
  // Not blocking on a FIFO: only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // An open failure returns at once; every later path goes through the single close below.
  if (fd < 0) {
    return "cannot read " + named + ": " + std::strerror(errno);
  }
  // fstat runs on the descriptor already opened, so the checks apply to the very file that is
  // read.
  struct stat st {};
  std::string error;
  if (::fstat(fd, &st) != 0) {
    error = "cannot read " + named + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = named + " is not a regular file";
  } else if (static_cast<std::uint64_t>(st.st_size) > largestConfigFile) {
    error = named + " is larger than 1 MiB (1048576 bytes)";
  } else {
    // One byte more than the limit tells a file that grew past it.
    text.assign(largestConfigFile + 1, '\0');
    // The buffer holds up to largestConfigFile + 1 bytes, and the loop fills it until end of file
    // or a full buffer.
    std::size_t have = 0;
    while (have < text.size()) {
      const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
      // A read interrupted by a signal is retried rather than treated as a failure.
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        error = "cannot read " + named + ": " + std::strerror(errno);
        break;
      }
      if (n == 0) {
        break;
      }
      have += static_cast<std::size_t>(n);
    }
    // The buffer is trimmed to the bytes actually read.
    text.resize(have);
    // Having read more than the limit means the file grew after fstat; it gets the same refusal as
    // an oversized file.
    if (error.empty() && have > largestConfigFile) {
      error = named + " is larger than 1 MiB (1048576 bytes)";
    }
  }
  ::close(fd);
  // No partial contents reach the caller on failure.
  if (!error.empty()) {
    text.clear();
  }
  return error;
}

// Every run option is bound as raw text into o.runTexts at its RunField index, so CLI11 only
// collects strings. The numbers and ranges are checked later by readRunOptions. o must outlive the
// parse, since the options hold references into it.
CLI::App* addGenerateCommand(CLI::App& app, GenerateOptions& o) {
  CLI::App* g =
      app.add_subcommand("generate",
                         "Generate events of e p -> e' pi+ n (or gamma p -> pi+ n with a photon "
                         "beam); write HepMC3 or LUND");
  g->footer(generateHelp);
  // Returns a reference into o.runTexts, which add_option binds to.
  const auto text = [&](RunField f) -> std::string& {
    return o.runTexts[static_cast<std::size_t>(f)];
  };
  g->add_option("--config", o.config,
                "Read options from FILE (key = value, the long option names; a regular file of "
                "at most 1 MiB)")
      ->type_name("FILE");
  g->add_option("--cutoffs", text(RunField::cutoffs),
                "Cut-offs of the pion, rho, nucleon form factors, GeV, positive (required)")
      ->type_name("PION,RHO,NUCLEON");
  g->add_option("--beam-energy", text(RunField::beamEnergy),
                "Fixed target: electron beam energy, GeV")
      ->type_name("GEV");
  g->add_option("--electron-energy", text(RunField::electronEnergy),
                "Collider: electron energy, GeV (-z)")
      ->type_name("GEV");
  g->add_option("--proton-energy", text(RunField::protonEnergy),
                "Collider: proton energy, GeV (+z), at least M")
      ->type_name("GEV");
  g->add_option("--photon-energy", text(RunField::photonEnergy),
                "Photon beam: laboratory photon energy range, GeV (replaces the beams, --Q2, --W)")
      ->type_name("MIN:MAX");
  g->add_option("--photon-spectrum", text(RunField::photonSpectrum),
                "Photon beam: spectrum over the range (default bremsstrahlung, 1/E_gamma)")
      ->type_name("bremsstrahlung|flat|FILE");
  g->add_option("--polarisation", text(RunField::polarisation),
                "Photon beam: degree of linear polarisation, 0 to 1 (default 0)")
      ->type_name("P");
  g->add_option("--polarisation-angle", text(RunField::polarisationAngle),
                "Photon beam: azimuth of the polarisation plane, degrees (default 0)")
      ->type_name("DEG");
  g->add_option("--Q2", text(RunField::Q2), "Q^2 range, GeV^2, MIN > 0 (required)")
      ->type_name("MIN:MAX");
  g->add_option("--W", text(RunField::W), "W range, GeV (required)")->type_name("MIN:MAX");
  // Both --t and --minus-t fill the same field.
  g->add_option("--t,--minus-t", text(RunField::minusT), "-t range, GeV^2 (required)")
      ->type_name("MIN:MAX");
  g->add_option("--phi", text(RunField::phi), "The model's phi range, degrees (default 0:360)")
      ->type_name("MIN:MAX");
  g->add_option("--t-slope", text(RunField::minusTSlope),
                "Sampling slope b of exp(-b(-t)), GeV^-2, >= 0 (default 5; 0 uniform)")
      ->type_name("B");
  g->add_option("--Q2-power", text(RunField::Q2Power),
                "Sampling density (Q^2)^-P, -10 to 10 (default 3; 1: uniform in ln Q^2)")
      ->type_name("P");
  g->add_option("--events,-n", text(RunField::events),
                "Events to write, 1 to 10^15 (default 10000)")
      ->type_name("N");
  // A flag held as a bool; gatherOptions turns it into "true" or "false" text.
  g->add_flag("--weighted", o.weighted, "Weighted events (default: unweighted)");
  g->add_option("--seed", text(RunField::seed),
                "Seed of the random numbers, 0 to 2^64-1 (default: drawn, and recorded)")
      ->type_name("N");
  g->add_option("--envelope-trials", text(RunField::envelopeTrials),
                "Trials of the envelope's pre-scan, at least 1 (default 20000)")
      ->type_name("N");
  g->add_option("--envelope-safety", text(RunField::envelopeSafety),
                "Envelope = largest pre-scan weight times F, 1 <= F <= 10^6 (default 1.5)")
      ->type_name("F");
  // These add further runTexts fields. The Poisson choice is bound to o.poisson as a flag.
  addPlanningOptions(*g, o.runTexts, &o.poisson);
  addRadiationOptions(*g, o.runTexts);
  g->add_option("--jobs,-j", o.jobs, "Threads (default all cores, at most 64); same file for any N")
      ->type_name("N");
  g->add_option("--format", text(RunField::format), "Event format (default hepmc3)")
      ->type_name("hepmc3|lund");
  g->add_option("--output,-o", o.output, "Write to FILE (replaced when complete), not stdout")
      ->type_name("FILE");
  g->add_option("--options-file", o.optionsFile,
                "Also write the options used (with the seed) to FILE, readable by --config")
      ->type_name("FILE");
  g->add_option("--kinematics-csv", o.kinematicsCsv,
                "Also write each event's Q^2, W, -t, phi, ... and weight to FILE (CSV)")
      ->type_name("FILE");
  return g;
}

// Runs the steps in order: reading the options, checking the output paths, preparing the
// generator, planning the count from --time, checking the slope, finding the envelope, generating
// in chunks, writing and committing every output, then printing the summary.
int runGenerate(GenerateOptions& o, CLI::App& command) {
  // With SIGPIPE ignored, writing to a closed pipe fails with an error that is reported, instead
  // of the signal ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  GeneratorRun run;
  unsigned jobs = 0;
  bool eventsGiven = false;
  // Both given on the command line are refused. One there and the other in the file is settled by
  // gatherOptions, where the command line wins.
  if (command.count("--events") > 0 && command.count("--time") > 0) {
    reportError("--events and --time: give one (the time gives the number of events, sigma L T)");
    return usageErrorStatus;
  }
  if (std::string e = readRun(o, command, run, jobs, eventsGiven); !e.empty()) {
    reportError(e);
    return usageErrorStatus;
  }
  // Checked before any output is opened, so a clash changes no file.
  if (const std::string same = sameOutputsError(o); !same.empty()) {
    reportError(same);
    return usageErrorStatus;
  }
  const GeneratorConfig config = generatorConfigOf(run);
  const Generator generator = prepareGenerator(config);
  // The count is planned only from --time without an event count, and only when the generator
  // prepared correctly. Otherwise a generator failure is reported below with its own reason.
  if (run.time && !eventsGiven && generator.status == GeneratorStatus::ok) {
    const unsigned threads = std::min(
        jobs != 0 ? jobs : std::max(1U, std::thread::hardware_concurrency()), largestThreads);
    if (std::string e = plannedEvents(run, generator, threads); !e.empty()) {
      reportError(e);
      return usageErrorStatus;
    }
  }
  // The trials that must see the far end of the -t range: the pre-scan's, or
  // for weighted events the run's (its whole chunks).
  const std::uint64_t slopeTrials = run.weighted
                                        ? (run.events + chunkTrials - 1) / chunkTrials * chunkTrials
                                        : run.envelopeTrials;
  // slopeTrials is the pre-scan's trial count, or for weighted events the run's events rounded up
  // to whole chunks. If chunkTrials were 1000, 2500 events would round up to 3000 trials.
  if (const std::string steep = slopeError(run, generator, config, slopeTrials); !steep.empty()) {
    reportError(steep);
    return usageErrorStatus;
  }
  // This comes after the slope check, so a too-steep status gets the detailed slope message rather
  // than the plain status text.
  if (generator.status != GeneratorStatus::ok) {
    reportError(generatorFault(generator.status, config));
    return usageErrorStatus;
  }
  // The timing covers the envelope, the generation and the writing, but not the planning.
  const auto started = std::chrono::steady_clock::now();
  double envelope = 0.0;
  // Weighted runs need no envelope and pass 0.0 on to runOrderedChunks.
  if (!run.weighted) {
    const Envelope found = findEnvelope(generator, run.envelopeTrials, run.envelopeSafety);
    if (found.status != GeneratorStatus::ok) {
      reportError("envelope not found: no trial of the pre-scan (" +
                  std::to_string(run.envelopeTrials) + " trials) has a positive weight");
      return usageErrorStatus;
    }
    envelope = found.envelope_nb;
  }
  // Formed after planning and seeding, so the drawn seed and the planned events are part of the
  // record.
  const OptionList options = runOptions(run);
  // The outputs: the events, then the kinematics table when asked, and the
  // options file last (written when the events are complete); every one is
  // opened before the run and none is put in place before all are complete.
  const RunRecord record = makeRunRecord(options, run.weighted);
  // The writers come in the same order as paths and outs: the event format first, then the
  // kinematics table. The options file has a path but no writer, so writeTexts, with one text per
  // writer, never touches it.
  std::vector<std::unique_ptr<EventWriter>> mainWriters;
  mainWriters.push_back(makeEventWriter(run.format, record));
  std::vector<std::string> paths = {o.output};
  if (!o.kinematicsCsv.empty()) {
    mainWriters.push_back(makeEventWriter(EventFormat::kinematicsTable, record));
    paths.push_back(o.kinematicsCsv);
  }
  if (!o.optionsFile.empty()) {
    paths.push_back(o.optionsFile);
  }
  // Every output is opened before generating. The first failure stops further opening, and the
  // held error skips every later step up to abandonOutput.
  std::vector<OutputFile> outs(paths.size());
  std::string error;
  for (std::size_t k = 0; k < paths.size() && error.empty(); ++k) {
    error = openOutput(paths[k], outs[k]);
  }
  // Each event output's text in turn; the first error ends the run.
  const auto writeTexts = [&](const std::vector<std::string>& texts) {
    std::string failed;
    for (std::size_t k = 0; k < texts.size() && failed.empty(); ++k) {
      failed = writeOutput(outs[k], texts[k]);
    }
    return failed;
  };
  const unsigned threads = std::min(
      jobs != 0 ? jobs : std::max(1U, std::thread::hardware_concurrency()), largestThreads);
  // A run that cannot fill its events in this many trials stops.
  const std::uint64_t maxTrials = 1000000 + 10000 * run.events;
  // Each worker gets its own copy of every main writer, in the same order, so the texts of each
  // chunk line up with outs.
  std::vector<std::vector<std::unique_ptr<EventWriter>>> workerWriters(threads);
  for (auto& own : workerWriters) {
    for (const auto& w : mainWriters) {
      own.push_back(w->forWorker());
    }
  }
  // Started even after an open error; stopProgress ends it on that path.
  ProgressBar bar = startProgress(run.events);
  std::vector<std::string> texts;
  // The writers' headers, taken before any event, are written first.
  if (error.empty()) {
    for (const auto& w : mainWriters) {
      texts.push_back(w->take());
    }
    error = writeTexts(texts);
  }
  ChunkRunResult result;
  if (error.empty()) {
    // runOrderedChunks calls this with each chunk's texts in chunk order. eventsThrough is the
    // running count shown on the bar.
    const WriteOut writeOut = [&](const std::vector<std::string>& chunkTexts,
                                  std::uint64_t eventsThrough) {
      std::string failed = writeTexts(chunkTexts);
      showProgress(bar, eventsThrough);
      return failed;
    };
    // The run stops with an error once maxTrials trials have not filled run.events.
    result = runOrderedChunks(generator, envelope, run.events, maxTrials, workerWriters, writeOut);
    error = result.error;
  }
  // The writers' closing texts follow the last chunk.
  if (error.empty()) {
    texts.clear();
    for (const auto& w : mainWriters) {
      texts.push_back(w->finish());
    }
    error = writeTexts(texts);
  }
  // The options file is written only once the events are complete; it is the last entry of outs.
  if (error.empty() && !o.optionsFile.empty()) {
    error = writeOutput(outs.back(), optionsFileText(options, version));
  }
  // Every output complete before any is put into place.
  if (error.empty()) {
    // All outputs are put in place together only when every one is complete. On any error all are
    // abandoned, leaving the files as they were.
    error = commitOutputs(outs);
  } else {
    for (OutputFile& out : outs) {
      abandonOutput(out);
    }
  }
  // The totals are read even on error; they stay default when the run never started.
  const TrialTotals& totals = result.totals;
  const std::uint64_t written = result.written;
  if (!error.empty()) {
    stopProgress(bar);
    reportError(error);
    return usageErrorStatus;
  }
  finishProgress(bar);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The summary's sigma comes from the run's own trials, not from the planning estimate.
  const SigmaEstimate sigma = sigmaEstimate(totals);
  char line[1024];
  // Overweights are given as a percentage of the events written, and as 0 when none were written,
  // which avoids dividing by zero.
  const double share =
      written > 0 ? 100.0 * static_cast<double>(totals.overweights) / static_cast<double>(written)
                  : 0.0;
  std::snprintf(line, sizeof line,
                "pion_electroproduction: generate: %llu %s events from %llu trials; sigma = %.6g "
                "+- %.3g nb; efficiency %.4g%%; overweights %llu (%.3g%% of the events%s); "
                "%.0f events/s; seed %llu\n",
                static_cast<unsigned long long>(written), run.weighted ? "weighted" : "unweighted",
                static_cast<unsigned long long>(totals.trials), sigma.sigma_nb, sigma.error_nb,
                100.0 * static_cast<double>(totals.events) / static_cast<double>(totals.trials),
                static_cast<unsigned long long>(totals.overweights), share,
                totals.overweights > 0 ? ", kept with the weight w/envelope" : "",
                static_cast<double>(written) / seconds, static_cast<unsigned long long>(run.seed));
  std::string summary = line;
  // Only the LUND format gets the options text added to the summary on standard error.
  if (run.format == EventFormat::lund) {
    summary += "pion_electroproduction: generate: options: " + optionsText(options) + "\n";
  }
  // The events are already in place, so a failed summary write does not change the status.
  if (::write(STDERR_FILENO, summary.data(), summary.size()) < 0) {
    // The events are written; a summary that cannot be shown changes nothing.
  }
  // Reached only after every output was committed.
  return 0;
}

}  // namespace pep
