// A generator run as one record and its text codec (events/generator_run.h).

#include "events/generator_run.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "events/number_syntax.h"
#include "events/photon_beam.h"
#include "events/photon_spectrum_file.h"
#include "events/shortest_text.h"

namespace pep {

namespace {

// Pairs each field's command-line option name with its Python keyword. The three beam-energy
// fields share the keyword "beams", so the keyword alone does not tell which of them was meant.
struct FieldNames {
  const char* option;
  const char* python;
};

// Indexed directly by a RunField's value in runOptionName and runPythonName, so the rows must stay
// in the order of the RunField enumerators. The option "t" is the -t window; runFieldOfOption also
// accepts "minus-t" for it.
constexpr std::array<FieldNames, runFieldCount> fieldNames = {{
    {"cutoffs", "cutoffs_GeV"},
    {"beam-energy", "beams"},
    {"electron-energy", "beams"},
    {"proton-energy", "beams"},
    {"photon-energy", "photon_energy_GeV"},
    {"photon-spectrum", "photon_spectrum"},
    {"polarisation", "polarisation"},
    {"polarisation-angle", "polarisation_angle_deg"},
    {"Q2", "Q2_GeV2"},
    {"W", "W_GeV"},
    {"t", "minus_t_GeV2"},
    {"phi", "phi_deg"},
    {"t-slope", "t_slope_perGeV2"},
    {"Q2-power", "Q2_power"},
    {"events", "events"},
    {"weighted", "weighted"},
    {"seed", "seed"},
    {"envelope-trials", "envelope_trials"},
    {"envelope-safety", "envelope_safety"},
    {"format", "format"},
    {"electron-arm", "electron_arm"},
    {"electron-angle", "electron_angle_deg"},
    {"electron-momentum", "electron_momentum_GeV"},
    {"electron-side", "electron_side"},
    {"electron-delta", "electron_delta"},
    {"electron-in-plane", "electron_in_plane_mrad"},
    {"electron-out-of-plane", "electron_out_of_plane_mrad"},
    {"electron-shape", "electron_shape"},
    {"electron-theta", "electron_theta_deg"},
    {"electron-azimuth", "electron_azimuth_deg"},
    {"electron-p", "electron_p_GeV"},
    {"pion-arm", "pion_arm"},
    {"pion-angle", "pion_angle_deg"},
    {"pion-momentum", "pion_momentum_GeV"},
    {"pion-side", "pion_side"},
    {"pion-delta", "pion_delta"},
    {"pion-in-plane", "pion_in_plane_mrad"},
    {"pion-out-of-plane", "pion_out_of_plane_mrad"},
    {"pion-shape", "pion_shape"},
    {"pion-theta", "pion_theta_deg"},
    {"pion-azimuth", "pion_azimuth_deg"},
    {"pion-p", "pion_p_GeV"},
    {"neutron-theta", "neutron_theta_deg"},
    {"neutron-azimuth", "neutron_azimuth_deg"},
    {"neutron-p", "neutron_p_GeV"},
    {"target-length", "target_length_cm"},
    {"target-density", "target_density_g_per_cm3"},
    {"target-molar-mass", "target_molar_mass_g_per_mol"},
    {"target-offset", "target_offset_cm"},
    {"raster", "raster"},
    {"raster-size", "raster_size_mm"},
    {"beam-energy-spread", "beam_energy_spread"},
    {"luminosity", "luminosity_per_cm2_per_s"},
    {"beam-current", "beam_current_uA"},
    {"time", "time"},
    {"poisson", "poisson"},
    {"tolerance", "tolerance"},
    {"expected-events", "expected_events"},
    {"radiative", "radiative"},
    {"min-photon-energy", "min_photon_energy_GeV"},
    {"target-radius", "target_radius_cm"},
    {"radiation-length", "radiation_length_g_per_cm2"},
}};

// Lists every RunField from value 0 to runFieldCount - 1. Each loop over allFields therefore
// visits fields in enumerator order, and that order decides which fault checkRun reports first and
// the order of runOptions' list.
constexpr std::array<RunField, runFieldCount> makeAllFields() {
  std::array<RunField, runFieldCount> fields{};
  for (int k = 0; k < runFieldCount; ++k) {
    fields[static_cast<std::size_t>(k)] = static_cast<RunField>(k);
  }
  return fields;
}
constexpr std::array<RunField, runFieldCount> allFields = makeAllFields();

// Bounds |Q2Power| in runFieldFault, whose message spells the range out as -10 to 10, so the two
// must change together.
constexpr double largestQ2Power = 10.0;
// Upper bound of the envelope safety factor; runFieldFault's message writes it out as 1000000.
constexpr double largestEnvelopeSafety = 1e6;

// Wraps a value in single quotes for an error message, with no escaping, so a quote inside the
// text is shown as it is.
std::string quoted(std::string_view text) {
  std::string out(1, '\'');
  out += text;
  out += '\'';
  return out;
}

// Compares the bit patterns rather than the values. A NaN therefore equals a NaN with the same
// bits, so a run holding an unread number still matches itself. Also 0.0 and -0.0 count as
// different.
bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The size test comes first so that std::equal never reads past the end of b.
bool sameDoubles(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameBits);
}

bool sameRange(const Range& a, const Range& b) {
  return sameBits(a.low, b.low) && sameBits(a.high, b.high);
}

// The electron-beam energies: beamEnergy for a fixed target, electronEnergy and protonEnergy for a
// collider.
bool isBeamField(RunField f) {
  return f == RunField::beamEnergy || f == RunField::electronEnergy || f == RunField::protonEnergy;
}

// Options that only a photon beam uses; reading any of them makes the run a photon-beam run.
bool isPhotonField(RunField f) {
  return f == RunField::photonEnergy || f == RunField::photonSpectrum ||
         f == RunField::polarisation || f == RunField::polarisationAngle;
}

// The options of an electron beam that a photon beam has not.
bool isElectronField(RunField f) {
  // Beyond the beam energies this takes in Q2, W and Q2Power, which have no meaning once the beam
  // is a photon.
  return isBeamField(f) || f == RunField::Q2 || f == RunField::W || f == RunField::Q2Power;
}

// Whether a beam option belongs to the run's kind of beams.
bool fieldOfSetup(RunField f, const GeneratorRun& run) {
  // A photon option belongs only to a photon run, and an electron option never does. Example:
  // photon run with Q2 gives false; electron run with polarisation gives false; photon run with
  // polarisation gives true.
  if (isPhotonField(f) || (run.photonBeam && isElectronField(f))) {
    return run.photonBeam && isPhotonField(f);
  }
  // A field that is neither photon nor electron-beam, such as events or phi, belongs to every run.
  if (!isBeamField(f)) {
    return true;
  }
  // Collider runs take electronEnergy and protonEnergy but not beamEnergy, and fixed-target runs
  // take the reverse.
  return run.beams.setup == BeamSetup::collider ? f != RunField::beamEnergy
                                                : f == RunField::beamEnergy;
}

// Returns the window range stored for Q2, W, -t, phi or the photon energy, and nullptr for any
// other field. Callers dereference the result only for those five fields.
const Range* rangeOf(const GeneratorRun& run, RunField f) {
  switch (f) {
    case RunField::Q2:
      return &run.Q2_GeV2;
    case RunField::W:
      return &run.W_GeV;
    case RunField::minusT:
      return &run.minusT_GeV2;
    case RunField::phi:
      return &run.phi_deg;
    case RunField::photonEnergy:
      return &run.photonEnergy_GeV;
    default:
      return nullptr;
  }
}

// Reuses the const lookup; the const_cast only strips the const that was just added, since run
// itself is modifiable.
Range* rangeOf(GeneratorRun& run, RunField f) {
  return const_cast<Range*>(rangeOf(static_cast<const GeneratorRun&>(run), f));
}

// The whole-number fields and their bounds.
struct WholeRule {
  // Both bounds are inclusive; runFieldFault rejects v < least or v > most.
  std::uint64_t least;
  std::uint64_t most;
};
// events runs from 1 to largestRunEvents and envelopeTrials must be at least 1. Every other whole
// field, which in practice means the seed, may be any 64-bit value including 0.
WholeRule wholeRule(RunField f) {
  switch (f) {
    case RunField::events:
      return {1, largestRunEvents};
    case RunField::envelopeTrials:
      return {1, std::numeric_limits<std::uint64_t>::max()};
    default:
      return {0, std::numeric_limits<std::uint64_t>::max()};
  }
}

// Gives storage only for events, seed and envelopeTrials. wholeValue dereferences the pointer, so
// it must be called with one of those three.
std::uint64_t* wholeOf(GeneratorRun& run, RunField f) {
  switch (f) {
    case RunField::events:
      return &run.events;
    case RunField::seed:
      return &run.seed;
    case RunField::envelopeTrials:
      return &run.envelopeTrials;
    default:
      return nullptr;
  }
}

std::uint64_t wholeValue(const GeneratorRun& run, RunField f) {
  return *wholeOf(const_cast<GeneratorRun&>(run), f);
}

// Builds the message from the field's own bounds. Example: for the seed it reads "from 0 to
// 18446744073709551615".
std::string wholeRuleText(RunField f, std::string_view shown) {
  const WholeRule r = wholeRule(f);
  return "must be a whole number from " + std::to_string(r.least) + " to " +
         std::to_string(r.most) + ", got " + quoted(shown);
}

// beamEnergy and electronEnergy share electronEnergy_GeV, so a fixed-target beam energy is stored
// as the electron's. readFieldText's default branch dereferences this pointer, so every classic
// number field reaching that branch must have a case here.
double* numberOf(GeneratorRun& run, RunField f) {
  switch (f) {
    case RunField::beamEnergy:
    case RunField::electronEnergy:
      return &run.beams.electronEnergy_GeV;
    case RunField::protonEnergy:
      return &run.beams.protonEnergy_GeV;
    case RunField::minusTSlope:
      return &run.minusTSlope_perGeV2;
    case RunField::Q2Power:
      return &run.Q2Power;
    case RunField::envelopeSafety:
      return &run.envelopeSafety;
    case RunField::polarisation:
      return &run.polarisation;
    case RunField::polarisationAngle:
      return &run.polarisationAngle_deg;
    default:
      return nullptr;
  }
}

// Any value other than lund gives "hepmc3"; runFieldText first checks that the value is one of the
// two.
const char* formatName(EventFormat format) {
  return format == EventFormat::lund ? "lund" : "hepmc3";
}

// Strips spaces, tabs and carriage returns from both ends, which lets CRLF files read. Newlines
// are not stripped because readOptionsFile has already split on them.
std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// "MIN:MAX" of two finite numbers; an error text, empty when read.
std::string readRange(std::string_view text, Range& range) {
  // Exactly one colon is accepted, so "1:2:3" and "1-2" are both rejected.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
    return "expected MIN:MAX, got " + quoted(text);
  }
  const auto low = parseNumber(text.substr(0, colon));
  const auto high = parseNumber(text.substr(colon + 1));
  // Order and finiteness are not checked here; runFieldFault and planningFieldFault do that after
  // the read. On any failure `range` keeps its old value.
  if (!low || !high) {
    return "expected MIN:MAX of two numbers, got " + quoted(text);
  }
  range = {*low, *high};
  return {};
}

