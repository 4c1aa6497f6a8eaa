#pragma once
// A run of the event generator as one record, GeneratorRun: everything that
// decides its events (the beams, the window, the sampling, the envelope, the
// seed, the number of events and their format), and its one text form.
//
// The codec. A run's options are (name, value) pairs in a fixed order, the
// long option names of `generate` (runOptions); every value is the text
// that reads back to the same value (numbers as their shortest round-trip
// text, ranges MIN:MAX, cut-offs PION,RHO,NUCLEON, integers in decimal,
// weighted true or false, the format's name). From the pairs come the texts
// that carry a run: the options text "--name=value --name=value ..." (the
// kinematics table's header, LUND's line on standard error), the options
// file "name = value" (written by --options-file, read by --config) and the
// HepMC3 run info (an attribute option_<name> per pair). Reading a run back
// (readRunOptions, readOptionsText, readOptionsFile) gives the same record
// bit for bit.
//
// The rules of the values (checked by the readers and by checkRun, the same
// for the command line, the files and Python):
//   cutoffs          three positive decimal numbers, GeV (readCutoffs)
//   beam-energy      fixed target: the electron beam, GeV, above m_e
//   electron-energy, proton-energy
//                    collider: both, the electron's above m_e, the proton's
//                    at least M (one kind of beams or the other)
//   Q2, W, t         MIN:MAX, MIN below MAX; Q^2 MIN positive (GeV^2), W and
//                    -t MIN not negative (GeV, GeV^2)
//   phi              MIN:MAX, MIN below MAX, degrees (default 0:360)
//   t-slope          b of exp(-b (-t)), a number >= 0, GeV^-2 (default 5)
//   Q2-power         p of (Q^2)^-p, a number from -10 to 10 (default 3)
//   events           a whole number from 1 to 10^15 (default 10000)
//   weighted         true or false (default false)
//   seed             a whole number from 0 to 2^64 - 1 (default 0; the
//                    command line draws one when none is given)
//   envelope-trials  a whole number from 1 to 2^64 - 1 (default 20000)
//   envelope-safety  a number from 1 to 10^6: the envelope is at least the
//                    largest weight of the pre-scan (default 1.5)
//   format           hepmc3 or lund (default hepmc3)
// A photon beam (gamma p -> pi+ n, pep/photon_beam.h) in place of the
// electron's: photon-energy, and with it the options below, in place of
// the beams, Q2, W and Q2-power (any of which with a photon option is
// refused):
//   photon-energy    MIN:MAX, GeV, the laboratory photon energy (the proton
//                    at rest), MIN below MAX, MIN at least the pi+ n
//                    threshold (0.15144 GeV)
//   photon-spectrum  bremsstrahlung (density 1/E_gamma, the default), flat,
//                    or the path of a file of rows E_gamma, intensity
//                    (events/photon_spectrum_file.h) covering the range
//                    with some intensity in it; the file is read with the
//                    option, and the record keeps its rows
//   polarisation     P, the degree of linear polarisation, 0 to 1 (default 0)
//   polarisation-angle
//                    phi_pol, degrees: the azimuth of the photons' electric
//                    field about the beam (default 0)
// Numbers are finite decimal numbers (events/number_syntax.h): no blanks,
// no "nan", "inf" or hexadecimal; whole numbers are decimal digits only.
// cutoffs, Q2, W, t and the beams are required (a photon beam: cutoffs,
// photon-energy and t).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pep/beams.h"
#include "pep/cutoffs.h"
#include "pep/event_files.h"
#include "pep/generator.h"
#include "pep/window.h"

