// pion_electroproduction._core, events: pep/generator.h and the record of a
// generator run (events/generator_run.h). The package's
// events.GeneratorRun is the record's Python form: its fields are read here
// into the C++ record (their types checked, TypeError or ValueError naming
// the field) and checked by the record's own rules; the codec's texts and
// the readers give the record back as a tuple of its fields, from which the
// package makes its GeneratorRun. generate_trials returns the events of a
// range of trials as a NumPy structured array (the fields of pep::Event
// under the kinematics table's names, four-momenta as records of E, px, py,
// pz in GeV) and the totals of those trials, with the GIL released.
// The files of pep/event_files.h: the run's record as a dict, the text of a
// file's start, events and end as bytes, and a HepMC3 file read back by
// HepMC3's reader into the same structured array.

#include <HepMC3/Attribute.h>
#include <HepMC3/GenCrossSection.h>
#include <HepMC3/GenEvent.h>
#include <HepMC3/GenParticle.h>
#include <HepMC3/GenRunInfo.h>
#include <HepMC3/GenVertex.h>
#include <HepMC3/ReaderAscii.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "events/event_writers.h"
#include "events/generator_run.h"
#include "events/number_syntax.h"
#include "events/shortest_text.h"
#include "pep/acceptance.h"
#include "pep/event_files.h"
#include "pep/generator.h"
#include "pep/lepton.h"
#include "pep/target.h"

namespace py = pybind11;

namespace pep {

namespace {

// The most trials of one generate_trials: its events (at most one per
// trial, a few hundred bytes each) stay within a few hundred megabytes.
constexpr std::size_t largestChunkTrials = std::size_t{1} << 20;

// The fields of events.GeneratorRun, in order (the three beam options are
// its one field `beams`): the classic run's (an electron beam's, then a
// photon beam's), then the planning fields (each None where not given).
constexpr RunField classicPythonFields[] = {
    RunField::cutoffs,
    RunField::beamEnergy,
    RunField::Q2,
    RunField::W,
    RunField::minusT,
    RunField::phi,
    RunField::minusTSlope,
    RunField::Q2Power,
    RunField::seed,
    RunField::events,
    RunField::weighted,
    RunField::envelopeTrials,
    RunField::envelopeSafety,
    RunField::format,
    RunField::photonEnergy,
    RunField::photonSpectrum,
    RunField::polarisation,
    RunField::polarisationAngle,
};

// The planning fields are every RunField from electronArm up to runFieldCount, appended after the
// classic list in enum order. So the Python order of the planning fields is the enum's order, and
// isPlanning below draws the same line.
std::vector<RunField> makePythonFields() {
  std::vector<RunField> fields(std::begin(classicPythonFields), std::end(classicPythonFields));
  for (int k = static_cast<int>(RunField::electronArm); k < runFieldCount; ++k) {
    fields.push_back(static_cast<RunField>(k));
  }
  return fields;
}

// Built once on first use and shared by runOf, fieldsOf and registerGenerator. Those three must
// agree on this order: fieldsOf's tuple and RUN_DEFAULTS are matched to it by position.
const std::vector<RunField>& pythonFields() {
  static const std::vector<RunField> fields = makePythonFields();
  return fields;
}

// A field is planning when it sits at or after electronArm in the enum, the same bound
// makePythonFields uses.
bool isPlanning(RunField f) {
  return static_cast<int>(f) >= static_cast<int>(RunField::electronArm);
}

// How a planning field's value is held in Python.
enum class PlanningKind { number, range, word, flag };

// The kind decides two things: the form named in readPlanning's TypeError, and how planningValue
// turns the record's text back into Python. A range becomes a (MIN, MAX) tuple, a word a str, a
// flag a bool, and any other field a float.
PlanningKind planningKind(RunField f) {
  switch (f) {
    case RunField::electronDelta:
    case RunField::electronInPlane:
    case RunField::electronOutOfPlane:
    case RunField::electronTheta:
    case RunField::electronAzimuth:
    case RunField::electronP:
    case RunField::pionDelta:
    case RunField::pionInPlane:
    case RunField::pionOutOfPlane:
    case RunField::pionTheta:
    case RunField::pionAzimuth:
    case RunField::pionP:
    case RunField::neutronTheta:
    case RunField::neutronAzimuth:
    case RunField::neutronP:
      return PlanningKind::range;
    case RunField::electronArm:
    case RunField::electronSide:
    case RunField::electronShape:
    case RunField::pionArm:
    case RunField::pionSide:
    case RunField::pionShape:
    case RunField::raster:
    case RunField::time:
    case RunField::radiative:
      return PlanningKind::word;
    case RunField::poisson:
      return PlanningKind::flag;
    default:
      return PlanningKind::number;
  }
}

// These texts are compared with str(beams.setup) in runOf and written as the first item of
// fieldsOf's beams tuple, so a run read back keeps its setup.
const char* fixedTargetName = "fixed-target";
const char* colliderName = "collider";

// numpy.bool_ is not a Python bool, so it is tested for separately. Python's bool is an int and so
// passes the number tests, which is why the callers test isBool first.
bool isBool(const py::handle& value) {
  return py::isinstance<py::bool_>(value) ||
         py::isinstance(value, py::module_::import("numpy").attr("bool_"));
}

// bool would otherwise count as numbers.Real through int. Excluding it means True is refused where
// a real number is wanted rather than read as 1.0.
bool isReal(const py::handle& value) {
  return !isBool(value) && py::isinstance(value, py::module_::import("numbers").attr("Real"));
}

// str(operator.index(value)).
std::string indexText(const py::handle& value) {
  // PyNumber_Index returns a new reference, or null with the Python error set; error_already_set
  // rethrows that error (a TypeError for a non-integer), and reinterpret_steal takes ownership of
  // the result.
  PyObject* index = PyNumber_Index(value.ptr());
  if (index == nullptr) {
    throw py::error_already_set();
  }
  return py::str(py::reinterpret_steal<py::object>(index)).cast<std::string>();
}

// Gives the form "<python name>: must be <what>, got <repr>", so every TypeError names the field
// by its Python name.
[[noreturn]] void typeFault(RunField field, const char* what, const py::handle& value) {
  throw py::type_error(std::string(runPythonName(field)) + ": must be " + what + ", got " +
                       py::repr(value).cast<std::string>());
}

// The text after the field's name is the record's own rule text where it comes from readRunField,
// runFieldFault or checkRun.
[[noreturn]] void valueFault(RunField field, const std::string& text) {
  throw py::value_error(std::string(runPythonName(field)) + ": " + text);
}

double realOf(RunField field, const py::handle& value) {
  // isReal comes before the cast, so a bool or a str fails as a TypeError naming the field and
  // never reaches pybind11's float conversion.
  if (!isReal(value)) {
    typeFault(field, "a real number", value);
  }
  return value.cast<double>();
}

Range rangeOf(RunField field, const py::handle& value) {
  // A str is excluded because a two-letter str such as "ab" is a sequence of length 2. Each item
  // then goes through realOf, so (1, "x") fails as a TypeError on the second item.
  if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value) ||
      py::len(value) != 2) {
    typeFault(field, "a pair of real numbers (MIN, MAX)", value);
  }
  const auto pair = value.cast<py::sequence>();
  return {realOf(field, pair[0]), realOf(field, pair[1])};
}