// What is wrong with the spectrum of a photon beam: a file's rows that do
// not cover the energy range, or no intensity over it.
std::string photonSpectrumFault(const GeneratorRun& run, std::string_view shown) {
  // The built-in spectra need no table, so there is nothing to check for them.
  if (run.photonSpectrum == "bremsstrahlung" || run.photonSpectrum == "flat") {
    return {};
  }
  const std::vector<double>& x = run.spectrumEnergy_GeV;
  const std::vector<double>& y = run.spectrumIntensity;
  const std::string named = "the photon spectrum file " + quoted(shown);
  // A table needs at least two rows and one intensity per energy, or no interpolation interval
  // exists.
  if (x.size() < 2 || x.size() != y.size()) {
    return named + " has no rows (at least two rows: E_gamma in GeV and a relative intensity)";
  }
  const Range& r = run.photonEnergy_GeV;
  // The requested energy range must lie inside the table. Example: rows from 1 to 10 GeV with
  // range 2:12 fail because 12 > 10. The negated test also fails NaN bounds.
  if (!(r.low >= x.front() && r.high <= x.back())) {
    return named + " covers E_gamma from " + shortestText(x.front()) + " to " +
           shortestText(x.back()) + " GeV, not the photon energy range " +
           quoted(shortestText(r.low) + ":" + shortestText(r.high));
  }
  // The whole configuration is built because photonTableIntegral reads the table from
  // config.photonBeam.
  const GeneratorConfig config = generatorConfigOf(run);
  // Starting at the pi+ n threshold means intensity below it, which can produce no event, does not
  // count. Example: range 0.1:5 with the threshold above 0.1 integrates from the threshold to 5.
  const double low = std::max(r.low, detail::photonThresholdEnergy_GeV());
  if (!(detail::photonTableIntegral(config.photonBeam, low, r.high) > 0.0)) {
    return named + " has no intensity over the photon energy range " +
           quoted(shortestText(r.low) + ":" + shortestText(r.high));
  }
  return {};
}

// The planning fields (events/generator_run.h): each optional, read,
// checked and written by its kind.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// NaN marks a planning number whose text did not read, so its rule check fails. Infinity serves as
// the open upper bound in NumberRule.
constexpr double infinity = std::numeric_limits<double>::infinity();
// Must equal the number of ArmSlot enumerators. The electron's and the pion's arm fields are each
// this many consecutive RunFields, starting at electronArm.
constexpr int armFieldCount = 11;

// Relies on every planning field following all classic fields in RunField.
bool isPlanningField(RunField f) { return static_cast<int>(f) >= classicRunFieldCount; }

// The fields of an arm, in the order of RunField.
enum class ArmSlot : int {
  // Each enumerator's value is its offset within an arm's run of RunFields, so the order must
  // match the option table.
  arm,
  angle,
  momentum,
  side,
  delta,
  inPlane,
  outOfPlane,
  shape,
  theta,
  azimuth,
  p,
};

// Locates an arm field: which particle's ArmRecord it uses, and which slot within that record.
struct ArmPlace {
  int particle;  // 0 electron, 1 pion, 2 neutron
  ArmSlot slot;
};

// Offsets k from 0 to 21 cover the electron and pion arms: particle k / 11, slot k % 11. Example:
// pion-side sits 14 fields after electron-arm, giving particle 1 and slot 3 (side). The neutron's
// three fields map onto theta, azimuth and p only.
std::optional<ArmPlace> armPlace(RunField f) {
  const int k = static_cast<int>(f) - static_cast<int>(RunField::electronArm);
  if (k >= 0 && k < 2 * armFieldCount) {
    return ArmPlace{k / armFieldCount, static_cast<ArmSlot>(k % armFieldCount)};
  }
  const int n = static_cast<int>(f) - static_cast<int>(RunField::neutronTheta);
  if (n >= 0 && n < 3) {
    return ArmPlace{2, static_cast<ArmSlot>(static_cast<int>(ArmSlot::theta) + n)};
  }
  return std::nullopt;
}

// Inverse of armPlace. For particle 2 the slot must be theta, azimuth or p, because the neutron
// has only those three fields.
RunField armField(int particle, ArmSlot slot) {
  if (particle == 2) {
    return static_cast<RunField>(static_cast<int>(RunField::neutronTheta) + static_cast<int>(slot) -
                                 static_cast<int>(ArmSlot::theta));
  }
  return static_cast<RunField>(static_cast<int>(RunField::electronArm) + particle * armFieldCount +
                               static_cast<int>(slot));
}

// Any particle other than 0 or 1 selects the neutron's record.
ArmRecord& armOf(GeneratorRun& run, int particle) {
  return particle == 0 ? run.electronArm : (particle == 1 ? run.pionArm : run.neutronArm);
}
const ArmRecord& armOf(const GeneratorRun& run, int particle) {
  return armOf(const_cast<GeneratorRun&>(run), particle);
}

// Of the arm slots, only angle and momentum are single numbers. The other slots return nullptr so
// that planningRange or the word branches handle them.
std::optional<double>* planningNumber(GeneratorRun& run, RunField f) {
  if (const auto place = armPlace(f)) {
    ArmRecord& a = armOf(run, place->particle);
    return place->slot == ArmSlot::angle      ? &a.angle_deg
           : place->slot == ArmSlot::momentum ? &a.momentum_GeV
                                              : nullptr;
  }
  switch (f) {
    case RunField::targetLength:
      return &run.targetLength_cm;
    case RunField::targetDensity:
      return &run.targetDensity_gPerCm3;
    case RunField::targetMolarMass:
      return &run.targetMolarMass_gPerMol;
    case RunField::targetOffset:
      return &run.targetOffset_cm;
    case RunField::rasterSize:
      return &run.rasterSize_mm;
    case RunField::beamEnergySpread:
      return &run.beamEnergySpread;
    case RunField::luminosity:
      return &run.luminosity_perCm2PerS;
    case RunField::beamCurrent:
      return &run.beamCurrent_uA;
    case RunField::tolerance:
      return &run.tolerance;
    case RunField::expectedEvents:
      return &run.expectedEvents;
    case RunField::minPhotonEnergy:
      return &run.minPhotonEnergy_GeV;
    case RunField::targetRadius:
      return &run.targetRadius_cm;
    case RunField::radiationLength:
      return &run.radiationLength_gPerCm2;
    default:
      return nullptr;
  }
}
const std::optional<double>* planningNumber(const GeneratorRun& run, RunField f) {
  return planningNumber(const_cast<GeneratorRun&>(run), f);
}

// Only arm fields have ranges: delta, the two plane angles, and the detector's theta, azimuth and
// p. Every other field gives nullptr.
std::optional<Range>* planningRange(GeneratorRun& run, RunField f) {
  const auto place = armPlace(f);
  if (!place) {
    return nullptr;
  }
  ArmRecord& a = armOf(run, place->particle);
  switch (place->slot) {
    case ArmSlot::delta:
      return &a.delta;
    case ArmSlot::inPlane:
      return &a.inPlane_mrad;
    case ArmSlot::outOfPlane:
      return &a.outOfPlane_mrad;
    case ArmSlot::theta:
      return &a.theta_deg;
    case ArmSlot::azimuth:
      return &a.azimuth_deg;
    case ArmSlot::p:
      return &a.momentumRange_GeV;
    default:
      return nullptr;
  }
}
const std::optional<Range>* planningRange(const GeneratorRun& run, RunField f) {
  return planningRange(const_cast<GeneratorRun&>(run), f);
}

