#pragma once
// The subcommand `generate`: events of e p -> e' pi+ n (pep/generator.h),
// weighted or unweighted, written as HepMC3 or LUND, the same bytes for any
// --jobs. Its options are added to the program's CLI11 app beside `scan`;
// those that decide the events are read into one record, GeneratorRun, by
// its codec (events/generator_run.h: the rules of every value), whether
// given on the command line or in the file of --config FILE (key = value,
// the keys the long option names, optionally in a [generate] section; a
// regular file of at most 1 MiB); an option given on the command line wins
// over the file's (the beams as a whole: any beam option on the command line
// sets aside the file's).
//
// The run: prepare the generator; for unweighted events pre-scan the
// envelope (stream 1); then trials in chunks of a fixed size (the same for
// any --jobs) on `jobs` worker threads, each chunk's trials and then its
// text computed by any worker, the texts written in chunk order by the
// calling thread while the workers go on, until --events events are
// written. The estimate of sigma and the counts cover the trials up to
// the one that gave the last event written (none after it, in its chunk or
// beyond, whatever the workers computed). --kinematics-csv FILE writes beside the
// events a table of each event's sampled kinematics (events/event_writers.h).
// The planning options (cli/planning_options.h, the same as `rate`'s) give
// the acceptance, the target and the beam-energy spread; --luminosity or
// --beam-current with --time give the number of events: sigma inside the
// acceptance by pep::estimateRate first (its --tolerance), then N = sigma L T
// rounded, or with --poisson a Poisson number of it (pep::poissonCount of the
// seed, stream 3), both said on standard error and recorded as the run's
// events and expected-events (a config file with both repeats the run
// without a new estimate). --events with --time is refused.
// Exit status 0, or 2 with one line on standard error; every output file is
// then the complete new file or left as it was (cli/output_file.h).

#include <cstddef>
#include <string>
#include <vector>

#include "events/generator_run.h"

namespace CLI {
class App;
}

namespace pep {

// The largest config file --config reads, bytes.
inline constexpr std::size_t largestConfigFile = 1024 * 1024;

struct GenerateOptions {
  // The run's options as typed on the command line, by RunField (those
  // given: CLI11's count), and the flag --weighted.
  std::vector<std::string> runTexts = std::vector<std::string>(runFieldCount);
  bool weighted = false;
  bool poisson = false;  // the flag --poisson
  std::string jobs;      // threads, as typed (default: all cores)
  std::string output = "-";
  std::string optionsFile;
  std::string kinematicsCsv;
  std::string config;
};

// The config file's text: a regular file of at most largestConfigFile
// bytes; anything else is an error text naming the file (empty when read).
std::string readConfigFile(const std::string& path, std::string& text);

// Adds `generate` to `app` with its options bound to `o`.
CLI::App* addGenerateCommand(CLI::App& app, GenerateOptions& o);

// Runs a parsed `generate`; returns the exit status.
int runGenerate(GenerateOptions& o, CLI::App& command);

}  // namespace pep