// A whole number read by the record's own reader from its text, so that
// -1, 2^64 or 1.5 break the field's rule in its words.
void readWhole(GeneratorRun& run, RunField field, const py::handle& value) {
  std::string text;
  // Ints and numpy integers pass through __index__ and give their exact decimal text, e.g. 2**64
  // gives "18446744073709551616". Floats and bools give their repr, e.g. "1.5" or "True". Either
  // way the text reaches readRunField, which refuses it in the field's own words rather than with
  // a TypeError.
  if (!isBool(value) && py::hasattr(value, "__index__")) {
    text = indexText(value);
  } else if (isReal(value) || isBool(value)) {
    text = py::repr(value).cast<std::string>();
  } else {
    typeFault(field, "an integer", value);
  }
  // readRunField stores the value into the record and returns an empty text on success. A
  // non-empty return is the rule that was broken.
  if (std::string e = readRunField(run, field, text); !e.empty()) {
    valueFault(field, e);
  }
}

// A planning field's value (not None) read by the record's reader from its
// text: a pair as MIN:MAX, a number as its shortest text (a time of a bare
// number in seconds), a str as given, a bool as true or false.
void readPlanning(GeneratorRun& run, RunField f, const py::handle& value) {
  // None leaves the record's default in place, which planningValue later reports as None again.
  if (value.is_none()) {
    return;
  }
  std::string text;
  // bool is tested before str and the number tests so that True becomes "true" rather than a
  // number.
  if (isBool(value)) {
    text = value.cast<bool>() ? "true" : "false";
  } else if (py::isinstance<py::str>(value)) {
    text = value.cast<std::string>();
  } else if (isReal(value)) {
    // A time given as a bare number is read in seconds, e.g. 30 becomes "30s"; any other number
    // becomes its shortest text, e.g. 0.5 becomes "0.5".
    text = shortestText(value.cast<double>()) + (f == RunField::time ? "s" : "");
  } else if (py::isinstance<py::sequence>(value) && py::len(value) == 2) {
    const Range r = rangeOf(f, value);
    // For example, (-2.5, 3) becomes "-2.5:3", the same text planningValue splits at its colon.
    text = shortestText(r.low) + ":" + shortestText(r.high);
  } else {
    // This is reached only for a value of none of the four forms, and the message names the form
    // the field's kind expects.
    typeFault(f,
              planningKind(f) == PlanningKind::range    ? "a pair of real numbers (MIN, MAX)"
              : planningKind(f) == PlanningKind::number ? "a real number"
              : planningKind(f) == PlanningKind::flag   ? "True or False"
                                                        : "a str",
              value);
  }
  if (std::string e = readRunField(run, f, text); !e.empty()) {
    valueFault(f, e);
  }
}

