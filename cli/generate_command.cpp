// The subcommand `generate` (cli/generate_command.h): its options, the run
// of chunks of trials on threads, the events written in order, the summary.

#include "cli/generate_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "events/event_writers.h"
#include "events/ordered_chunks.h"
#include "cli/number_syntax.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "pep/generator.h"
#include "pep/version.h"

namespace pep {

namespace {

constexpr int usageErrorStatus = 2;
constexpr unsigned largestThreads = 64;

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

// "MIN:MAX" of two finite numbers, MIN < MAX; an error text, empty when read.
std::string parseRange(const std::string& text, Range& range) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
    return "expected MIN:MAX, got '" + text + "'";
  }
  const auto low = parseNumber(std::string_view(text).substr(0, colon));
  const auto high = parseNumber(std::string_view(text).substr(colon + 1));
  if (!low || !high) {
    return "expected MIN:MAX of two numbers, got '" + text + "'";
  }
  if (!(*low < *high)) {
    return "MIN must be below MAX in '" + text + "'";
  }
  range = {*low, *high};
  return {};
}

std::string rangeError(const std::string& text) {
  Range ignored{};
  return parseRange(text, ignored);
}

std::string parseCutoffsText(const std::string& text, Cutoffs& cutoffs) {
  double v[3];
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = i < 2 ? text.find(',', start) : text.size();
    if (comma == std::string::npos) {
      return "expected three cut-offs in GeV, PION,RHO,NUCLEON (e.g. 0.6,0.8,0.843)";
    }
    const auto value = parseNumber(std::string_view(text).substr(start, comma - start));
    if (!value) {
      return "expected three cut-offs in GeV, PION,RHO,NUCLEON (e.g. 0.6,0.8,0.843)";
    }
    if (!(*value > 0.0)) {
      return "the cut-offs must be positive (GeV)";
    }
    v[i] = *value;
    start = comma + 1;
  }
  cutoffs = {v[0], v[1], v[2]};
  return {};
}

std::string cutoffsError(const std::string& text) {
  Cutoffs ignored{};
  return parseCutoffsText(text, ignored);
}

CLI::Validator textCheck(std::string (*check)(const std::string&), const std::string& name) {
  return CLI::Validator([check](std::string& text) { return check(text); }, "", name);
}

// The options as a config file that --config reads back.
std::string configText(const OptionList& list) {
  std::string text = "# pion_electroproduction generate, version ";
  text += version;
  text += "\n";
  for (const auto& [name, value] : list) {
    const bool bare =
        name == "weighted" || name == "events" || name == "seed" || name == "envelope-trials";
    text += name + " = " + (bare ? value : "\"" + value + "\"") + "\n";
  }
  return text;
}

std::string writeWholeFile(const std::string& path, const std::string& text) {
  OutputFile file;
  std::string error = openOutput(path, file);
  if (error.empty()) {
    error = writeOutput(file, text);
  }
  if (error.empty()) {
    return commitOutput(file);
  }
  abandonOutput(file);
  return error;
}

// The options of a config file that the command line has not given, as if
// given; an error text, empty when read.
std::string readConfig(const std::string& path, CLI::App& command) {
  std::vector<CLI::ConfigItem> items;
  try {
    items = CLI::ConfigTOML().from_file(path);
  } catch (const CLI::Error& e) {
    return "cannot read the config file '" + path + "': " + e.what();
  }
  for (const CLI::ConfigItem& item : items) {
    if (item.name == "++" || item.name == "--") {
      continue;  // the start and end of a section
    }
    if (!(item.parents.empty() || item.parents == std::vector<std::string>{"generate"})) {
      return "the config file '" + path + "' has the section '" + item.parents.front() +
             "', not generate";
    }
    CLI::Option* option = command.get_option_no_throw("--" + item.name);
    if (option == nullptr || item.name == "config" || item.name == "help") {
      return "the config file '" + path + "' has an unknown option '" + item.name + "'";
    }
    if (option->count() > 0) {
      continue;  // the command line's
    }
    try {
      option->add_result(item.inputs);
      option->run_callback();
    } catch (const CLI::Error& e) {
      return "the config file '" + path + "': " + e.what();
    }
  }
  return {};
}