// The rule of a planning number: its bounds (open or closed) and its words.
struct NumberRule {
  double least;
  // A true ...Included flag makes that bound closed (>= or <=); false makes it open.
  bool leastIncluded;
  double most;
  bool mostIncluded;
  const char* words;
};
// An arm's angle must lie strictly between 0 and 180 degrees, and its momentum must be above 0.
// The default case covers expectedEvents, the only planning number not listed below.
NumberRule numberRule(RunField f) {
  if (const auto place = armPlace(f)) {
    return place->slot == ArmSlot::angle
               ? NumberRule{0.0, false, 180.0, false, "an angle in degrees above 0 and below 180"}
               : NumberRule{0.0, false, infinity, false, "a momentum in GeV above 0"};
  }
  switch (f) {
    case RunField::targetLength:
      return {0.0, true, infinity, false, "a length in cm of at least 0"};
    case RunField::targetDensity:
      return {0.0, false, infinity, false, "a density in g/cm^3 above 0"};
    case RunField::targetMolarMass:
      return {0.0, false, infinity, false, "a molar mass in g/mol above 0"};
    case RunField::targetOffset:
      return {-infinity, false, infinity, false, "a position in cm"};
    case RunField::rasterSize:
      return {0.0, true, infinity, false, "a size in mm of at least 0"};
    case RunField::beamEnergySpread:
      return {0.0, true, 0.1, true, "a relative spread sigma_E/E from 0 to 0.1"};
    case RunField::luminosity:
      return {0.0, false, infinity, false, "a luminosity in cm^-2 s^-1 above 0"};
    case RunField::beamCurrent:
      return {0.0, false, infinity, false, "a beam current in uA above 0"};
    case RunField::tolerance:
      return {0.0, false, 1.0, false, "a relative error above 0 and below 1"};
    case RunField::minPhotonEnergy:
      return {0.0, false, infinity, false, "a photon energy in GeV above 0"};
    case RunField::targetRadius:
      return {0.0, false, infinity, false, "a radius in cm above 0"};
    case RunField::radiationLength:
      return {0.0, false, infinity, false, "a radiation length in g/cm^2 above 0"};
    default:
      return {0.0, true, infinity, false, "a number of events of at least 0"};
  }
}

// Non-finite values fail before the bounds are compared, so NaN from unread text and infinities
// fail even where a bound is infinite. Example: a spread of 0.1 passes (closed bound), but a
// tolerance of 1.0 fails (open bound).
bool keepsRule(const NumberRule& r, double v) {
  return std::isfinite(v) && (r.leastIncluded ? v >= r.least : v > r.least) &&
         (r.mostIncluded ? v <= r.most : v < r.most);
}

// The names of the planning fields' words.
struct Word {
  // Each value is the numeric value of the enumerator that the word stands for. readPlanningText
  // casts with static_cast, so the values must match the enums' order.
  const char* text;
  int value;
};
constexpr Word presetWords[] = {{"custom", 0}, {"hms", 1}, {"shms", 2}};
constexpr Word sideWords[] = {{"left", 0}, {"right", 1}};
constexpr Word shapeWords[] = {{"rectangle", 0}, {"ellipse", 1}};
constexpr Word rasterWords[] = {{"none", 0}, {"square", 1}, {"disc", 2}};
// The unit values index secondsOf's table: s, min, h, d are 0 to 3.
constexpr Word unitWords[] = {{"s", 0}, {"min", 1}, {"h", 2}, {"d", 3}};
constexpr Word radiationWords[] = {{"none", 0}, {"internal", 1}, {"internal+external", 2}};

// Exact, case-sensitive match; "HMS" does not match.
template <std::size_t N>
std::optional<int> wordValue(const Word (&words)[N], std::string_view text) {
  for (const Word& w : words) {
    if (text == w.text) {
      return w.value;
    }
  }
  return std::nullopt;
}
// A value with no word comes out as its number. The result then fails to read back instead of
// silently becoming a valid word.
template <std::size_t N>
std::string wordText(const Word (&words)[N], int value) {
  for (const Word& w : words) {
    if (w.value == value) {
      return w.text;
    }
  }
  return std::to_string(value);
}
// Joins the words with commas and a final "or". Example: rasterWords give "must be none, square or
// disc, got 'x'".
template <std::size_t N>
std::string wordRule(const Word (&words)[N], std::string_view shown) {
  std::string text = "must be ";
  for (std::size_t k = 0; k < N; ++k) {
    text += k == 0 ? "" : (k + 1 == N ? " or " : ", ");
    text += words[k].text;
  }
  return text + ", got " + quoted(shown);
}

// Callers append the quoted text that was given.
constexpr const char* timeRule =
    "must be a time above 0 with a unit s, min, h or d (e.g. 3600s, 90min, 24h, 2d), got ";

// Units are tried in the order s, min, h, d, and the first matching suffix decides. Example:
// "90min" does not end in "s", so "min" takes it and the number read is 90. The text must be
// longer than its unit, so a bare "h" fails. The value's sign is checked later by
// planningFieldFault.
std::optional<RunTime> readTime(std::string_view text) {
  for (const Word& w : unitWords) {
    const std::string_view unit = w.text;
    if (text.size() > unit.size() && text.substr(text.size() - unit.size()) == unit) {
      const std::string_view number = text.substr(0, text.size() - unit.size());
      const NumberReading v = readDecimal(number);
      if (v.fault != NumberFault::none) {
        return std::nullopt;
      }
      return RunTime{v.value, static_cast<TimeUnit>(w.value)};
    }
  }
  return std::nullopt;
}

// Reads a planning field's text into `run`; what is wrong with it, empty when read.
std::string readPlanningText(GeneratorRun& run, RunField f, std::string_view text);
// Declared ahead because readPlanningText calls it before its definition.
std::string planningFieldFault(const GeneratorRun& run, RunField f, std::string_view shown);

// Dispatches on the field's kind: number, range, arm word, raster, radiation, time, poisson. Word
// and range faults return at once and leave the run unchanged. An unreadable number is stored as
// NaN so that the final rule check reports it with the rule's words.
std::string readPlanningText(GeneratorRun& run, RunField f, std::string_view text) {
  const auto place = armPlace(f);
  if (std::optional<double>* number = planningNumber(run, f)) {
    const NumberReading reading = readDecimal(text);
    *number = reading.fault == NumberFault::none ? reading.value : notANumber;
  } else if (std::optional<Range>* range = planningRange(run, f)) {
    Range r{};
    if (std::string e = readRange(text, r); !e.empty()) {
      return e;
    }
    *range = r;
  } else if (place && place->slot == ArmSlot::arm) {
    const auto v = wordValue(presetWords, text);
    if (!v) {
      return wordRule(presetWords, text);
    }
    armOf(run, place->particle).arm = static_cast<SpectrometerPreset>(*v);
  } else if (place && place->slot == ArmSlot::side) {
    const auto v = wordValue(sideWords, text);
    if (!v) {
      return wordRule(sideWords, text);
    }
    armOf(run, place->particle).side = static_cast<BeamSide>(*v);
  } else if (place && place->slot == ArmSlot::shape) {
    const auto v = wordValue(shapeWords, text);
    if (!v) {
      return wordRule(shapeWords, text);
    }
    armOf(run, place->particle).shape = static_cast<AngularShape>(*v);
  } else if (f == RunField::raster) {
    const auto v = wordValue(rasterWords, text);
    if (!v) {
      return wordRule(rasterWords, text);
    }
    run.raster = static_cast<RasterShape>(*v);
  } else if (f == RunField::radiative) {
    const auto v = wordValue(radiationWords, text);
    if (!v) {
      return wordRule(radiationWords, text);
    }
    run.radiative = static_cast<RadiationKind>(*v);
  } else if (f == RunField::time) {
    const std::optional<RunTime> t = readTime(text);
    if (!t) {
      return timeRule + quoted(text);
    }
    run.time = *t;
  } else if (f == RunField::poisson) {
    // Accepts the same true and false words as the weighted option.
    if (text == "true" || text == "1" || text == "yes" || text == "on") {
      run.poisson = true;
    } else if (text == "false" || text == "0" || text == "no" || text == "off") {
      run.poisson = false;
    } else {
      return "must be true or false, got " + quoted(text);
    }
  }
  return planningFieldFault(run, f, text);
}

// For poisson, "given" means set to true, so poisson=false cannot be told apart from an absent
// option and is never written out.
bool planningFieldGiven(const GeneratorRun& run, RunField f) {
  if (const std::optional<double>* number = planningNumber(run, f)) {
    return number->has_value();
  }
  if (const std::optional<Range>* range = planningRange(run, f)) {
    return range->has_value();
  }
  if (const auto place = armPlace(f)) {
    const ArmRecord& a = armOf(run, place->particle);
    return place->slot == ArmSlot::arm    ? a.arm.has_value()
           : place->slot == ArmSlot::side ? a.side.has_value()
                                          : a.shape.has_value();
  }
  return f == RunField::raster      ? run.raster.has_value()
         : f == RunField::time      ? run.time.has_value()
         : f == RunField::radiative ? run.radiative.has_value()
                                    : run.poisson;
}