// The record of an events.GeneratorRun (or any object with its fields).
GeneratorRun runOf(const py::handle& object) {
  GeneratorRun run;
  // Each field is fetched by its Python name on every use. An object missing a field raises
  // Python's AttributeError rather than one of this file's messages.
  const auto field = [&](RunField f) { return object.attr(runPythonName(f)); };
  {
    // The cutoffs must be exactly three real numbers, taken in the order pion, rho, nucleon.
    const py::object c = field(RunField::cutoffs);
    if (!py::isinstance<py::sequence>(c) || py::isinstance<py::str>(c) || py::len(c) != 3) {
      typeFault(RunField::cutoffs, "three real numbers (pion, rho, nucleon), GeV", c);
    }
    const auto s = c.cast<py::sequence>();
    run.cutoffs_GeV = {realOf(RunField::cutoffs, s[0]), realOf(RunField::cutoffs, s[1]),
                       realOf(RunField::cutoffs, s[2])};
  }
  // A photon beam: photon_energy_GeV given, and then no beams, Q^2 or W.
  const py::object photonEnergy = field(RunField::photonEnergy);
  // photonBeam is settled before any other field because the checks on beams, Q^2, W, the
  // spectrum, the polarisation and the planning fields all branch on it.
  run.photonBeam = !photonEnergy.is_none();
  if (run.photonBeam) {
    for (const RunField f : {RunField::beamEnergy, RunField::Q2, RunField::W}) {
      if (!field(f).is_none()) {
        valueFault(f, "must be None for a photon beam (photon_energy_GeV), got " +
                          py::repr(field(f)).cast<std::string>());
      }
    }
    // The range is stored directly rather than read from text, so it is checked by turning the
    // stored value back into the record's text and applying the field's rule to that text.
    run.photonEnergy_GeV = rangeOf(RunField::photonEnergy, photonEnergy);
    if (std::string e =
            runFieldFault(run, RunField::photonEnergy, runFieldText(run, RunField::photonEnergy));
        !e.empty()) {
      valueFault(RunField::photonEnergy, e);
    }
  }
  {
    const py::object s = field(RunField::photonSpectrum);
    if (!py::isinstance<py::str>(s)) {
      typeFault(RunField::photonSpectrum, "a str, 'bremsstrahlung', 'flat' or a file's path", s);
    }
    // Any spectrum other than "bremsstrahlung" needs photon_energy_GeV. "bremsstrahlung" is
    // accepted for either beam and read into the record like the rest.
    if (s.cast<std::string>() != "bremsstrahlung" && !run.photonBeam) {
      valueFault(RunField::photonSpectrum, "is for a photon beam: give photon_energy_GeV");
    }
    if (std::string e = readRunField(run, RunField::photonSpectrum, s.cast<std::string>());
        !e.empty()) {
      valueFault(RunField::photonSpectrum, e);
    }
  }
  // Both values are read and type-checked for either beam, so a wrong type fails in the same way
  // whether or not the beam is a photon beam.
  run.polarisation = realOf(RunField::polarisation, field(RunField::polarisation));
  run.polarisationAngle_deg =
      realOf(RunField::polarisationAngle, field(RunField::polarisationAngle));
  if (!run.photonBeam) {
    for (const RunField f : {RunField::polarisation, RunField::polarisationAngle}) {
      // The cast is safe here because realOf accepted the value above. An electron beam needs both
      // values exactly 0.0, so polarisation 0.3 without photon_energy_GeV is a ValueError.
      if (field(f).cast<double>() != 0.0) {
        valueFault(f, "is for a photon beam: give photon_energy_GeV");
      }
    }
  }
  if (!run.photonBeam) {
    // The beams object is accepted by its attributes alone: any object with setup,
    // electron_energy_GeV and proton_energy_GeV passes.
    const py::object b = field(RunField::beamEnergy);
    if (!py::hasattr(b, "setup") || !py::hasattr(b, "electron_energy_GeV") ||
        !py::hasattr(b, "proton_energy_GeV")) {
      typeFault(RunField::beamEnergy, "a lepton.Beams", b);
    }
    // The setup is compared as str(setup), which must equal "fixed-target" or "collider" exactly.
    const std::string setup = py::str(b.attr("setup")).cast<std::string>();
    if (setup != fixedTargetName && setup != colliderName) {
      valueFault(RunField::beamEnergy,
                 "the setup must be fixed-target or collider, got '" + setup + "'");
    }
    const double e = realOf(RunField::beamEnergy, b.attr("electron_energy_GeV"));
    const double p = realOf(RunField::beamEnergy, b.attr("proton_energy_GeV"));
    // Both energies are type-checked, but a fixed-target setup builds its beams from the electron
    // energy alone.
    run.beams = setup == colliderName ? colliderBeams(e, p) : fixedTargetBeams(e);
  }
  // Q^2, W and -t may be None in a run with both arms: not cut.
  const auto windowRange = [&](RunField f) {
    const py::object value = field(f);
    return value.is_none() ? noCut : rangeOf(f, value);
  };
  // A photon beam's Q^2 and W keep the record's defaults; any value given for them was refused
  // above.
  if (!run.photonBeam) {
    run.Q2_GeV2 = windowRange(RunField::Q2);
    run.W_GeV = windowRange(RunField::W);
  }
  run.minusT_GeV2 = windowRange(RunField::minusT);
  run.phi_deg = rangeOf(RunField::phi, field(RunField::phi));
  run.minusTSlope_perGeV2 = realOf(RunField::minusTSlope, field(RunField::minusTSlope));
  // Not the photon beam's: read, and kept at its default there.
  const double q2Power = realOf(RunField::Q2Power, field(RunField::Q2Power));
  if (!run.photonBeam) {
    run.Q2Power = q2Power;
  }
  run.envelopeSafety = realOf(RunField::envelopeSafety, field(RunField::envelopeSafety));
  // All three go through readWhole, so -1, 2**64 and 1.5 are refused with the record's own rule
  // text.
  for (const RunField f : {RunField::seed, RunField::events, RunField::envelopeTrials}) {
    readWhole(run, f, field(f));
  }
  {
    const py::object w = field(RunField::weighted);
    // Only a Python or numpy bool is accepted, so 1 or 0 is a TypeError.
    if (!isBool(w)) {
      typeFault(RunField::weighted, "True or False", w);
    }
    run.weighted = w.cast<bool>();
  }
  {
    const py::object f = field(RunField::format);
    if (!py::isinstance<py::str>(f)) {
      typeFault(RunField::format, "a str, 'hepmc3' or 'lund'", f);
    }
    if (std::string e = readRunField(run, RunField::format, f.cast<std::string>()); !e.empty()) {
      valueFault(RunField::format, e);
    }
  }
  // The planning fields are read after every classic field, because readPlanning's rules may
  // depend on the classic values already in the record, such as the beams.
  for (const RunField f : pythonFields()) {
    if (isPlanning(f)) {
      const py::object value = field(f);
      // For a photon beam, any planning value given is refused, except poisson given as a false
      // value. Fields from radiative onward are refused as radiation; the rest as acceptance,
      // target or luminosity.
      if (run.photonBeam && !value.is_none() && !(f == RunField::poisson && !value.cast<bool>())) {
        valueFault(f, static_cast<int>(f) >= static_cast<int>(RunField::radiative)
                          ? "a photon beam's run has no radiating electrons"
                          : "a photon beam's run has no acceptance, target or luminosity");
      }
      readPlanning(run, f, value);
    }
  }
  // This must come after the planning fields, since runIsTwoArm looks at the arms just read. For
  // example, Q2=None with only an electron arm is a ValueError. For a photon beam only minus_t is
  // checked.
  for (const RunField f : {RunField::Q2, RunField::W, RunField::minusT}) {
    // A photon beam has no Q^2 or W (refused above where given).
    if (run.photonBeam && f != RunField::minusT) {
      continue;
    }
    if (field(f).is_none() && !runIsTwoArm(run)) {
      valueFault(f, "required (MIN, MAX) unless both arms are given, got None");
    }
  }
  // checkRun applies the rules that span several fields. Its fault is reported under the field it
  // names.
  if (const std::optional<RunFault> fault = checkRun(run)) {
    valueFault(fault->field, fault->text);
  }
  return run;
}