// Whether two output targets are one file: both standard output, the same
// path, or existing paths of one file.
bool sameTarget(const std::string& a, const std::string& b) {
  const auto standard = [](const std::string& p) { return p.empty() || p == "-"; };
  if (standard(a) || standard(b)) {
    return standard(a) && standard(b);
  }
  struct stat sa {};
  struct stat sb {};
  return a == b || (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
                    sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && S_ISREG(sa.st_mode));
}

}  // namespace

OptionList usedOptions(const GenerateOptions& o, bool collider) {
  OptionList list;
  list.emplace_back("cutoffs", o.cutoffs);
  if (collider) {
    list.emplace_back("electron-energy", shortestText(o.electronEnergy));
    list.emplace_back("proton-energy", shortestText(o.protonEnergy));
  } else {
    list.emplace_back("beam-energy", shortestText(o.beamEnergy));
  }
  list.emplace_back("Q2", o.Q2);
  list.emplace_back("W", o.W);
  list.emplace_back("t", o.minusT);
  list.emplace_back("phi", o.phi);
  list.emplace_back("t-slope", shortestText(o.slope));
  list.emplace_back("Q2-power", shortestText(o.Q2Power));
  list.emplace_back("events", std::to_string(o.events));
  list.emplace_back("weighted", o.weighted ? "true" : "false");
  list.emplace_back("seed", std::to_string(o.seed));
  list.emplace_back("envelope-trials", std::to_string(o.envelopeTrials));
  list.emplace_back("envelope-safety", shortestText(o.envelopeSafety));
  list.emplace_back("format", o.format);
  return list;
}

GeneratorConfig generatorConfigOf(const GenerateOptions& o, bool collider) {
  GeneratorConfig config;
  parseCutoffsText(o.cutoffs, config.cutoffs);
  parseRange(o.Q2, config.Q2_GeV2);
  parseRange(o.W, config.W_GeV);
  parseRange(o.minusT, config.minusT_GeV2);
  parseRange(o.phi, config.phi_deg);
  config.beams =
      collider ? colliderBeams(o.electronEnergy, o.protonEnergy) : fixedTargetBeams(o.beamEnergy);
  config.minusTSlope_perGeV2 = o.slope;
  config.Q2Power = o.Q2Power;
  config.seed = o.seed;
  return config;
}