// An absent field has no fault. Numbers are checked against their NumberRule. Ranges must be
// finite and ordered, then meet their slot's limits; in-plane and out-of-plane ranges have no
// limits beyond that.
std::string planningFieldFault(const GeneratorRun& run, RunField f, std::string_view shown) {
  if (!planningFieldGiven(run, f)) {
    return {};
  }
  if (const std::optional<double>* number = planningNumber(run, f)) {
    const NumberRule rule = numberRule(f);
    return keepsRule(rule, **number)
               ? std::string()
               : std::string("must be ") + rule.words + ", got " + quoted(shown);
  }
  if (const std::optional<Range>* range = planningRange(run, f)) {
    const Range& r = **range;
    if (!std::isfinite(r.low) || !std::isfinite(r.high)) {
      return "expected MIN:MAX of two numbers, got " + quoted(shown);
    }
    if (!(r.low < r.high)) {
      return "MIN must be below MAX in " + quoted(shown);
    }
    // armPlace cannot be empty here, since planningRange returns non-null only for arm fields.
    switch (armPlace(f)->slot) {
      case ArmSlot::delta:
        return r.low > -1.0 ? std::string() : "MIN must be above -1 in " + quoted(shown);
      case ArmSlot::theta:
        return r.low >= 0.0 && r.high <= 180.0
                   ? std::string()
                   : "must lie within 0:180 (degrees) in " + quoted(shown);
      case ArmSlot::azimuth:
        return r.low >= -180.0 && r.high <= 180.0
                   ? std::string()
                   : "must lie within -180:180 (degrees) in " + quoted(shown);
      case ArmSlot::p:
        return r.low >= 0.0 ? std::string() : "MIN must not be negative (GeV) in " + quoted(shown);
      default:
        return {};
    }
  }
  if (f == RunField::time) {
    // The seconds test catches overflow. Example: 1e308d times 86400 is infinite, so it fails even
    // though the value is positive.
    return run.time->value > 0.0 && std::isfinite(secondsOf(*run.time)) ? std::string()
                                                                        : timeRule + quoted(shown);
  }
  return {};
}

// Gives the text readPlanningText accepts for the field, or an empty string for an absent field.
// Ranges are written as "low:high".
std::string planningFieldText(const GeneratorRun& run, RunField f) {
  if (const std::optional<double>* number = planningNumber(run, f)) {
    return number->has_value() ? shortestText(**number) : std::string();
  }
  if (const std::optional<Range>* range = planningRange(run, f)) {
    return range->has_value() ? shortestText((*range)->low) + ":" + shortestText((*range)->high)
                              : std::string();
  }
  if (const auto place = armPlace(f)) {
    const ArmRecord& a = armOf(run, place->particle);
    switch (place->slot) {
      case ArmSlot::arm:
        return a.arm ? wordText(presetWords, static_cast<int>(*a.arm)) : std::string();
      case ArmSlot::side:
        return a.side ? wordText(sideWords, static_cast<int>(*a.side)) : std::string();
      default:
        return a.shape ? wordText(shapeWords, static_cast<int>(*a.shape)) : std::string();
    }
  }
  if (f == RunField::raster) {
    return run.raster ? wordText(rasterWords, static_cast<int>(*run.raster)) : std::string();
  }
  if (f == RunField::radiative) {
    return run.radiative ? wordText(radiationWords, static_cast<int>(*run.radiative))
                         : std::string();
  }
  if (f == RunField::time) {
    // The number is followed directly by its unit word, such as "24h", which is the form readTime
    // expects.
    return run.time ? shortestText(run.time->value) +
                          wordText(unitWords, static_cast<int>(run.time->unit))
                    : std::string();
  }
  return run.poisson ? "true" : "false";
}

// Two absent values are equal; two present ones compare bit for bit.
bool sameOptional(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || sameBits(*a, *b));
}
bool sameOptional(const std::optional<Range>& a, const std::optional<Range>& b) {
  return a.has_value() == b.has_value() && (!a || sameRange(*a, *b));
}

// Walks every planning field. Numbers and ranges compare by bits, and time by its value's bits and
// its unit. Words and poisson compare by their given flag and their text.
bool samePlanning(const GeneratorRun& a, const GeneratorRun& b) {
  for (int k = classicRunFieldCount; k < runFieldCount; ++k) {
    const auto f = static_cast<RunField>(k);
    if (const auto* x = planningNumber(a, f)) {
      if (!sameOptional(*x, *planningNumber(b, f))) {
        return false;
      }
    } else if (const auto* r = planningRange(a, f)) {
      if (!sameOptional(*r, *planningRange(b, f))) {
        return false;
      }
    } else if (f == RunField::time) {
      if (a.time.has_value() != b.time.has_value() ||
          (a.time && !(sameBits(a.time->value, b.time->value) && a.time->unit == b.time->unit))) {
        return false;
      }
    } else if (planningFieldGiven(a, f) != planningFieldGiven(b, f) ||
               planningFieldText(a, f) != planningFieldText(b, f)) {
      return false;
    }
  }
  return true;
}

// True for a window with both bounds infinite, which a two-arm run holds for a Q2, W or -t window
// it was not given.
bool isNoCut(const Range& r) { return r.low == -infinity && r.high == infinity; }

// Any spectrometer option given for the arm. The neutron's record never sets these, since no
// neutron option maps to these slots.
bool armGiven(const ArmRecord& a) {
  return a.arm || a.angle_deg || a.momentum_GeV || a.side || a.delta || a.inPlane_mrad ||
         a.outOfPlane_mrad || a.shape;
}
// Any detector option given: the polar angle, azimuth or momentum range.
bool detectorGiven(const ArmRecord& a) {
  return a.theta_deg || a.azimuth_deg || a.momentumRange_GeV;
}

// Reads the text of one field into `run`; what is wrong with it, empty when read.
std::string readFieldText(GeneratorRun& run, RunField f, std::string_view text) {
  // Planning fields read and check themselves. Each classic field is read here and then checked by
  // runFieldFault against the text as given.
  if (isPlanningField(f)) {
    return readPlanningText(run, f, text);
  }
  switch (f) {
    case RunField::cutoffs:
      return readCutoffs(text, run.cutoffs_GeV);
    case RunField::Q2:
    case RunField::W:
    case RunField::minusT:
    case RunField::phi:
    case RunField::photonEnergy:
      if (std::string e = readRange(text, *rangeOf(run, f)); !e.empty()) {
        return e;
      }
      break;
    case RunField::photonSpectrum:
      // The name is stored and the table cleared before reading, so a failed or built-in spectrum
      // never keeps rows from an earlier file.
      run.photonSpectrum = std::string(text);
      run.spectrumEnergy_GeV.clear();
      run.spectrumIntensity.clear();
      if (text.empty()) {
        return "must be bremsstrahlung, flat or the path of a spectrum file, got ''";
      }
      if (text != "bremsstrahlung" && text != "flat") {
        if (std::string e = readPhotonSpectrumFile(run.photonSpectrum, run.spectrumEnergy_GeV,
                                                   run.spectrumIntensity);
            !e.empty()) {
          return e;
        }
      }
      break;
    case RunField::events:
    case RunField::seed:
    case RunField::envelopeTrials: {
      const auto value = readWholeNumber(text);
      if (!value) {
        return wholeRuleText(f, text);
      }
      *wholeOf(run, f) = *value;
      break;
    }
    case RunField::weighted:
      if (text == "true" || text == "1" || text == "yes" || text == "on") {
        run.weighted = true;
      } else if (text == "false" || text == "0" || text == "no" || text == "off") {
        run.weighted = false;
      } else {
        return "must be true or false, got " + quoted(text);
      }
      break;
    case RunField::format:
      if (text == "hepmc3") {
        run.format = EventFormat::hepmc3;
      } else if (text == "lund") {
        run.format = EventFormat::lund;
      } else {
        return "must be hepmc3 or lund, got " + quoted(text);
      }
      break;
    default: {
      // A text that is no number breaks the rule as NaN does.
      const NumberReading reading = readDecimal(text);
      *numberOf(run, f) = reading.fault == NumberFault::none
                              ? reading.value
                              : std::numeric_limits<double>::quiet_NaN();
      break;
    }
  }
  // Checks the newly read value, showing the caller's text in any fault.
  return runFieldFault(run, f, text);
}

std::string optionWord(std::string_view name) { return "--" + std::string(name); }

// Whether a field is among the run's options: a beam option of its kind of
// beams, Q^2, W and -t unless not cut (a two-arm run without them), every
// other classic field, and a planning field where given.
bool fieldWritten(const GeneratorRun& run, RunField f) {
  if (isPlanningField(f)) {
    return planningFieldGiven(run, f);
  }
  // An unbounded Q2, W or -t window is left out, so rereading the options of a two-arm run that
  // omitted them gives the same run.
  if ((f == RunField::Q2 || f == RunField::W || f == RunField::minusT) &&
      isNoCut(*rangeOf(run, f))) {
    return false;
  }
  return fieldOfSetup(f, run);
}

}  // namespace