// A planning field's value for Python: None where not given.
py::object planningValue(const GeneratorRun& run, RunField f) {
  // An empty text means the field was not given, and it becomes None for every kind except the
  // flag.
  const std::string text = runFieldText(run, f);
  switch (planningKind(f)) {
    case PlanningKind::flag:
      // poisson is returned as its bool even when not given, matching readPlanning's acceptance of
      // a false poisson for either beam.
      return py::bool_(run.poisson);
    case PlanningKind::word:
      return text.empty() ? py::object(py::none()) : py::object(py::str(text));
    case PlanningKind::range: {
      if (text.empty()) {
        return py::none();
      }
      // The text is split at its first colon, e.g. "-2.5:3" becomes (-2.5, 3.0).
      const std::size_t colon = text.find(':');
      return py::make_tuple(std::stod(text.substr(0, colon)), std::stod(text.substr(colon + 1)));
    }
    case PlanningKind::number:
      break;
  }
  return text.empty() ? py::object(py::none()) : py::object(py::float_(std::stod(text)));
}

// The fields of a record in the order of events.GeneratorRun; the beams as
// (setup, electron energy, proton energy). A photon beam's beams, Q^2 and W
// are None, an electron beam's photon energy; Q^2, W, -t None where not cut.
py::tuple fieldsOf(const GeneratorRun& run) {
  // Only the fully unbounded range (-inf, +inf), the noCut of runOf, becomes None. A half-open
  // range such as (-inf, 5) stays a tuple.
  const auto pair = [](const Range& r) -> py::object {
    if (std::isinf(r.low) && r.low < 0.0 && std::isinf(r.high) && r.high > 0.0) {
      return py::none();
    }
    return py::make_tuple(r.low, r.high);
  };
  const bool collider = run.beams.setup == BeamSetup::collider;
  const bool photon = run.photonBeam;
  const py::object none = py::none();
  py::list values;
  values.append(py::make_tuple(run.cutoffs_GeV.pion, run.cutoffs_GeV.rho, run.cutoffs_GeV.nucleon));
  // A fixed-target proton's energy is written as the proton mass, since such beams keep no proton
  // energy of their own.
  values.append(photon
                    ? none
                    : py::object(py::make_tuple(
                          collider ? colliderName : fixedTargetName, run.beams.electronEnergy_GeV,
                          collider ? run.beams.protonEnergy_GeV : protonMass_GeV)));
  // Q^2, W, -t and phi follow in that order. phi is always a tuple, since runOf requires it.
  for (const py::object& v :
       {photon ? none : pair(run.Q2_GeV2), photon ? none : pair(run.W_GeV), pair(run.minusT_GeV2),
        py::object(py::make_tuple(run.phi_deg.low, run.phi_deg.high))}) {
    values.append(v);
  }
  values.append(run.minusTSlope_perGeV2);
  values.append(run.Q2Power);
  values.append(run.seed);
  values.append(run.events);
  values.append(run.weighted);
  values.append(run.envelopeTrials);
  values.append(run.envelopeSafety);
  // Every format other than lund is written as "hepmc3", the only two words runOf accepts.
  values.append(run.format == EventFormat::lund ? "lund" : "hepmc3");
  values.append(photon ? py::object(pair(run.photonEnergy_GeV)) : none);
  values.append(run.photonSpectrum);
  values.append(run.polarisation);
  values.append(run.polarisationAngle_deg);
  // The planning values close the tuple in pythonFields order. That keeps each position equal to
  // its name in RUN_FIELDS, with beams at the position of beamEnergy.
  for (const RunField f : pythonFields()) {
    if (isPlanning(f)) {
      values.append(planningValue(run, f));
    }
  }
  return py::tuple(values);
}

py::tuple readingOf(const RunReading& reading) {
  // Any fault of the reading becomes a ValueError with the reading's own error text; only a
  // reading without a fault gives fields.
  if (reading.fault != RunReading::Fault::none) {
    throw py::value_error(reading.error);
  }
  return fieldsOf(reading.run);
}

Generator generatorOf(const py::handle& run) {
  // Every call validates the Python run afresh through runOf, so each module function below raises
  // the same TypeError or ValueError for a bad run.
  return prepareGenerator(generatorConfigOf(runOf(run)));
}

// Why a generator is not ready: its status's text, and the library's reason
// where it names one (the window's, the acceptance's, the target's or the
// radiation's field at fault).
std::string generatorFaultText(const Generator& g) {
  // Statuses other than the four below give the status text alone. A null reason becomes an empty
  // text, so no ": " is appended.
  std::string text = generatorStatusText(g.status);
  std::string reason;
  if (g.status == GeneratorStatus::invalidWindow) {
    const char* r = generatorInvalidReason(g.config);
    reason = r == nullptr ? "" : r;
  } else if (g.status == GeneratorStatus::invalidAcceptance) {
    reason = acceptanceFault(g.config.acceptance, g.config.beams);
  } else if (g.status == GeneratorStatus::invalidTarget) {
    reason = targetFault(g.config.target);
  } else if (g.status == GeneratorStatus::invalidRadiation) {
    const char* r = generatorRadiationReason(g.config);
    reason = r == nullptr ? "" : r;
  }
  return reason.empty() ? text : text + ": " + reason;
}

// These are the totals of generate_trials, keyed by their Python names.
py::dict totalsDict(const TrialTotals& t) {
  py::dict d;
  d["trials"] = t.trials;
  d["events"] = t.events;
  d["overweights"] = t.overweights;
  d["sum_weight_nb"] = t.sumWeight_nb;
  d["sum_weight2_nb2"] = t.sumWeight2_nb2;
  d["largest_overweight"] = t.largestOverweight;
  return d;
}

py::dict envelopeOf(const py::handle& run, std::size_t trials, double safety) {
  // The run is validated and the generator prepared while the GIL is held, since runOf reads
  // Python objects. Only the search itself runs without the GIL.
  const Generator g = generatorOf(run);
  Envelope e{};
  {
    py::gil_scoped_release release;
    e = findEnvelope(g, trials, safety);
  }
  py::dict d;
  d["envelope_nb"] = e.envelope_nb;
  d["largest_weight_nb"] = e.largestWeight_nb;
  // The envelope's status goes to Python as its integer value.
  d["status"] = static_cast<int>(e.status);
  return d;
}

