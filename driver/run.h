#pragma once
// The run: open the result files, hold the dialogue, print the notices, scan
// the kinematic points, end. One pass, no second run, nothing printed during
// the scan. Units: W and Q^2 are typed in GeV and GeV^2 and held in MeV and
// MeV^2; the cut-offs (GeV) and -t (GeV^2) stay as typed.

#include <array>
#include <cstdint>
#include <cstdio>

#include "driver/io_error.h"
#include "driver/result_files.h"
#include "observables/cross_sections.h"

namespace pep {

// The result to produce; any 32-bit value is accepted.
using OutputChoice = std::int32_t;
inline constexpr OutputChoice separatedCrossSections = 1;   // sigma_T, _L, _TT, _LT vs -t
inline constexpr OutputChoice unseparatedCrossSection = 2;  // sigma_U vs -t
inline constexpr OutputChoice phiDistribution = 3;          // cross section vs phi at one -t

// Polarisation parameter of the runs that do not ask for it.
inline constexpr double defaultEpsilon = 0.5;

struct RunParameters {
  double cutoffPion;      // GeV, as typed
  double cutoffRho;       // GeV, as typed
  double cutoffNucleon;   // GeV, as typed
  OutputChoice choice;    // which result to write
  double energyGev;       // W, GeV, as typed
  double virtualityGev2;  // Q^2, GeV^2, as typed
  double energyW;         // W, MeV (typed GeV times 1000)
  double virtualityQ2;    // Q^2, MeV^2 (typed GeV^2 times 1000000)
  double epsilon;         // photon polarisation; defaultEpsilon unless asked
  double minusT;          // -t, GeV^2, as typed; choice 3 only
};

// The values one angle step hands to the result files, dsigma/dt in
// microbarn/GeV^2.
struct PointRecords {
  double minusT;                           // -t, GeV^2
  std::array<double, 4> separated;         // T, L, TT, LT (choice 1)
  double unseparated;                      // sigma_U (choice 2)
  std::array<double, phiCount> phiValues;  // phi = 1..360 (choice 3)
};

// Prints the banner and the prompts to `outFd` and reads the answers from `in`.
IoError runDialogue(RunParameters& parameters, std::FILE* in, int outFd);

// The unit notice, the file notices of the choice and the wait block.
IoError printRunNotices(OutputChoice choice, int outFd);

// Claims, in the order of their first records, the files that the choice
// writes (result_files.h), so that a failure that can be foreseen is found
// before any record is written.
IoError claimFilesOfChoice(ResultFiles& files, OutputChoice choice);

// Appends the records of one angle step for the choice (none for other choices).
IoError writePointRecords(ResultFiles& files, OutputChoice choice, const PointRecords& records);

// The W, Q^2 and angle loops, each point evaluated by the library and written.
IoError scanKinematicPoints(const RunParameters& parameters, ResultFiles& files);

// The whole program, with standard input, output and error and the working
// directory. Returns the exit status: 0 for a normal end, 2 after an input or
// output error or a failed allocation (reported on standard error, when it
// is open). SIGPIPE and SIGXFSZ are ignored, so that a closed pipe and the
// file size limit are write errors.
int runProgram();

}  // namespace pep