// Every field is compared bit for bit. The proton energy counts only for collider runs, since a
// fixed-target run does not use it. The planning fields are left to samePlanning.
bool sameRun(const GeneratorRun& a, const GeneratorRun& b) {
  const bool collider = a.beams.setup == BeamSetup::collider;
  return sameBits(a.cutoffs_GeV.pion, b.cutoffs_GeV.pion) &&
         sameBits(a.cutoffs_GeV.rho, b.cutoffs_GeV.rho) &&
         sameBits(a.cutoffs_GeV.nucleon, b.cutoffs_GeV.nucleon) && a.beams.setup == b.beams.setup &&
         sameBits(a.beams.electronEnergy_GeV, b.beams.electronEnergy_GeV) &&
         (!collider || sameBits(a.beams.protonEnergy_GeV, b.beams.protonEnergy_GeV)) &&
         sameRange(a.Q2_GeV2, b.Q2_GeV2) && sameRange(a.W_GeV, b.W_GeV) &&
         sameRange(a.minusT_GeV2, b.minusT_GeV2) && sameRange(a.phi_deg, b.phi_deg) &&
         sameBits(a.minusTSlope_perGeV2, b.minusTSlope_perGeV2) && sameBits(a.Q2Power, b.Q2Power) &&
         a.seed == b.seed && a.events == b.events && a.weighted == b.weighted &&
         a.envelopeTrials == b.envelopeTrials && sameBits(a.envelopeSafety, b.envelopeSafety) &&
         a.format == b.format && a.photonBeam == b.photonBeam &&
         sameRange(a.photonEnergy_GeV, b.photonEnergy_GeV) &&
         a.photonSpectrum == b.photonSpectrum &&
         sameDoubles(a.spectrumEnergy_GeV, b.spectrumEnergy_GeV) &&
         sameDoubles(a.spectrumIntensity, b.spectrumIntensity) &&
         sameBits(a.polarisation, b.polarisation) &&
         sameBits(a.polarisationAngle_deg, b.polarisationAngle_deg) && samePlanning(a, b);
}

double secondsOf(const RunTime& time) {
  // The & 3 keeps the table index within 0 to 3 for any unit value. Example: 90 min gives 90 * 60
  // = 5400 s.
  constexpr double seconds[] = {1.0, 60.0, 3600.0, 86400.0};
  return time.value * seconds[static_cast<int>(time.unit) & 3];
}

// Both the electron and the pion need a spectrometer; detector options do not count.
bool runIsTwoArm(const GeneratorRun& run) {
  return run.electronArm.arm.has_value() && run.pionArm.arm.has_value();
}

namespace {

// The side an arm stands on when none is given: the HMS on the right of
// the beam, the SHMS on its left (as in Hall C); a custom electron arm on
// the right, a custom pion arm on the left.
BeamSide defaultSide(SpectrometerPreset preset, int particle) {
  if (preset == SpectrometerPreset::hms) {
    return BeamSide::right;
  }
  if (preset == SpectrometerPreset::shms) {
    return BeamSide::left;
  }
  return particle == 0 ? BeamSide::right : BeamSide::left;
}

// An absent range gives noCut, so that direction is not limited. Example: 30:60 degrees gives
// about 0.5236:1.0472 radians.
Range radians(const std::optional<Range>& degrees) {
  constexpr double perDegree = std::numbers::pi / 180.0;
  return degrees ? Range{degrees->low * perDegree, degrees->high * perDegree} : noCut;
}

// A given arm builds the preset spectrometer for the particle; its side defaults by defaultSide,
// and angle and momentum fall back to 0, which planningFault does not allow for a given arm. Given
// delta, plane angles and shape then replace the preset's own values. Otherwise detector options
// give a detector acceptance; with neither, the acceptance stays default-constructed.
ParticleAcceptance particleAcceptance(const ArmRecord& a, int particle) {
  ParticleAcceptance p;
  if (a.arm) {
    p.kind = AcceptanceKind::spectrometer;
    p.spectrometer = presetSpectrometer(
        *a.arm, particle == 0 ? DetectedParticle::electron : DetectedParticle::pion,
        a.side.value_or(defaultSide(*a.arm, particle)), a.angle_deg.value_or(0.0),
        a.momentum_GeV.value_or(0.0));
    p.spectrometer.delta = a.delta.value_or(p.spectrometer.delta);
    p.spectrometer.inPlane_mrad = a.inPlane_mrad.value_or(p.spectrometer.inPlane_mrad);
    p.spectrometer.outOfPlane_mrad = a.outOfPlane_mrad.value_or(p.spectrometer.outOfPlane_mrad);
    p.spectrometer.shape = a.shape.value_or(p.spectrometer.shape);
  } else if (detectorGiven(a)) {
    p.kind = AcceptanceKind::detector;
    p.detector.polarAngle_rad = radians(a.theta_deg);
    p.detector.azimuth_rad = radians(a.azimuth_deg);
    p.detector.momentum_GeV = a.momentumRange_GeV.value_or(noCut);
  }
  return p;
}

}  // namespace

// The three acceptances follow the order electron, pion, neutron.
Acceptance acceptanceOf(const GeneratorRun& run) {
  return {particleAcceptance(run.electronArm, 0), particleAcceptance(run.pionArm, 1),
          particleAcceptance(run.neutronArm, 2)};
}

// Each target quantity not given keeps the value Target starts with.
Target targetOf(const GeneratorRun& run) {
  Target t;
  t.length_cm = run.targetLength_cm.value_or(t.length_cm);
  t.zOffset_cm = run.targetOffset_cm.value_or(t.zOffset_cm);
  t.density_gPerCm3 = run.targetDensity_gPerCm3.value_or(t.density_gPerCm3);
  t.molarMass_gPerMol = run.targetMolarMass_gPerMol.value_or(t.molarMass_gPerMol);
  t.raster = run.raster.value_or(t.raster);
  t.rasterSize_mm = run.rasterSize_mm.value_or(t.rasterSize_mm);
  return t;
}

// A given luminosity wins; otherwise it follows from the beam current and the target. With
// neither, the result is NaN. planningFault rejects runs that give both.
double luminosityOf(const GeneratorRun& run) {
  if (run.luminosity_perCm2PerS) {
    return *run.luminosity_perCm2PerS;
  }
  if (run.beamCurrent_uA) {
    return luminosityOfBeam_perCm2PerS(*run.beamCurrent_uA, targetOf(run));
  }
  return notANumber;
}

// Runs the cross-field rules in a fixed order and returns the first broken one, named by its
// option without "--". The order is arms, raster, luminosity and time, radiation, the acceptance
// as a whole, and finally the target as a whole.
std::optional<PlanningFault> planningFault(const GeneratorRun& run) {
  const auto name = [](RunField f) { return optionWord(runOptionName(f)); };
  const auto fault = [&](RunField f, std::string text) {
    return std::optional<PlanningFault>(PlanningFault{runOptionName(f), std::move(text)});
  };
  const char* const particles[] = {"electron", "pion"};
  for (int p = 0; p < 2; ++p) {
    const ArmRecord& a = armOf(run, p);
    const RunField arm = armField(p, ArmSlot::arm);
    // An arm with both kinds of option is blamed on its first detector option given, in the order
    // theta, azimuth, p.
    if (armGiven(a) && detectorGiven(a)) {
      for (const ArmSlot slot : {ArmSlot::theta, ArmSlot::azimuth, ArmSlot::p}) {
        if (planningFieldGiven(run, armField(p, slot))) {
          return fault(armField(p, slot), name(armField(p, slot)) + ": the " + particles[p] +
                                              " has a spectrometer (" + name(arm) +
                                              ") or a detector, not both");
        }
      }
    }
    if (!a.arm) {
      // Slots 1 through shape are angle, momentum, side, delta, in-plane, out-of-plane and shape.
      // Each needs the arm option, while the detector slots after shape do not.
      for (int k = 1; k <= static_cast<int>(ArmSlot::shape); ++k) {
        const RunField f = armField(p, static_cast<ArmSlot>(k));
        if (planningFieldGiven(run, f)) {
          return fault(f, name(f) + " needs " + name(arm));
        }
      }
      continue;
    }
    if (!a.angle_deg) {
      return fault(arm, name(arm) + " needs " + name(armField(p, ArmSlot::angle)) + " (degrees)");
    }
    if (!a.momentum_GeV) {
      return fault(arm, name(arm) + " needs " + name(armField(p, ArmSlot::momentum)) + " (GeV)");
    }
    // A custom spectrometer has no preset acceptance, so its delta and both plane ranges must all
    // be given.
    if (*a.arm == SpectrometerPreset::custom) {
      for (const ArmSlot slot : {ArmSlot::delta, ArmSlot::inPlane, ArmSlot::outOfPlane}) {
        if (!planningFieldGiven(run, armField(p, slot))) {
          return fault(arm, name(arm) + " custom needs " + name(armField(p, slot)));
        }
      }
    }
  }
  // A raster of none needs no size, but any other shape does.
  if (run.raster && *run.raster != RasterShape::none && !run.rasterSize_mm) {
    return fault(RunField::raster,
                 name(RunField::raster) + " needs " + name(RunField::rasterSize) + " (mm)");
  }
  if (run.rasterSize_mm && !run.raster) {
    return fault(RunField::rasterSize,
                 name(RunField::rasterSize) + " needs " + name(RunField::raster));
  }
  if (run.luminosity_perCm2PerS && run.beamCurrent_uA) {
    return fault(RunField::beamCurrent, "give " + name(RunField::luminosity) + " or " +
                                            name(RunField::beamCurrent) + ", not both");
  }
  // value_or(0.0) makes an absent target length fail too, since the current-based luminosity needs
  // a target length above 0.
  if (run.beamCurrent_uA && !(run.targetLength_cm.value_or(0.0) > 0.0)) {
    return fault(RunField::beamCurrent, name(RunField::beamCurrent) + " needs " +
                                            name(RunField::targetLength) + " above 0 (cm)");
  }
  if (run.time && !run.luminosity_perCm2PerS && !run.beamCurrent_uA) {
    return fault(RunField::time, name(RunField::time) + " needs " + name(RunField::luminosity) +
                                     " or " + name(RunField::beamCurrent));
  }
  if (run.poisson && !run.time) {
    return fault(RunField::poisson, name(RunField::poisson) + " needs " + name(RunField::time));
  }
  // Radiation is on only when a kind other than none is given. The three radiation options are
  // rejected without it.
  const bool radiates = run.radiative && *run.radiative != RadiationKind::none;
  for (const RunField f :
       {RunField::minPhotonEnergy, RunField::targetRadius, RunField::radiationLength}) {
    if (planningFieldGiven(run, f) && !radiates) {
      return fault(
          f, name(f) + " needs " + name(RunField::radiative) + " internal or internal+external");
    }
  }
  if (radiates && run.beams.setup != BeamSetup::fixedTarget) {
    return fault(RunField::radiative,
                 name(RunField::radiative) + ": the electrons radiate for a fixed target (" +
                     name(RunField::beamEnergy) + "), not with collider beams");
  }
  // The negated comparison also rejects NaN. Example: a 2 GeV minimum photon with a 2 GeV beam
  // fails, because 2 is not below 2.
  if (radiates && run.minPhotonEnergy_GeV &&
      !(*run.minPhotonEnergy_GeV < run.beams.electronEnergy_GeV)) {
    return fault(RunField::minPhotonEnergy,
                 name(RunField::minPhotonEnergy) + " " + shortestText(*run.minPhotonEnergy_GeV) +
                     " GeV must be below the beam energy " +
                     shortestText(run.beams.electronEnergy_GeV) + " GeV");
  }
  const Acceptance acceptance = acceptanceOf(run);
  if (std::string e = acceptanceFault(acceptance, run.beams); !e.empty()) {
    // A whole-acceptance fault is blamed on the first particle with any option. Its arm option is
    // named when it has a spectrometer, otherwise its theta option even if only azimuth or p was
    // given. With no options at all, electron-arm is named.
    RunField first = RunField::electronArm;
    for (int p = 0; p < 3; ++p) {
      const ArmRecord& a = armOf(run, p);
      if ((p < 2 && armGiven(a)) || detectorGiven(a)) {
        first = p < 2 && a.arm ? armField(p, ArmSlot::arm) : armField(p, ArmSlot::theta);
        break;
      }
    }
    return fault(first, e);
  }
  // Relies on target-length through raster-size being consecutive RunFields. The target is checked
  // only if one of them is given, and a fault is blamed on the first one given.
  for (int k = static_cast<int>(RunField::targetLength);
       k <= static_cast<int>(RunField::rasterSize); ++k) {
    if (planningFieldGiven(run, static_cast<RunField>(k))) {
      if (std::string e = targetFault(targetOf(run)); !e.empty()) {
        return fault(static_cast<RunField>(k), e);
      }
      break;
    }
  }
  return std::nullopt;
}