std::uint64_t wholeArgument(const py::handle& value, const char* name, std::uint64_t most) {
  // The rule text is built first, since it serves both the float case and the out-of-range case.
  const std::string rule = std::string(name) + ": must be a whole number from 0 to " +
                           std::to_string(most) + ", got " + py::repr(value).cast<std::string>();
  // Bools and floats have no usable __index__ and give a ValueError quoting the range. Any other
  // type without __index__ gives a TypeError.
  if (isBool(value) || !py::hasattr(value, "__index__")) {
    if (isReal(value) || isBool(value)) {
      throw py::value_error(rule);
    }
    throw py::type_error(std::string(name) + ": must be an integer, got " +
                         py::repr(value).cast<std::string>());
  }
  // The integer's exact decimal text is read back as an unsigned 64-bit number. No value, or a
  // value above most, is a ValueError.
  const std::optional<std::uint64_t> n = readWholeNumber(indexText(value));
  if (!n || *n > most) {
    throw py::value_error(rule);
  }
  return *n;
}

py::tuple trialsOf(const py::handle& run, const py::handle& envelopeValue,
                   const py::handle& firstValue, const py::handle& countValue) {
  if (!isReal(envelopeValue)) {
    throw py::type_error("envelope_nb: must be a real number, got " +
                         py::repr(envelopeValue).cast<std::string>());
  }
  const double envelope = envelopeValue.cast<double>();
  // NaN, infinities and negatives are refused. 0 asks for weighted events.
  if (!(std::isfinite(envelope) && envelope >= 0.0)) {
    throw py::value_error(
        "envelope_nb: must be 0 (weighted events) or a positive finite number of nb, got " +
        py::repr(envelopeValue).cast<std::string>());
  }
  // count is read first so that first is bounded by the largest uint64 less count, which keeps
  // first + count from overflowing. For example, with count 2^20, first may be at most 2^64 - 1 -
  // 2^20.
  const std::uint64_t count = wholeArgument(countValue, "count", largestChunkTrials);
  const std::uint64_t first =
      wholeArgument(firstValue, "first", std::numeric_limits<std::uint64_t>::max() - count);
  const Generator g = generatorOf(run);
  // The generator is prepared only after the arguments pass, and a status other than ok is a
  // ValueError carrying the library's reason.
  if (g.status != GeneratorStatus::ok) {
    throw py::value_error("the generator's configuration: " + generatorFaultText(g));
  }
  std::vector<Event> events;
  TrialTotals totals;
  {
    py::gil_scoped_release release;
    // The events are reserved at count, since each trial gives at most one event.
    events.reserve(count);
    totals = generateTrials(g, envelope, first, count, events);
  }
  // The array is sized to the events produced, which may be fewer than count. The copy is made
  // after the GIL is taken back.
  py::array_t<Event> array(static_cast<py::ssize_t>(events.size()));
  std::copy(events.begin(), events.end(), array.mutable_data());
  return py::make_tuple(array, totalsDict(totals));
}

py::dict recordDict(const RunRecord& r) {
  py::dict d;
  d["tool"] = r.toolName;
  d["version"] = r.toolVersion;
  d["description"] = r.toolDescription;
  d["weight_names"] = r.weightNames;
  d["options"] = r.options;
  d["flux_convention"] = r.fluxConvention;
  return d;
}

RunRecord recordOf(const py::dict& d) {
  // The keys mirror recordDict, so a dict from run_record or read_hepmc3 converts back unchanged.
  // A missing key raises Python's KeyError.
  return {d["tool"].cast<std::string>(),        d["version"].cast<std::string>(),
          d["description"].cast<std::string>(), d["weight_names"].cast<std::vector<std::string>>(),
          d["options"].cast<OptionList>(),      d["flux_convention"].cast<std::string>()};
}

using EventArray = py::array_t<Event, py::array::c_style | py::array::forcecast>;
using RunningArray = py::array_t<RunningEstimate, py::array::c_style | py::array::forcecast>;

py::bytes eventText(int format, const py::dict& record, const EventArray& events,
                    const RunningArray& running, std::uint64_t firstNumber) {
  // The running estimates may be empty, or else must match the events one for one. An empty array
  // gives an empty span.
  if (running.size() != 0 && running.size() != events.size()) {
    throw py::value_error("the running estimates and the events differ in length");
  }
  // The record is converted before the GIL is released, since recordOf reads the dict.
  const RunRecord r = recordOf(record);
  std::string text;
  {
    py::gil_scoped_release release;
    // The spans point into the arrays held by the argument objects, which outlive the call. The
    // format code is passed through as an EventFormat.
    appendEventText(static_cast<EventFormat>(format), r,
                    std::span(events.data(), static_cast<std::size_t>(events.size())),
                    std::span(running.data(), static_cast<std::size_t>(running.size())),
                    firstNumber, text);
  }
  return py::bytes(text);
}

double dot(const FourMomentum& a, const FourMomentum& b) {
  // This is the Minkowski product with signature (+, -, -, -), so dot(q, q) is q^2 and -dot(q, q)
  // is Q^2.
  return a.E_GeV * b.E_GeV - a.px_GeV * b.px_GeV - a.py_GeV * b.py_GeV - a.pz_GeV * b.pz_GeV;
}
FourMomentum minus(const FourMomentum& a, const FourMomentum& b) {
  return {a.E_GeV - b.E_GeV, a.px_GeV - b.px_GeV, a.py_GeV - b.py_GeV, a.pz_GeV - b.pz_GeV};
}

// The model's phi of an event's four-momenta: the Trento azimuth of the pi+
// about the photon in the proton rest frame (the beams along z: a boost
// along z), as pep/lepton.h defines it.
double modelPhiOf(const Event& e) {
  // beta is the proton's velocity along z. For a proton at rest, beta is 0 and gamma 1, and the
  // boost leaves every vector unchanged.
  const double beta = e.beamProton.pz_GeV / e.beamProton.E_GeV;
  // Written as (1 - beta)(1 + beta), which is 1 - beta^2.
  const double gamma = 1.0 / std::sqrt((1.0 - beta) * (1.0 + beta));
  const auto rest = [&](const FourMomentum& p) {
    // Only the z component is boosted; px and py are unchanged by a boost along z.
    return std::array<double, 3>{p.px_GeV, p.py_GeV, gamma * (p.pz_GeV - beta * p.E_GeV)};
  };
  const auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                 a[0] * b[1] - a[1] * b[0]};
  };
  const auto dot3 = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  // a is the normal of the lepton plane and b the normal of the hadron plane, both taken about the
  // photon's direction.
  const auto q = rest(e.photon);
  const auto a = cross(q, rest(e.beamElectron));
  const auto b = cross(q, rest(e.pion));
  // The triple product divided by |q| gives the sine-like part and a·b the cosine-like part, so
  // atan2 returns a signed angle in (-pi, pi] for modelPhi_deg to convert.
  const double phi = std::atan2(dot3(cross(a, b), q) / std::sqrt(dot3(q, q)), dot3(a, b));
  return modelPhi_deg(phi);
}

