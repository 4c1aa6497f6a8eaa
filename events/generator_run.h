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
// The planning of an experiment (each written only when given, after the
// fields above, so that a run without them keeps its texts; P is electron
// or pion, D electron, pion or neutron):
//   P-arm            hms, shms or custom: a spectrometer (pep/acceptance.h)
//   P-angle          its central angle theta_0, degrees, above 0 and below 180
//   P-momentum       its central momentum p_0, GeV, above 0
//   P-side           left or right of the beam (default: the HMS right, the
//                    SHMS left; a custom electron arm right, pion arm left)
//   P-delta          MIN:MAX of (p - p_0)/p_0, MIN above -1 (default the preset's)
//   P-in-plane, P-out-of-plane
//                    MIN:MAX of dy/dz, dx/dz, mrad (default the preset's)
//   P-shape          rectangle or ellipse (default the preset's)
//   D-theta          a detector: MIN:MAX of the polar angle, degrees, 0 to 180
//   D-azimuth        MIN:MAX of the azimuth, degrees, -180 to 180
//   D-p              MIN:MAX of the momentum, GeV, MIN not negative
//   target-length    cm, at least 0;  target-density g/cm^3, above 0 (0.0723);
//   target-molar-mass g/mol, above 0 (1.00794);  target-offset cm, a number
//   raster           none, square or disc;  raster-size mm, at least 0
//   beam-energy-spread  sigma_E/E, from 0 to 0.1
//   luminosity       cm^-2 s^-1, above 0;  beam-current uA, above 0
//   time             a positive number with a unit s, min, h or d ("24h")
//   poisson          true or false (written when true)
//   tolerance        the rate's relative error, above 0 and below 1 (1e-3)
//   expected-events  sigma L T of a planned run, at least 0 (recorded)
//   radiative        none, internal or internal+external: the electrons'
//                    radiated photons (pep/generator.h; written when given)
//   min-photon-energy  k_min, GeV, above 0 and below the beam energy (0.001)
//   target-radius    the target cell's radius, cm, above 0 (2)
//   radiation-length the liquid's X0, g/cm^2, above 0 (63.04, hydrogen)
// Across the fields (planningFault): a particle has a spectrometer or a
// detector, not both; an arm needs its angle and momentum (a custom one its
// delta and both angles too), and they need the arm; the raster and its
// size come together; one of luminosity and beam-current, which needs a
// target length above 0; time needs one of them, poisson needs time; and
// the acceptance and target as pep::acceptanceFault and pep::targetFault
// see them; min-photon-energy, target-radius and radiation-length need
// radiative other than none, which needs fixed-target beams (beam-energy).
// Numbers are finite decimal numbers (events/number_syntax.h): no blanks,
// no "nan", "inf" or hexadecimal; whole numbers are decimal digits only.
// cutoffs, Q2, W, t and the beams are required, but Q2, W and t may be left
// out of a run with both arms (then not cut, and not written); a photon
// beam's: cutoffs, photon-energy and t (and no planning field).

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

// A particle's acceptance as the options give it: a spectrometer (the arm
// and its setting; ranges and shape not given are the preset's) or a
// detector's ranges in degrees and GeV (not given: not cut).
struct ArmRecord {
  std::optional<SpectrometerPreset> arm;
  std::optional<double> angle_deg;
  std::optional<double> momentum_GeV;
  std::optional<BeamSide> side;
  std::optional<Range> delta;
  std::optional<Range> inPlane_mrad;
  std::optional<Range> outOfPlane_mrad;
  std::optional<AngularShape> shape;
  std::optional<Range> theta_deg;
  std::optional<Range> azimuth_deg;
  std::optional<Range> momentumRange_GeV;
};

// A time as given: a number and its unit.
enum class TimeUnit : int { s, min, h, d };
struct RunTime {
  double value = 0.0;
  TimeUnit unit = TimeUnit::s;
};
// The seconds of a time.
double secondsOf(const RunTime& time);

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
  // The planning of an experiment (nothing given: none).
  ArmRecord electronArm;  // the e' acceptance
  ArmRecord pionArm;      // the pi+ acceptance
  ArmRecord neutronArm;   // the n detector (no arm)
  std::optional<double> targetLength_cm;
  std::optional<double> targetDensity_gPerCm3;
  std::optional<double> targetMolarMass_gPerMol;
  std::optional<double> targetOffset_cm;
  std::optional<RasterShape> raster;
  std::optional<double> rasterSize_mm;
  std::optional<double> beamEnergySpread;  // sigma_E / E
  std::optional<double> luminosity_perCm2PerS;
  std::optional<double> beamCurrent_uA;
  std::optional<RunTime> time;
  bool poisson = false;                  // the events a Poisson number
  std::optional<double> tolerance;       // of the rate's estimate
  std::optional<double> expectedEvents;  // sigma L T, as planned
  // The electrons' radiation (nothing given: none, the Born level).
  std::optional<RadiationKind> radiative;
  std::optional<double> minPhotonEnergy_GeV;      // k_min (default 0.001)
  std::optional<double> targetRadius_cm;          // the cell's radius (default 2)
  std::optional<double> radiationLength_gPerCm2;  // its liquid's X0 (default 63.04)
};

// The acceptance, target and luminosity of a run (the options' degrees as
// radians, the presets' ranges where none are given); the luminosity is
// the given one, or that of the beam current on the target (NaN: neither).
Acceptance acceptanceOf(const GeneratorRun& run);
Target targetOf(const GeneratorRun& run);
double luminosityOf(const GeneratorRun& run);
// Whether the run has both arms (two-arm sampling).
bool runIsTwoArm(const GeneratorRun& run);

// What is wrong across the planning fields (the rules above), naming the
// options; nothing when they agree. `option` is the first option at fault.
struct PlanningFault {
  std::string option;
  std::string text;
};
std::optional<PlanningFault> planningFault(const GeneratorRun& run);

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
  // The planning fields, each arm's in this order (armFieldCount of them).
  electronArm,
  electronAngle,
  electronMomentum,
  electronSide,
  electronDelta,
  electronInPlane,
  electronOutOfPlane,
  electronShape,
  electronTheta,
  electronAzimuth,
  electronP,
  pionArm,
  pionAngle,
  pionMomentum,
  pionSide,
  pionDelta,
  pionInPlane,
  pionOutOfPlane,
  pionShape,
  pionTheta,
  pionAzimuth,
  pionP,
  neutronTheta,
  neutronAzimuth,
  neutronP,
  targetLength,
  targetDensity,
  targetMolarMass,
  targetOffset,
  raster,
  rasterSize,
  beamEnergySpread,
  luminosity,
  beamCurrent,
  time,
  poisson,
  tolerance,
  expectedEvents,
  // The electrons' radiation (written only when given).
  radiative,
  minPhotonEnergy,
  targetRadius,
  radiationLength,
};
inline constexpr int runFieldCount = 62;
// The fields of a run before the planning fields (an electron beam's and a
// photon beam's).
inline constexpr int classicRunFieldCount = 20;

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
// electron-energy, proton-energy), Q2, W, t (those three when given), phi,
// t-slope, Q2-power, events, weighted, seed, envelope-trials,
// envelope-safety, format, then the planning fields given, in the order of
// RunField; a photon beam's: cutoffs, photon-energy, photon-spectrum,
// polarisation, polarisation-angle, t, phi, t-slope, events, ... format.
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