// Copies the classic fields and builds beams for the setup. The photon beam is filled only for a
// photon run, and any spectrum name other than bremsstrahlung or flat means the table. Planning
// values that are absent fall back to the defaults of the acceptance, target and radiation types,
// and to a beam energy spread of 0.
GeneratorConfig generatorConfigOf(const GeneratorRun& run) {
  GeneratorConfig config;
  config.cutoffs = run.cutoffs_GeV;
  config.beams = run.beams.setup == BeamSetup::collider
                     ? colliderBeams(run.beams.electronEnergy_GeV, run.beams.protonEnergy_GeV)
                     : fixedTargetBeams(run.beams.electronEnergy_GeV);
  config.Q2_GeV2 = run.Q2_GeV2;
  config.W_GeV = run.W_GeV;
  config.minusT_GeV2 = run.minusT_GeV2;
  config.phi_deg = run.phi_deg;
  config.minusTSlope_perGeV2 = run.minusTSlope_perGeV2;
  config.Q2Power = run.Q2Power;
  config.seed = run.seed;
  if (run.photonBeam) {
    PhotonBeam& beam = config.photonBeam;
    beam.enabled = true;
    beam.energy_GeV = run.photonEnergy_GeV;
    beam.spectrum = run.photonSpectrum == "bremsstrahlung" ? PhotonSpectrum::bremsstrahlung
                    : run.photonSpectrum == "flat"         ? PhotonSpectrum::flat
                                                           : PhotonSpectrum::table;
    beam.tableEnergy_GeV = run.spectrumEnergy_GeV;
    beam.tableIntensity = run.spectrumIntensity;
    beam.polarisation = run.polarisation;
    beam.polarisationAngle_deg = run.polarisationAngle_deg;
  }
  config.acceptance = acceptanceOf(run);
  config.target = targetOf(run);
  config.beamEnergySpread = run.beamEnergySpread.value_or(0.0);
  EventRadiation& radiation = config.radiation;
  radiation.kind = run.radiative.value_or(radiation.kind);
  radiation.minPhotonEnergy_GeV = run.minPhotonEnergy_GeV.value_or(radiation.minPhotonEnergy_GeV);
  radiation.targetRadius_cm = run.targetRadius_cm.value_or(radiation.targetRadius_cm);
  radiation.radiationLength_gPerCm2 =
      run.radiationLength_gPerCm2.value_or(radiation.radiationLength_gPerCm2);
  return config;
}

std::string readRunField(GeneratorRun& run, RunField field, std::string_view text) {
  return readFieldText(run, field, text);
}

// The field's value indexes fieldNames directly, so it must be below runFieldCount.
const char* runOptionName(RunField field) {
  return fieldNames[static_cast<std::size_t>(field)].option;
}

const char* runPythonName(RunField field) {
  return fieldNames[static_cast<std::size_t>(field)].python;
}

// Exact, case-sensitive match. "minus-t" is accepted as a second name for the -t field, which
// itself is written "t".
std::optional<RunField> runFieldOfOption(std::string_view name) {
  if (name == "minus-t") {
    return RunField::minusT;
  }
  for (const RunField f : allFields) {
    if (name == runOptionName(f)) {
      return f;
    }
  }
  return std::nullopt;
}

// Checks one field's stored value alone, with `shown` as the text to quote. Negated comparisons
// such as !(x > 0) make NaN fail every rule.
std::string runFieldFault(const GeneratorRun& run, RunField f, std::string_view shown) {
  if (isPlanningField(f)) {
    return planningFieldFault(run, f, shown);
  }
  switch (f) {
    case RunField::cutoffs: {
      const Cutoffs& c = run.cutoffs_GeV;
      for (const double v : {c.pion, c.rho, c.nucleon}) {
        if (!(std::isfinite(v) && v > 0.0)) {
          return "the cut-offs must be positive (GeV), got " + quoted(shown);
        }
      }
      return {};
    }
    case RunField::beamEnergy:
    case RunField::electronEnergy: {
      const double e = run.beams.electronEnergy_GeV;
      // The electron energy must be strictly above the electron's mass, while the proton's may
      // equal its mass.
      if (!(std::isfinite(e) && e > electronMass_GeV)) {
        return "must be an energy in GeV above the electron's mass (" +
               shortestText(electronMass_GeV) + " GeV), got " + quoted(shown);
      }
      return {};
    }
    case RunField::protonEnergy: {
      const double e = run.beams.protonEnergy_GeV;
      if (!(std::isfinite(e) && e >= protonMass_GeV)) {
        return "must be an energy in GeV of at least the proton's mass (" +
               shortestText(protonMass_GeV) + " GeV), got " + quoted(shown);
      }
      return {};
    }
    case RunField::Q2:
    case RunField::W:
    case RunField::minusT:
    case RunField::phi:
    case RunField::photonEnergy: {
      const Range& r = *rangeOf(run, f);
      if (!std::isfinite(r.low) || !std::isfinite(r.high)) {
        return "expected MIN:MAX of two numbers, got " + quoted(shown);
      }
      if (!(r.low < r.high)) {
        return "MIN must be below MAX in " + quoted(shown);
      }
      // Q2 must start above 0, while W and -t may start at 0.
      if (f == RunField::Q2 && !(r.low > 0.0)) {
        return "MIN must be positive (GeV^2) in " + quoted(shown);
      }
      if (f == RunField::W && r.low < 0.0) {
        return "MIN must not be negative (GeV) in " + quoted(shown);
      }
      if (f == RunField::minusT && r.low < 0.0) {
        return "MIN must not be negative (GeV^2) in " + quoted(shown);
      }
      // Example: a threshold of 0.15 GeV would reject 0.1:5 here. Then %.6g prints the threshold
      // with at most six significant digits.
      if (f == RunField::photonEnergy && !(r.low >= detail::photonThresholdEnergy_GeV())) {
        char threshold[32];
        std::snprintf(threshold, sizeof threshold, "%.6g", detail::photonThresholdEnergy_GeV());
        return std::string("MIN must be at least the pi+ n threshold, E_gamma = ") + threshold +
               " GeV, in " + quoted(shown);
      }
      return {};
    }
    case RunField::photonSpectrum:
      return photonSpectrumFault(run, shown);
    case RunField::polarisation:
      // The range 0 to 1 is closed, and NaN fails it.
      if (!(run.polarisation >= 0.0 && run.polarisation <= 1.0)) {
        return "must be a degree of linear polarisation from 0 to 1, got " + quoted(shown);
      }
      return {};
    case RunField::polarisationAngle:
      if (!std::isfinite(run.polarisationAngle_deg)) {
        return "must be an angle in degrees, got " + quoted(shown);
      }
      return {};
    case RunField::minusTSlope:
      if (!(std::isfinite(run.minusTSlope_perGeV2) && run.minusTSlope_perGeV2 >= 0.0)) {
        return "must be a number of at least 0 (GeV^-2), got " + quoted(shown);
      }
      return {};
    case RunField::Q2Power:
      if (!(std::abs(run.Q2Power) <= largestQ2Power)) {
        return "must be a number from -10 to 10, got " + quoted(shown);
      }
      return {};
    case RunField::events:
    case RunField::seed:
    case RunField::envelopeTrials: {
      const WholeRule r = wholeRule(f);
      const std::uint64_t v = wholeValue(run, f);
      // Bounds from wholeRule, inclusive at both ends.
      return v < r.least || v > r.most ? wholeRuleText(f, shown) : std::string();
    }
    case RunField::envelopeSafety:
      if (!(run.envelopeSafety >= 1.0 && run.envelopeSafety <= largestEnvelopeSafety)) {
        return "must be a number from 1 to 1000000 (the envelope is at least the largest "
               "weight of the pre-scan), got " +
               quoted(shown);
      }
      return {};
    case RunField::weighted:
      return {};
    case RunField::format:
      return run.format == EventFormat::hepmc3 || run.format == EventFormat::lund
                 ? std::string()
                 : "must be hepmc3 or lund, got " + quoted(shown);
    default:
      break;  // the planning fields, above
  }
  return {};
}