namespace pep {

// The options of a run (OptionList of pep/event_files.h) come in the order
// of runOptions; the event file's format (EventFormat) is hepmc3 or lund.

// The most events of one run: its trial budget (10^6 + 10^4 trials per
// event) stays within 64 bits.
inline constexpr std::uint64_t largestRunEvents = 1'000'000'000'000'000ULL;

// A run of the generator. The defaults are those of `generate`; cutoffs,
// beams, Q2, W and -t have none (a default record is not a valid run).
struct GeneratorRun {
  Cutoffs cutoffs_GeV{0.0, 0.0, 0.0};                        // Lambda_pi, Lambda_rho, Lambda_N
  Beams beams{BeamSetup::fixedTarget, 0.0, protonMass_GeV};  // fixed target: proton energy M
  Range Q2_GeV2{0.0, 0.0};                                   // the window: Q^2, GeV^2
  Range W_GeV{0.0, 0.0};                                     // W, GeV
  Range minusT_GeV2{0.0, 0.0};                               // -t, GeV^2
  Range phi_deg{0.0, 360.0};                                 // the model's phi, degrees
  double minusTSlope_perGeV2 = 5.0;                          // b of exp(-b (-t))
  double Q2Power = 3.0;                                      // p of (Q^2)^-p
  std::uint64_t seed = 0;                                    // the key of the random numbers
  std::uint64_t events = 10000;                              // events to write
  bool weighted = false;                                     // weighted (nb) or unweighted
  std::uint64_t envelopeTrials = 20000;                      // trials of the envelope's pre-scan
  double envelopeSafety = 1.5;                               // envelope / largest pre-scan weight
  EventFormat format = EventFormat::hepmc3;                  // the event file's format
  // A photon beam in place of the beams, Q^2, W and the Q^2 power (which keep
  // their defaults, and are not the run's options then).
  bool photonBeam = false;
  Range photonEnergy_GeV{0.0, 0.0};               // E_gamma, GeV
  std::string photonSpectrum = "bremsstrahlung";  // bremsstrahlung, flat or a file's path
  std::vector<double> spectrumEnergy_GeV;         // a file's rows: E_gamma, GeV
  std::vector<double> spectrumIntensity;          // and the intensity
  double polarisation = 0.0;                      // P
  double polarisationAngle_deg = 0.0;             // phi_pol, degrees
};

// Every field the same, the numbers bit for bit.
bool sameRun(const GeneratorRun& a, const GeneratorRun& b);

// The generator's configuration of a run.
GeneratorConfig generatorConfigOf(const GeneratorRun& run);

// The fields of a run, in the order of its options.
enum class RunField : int {
  cutoffs,
  beamEnergy,
  electronEnergy,
  protonEnergy,
  photonEnergy,
  photonSpectrum,
  polarisation,
  polarisationAngle,
  Q2,
  W,
  minusT,
  phi,
  minusTSlope,
  Q2Power,
  events,
  weighted,
  seed,
  envelopeTrials,
  envelopeSafety,
  format,
};
inline constexpr int runFieldCount = 20;

// The field's long option name ("t-slope") and its name in Python's record
// ("t_slope_perGeV2"; the three beam options are Python's `beams`).
const char* runOptionName(RunField field);
const char* runPythonName(RunField field);
// The field of an option name (the alias "minus-t" is -t's), or nothing.
std::optional<RunField> runFieldOfOption(std::string_view name);

// What is wrong with the value of `field` in `run`, in the words of the
// rules above, with `shown` (the value as given) quoted; empty when the
// value keeps its rule. For the beams: the energy of that option.
std::string runFieldFault(const GeneratorRun& run, RunField field, std::string_view shown);

// Reads the text of one field's option into `run` by its rule (for a beam
// option: the energy of run's beams, whose setup it keeps); what is wrong
// with it ("--" and the name not included), empty when read.
std::string readRunField(GeneratorRun& run, RunField field, std::string_view text);

// The text of a field's value as the options give it ("0.5:3", "true").
std::string runFieldText(const GeneratorRun& run, RunField field);

// The first field of `run` whose value breaks its rule, and what is wrong
// with it (with the value's text); nothing when the run is valid.
struct RunFault {
  RunField field;
  std::string text;
};
std::optional<RunFault> checkRun(const GeneratorRun& run);

// The run as its options, in order: cutoffs, beam-energy (or
// electron-energy, proton-energy), Q2, W, t, phi, t-slope, Q2-power, events,
// weighted, seed, envelope-trials, envelope-safety, format; a photon beam's:
// cutoffs, photon-energy, photon-spectrum, polarisation, polarisation-angle,
// t, phi, t-slope, events, ... format.
OptionList runOptions(const GeneratorRun& run);

// The options as command-line words: "--name=value --name=value ...".
std::string optionsText(const OptionList& options);

// The options as the options file that --config reads back: a comment line
// naming the program and `version`, then "name = value" lines (the values
// quoted but those of events, weighted, seed and envelope-trials).
std::string optionsFileText(const OptionList& options, const char* version);

// A run read from its options.
struct RunReading {
  enum class Fault {
    none,
    value,    // the value of `option` breaks its rule
    missing,  // a required option is not given
    other,    // an unknown or repeated option, no beams, both kinds or half a collider
  };
  GeneratorRun run{};
  Fault fault = Fault::none;
  std::string option;  // the option at fault, as named in the input
  std::string error;   // the message, naming the option ("--Q2: MIN must be below MAX in '3:1'")
};

// Reads the pairs (name without "--", value as typed) of a run in any
// order, each at most once; those not given take their defaults.
RunReading readRunOptions(const OptionList& options);

// Reads an options text ("--name=value" words separated by blanks: spaces,
// tabs, line ends).
RunReading readOptionsText(std::string_view text);

// One "name = value" line of an options file.
struct OptionsFileEntry {
  std::string name;
  std::string value;
  std::size_t line = 0;  // from 1
};

// Reads the text of an options file: blank lines, comment lines (# or ;),
// the sections [generate] and [default] (no other), and lines `name =
// value` with a value bare (up to a # or the end of the line, trimmed) or
// in double or single quotes (a # after it starts a comment), or a line
// `name` alone ("true", a flag). Names are not checked here; a name given
// twice (or -t as both t and minus-t) is refused. The error names the line
// ("line 3: ..."); empty when read.
std::string readOptionsFile(std::string_view text, std::vector<OptionsFileEntry>& entries);

// Reads three cut-offs "PION,RHO,NUCLEON": finite decimal numbers, each
// positive (GeV). An error text, empty when read (then `cutoffs` is set).
std::string readCutoffs(std::string_view text, Cutoffs& cutoffs);

// Reads a whole number: decimal digits only, at most 2^64 - 1.
std::optional<std::uint64_t> readWholeNumber(std::string_view text);

}  // namespace pep
