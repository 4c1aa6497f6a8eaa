#pragma once
// The options of `scan`: as typed, their help and checks, and the subcommand
// that reads them (CLI11).

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>
#include <vector>

#include "pep/cutoffs.h"

namespace pep {

// The most points of a scan unless --max-points says otherwise: 10^9 points
// take hours and a table of a few hundred gigabytes.
inline constexpr std::size_t defaultMaxPoints = 1000000000;

// The options of `scan` as typed.
struct ScanOptions {
  std::vector<std::string> cutoffs;  // the words after each --cutoffs
  std::string W, Q2, minusT, theta, eps, phi;
  std::string photonEnergy;  // --Egamma, GeV
  std::string points;
  std::string columns;
  std::string format = "csv";
  std::string output;
  unsigned jobs = 0;
  std::size_t maxPoints = defaultMaxPoints;
  bool band = false;
  bool beamAsymmetry = false;                          // --beam-asymmetry
  std::string rhoRange = "0.1", nucleonRange = "0.1";  // GeV, of the band
};

// Reads the sets of cut-offs of the words after --cutoffs: each word a set
// "PION,RHO,NUCLEON" (readCutoffs of events/generator_run.h, the one reader
// of cut-offs of the command line and of Python), or (no word with a comma) three words one set; an
// error text, empty when read.
std::string parseCutoffSets(const std::vector<std::string>& words, std::vector<Cutoffs>& sets);

// Adds the subcommand `scan` with its options, read into `options`, to `app`.
CLI::App* addScanCommand(CLI::App& app, ScanOptions& options);

}  // namespace pep