// Gives each classic field's text in the form readFieldText accepts: cut-offs comma-separated,
// ranges "low:high", whole numbers in decimal.
std::string runFieldText(const GeneratorRun& run, RunField f) {
  if (isPlanningField(f)) {
    return planningFieldText(run, f);
  }
  switch (f) {
    case RunField::cutoffs:
      return shortestText(run.cutoffs_GeV.pion) + "," + shortestText(run.cutoffs_GeV.rho) + "," +
             shortestText(run.cutoffs_GeV.nucleon);
    case RunField::beamEnergy:
    case RunField::electronEnergy:
      return shortestText(run.beams.electronEnergy_GeV);
    case RunField::protonEnergy:
      return shortestText(run.beams.protonEnergy_GeV);
    case RunField::Q2:
    case RunField::W:
    case RunField::minusT:
    case RunField::phi:
    case RunField::photonEnergy: {
      const Range& r = *rangeOf(run, f);
      return shortestText(r.low) + ":" + shortestText(r.high);
    }
    case RunField::photonSpectrum:
      return run.photonSpectrum;
    case RunField::polarisation:
      return shortestText(run.polarisation);
    case RunField::polarisationAngle:
      return shortestText(run.polarisationAngle_deg);
    case RunField::minusTSlope:
      return shortestText(run.minusTSlope_perGeV2);
    case RunField::Q2Power:
      return shortestText(run.Q2Power);
    case RunField::events:
    case RunField::seed:
    case RunField::envelopeTrials:
      return std::to_string(wholeValue(run, f));
    case RunField::weighted:
      return run.weighted ? "true" : "false";
    case RunField::envelopeSafety:
      return shortestText(run.envelopeSafety);
    case RunField::format:
      // An out-of-range format value is written as its number, which then fails to read back.
      return run.format == EventFormat::lund || run.format == EventFormat::hepmc3
                 ? formatName(run.format)
                 : std::to_string(static_cast<int>(run.format));
    default:
      break;  // the planning fields, above
  }
  return {};
}

std::optional<RunFault> checkRun(const GeneratorRun& run) {
  // An unknown setup is reported against beam-energy before any field is checked.
  if (run.beams.setup != BeamSetup::fixedTarget && run.beams.setup != BeamSetup::collider) {
    return RunFault{RunField::beamEnergy, "the beams must be a fixed target or a collider"};
  }
  for (const RunField f : allFields) {
    // Q^2, W and -t not cut are a fault but in a two-arm run.
    const bool window = f == RunField::Q2 || f == RunField::W || f == RunField::minusT;
    // Fields not among the run's options are skipped. The exception is Q2, W and -t of an electron
    // run that is not two-arm, which are checked even when unbounded, so an unbounded window there
    // fails as "expected MIN:MAX of two numbers".
    if (!fieldWritten(run, f) && !(window && fieldOfSetup(f, run) && !runIsTwoArm(run))) {
      continue;
    }
    std::string fault = runFieldFault(run, f, runFieldText(run, f));
    if (!fault.empty()) {
      return RunFault{f, std::move(fault)};
    }
  }
  if (const std::optional<PlanningFault> fault = planningFault(run)) {
    // planningFault names its option with runOptionName, so mapping that name back to a field
    // always succeeds.
    return RunFault{*runFieldOfOption(fault->option), fault->text};
  }
  return std::nullopt;
}

// Lists only the run's written fields, in field order, each as option name and text;
// readRunOptions takes such a list back.
OptionList runOptions(const GeneratorRun& run) {
  OptionList list;
  for (const RunField f : allFields) {
    if (fieldWritten(run, f)) {
      list.emplace_back(runOptionName(f), runFieldText(run, f));
    }
  }
  return list;
}

// Example: {("seed","1"),("events","5")} gives "--seed=1 --events=5". readOptionsText splits that
// form back at blanks.
std::string optionsText(const OptionList& options) {
  std::string text;
  for (const auto& [name, value] : options) {
    text.append(text.empty() ? "--" : " --").append(name).append("=").append(value);
  }
  return text;
}

// A '#' header line, then one "name = value" line per option. Whole numbers and flags are left
// bare and every other value is double-quoted. readOptionsFile skips the '#' line and strips the
// quotes.
std::string optionsFileText(const OptionList& options, const char* version) {
  std::string text = "# pion_electroproduction generate, version ";
  text += version;
  text += "\n";
  for (const auto& [name, value] : options) {
    // Compared with the option names exactly as listed, so an entry under any other name is
    // quoted.
    const bool bare = name == "weighted" || name == "events" || name == "seed" ||
                      name == "envelope-trials" || name == "poisson";
    text += name + " = " + (bare ? value : "\"" + value + "\"") + "\n";
  }
  return text;
}