CLI::App* addGenerateCommand(CLI::App& app, GenerateOptions& o) {
  CLI::App* g =
      app.add_subcommand("generate", "Generate events of e p -> e' pi+ n; write HepMC3 or LUND");
  g->add_option("--config", o.config, "Read options from FILE (key = value, the long option names)")
      ->type_name("FILE");
  g->add_option("--cutoffs", o.cutoffs,
                "Cut-offs of the pion, rho, nucleon form factors, GeV (required)")
      ->type_name("PION,RHO,NUCLEON")
      ->check(textCheck(cutoffsError, "CUTOFFS"));
  CLI::Option* beam =
      g->add_option("--beam-energy", o.beamEnergy, "Fixed target: electron beam energy, GeV")
          ->type_name("GEV");
  CLI::Option* electron =
      g->add_option("--electron-energy", o.electronEnergy, "Collider: electron energy, GeV (-z)")
          ->type_name("GEV")
          ->excludes(beam);
  CLI::Option* proton =
      g->add_option("--proton-energy", o.protonEnergy, "Collider: proton energy, GeV (+z)")
          ->type_name("GEV")
          ->excludes(beam);
  electron->needs(proton);
  proton->needs(electron);
  const CLI::Validator range = textCheck(rangeError, "MIN:MAX");
  g->add_option("--Q2", o.Q2, "Q^2 range, GeV^2 (required)")->type_name("MIN:MAX")->check(range);
  g->add_option("--W", o.W, "W range, GeV (required)")->type_name("MIN:MAX")->check(range);
  g->add_option("--t,--minus-t", o.minusT, "-t range, GeV^2 (required)")
      ->type_name("MIN:MAX")
      ->check(range);
  g->add_option("--phi", o.phi, "The model's phi range, degrees (default 0:360)")
      ->type_name("MIN:MAX")
      ->check(range);
  g->add_option("--t-slope", o.slope,
                "Sampling slope b of exp(-b(-t)), GeV^-2 (default 5; 0 uniform)")
      ->type_name("B")
      ->check(CLI::NonNegativeNumber);
  g->add_option("--Q2-power", o.Q2Power,
                "Sampling density (Q^2)^-P (default 3; 1: uniform in ln Q^2)")
      ->type_name("P")
      ->check(CLI::Range(-10.0, 10.0));
  g->add_option("--events,-n", o.events, "Events to write (default 10000)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  g->add_flag("--weighted", o.weighted, "Weighted events (default: unweighted)");
  g->add_option("--seed", o.seed, "Seed of the random numbers (default: drawn, and recorded)")
      ->type_name("N");
  g->add_option("--envelope-trials", o.envelopeTrials,
                "Trials of the envelope's pre-scan (default 20000)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  g->add_option("--envelope-safety", o.envelopeSafety,
                "Envelope = largest pre-scan weight times this (default 1.5)")
      ->type_name("F")
      ->check(CLI::Range(1.0, 1e6));
  g->add_option("--jobs,-j", o.jobs, "Threads (default all cores, at most 64); same file for any N")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  g->add_option("--format", o.format, "Event format (default hepmc3)")
      ->type_name("hepmc3|lund")
      ->check(CLI::IsMember({"hepmc3", "lund"}));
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

int runGenerate(GenerateOptions& o, CLI::App& command) {
  std::signal(SIGPIPE, SIG_IGN);
  if (!o.config.empty()) {
    const std::string error = readConfig(o.config, command);
    if (!error.empty()) {
      reportError(error);
      return usageErrorStatus;
    }
  }
  for (const char* name : {"--cutoffs", "--Q2", "--W", "--t"}) {
    if (command.count(name) == 0) {
      reportError(std::string(name) + " is required (see --help)");
      return usageErrorStatus;
    }
  }
  const bool collider = command.count("--electron-energy") > 0;
  if (!collider && command.count("--beam-energy") == 0) {
    reportError("give --beam-energy (fixed target) or --electron-energy and --proton-energy");
    return usageErrorStatus;
  }
  if (!o.kinematicsCsv.empty() && sameTarget(o.output, o.kinematicsCsv)) {
    reportError(
        "--kinematics-csv names the same file as --output (standard output when not "
        "given)");
    return usageErrorStatus;
  }
  if (command.count("--seed") == 0) {
    std::random_device device;
    o.seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }
  const GeneratorConfig config = generatorConfigOf(o, collider);
  const Generator generator = prepareGenerator(config);
  if (generator.status != GeneratorStatus::ok) {
    const char* reason = generatorInvalidReason(config);
    reportError(std::string(generatorStatusText(generator.status)) +
                (generator.status == GeneratorStatus::emptyWindow
                     ? ": no physical point of e p -> e' pi+ n in the window"
                 : generator.status == GeneratorStatus::invalidWindow && reason != nullptr
                     ? std::string(": ") + reason
                     : ""));
    return usageErrorStatus;
  }
  const auto started = std::chrono::steady_clock::now();
  double envelope = 0.0;
  if (!o.weighted) {
    const Envelope found = findEnvelope(generator, o.envelopeTrials, o.envelopeSafety);
    if (found.status != GeneratorStatus::ok) {
      reportError("envelope not found: no trial of the pre-scan (" +
                  std::to_string(o.envelopeTrials) + " trials) has a positive weight");
      return usageErrorStatus;
    }
    envelope = found.envelope_nb;
  }
  const OptionList options = usedOptions(o, collider);
  // The outputs: the events, then the kinematics table when asked.
  std::vector<std::unique_ptr<EventWriter>> mainWriters;
  mainWriters.push_back(o.format == "lund" ? makeLundWriter(config.beams.electronEnergy_GeV)
                                           : makeHepMC3Writer(options, o.weighted, version));
  std::vector<std::string> paths = {o.output};
  if (!o.kinematicsCsv.empty()) {
    mainWriters.push_back(makeKinematicsTableWriter(options, o.weighted, version));
    paths.push_back(o.kinematicsCsv);
  }
  std::vector<OutputFile> outs(paths.size());
  std::string error;
  for (std::size_t k = 0; k < paths.size() && error.empty(); ++k) {
    error = openOutput(paths[k], outs[k]);
  }
  // Each output's text in turn; the first error ends the run.
  const auto writeTexts = [&](const std::vector<std::string>& texts) {
    std::string failed;
    for (std::size_t k = 0; k < outs.size() && failed.empty(); ++k) {
      failed = writeOutput(outs[k], texts[k]);
    }
    return failed;
  };
  const unsigned threads = std::min(
      o.jobs != 0 ? o.jobs : std::max(1U, std::thread::hardware_concurrency()), largestThreads);
  // A run that cannot fill its events in this many trials stops.
  const std::uint64_t maxTrials = 1000000 + 10000 * o.events;
  std::vector<std::vector<std::unique_ptr<EventWriter>>> workerWriters(threads);
  for (auto& own : workerWriters) {
    for (const auto& w : mainWriters) {
      own.push_back(w->forWorker());
    }
  }
  ProgressBar bar = startProgress(o.events);
  std::vector<std::string> texts;
  if (error.empty()) {
    for (const auto& w : mainWriters) {
      texts.push_back(w->take());
    }
    error = writeTexts(texts);
  }
  ChunkRunResult result;
  if (error.empty()) {
    const WriteOut writeOut = [&](const std::vector<std::string>& chunkTexts,
                                  std::uint64_t eventsThrough) {
      std::string failed = writeTexts(chunkTexts);
      showProgress(bar, eventsThrough);
      return failed;
    };
    result = runOrderedChunks(generator, envelope, o.events, maxTrials, workerWriters, writeOut);
    error = result.error;
  }
  if (error.empty()) {
    texts.clear();
    for (const auto& w : mainWriters) {
      texts.push_back(w->finish());
    }
    error = writeTexts(texts);
  }
  // Every output complete before any is put into place.
  for (OutputFile& out : outs) {
    if (error.empty()) {
      error = commitOutput(out);
    } else {
      abandonOutput(out);
    }
  }
  if (error.empty() && !o.optionsFile.empty()) {
    error = writeWholeFile(o.optionsFile, configText(options));
  }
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
  const SigmaEstimate sigma = sigmaEstimate(totals);
  char line[1024];
  const double share =
      written > 0 ? 100.0 * static_cast<double>(totals.overweights) / static_cast<double>(written)
                  : 0.0;
  std::snprintf(line, sizeof line,
                "pion_electroproduction: generate: %llu %s events from %llu trials; sigma = %.6g "
                "+- %.3g nb; efficiency %.4g%%; overweights %llu (%.3g%% of the events%s); "
                "%.0f events/s; seed %llu\n",
                static_cast<unsigned long long>(written), o.weighted ? "weighted" : "unweighted",
                static_cast<unsigned long long>(totals.trials), sigma.sigma_nb, sigma.error_nb,
                100.0 * static_cast<double>(totals.events) / static_cast<double>(totals.trials),
                static_cast<unsigned long long>(totals.overweights), share,
                totals.overweights > 0 ? ", kept with the weight w/envelope" : "",
                static_cast<double>(written) / seconds, static_cast<unsigned long long>(o.seed));
  std::string summary = line;
  if (o.format == "lund") {
    summary += "pion_electroproduction: generate: options: " + optionsText(options) + "\n";
  }
  if (::write(STDERR_FILENO, summary.data(), summary.size()) < 0) {
    // The events are written; a summary that cannot be shown changes nothing.
  }
  return 0;
}

}  // namespace pep
