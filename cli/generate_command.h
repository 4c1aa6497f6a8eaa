#pragma once
// The subcommand `generate`: events of e p -> e' pi+ n (pep/generator.h),
// weighted or unweighted, written as HepMC3 or LUND, the same bytes for any
// --jobs. Its options are added to the program's CLI11 app beside `scan`;
// --config FILE reads them from a file (CLI11's TOML/INI reader: key = value,
// the keys the long option names, optionally in a [generate] section); an
// option given on the command line wins over the file's.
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
// Exit status 0, or 2 with one line on standard error; every output file is
// then the complete new file or left as it was (cli/output_file.h).

#include <cstdint>
#include <string>
#include <vector>

#include "events/event_writers.h"
#include "pep/generator.h"

namespace CLI {
class App;
}

namespace pep {

struct GenerateOptions {
  std::string cutoffs;
  double beamEnergy = 0.0;      // fixed target: the electron beam, GeV
  double electronEnergy = 0.0;  // collider
  double protonEnergy = 0.0;    // collider
  std::string Q2, W, minusT, phi = "0:360";
  double slope = 5.0;    // exp(-b (-t)), GeV^-2
  double Q2Power = 3.0;  // (Q^2)^-p
  std::uint64_t events = 10000;
  bool weighted = false;
  std::uint64_t seed = 0;
  std::size_t envelopeTrials = 20000;
  double envelopeSafety = 1.5;
  unsigned jobs = 0;
  std::string format = "hepmc3";
  std::string output = "-";
  std::string optionsFile;
  std::string kinematicsCsv;
  std::string config;
};

// The options that decide the events, by their long names, as the outputs
// record them (not --jobs, -o, --options-file or --kinematics-csv, which
// change no event); `collider`: the beams are --electron-energy and
// --proton-energy, not --beam-energy.
OptionList usedOptions(const GenerateOptions& o, bool collider);

// The generator's configuration of options that their checks have passed.
GeneratorConfig generatorConfigOf(const GenerateOptions& o, bool collider);

// Adds `generate` to `app` with its options bound to `o`.
CLI::App* addGenerateCommand(CLI::App& app, GenerateOptions& o);

// Runs a parsed `generate`; returns the exit status.
int runGenerate(GenerateOptions& o, CLI::App& command);

}  // namespace pep