FourMomentum momentumOf(const HepMC3::FourVector& v) { return {v.e(), v.px(), v.py(), v.pz()}; }

// The kinematics of an event of e p -> e' pi+ n read back from its six
// particles (the beams, the exchanged photon, e', pi+ and n).
void sixParticles(Event& e, const HepMC3::GenEvent& event) {
  // q is the exchanged photon already stored in e. W^2 is (P + q)^2 and t is (q - pi)^2.
  const FourMomentum& q = e.photon;
  const double pq = dot(e.beamProton, q);
  const FourMomentum hadrons{e.beamProton.E_GeV + q.E_GeV, e.beamProton.px_GeV + q.px_GeV,
                             e.beamProton.py_GeV + q.py_GeV, e.beamProton.pz_GeV + q.pz_GeV};
  const FourMomentum t = minus(q, e.pion);
  e.Q2_GeV2 = -dot(q, q);
  e.W_GeV = std::sqrt(dot(hadrons, hadrons));
  e.minusT_GeV2 = -dot(t, t);
  e.phi_deg = modelPhiOf(e);
  // The electron's azimuth is folded into [0, 2 pi), e.g. -pi/2 becomes 3 pi/2.
  const double phiE = std::atan2(e.electron.py_GeV, e.electron.px_GeV);
  e.electronPhi_rad = phiE < 0.0 ? phiE + 2.0 * std::acos(-1.0) : phiE;
  // y of the vertex's incident electron (the beam's less its radiated photon).
  const FourMomentum incident = minus(e.beamElectron, e.incidentPhoton);
  // The first argument is y = P·q / P·k and the second x = Q^2 / (2 P·q), both taken with the
  // incident electron k.
  e.epsilon = epsilonInvariant(pq / dot(e.beamProton, incident), e.Q2_GeV2 / (2.0 * pq), e.Q2_GeV2);
  // readHepMC3 calls this only for events with exactly one weight.
  e.eventWeight = event.weights()[0];
  // The trial weight is unknown from the file and stays NaN unless the record is weighted, in
  // which case readHepMC3 replaces it.
  e.trialWeight_nb = std::numeric_limits<double>::quiet_NaN();
  e.physical = true;
}