// Works in stages, and the first fault ends it. It maps names to fields, rejecting unknown names
// and repeats. It decides the beam kind, reads every field in field order, then applies the beam,
// photon, required-field and planning rules.
RunReading readRunOptions(const OptionList& options) {
  RunReading reading;
  const auto fail = [&](RunReading::Fault fault, std::string_view option, std::string error) {
    reading.fault = fault;
    reading.option = option;
    reading.error = std::move(error);
    return reading;
  };
  // Each field's text, in the order of the fields.
  std::array<const std::string*, runFieldCount> given{};
  // Keeps each field's name as written, so messages say "minus-t" or "t" as the user did.
  std::array<const std::string*, runFieldCount> givenAs{};
  for (const auto& [name, value] : options) {
    const std::optional<RunField> f = runFieldOfOption(name);
    if (!f) {
      return fail(RunReading::Fault::other, name, "unknown option " + quoted(optionWord(name)));
    }
    const auto k = static_cast<std::size_t>(*f);
    // "t" and "minus-t" land on one field, so giving both is reported as a repeat naming both
    // spellings.
    if (given[k] != nullptr) {
      return fail(RunReading::Fault::other, name,
                  *givenAs[k] == name ? optionWord(name) + " is given twice"
                                      : optionWord(*givenAs[k]) + " is given twice (also as " +
                                            optionWord(name) + ")");
    }
    given[k] = &value;
    givenAs[k] = &name;
  }
  const auto has = [&](RunField f) { return given[static_cast<std::size_t>(f)] != nullptr; };
  const bool fixed = has(RunField::beamEnergy);
  const bool collider = has(RunField::electronEnergy) || has(RunField::protonEnergy);
  // Energies start at 0 and are set when their fields are read.
  reading.run.beams = collider ? colliderBeams(0.0, 0.0) : fixedTargetBeams(0.0);
  // A photon beam: its options, none of the electron beam's.
  const RunField* photonGiven = nullptr;
  // Finds the first photon option in field order, only to name it in messages. It points into
  // allFields, which lives for the whole program.
  for (const RunField& f : allFields) {
    if (photonGiven == nullptr && isPhotonField(f) && has(f)) {
      photonGiven = &f;
    }
  }
  if (photonGiven != nullptr) {
    for (const RunField f : allFields) {
      if (isElectronField(f) && has(f)) {
        const auto k = static_cast<std::size_t>(*photonGiven);
        return fail(RunReading::Fault::other, *givenAs[static_cast<std::size_t>(f)],
                    optionWord(*givenAs[static_cast<std::size_t>(f)]) +
                        " is an electron beam's option, not for a photon beam (" +
                        optionWord(*givenAs[k]) +
                        "): the photon's W follows from E_gamma, and Q^2 is 0");
      }
    }
    if (!has(RunField::photonEnergy)) {
      return fail(RunReading::Fault::missing, runOptionName(RunField::photonEnergy),
                  optionWord(runOptionName(RunField::photonEnergy)) + " is required with " +
                      optionWord(*givenAs[static_cast<std::size_t>(*photonGiven)]) +
                      " (a photon beam)");
    }
    reading.run.photonBeam = true;
  }
  for (const RunField f : allFields) {
    const auto k = static_cast<std::size_t>(f);
    // When both beam kinds are given their energies are not read, so the "not both" rule below is
    // reported instead of a value fault.
    if (given[k] == nullptr || (fixed && collider && isBeamField(f))) {
      continue;
    }
    if (std::string e = readFieldText(reading.run, f, *given[k]); !e.empty()) {
      return fail(RunReading::Fault::value, *givenAs[k], optionWord(*givenAs[k]) + ": " + e);
    }
  }
  const char* const beamsRule =
      "give --beam-energy (fixed target) or --electron-energy and --proton-energy";
  if (fixed && collider) {
    return fail(RunReading::Fault::other, "beam-energy", std::string(beamsRule) + ", not both");
  }
  if (collider && !(has(RunField::electronEnergy) && has(RunField::protonEnergy))) {
    // Example: only --electron-energy given makes protonEnergy missing, and the fault is reported
    // against electron-energy.
    const RunField missing =
        has(RunField::electronEnergy) ? RunField::protonEnergy : RunField::electronEnergy;
    const RunField present =
        missing == RunField::protonEnergy ? RunField::electronEnergy : RunField::protonEnergy;
    return fail(RunReading::Fault::other, runOptionName(present),
                optionWord(runOptionName(present)) + " needs " +
                    optionWord(runOptionName(missing)) + " (a collider has both beams)");
  }
  if (reading.run.photonBeam) {
    for (const RunField f : {RunField::cutoffs, RunField::minusT}) {
      if (!has(f)) {
        return fail(RunReading::Fault::missing, runOptionName(f),
                    optionWord(runOptionName(f)) + " is required");
      }
    }
    // A photon run takes no planning field. Fields from radiative on are the radiation ones and
    // get their own message. The run returns here without planningFault.
    for (int k = classicRunFieldCount; k < runFieldCount; ++k) {
      const auto f = static_cast<RunField>(k);
      if (planningFieldGiven(reading.run, f)) {
        const bool radiation = k >= static_cast<int>(RunField::radiative);
        return fail(RunReading::Fault::other, runOptionName(f),
                    optionWord(runOptionName(f)) +
                        (radiation ? ": a photon beam's run has no radiating electrons"
                                   : ": a photon beam's run has no acceptance, target or "
                                     "luminosity"));
      }
    }
    return reading;
  }
  const bool twoArm = runIsTwoArm(reading.run);
  for (const RunField f : {RunField::cutoffs, RunField::Q2, RunField::W, RunField::minusT}) {
    // A two-arm electron run may leave out Q2, W and -t; each one left out becomes an unbounded
    // window. The cut-offs stay required.
    if (!has(f) && twoArm && f != RunField::cutoffs) {
      *rangeOf(reading.run, f) = noCut;  // not cut: the arms decide
      continue;
    }
    if (!has(f)) {
      return fail(RunReading::Fault::missing, runOptionName(f),
                  optionWord(runOptionName(f)) + " is required");
    }
  }
  // No beam option at all; this is checked only after the required ranges.
  if (!fixed && !collider) {
    return fail(RunReading::Fault::other, "beam-energy", beamsRule);
  }
  if (const std::optional<PlanningFault> fault = planningFault(reading.run)) {
    std::string option = fault->option;
    // Reports the fault under the name as written; if the field appears more than once, the last
    // spelling matching it wins.
    for (const auto& [name, value] : options) {
      if (runFieldOfOption(name) == runFieldOfOption(option)) {
        option = name;
      }
    }
    return fail(RunReading::Fault::other, option, fault->text);
  }
  return reading;
}

// Splits at spaces, tabs, newlines and carriage returns, and skips empty words. Example: "--seed=1
// --events=5" gives two options. Each word must be --name=value with a non-empty name; the value
// may be empty.
RunReading readOptionsText(std::string_view text) {
  OptionList options;
  std::size_t begin = 0;
  // Stops once begin passes the end: after the last word begin becomes size + 1.
  while (begin <= text.size()) {
    std::size_t end = text.find_first_of(" \t\n\r", begin);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view word = text.substr(begin, end - begin);
    begin = end + 1;
    if (word.empty()) {
      continue;
    }
    const std::size_t equals = word.find('=');
    if (word.size() < 3 || word.substr(0, 2) != "--" || equals == std::string_view::npos ||
        equals == 2) {
      RunReading reading;
      reading.fault = RunReading::Fault::other;
      reading.error = "expected --name=value, got " + quoted(word);
      return reading;
    }
    options.emplace_back(std::string(word.substr(2, equals - 2)),
                         std::string(word.substr(equals + 1)));
  }
  return readRunOptions(options);
}

// Reads an INI-like file into name, value and line entries, clearing `entries` first. It returns
// the first fault prefixed with "line N: ", or empty text. Whether a name is a known option is not
// checked here.
std::string readOptionsFile(std::string_view text, std::vector<OptionsFileEntry>& entries) {
  entries.clear();
  std::size_t lineNumber = 0;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view raw = text.substr(begin, end - begin);
    begin = end + 1;
    ++lineNumber;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (raw.find('\0') != std::string_view::npos) {
      return where + "a NUL byte";
    }
    const std::string_view line = trimmed(raw);
    // Blank lines and lines starting with '#' or ';' are comments.
    if (line.empty() || line.front() == '#' || line.front() == ';') {
      continue;
    }
    if (line.front() == '[') {
      if (line.back() != ']') {
        return where + "malformed section " + quoted(line);
      }
      const std::string_view section = trimmed(line.substr(1, line.size() - 2));
      // Only the sections [generate] and [default] are accepted; each of them just goes on
      // reading.
      if (section != "generate" && section != "default") {
        return where + "the section " + quoted(section) + ", not generate";
      }
      continue;
    }
    const std::size_t equals = line.find('=');
    // Without '=', substr(0, npos) makes the whole line the name, which then stands for the flag
    // value "true".
    const std::string_view name = trimmed(line.substr(0, equals));
    const bool nameOk =
        !name.empty() && name.find_first_not_of(
                             "abcdefghijklmnopqrstuvwxyz"
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") == std::string_view::npos;
    if (!nameOk) {
      return where + "expected name = value, got " + quoted(line);
    }
    std::string value = "true";  // a name alone: a flag
    if (equals != std::string_view::npos) {
      std::string_view rest = trimmed(line.substr(equals + 1));
      if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
        // The closing quote must match the opening one. Example: 'a"b' reads as a"b, and only
        // blanks or a '#' comment may follow it.
        const std::size_t close = rest.find(rest.front(), 1);
        if (close == std::string_view::npos) {
          return where + "the quoted value of " + quoted(name) + " has no closing quote";
        }
        const std::string_view after = trimmed(rest.substr(close + 1));
        if (!after.empty() && after.front() != '#') {
          return where + "text after the quoted value of " + quoted(name);
        }
        value = std::string(rest.substr(1, close - 1));
      } else {
        // An unquoted value ends at its first '#', so a quoted value is needed for text holding
        // '#'.
        value = std::string(trimmed(rest.substr(0, rest.find('#'))));
      }
    }
    // Names of run options by their field (t and minus-t are one).
    const std::optional<RunField> field = runFieldOfOption(name);
    for (const OptionsFileEntry& e : entries) {
      const std::optional<RunField> other = runFieldOfOption(e.name);
      // Run options repeat by field, so "t" and "minus-t" clash; other names repeat only by exact
      // name.
      if (field ? other == field : e.name == name) {
        return where + quoted(name) + " is given twice (first on line " + std::to_string(e.line) +
               (e.name == name ? "" : ", as " + quoted(e.name)) + ")";
      }
    }
    entries.push_back({std::string(name), std::move(value), lineNumber});
  }
  return {};
}

// Expects exactly three comma-separated numbers, and writes `cutoffs` only when all three read and
// are above 0. Example: "0.6,0.8,0.843".
std::string readCutoffs(std::string_view text, Cutoffs& cutoffs) {
  constexpr const char* expected =
      "expected three cut-offs in GeV, PION,RHO,NUCLEON (e.g. 0.6,0.8,0.843)";
  double values[3] = {};
  std::size_t count = 0;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = text.find(',', begin);
    const std::string_view item = text.substr(
        begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
    // A colon means a range was given, so the expected form is shown instead of a number fault.
    if (item.find(':') != std::string_view::npos) {
      return expected;
    }
    const NumberReading v = readDecimal(item);
    if (v.fault != NumberFault::none) {
      return item.empty() ? "empty value in " + quoted(text)
                          : numberFaultText(
                                item, v.fault,
                                item.size() == text.size() ? std::string() : " in " + quoted(text));
    }
    // Items past the third are still read and counted, so a fourth item that is not a number is
    // reported before the count fault.
    if (count < 3) {
      values[count] = v.value;
    }
    ++count;
    if (comma == std::string_view::npos) {
      break;
    }
    begin = comma + 1;
  }
  if (count != 3) {
    return expected;
  }
  for (const double v : values) {
    // The negated test also rejects NaN; finiteness is left to runFieldFault.
    if (!(v > 0.0)) {
      return "the cut-offs must be positive (GeV)";
    }
  }
  cutoffs = {values[0], values[1], values[2]};
  return {};
}

// Accepts decimal digits only, with no sign or blanks; leading zeros are allowed. Example:
// "18446744073709551616" fits after the last multiply by 10 but overflows when the final 6 is
// added, giving nullopt.
std::optional<std::uint64_t> readWholeNumber(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

}  // namespace pep