// A HepMC3 file of generate read by HepMC3's reader: (events, running
// estimates, record dict).
py::tuple readHepMC3(const std::string& path) {
  // The whole file is read with the GIL released. A failure is kept as text and thrown only after
  // the GIL is taken back, since raising a Python error needs it.
  std::vector<Event> events;
  std::vector<RunningEstimate> running;
  std::shared_ptr<HepMC3::GenRunInfo> info;
  std::string failure;
  {
    py::gil_scoped_release release;
    HepMC3::ReaderAscii reader(path);
    HepMC3::GenEvent event;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The loop ends at the end of the file, on a failed read, or at the first event this reader
    // refuses.
    while (!reader.failed() && reader.read_event(event) && !reader.failed()) {
      if (!info) {
        // The run info is taken once the first event has been read. A file without events takes it
        // after the loop.
        info = reader.run_info();
      }
      Event e{};
      e.index = static_cast<std::uint64_t>(event.event_number());
      // These three start as NaN so their absence can be seen. A photon-beam event has no status-4
      // electron, so its beamElectron energy stays NaN.
      e.beamElectron = e.electron = e.photon = {nan, nan, nan, nan};
      int found = 0;
      for (const auto& particle : event.particles()) {
        const FourMomentum m = momentumOf(particle->momentum());
        const int status = particle->status();
        const int pid = particle->pid();
        FourMomentum* slot = nullptr;
        // Status 4 marks the beams: an electron, a proton, or the incoming photon of a photon
        // beam. Status 13 with pid 22 marks the exchanged photon.
        if (status == 4) {
          slot = pid == 11     ? &e.beamElectron
                 : pid == 2212 ? &e.beamProton
                 : pid == 22   ? &e.photon
                               : nullptr;
        } else if (status == 13 && pid == 22) {
          slot = &e.photon;
        } else if (status == 1 && pid == 22) {
          // A radiated photon: the beam electron's (its vertex has the beam
          // electron in) or the scattered electron's (after the vertex).
          const auto from = particle->production_vertex();
          const bool incident =
              from && !from->particles_in().empty() && from->particles_in().front()->status() == 4;
          (incident ? e.incidentPhoton : e.scatteredPhoton) = m;
        } else if (status == 1) {
          slot = pid == 11     ? &e.electron
                 : pid == 211  ? &e.pion
                 : pid == 2112 ? &e.neutron
                               : nullptr;
        }
        if (slot != nullptr) {
          *slot = m;
          ++found;
        }
      }
      // A photon-beam event counts four (beam photon, proton, pi+, n), has one weight, no beam
      // electron and a photon present. An electron-beam event counts six.
      if (found == 4 && event.weights().size() == 1 && std::isnan(e.beamElectron.E_GeV) &&
          !std::isnan(e.photon.E_GeV)) {
        // gamma p -> pi+ n of a photon beam: no electrons, Q^2 = 0, phi the
        // pi+'s azimuth in [0, 360), epsilon the degree of the record.
        const FourMomentum hadrons{
            e.beamProton.E_GeV + e.photon.E_GeV, e.beamProton.px_GeV + e.photon.px_GeV,
            e.beamProton.py_GeV + e.photon.py_GeV, e.beamProton.pz_GeV + e.photon.pz_GeV};
        const FourMomentum t = minus(e.photon, e.pion);
        e.Q2_GeV2 = 0.0;
        e.W_GeV = std::sqrt(dot(hadrons, hadrons));
        e.minusT_GeV2 = -dot(t, t);
        // phi is the pi+'s azimuth in degrees, folded into [0, 360), e.g. -90 becomes 270.
        const double phi = std::atan2(e.pion.py_GeV, e.pion.px_GeV) * 180.0 / std::acos(-1.0);
        e.phi_deg = phi < 0.0 ? phi + 360.0 : phi;
        e.electronPhi_rad = nan;
        // epsilon stays NaN here and takes the record's polarisation below when the record is a
        // photon beam's.
        e.epsilon = nan;
        e.eventWeight = event.weights()[0];
        e.trialWeight_nb = nan;
        e.physical = true;
        events.push_back(e);
      } else if (found != 6 || event.weights().size() != 1) {
        failure = "an event that is not e p -> e' pi+ n or gamma p -> pi+ n of generate (event " +
                  std::to_string(event.event_number()) + ")";
        break;
      } else {
        sixParticles(e, event);
        events.push_back(e);
      }
      // HepMC3's cross-section is in pb, so dividing by 1000 gives nb. An event without the
      // attribute gets NaN and zero counts.
      const auto xs = event.attribute<HepMC3::GenCrossSection>("GenCrossSection");
      // One estimate is pushed per kept event, so running matches events in length, as event_text
      // requires.
      running.push_back(xs ? RunningEstimate{xs->xsec() / 1000.0, xs->xsec_err() / 1000.0,
                                             static_cast<std::uint64_t>(xs->get_accepted_events()),
                                             static_cast<std::uint64_t>(xs->get_attempted_events())}
                           : RunningEstimate{nan, nan, 0, 0});
    }
    if (failure.empty() && !info) {
      info = reader.run_info();
    }
  }
  if (!failure.empty()) {
    throw py::value_error(path + ": " + failure);
  }
  // A file with no run info or no tools is refused. The record is taken from the first tool.
  if (!info || info->tools().empty()) {
    throw py::value_error(path + ": no HepMC3 run info of generate (is it a HepMC3 file?)");
  }
  RunRecord record;
  record.toolName = info->tools()[0].name;
  record.toolVersion = info->tools()[0].version;
  record.toolDescription = info->tools()[0].description;
  record.weightNames = info->weight_names();
  // flux_convention is kept as given. option_NAME attributes become options with underscores
  // turned into hyphens, e.g. "option_beam_energy" becomes "beam-energy". Other attributes are
  // ignored.
  for (const std::string& name : info->attribute_names()) {
    const auto value = info->attribute<HepMC3::StringAttribute>(name);
    // An attribute that is not a StringAttribute reads as empty text.
    const std::string text = value ? value->value() : std::string();
    if (name == "flux_convention") {
      record.fluxConvention = text;
    } else if (name.rfind("option_", 0) == 0) {
      std::string option = name.substr(7);
      std::replace(option.begin(), option.end(), '_', '-');
      record.options.emplace_back(option, text);
    }
  }
  // In a weighted record each event's weight is its trial weight in nb.
  if (recordIsWeighted(record)) {
    for (Event& e : events) {
      e.trialWeight_nb = e.eventWeight;
    }
  }
  if (recordIsPhotonBeam(record)) {
    // A photon beam's epsilon is its degree of polarisation.
    for (const auto& [name, value] : record.options) {
      if (name == "polarisation") {
        // A polarisation that does not parse as a number gives NaN to every event. With no
        // polarisation option, epsilon stays the NaN set per event.
        const std::optional<double> degree = parseNumber(value);
        for (Event& e : events) {
          e.epsilon = degree.value_or(std::numeric_limits<double>::quiet_NaN());
        }
      }
    }
  }
  // Both arrays are copied into new NumPy arrays after the GIL is taken back.
  EventArray eventArray(static_cast<py::ssize_t>(events.size()));
  std::copy(events.begin(), events.end(), eventArray.mutable_data());
  RunningArray runningArray(static_cast<py::ssize_t>(running.size()));
  std::copy(running.begin(), running.end(), runningArray.mutable_data());
  return py::make_tuple(eventArray, runningArray, recordDict(record));
}

}  // namespace

void registerGenerator(py::module_& m) {
  // FourMomentum and Position are registered before Event, whose fields use them. The registration
  // must precede any array of Event or RunningEstimate.
  PYBIND11_NUMPY_DTYPE(FourMomentum, E_GeV, px_GeV, py_GeV, pz_GeV);
  PYBIND11_NUMPY_DTYPE(Position, x_mm, y_mm, z_mm);
  // The NumPy names differ from the C++ ones in places: index becomes "trial", electronPhi_rad
  // "phi_e_rad", eventWeight "weight".
  PYBIND11_NUMPY_DTYPE_EX(Event, index, "trial", beamElectron, "beam_electron", beamProton,
                          "beam_proton", photon, "photon", electron, "electron", pion, "pion",
                          neutron, "neutron", Q2_GeV2, "Q2_GeV2", W_GeV, "W_GeV", minusT_GeV2,
                          "minus_t_GeV2", phi_deg, "phi_deg", electronPhi_rad, "phi_e_rad", epsilon,
                          "epsilon", trialWeight_nb, "trial_weight_nb", eventWeight, "weight",
                          physical, "physical", vertex, "vertex", incidentPhoton, "incident_photon",
                          scatteredPhoton, "scattered_photon");
  PYBIND11_NUMPY_DTYPE(RunningEstimate, sigma_nb, error_nb, events, trials);
  py::list names;
  for (const RunField f : pythonFields()) {
    names.append(runPythonName(f));
  }
  // RUN_FIELDS is one name per pythonFields entry, in the same order as the tuples of fieldsOf.
  m.attr("RUN_FIELDS") = py::tuple(names);
  {
    const GeneratorRun defaults;
    // The defaults come from a default record passed through fieldsOf, so they are written in the
    // same Python forms the readers give back.
    const py::tuple values = fieldsOf(defaults);
    py::dict d;
    for (const RunField f : {RunField::Q2, RunField::W, RunField::minusT}) {
      d[runPythonName(f)] = py::none();  // required but in a run with both arms
    }
    // Positions 0 to 4 (cutoffs, beams, Q^2, W, -t) are skipped. Cutoffs and beams get no default;
    // the other three were set to None above.
    for (std::size_t k = 5; k < pythonFields().size(); ++k) {
      d[runPythonName(pythonFields()[k])] = values[k];
    }
    m.attr("RUN_DEFAULTS") = d;
  }
  // LARGEST_CHUNK_TRIALS is the bound generate_trials puts on count.
  m.attr("LARGEST_CHUNK_TRIALS") = largestChunkTrials;
  // This validates the run through runOf and returns the record read back into Python forms, which
  // normalises the values, e.g. an unbounded window becomes None.
  m.def(
      "run_fields_of", [](const py::handle& run) { return fieldsOf(runOf(run)); }, py::arg("run"),
      "The fields of a run as the record reads them (TypeError or ValueError naming a field "
      "that breaks its rule).");
  m.def(
      "run_options", [](const py::handle& run) { return runOptions(runOf(run)); }, py::arg("run"),
      "The run's options: (name, value) pairs, the values as the command line takes them.");
  // A reading with a fault becomes a ValueError through readingOf.
  m.def(
      "read_run_options",
      [](const OptionList& options) { return readingOf(readRunOptions(options)); },
      py::arg("options"),
      "The fields of the run of (name, value) pairs of options (ValueError naming the option).");
  m.def(
      "read_options_text", [](const std::string& text) { return readingOf(readOptionsText(text)); },
      py::arg("text"), "The fields of the run of an options text \"--name=value ...\".");
  m.def(
      "options_text", [](const py::handle& run) { return optionsText(runOptions(runOf(run))); },
      py::arg("run"), "The options text of a run.");
  m.def(
      "parse_cutoffs",
      [](const std::string& text) {
        Cutoffs c{};
        // readCutoffs returns an empty text on success and otherwise the rule broken.
        if (std::string e = readCutoffs(text, c); !e.empty()) {
          throw py::value_error(e);
        }
        return py::make_tuple(c.pion, c.rho, c.nucleon);
      },
      py::arg("text"), "Three positive cut-offs of \"PION,RHO,NUCLEON\", GeV.");
  m.def(
      "generator_status",
      [](const py::handle& run) { return static_cast<int>(generatorOf(run).status); },
      py::arg("run"),
      "The status of pep::prepareGenerator for a run (0 ok, 1 invalid beams, 2 invalid "
      "window, 3 empty window, 5 t slope too steep).");
  m.def(
      "generator_status_text",
      [](int code) { return std::string(generatorStatusText(static_cast<GeneratorStatus>(code))); },
      py::arg("code"), "The library's short text of a generator status.");
  m.def(
      "generator_invalid_reason",
      [](const py::handle& run) -> py::object {
        // A null reason becomes None.
        const char* reason = generatorInvalidReason(generatorOf(run).config);
        return reason == nullptr ? py::object(py::none()) : py::object(py::str(reason));
      },
      py::arg("run"), "pep::generatorInvalidReason: why a run is an invalid window, or None.");
  m.def(
      "generator_fault",
      [](const py::handle& run) -> py::object {
        const Generator g = generatorOf(run);
        return g.status == GeneratorStatus::ok ? py::object(py::none())
                                               : py::object(py::str(generatorFaultText(g)));
      },
      py::arg("run"),
      "Why pep::prepareGenerator refuses a run: its status's text and the library's reason "
      "(pep::generatorInvalidReason, acceptanceFault, targetFault, generatorRadiationReason); "
      "None where it is ready.");
  m.def(
      "generator_radiation_reason",
      [](const py::handle& run) -> py::object {
        const char* reason = generatorRadiationReason(generatorOf(run).config);
        return reason == nullptr ? py::object(py::none()) : py::object(py::str(reason));
      },
      py::arg("run"), "pep::generatorRadiationReason: why a run's radiation is refused, or None.");
  // trials and safety are converted by pybind11 to size_t and double before envelopeOf runs.
  m.def("find_envelope", &envelopeOf, py::arg("run"), py::arg("trials"), py::arg("safety"),
        "pep::findEnvelope: a dict of envelope_nb, largest_weight_nb, status.");
  m.def("generate_trials", &trialsOf, py::arg("run"), py::arg("envelope_nb"), py::arg("first"),
        py::arg("count"),
        "pep::generateTrials over the trials [first, first + count) (count at most 2^20): "
        "(structured array of the events, dict of the totals). envelope_nb 0: weighted.");
  m.def(
      "largest_t_slope",
      [](const py::handle& run, std::uint64_t trials) {
        // The run is validated through runOf and the slope computed from its configuration,
        // whatever the generator's status.
        return largestMinusTSlope(generatorOf(run).config, trials);
      },
      py::arg("run"), py::arg("trials"), "pep::largestMinusTSlope of a run.");
  m.def(
      "shortest_text", [](double x) { return shortestText(x); }, py::arg("x"),
      "The shortest decimal text that reads back to the same double (the files' numbers).");
  m.def(
      "run_record",
      [](const OptionList& options, bool weighted) {
        // The options are taken as (name, value) pairs, and the result has the same keys recordOf
        // reads back.
        return recordDict(makeRunRecord(options, weighted));
      },
      py::arg("options"), py::arg("weighted"),
      "pep::makeRunRecord: the record of a run with these options (name, value pairs).");
  m.def(
      "event_file_start",
      [](int format, const py::dict& record) {
        // The format integer is cast directly to EventFormat, and the record dict goes through
        // recordOf.
        return py::bytes(eventFileStart(static_cast<EventFormat>(format), recordOf(record)));
      },
      py::arg("format"), py::arg("record"),
      "pep::eventFileStart (format 0 HepMC3, 1 LUND, 2 the kinematics table).");
  m.def("event_text", &eventText, py::arg("format"), py::arg("record"), py::arg("events"),
        py::arg("running"), py::arg("first_number"),
        "pep::appendEventText of events numbered from first_number.");
  m.def(
      "event_file_end",
      [](int format) { return py::bytes(eventFileEnd(static_cast<EventFormat>(format))); },
      py::arg("format"), "pep::eventFileEnd.");
  // This returns (events array, running estimates array, record dict), where the two arrays have
  // equal length.
  m.def("read_hepmc3", &readHepMC3, py::arg("path"),
        "A HepMC3 file of generate by HepMC3's reader: (events, running estimates, record).");
}

}  // namespace pep
