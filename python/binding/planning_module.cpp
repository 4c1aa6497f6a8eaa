// pion_electroproduction._core, the planning of an experiment:
// pep/acceptance.h, pep/target.h and pep/rate.h. The package's planning
// module holds the records as frozen dataclasses (planning.Spectrometer,
// Detector, Acceptance, Target); their fields are read here by name into the
// C++ records (TypeError for a field of the wrong type, ValueError for a
// name that is not one of the enumeration's, each naming the field), so that
// any object with those attributes will do. The functions over four-momenta
// take (n, 4) float64 arrays of E, px, py, pz (GeV) and loop with the GIL
// released. estimate_rate runs pep::estimateRate on the generator of an
// events.GeneratorRun with the acceptance, target and spread given, with
// the GIL released, and returns its result as a dict (with the radiated
// cross section below a missing mass, pep::RadiatedCut, where asked) and the
// accepted events as the structured array of generate_trials.
//
// Units in the names: GeV, mrad, degrees, rad, cm, mm, g/cm^3, g/mol, uA,
// cm^-2 s^-1, nb, s.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "events/generator_run.h"
#include "pep/acceptance.h"
#include "pep/beams.h"
#include "pep/generator.h"
#include "pep/rate.h"
#include "pep/target.h"

namespace py = pybind11;

namespace pep {

namespace {

using InputArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using EventArray = py::array_t<Event, py::array::c_style | py::array::forcecast>;

// Converts Python planning records into the pep library's acceptance, target and rate records, and
// exposes the library's spectrometer, detector, target and rate functions over NumPy arrays.
// Records are read attribute by attribute through realOf, rangeOf and enumOf, which raise
// TypeError or ValueError naming the field. The Named tables map each enumeration both ways: text
// to value when reading, and value to text for the *Fields and *Dict functions that return records
// as tuples and dicts. Array functions read every Python object first, then release the GIL for
// the per-element loop. rateOf assembles and validates a GeneratorConfig and RateOptions, runs
// estimateRate without the GIL, and returns the estimate dict with a copy of the kept events.
template <class E>
struct Named {
  E value;
  const char* name;
};

// Each table lists an enumeration's values with their Python spellings. enumOf matches these names
// exactly, case included, and nameOf returns the first entry whose value matches.
constexpr Named<SpectrometerPreset> presetNames[] = {{SpectrometerPreset::custom, "custom"},
                                                     {SpectrometerPreset::hms, "hms"},
                                                     {SpectrometerPreset::shms, "shms"}};
constexpr Named<DetectedParticle> particleNames[] = {{DetectedParticle::electron, "electron"},
                                                     {DetectedParticle::pion, "pion"},
                                                     {DetectedParticle::neutron, "neutron"}};
constexpr Named<BeamSide> sideNames[] = {{BeamSide::left, "left"}, {BeamSide::right, "right"}};
constexpr Named<AngularShape> shapeNames[] = {{AngularShape::rectangle, "rectangle"},
                                              {AngularShape::ellipse, "ellipse"}};
constexpr Named<RasterShape> rasterNames[] = {
    {RasterShape::none, "none"}, {RasterShape::square, "square"}, {RasterShape::disc, "disc"}};

// The repr of the offending value, quoted in each error message.
std::string reprOf(const py::handle& value) { return py::repr(value).cast<std::string>(); }

// Python's bool is a subclass of int, so True and False would pass the numbers.Real test; this
// check lets callers reject them and NumPy's bool_.
bool isBool(const py::handle& value) {
  return py::isinstance<py::bool_>(value) ||
         py::isinstance(value, py::module_::import("numpy").attr("bool_"));
}

// Accepts any numbers.Real that is not a bool, such as int, float or a NumPy float; str and
// complex fail.
bool isReal(const py::handle& value) {
  return !isBool(value) && py::isinstance(value, py::module_::import("numbers").attr("Real"));
}

// The type is checked before the cast, so a non-number raises TypeError naming the field.
double realOf(const char* field, const py::handle& value) {
  if (!isReal(value)) {
    throw py::type_error(std::string(field) + ": must be a real number, got " + reprOf(value));
  }
  return value.cast<double>();
}

// A str is a sequence, so it is excluded explicitly; a two-character str such as "ab" would
// otherwise pass the length test. Lists, tuples and other length-2 sequences of reals are
// accepted, and the order of low and high is not checked here.
Range rangeOf(const char* field, const py::handle& value) {
  if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value) ||
      py::len(value) != 2) {
    throw py::type_error(std::string(field) + ": must be a pair of real numbers (MIN, MAX), got " +
                         reprOf(value));
  }
  const auto pair = value.cast<py::sequence>();
  return {realOf(field, pair[0]), realOf(field, pair[1])};
}

// Scans the table once, returning on the first exact match and otherwise collecting the quoted
// choices for the message. For example, sideNames with "up" gives "side: must be one of 'left',
// 'right', got 'up'". Any non-str value raises TypeError first.
template <class E, std::size_t N>
E enumOf(const char* field, const py::handle& value, const Named<E> (&names)[N]) {
  if (!py::isinstance<py::str>(value)) {
    throw py::type_error(std::string(field) + ": must be a str, got " + reprOf(value));
  }
  const std::string text = value.cast<std::string>();
  std::string choices;
  for (const Named<E>& n : names) {
    if (text == n.name) {
      return n.value;
    }
    choices += std::string(choices.empty() ? "" : ", ") + "'" + n.name + "'";
  }
  throw py::value_error(std::string(field) + ": must be one of " + choices + ", got " +
                        reprOf(value));
}

// The inverse of enumOf; a value missing from the table gives "unknown" instead of throwing.
template <class E, std::size_t N>
const char* nameOf(E value, const Named<E> (&names)[N]) {
  for (const Named<E>& n : names) {
    if (n.value == value) {
      return n.name;
    }
  }
  return "unknown";
}

// The spellings used by the radiative argument and by the rate dict's "radiative" entry.
constexpr Named<RateRadiation> radiationNames[] = {
    {RateRadiation::none, "none"},
    {RateRadiation::internal, "internal"},
    {RateRadiation::internalAndExternal, "internal+external"}};

// Ranges go back to Python as (low, high) tuples, the form rangeOf reads.
py::tuple pair(const Range& r) { return py::make_tuple(r.low, r.high); }

// Only the three attributes are required, so any object that has them is accepted.
Beams beamsOf(const py::handle& b) {
  if (!py::hasattr(b, "setup") || !py::hasattr(b, "electron_energy_GeV") ||
      !py::hasattr(b, "proton_energy_GeV")) {
    throw py::type_error("beams: must be a lepton.Beams, got " + reprOf(b));
  }
  // setup is read through str(), so a str, or any object whose str() is 'fixed-target' or
  // 'collider', works.
  const std::string setup = py::str(b.attr("setup")).cast<std::string>();
  if (setup != "fixed-target" && setup != "collider") {
    throw py::value_error("beams: the setup must be fixed-target or collider, got '" + setup + "'");
  }
  // Both energies are read and type-checked whatever the setup, but fixedTargetBeams takes only
  // the electron energy.
  const double e = realOf("electron_energy_GeV", b.attr("electron_energy_GeV"));
  const double p = realOf("proton_energy_GeV", b.attr("proton_energy_GeV"));
  return setup == "collider" ? colliderBeams(e, p) : fixedTargetBeams(e);
}

// The record of a planning.Spectrometer (or any object with its fields).
Spectrometer spectrometerOf(const py::handle& o) {
  // Fields are read in record order, so the first bad one raises and later ones are not looked at;
  // a missing attribute raises AttributeError.
  Spectrometer s;
  s.preset = enumOf("preset", o.attr("preset"), presetNames);
  s.particle = enumOf("particle", o.attr("particle"), particleNames);
  {
    const py::object p = o.attr("polarity");
    // Python integers, NumPy integers and anything else with __index__ pass. Bools and floats such
    // as 1.0 raise TypeError, and other integers such as 0 or 2 raise ValueError.
    if (isBool(p) || !py::hasattr(p, "__index__")) {
      throw py::type_error("polarity: must be -1 or +1, got " + reprOf(p));
    }
    const long long v = p.cast<long long>();
    if (v != -1 && v != 1) {
      throw py::value_error("polarity: must be -1 or +1, got " + reprOf(p));
    }
    s.polarity = static_cast<int>(v);
  }
  s.side = enumOf("side", o.attr("side"), sideNames);
  s.centralAngle_deg = realOf("central_angle_deg", o.attr("central_angle_deg"));
  s.outOfPlaneAngle_deg = realOf("out_of_plane_angle_deg", o.attr("out_of_plane_angle_deg"));
  s.centralMomentum_GeV = realOf("central_momentum_GeV", o.attr("central_momentum_GeV"));
  s.delta = rangeOf("delta", o.attr("delta"));
  s.outOfPlane_mrad = rangeOf("out_of_plane_mrad", o.attr("out_of_plane_mrad"));
  s.inPlane_mrad = rangeOf("in_plane_mrad", o.attr("in_plane_mrad"));
  s.shape = enumOf("shape", o.attr("shape"), shapeNames);
  return s;
}

// The fields of a spectrometer, in the order of planning.Spectrometer.
py::tuple spectrometerFields(const Spectrometer& s) {
  // Enumerations go back as their table names and ranges as (low, high) tuples.
  return py::make_tuple(nameOf(s.preset, presetNames), nameOf(s.particle, particleNames),
                        s.polarity, nameOf(s.side, sideNames), s.centralAngle_deg,
                        s.outOfPlaneAngle_deg, s.centralMomentum_GeV, pair(s.delta),
                        pair(s.outOfPlane_mrad), pair(s.inPlane_mrad), nameOf(s.shape, shapeNames));
}

// Three ranges, each a length-2 sequence of reals; their bounds are not ordered or checked here.
Detector detectorOf(const py::handle& o) {
  Detector d;
  d.polarAngle_rad = rangeOf("polar_angle_rad", o.attr("polar_angle_rad"));
  d.azimuth_rad = rangeOf("azimuth_rad", o.attr("azimuth_rad"));
  d.momentum_GeV = rangeOf("momentum_GeV", o.attr("momentum_GeV"));
  return d;
}

// Returns the ranges in the order detectorOf reads them: polar angle, azimuth, momentum.
py::tuple detectorFields(const Detector& d) {
  return py::make_tuple(pair(d.polarAngle_rad), pair(d.azimuth_rad), pair(d.momentum_GeV));
}

// None: not cut; an object with a central angle: a spectrometer; else a detector.
ParticleAcceptance particleAcceptanceOf(const char* field, const py::handle& o) {
  // A default-constructed record is what None maps to.
  ParticleAcceptance a;
  if (o.is_none()) {
    return a;
  }
  // Dispatch is by attribute: central_angle_deg is tested first, so an object with both it and
  // polar_angle_rad is read as a spectrometer.
  if (py::hasattr(o, "central_angle_deg")) {
    a.kind = AcceptanceKind::spectrometer;
    a.spectrometer = spectrometerOf(o);
  } else if (py::hasattr(o, "polar_angle_rad")) {
    a.kind = AcceptanceKind::detector;
    a.detector = detectorOf(o);
  } else {
    throw py::type_error(std::string(field) +
                         ": must be None, a planning.Spectrometer or a planning.Detector, got " +
                         reprOf(o));
  }
  return a;
}

// None gives the default Acceptance. Otherwise the electron, pion and neutron attributes must all
// exist, and each must be None, a spectrometer or a detector.
Acceptance acceptanceOf(const py::handle& o) {
  Acceptance a;
  if (o.is_none()) {
    return a;
  }
  a.electron = particleAcceptanceOf("electron", o.attr("electron"));
  a.pion = particleAcceptanceOf("pion", o.attr("pion"));
  a.neutron = particleAcceptanceOf("neutron", o.attr("neutron"));
  return a;
}

// None gives the default Target. Otherwise all six fields are read and checked for type only;
// targetFault judges their values in rateOf and target_fault, not here.
Target targetOf(const py::handle& o) {
  Target t;
  if (o.is_none()) {
    return t;
  }
  t.length_cm = realOf("length_cm", o.attr("length_cm"));
  t.zOffset_cm = realOf("z_offset_cm", o.attr("z_offset_cm"));
  t.density_gPerCm3 = realOf("density_gPerCm3", o.attr("density_gPerCm3"));
  t.molarMass_gPerMol = realOf("molar_mass_gPerMol", o.attr("molar_mass_gPerMol"));
  t.raster = enumOf("raster", o.attr("raster"), rasterNames);
  t.rasterSize_mm = realOf("raster_size_mm", o.attr("raster_size_mm"));
  return t;
}

py::tuple targetFields(const Target& t) {
  return py::make_tuple(t.length_cm, t.zOffset_cm, t.density_gPerCm3, t.molarMass_gPerMol,
                        nameOf(t.raster, rasterNames), t.rasterSize_mm);
}

using MomentumArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Checks the shape only. n may be zero, in which case the loops do nothing and empty arrays are
// returned.
std::size_t momentaCount(const MomentumArray& p, const char* name) {
  if (p.ndim() != 2 || p.shape(1) != 4) {
    throw py::value_error(std::string(name) + " must be an (n, 4) array of E, px, py, pz (GeV)");
  }
  return static_cast<std::size_t>(p.shape(0));
}

// The array is C-ordered float64, since forcecast converts other inputs, so row i's E, px, py, pz
// are four consecutive doubles starting at 4*i.
FourMomentum momentumAt(const MomentumArray& p, std::size_t i) {
  const double* r = p.data() + 4 * i;
  return {r[0], r[1], r[2], r[3]};
}

// a must be 1-d with exactly n elements, where n comes from the caller's first array.
void requireLength(const InputArray& a, std::size_t n, const char* name) {
  if (a.ndim() != 1 || static_cast<std::size_t>(a.size()) != n) {
    throw py::value_error(std::string(name) + " must be a 1-d array of the length of the first");
  }
}

// Reads the spectrometer with the GIL held, allocates the four outputs, and fills them without the
// GIL. py_ is named so to avoid the namespace alias py.
py::dict coordinatesOf(const py::handle& spectrometer, const MomentumArray& p) {
  const Spectrometer s = spectrometerOf(spectrometer);
  const std::size_t n = momentaCount(p, "momenta");
  const auto length = static_cast<py::ssize_t>(n);
  py::array_t<double> delta(length), x(length), y(length);
  py::array_t<bool> forward(length);
  double* pd = delta.mutable_data();
  double* px = x.mutable_data();
  double* py_ = y.mutable_data();
  bool* pf = forward.mutable_data();
  {
    py::gil_scoped_release release;
    for (std::size_t i = 0; i < n; ++i) {
      const SpectrometerCoordinates c = spectrometerCoordinates(s, momentumAt(p, i));
      pd[i] = c.delta;
      px[i] = c.outOfPlane_mrad;
      py_[i] = c.inPlane_mrad;
      pf[i] = c.forward;
    }
  }
  py::dict d;
  d["delta"] = delta;
  d["out_of_plane_mrad"] = x;
  d["in_plane_mrad"] = y;
  d["forward"] = forward;
  return d;
}

// delta fixes n and must be 1-d, and x and y must match it; one mass is used for every point.
py::array_t<double> momentaAt(const py::handle& spectrometer, const InputArray& delta,
                              const InputArray& x, const InputArray& y, double mass) {
  const Spectrometer s = spectrometerOf(spectrometer);
  if (delta.ndim() != 1) {
    throw py::value_error("delta must be a 1-d array");
  }
  const auto n = static_cast<std::size_t>(delta.size());
  requireLength(x, n, "out_of_plane_mrad");
  requireLength(y, n, "in_plane_mrad");
  // An (n, 4) C-ordered output, written as E, px, py, pz per row, the same layout momentumAt
  // reads.
  py::array_t<double> out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(4)});
  double* o = out.mutable_data();
  {
    py::gil_scoped_release release;
    for (std::size_t i = 0; i < n; ++i) {
      const FourMomentum m =
          spectrometerMomentum(s, delta.data()[i], x.data()[i], y.data()[i], mass);
      o[4 * i] = m.E_GeV;
      o[4 * i + 1] = m.px_GeV;
      o[4 * i + 2] = m.py_GeV;
      o[4 * i + 3] = m.pz_GeV;
    }
  }
  return out;
}

// Follows the pattern of momentaAt: the out-of-plane array fixes n, and the (n, 3) output holds
// each direction's x, y, z.
py::array_t<double> directionsAt(const py::handle& spectrometer, const InputArray& x,
                                 const InputArray& y) {
  const Spectrometer s = spectrometerOf(spectrometer);
  if (x.ndim() != 1) {
    throw py::value_error("out_of_plane_mrad must be a 1-d array");
  }
  const auto n = static_cast<std::size_t>(x.size());
  requireLength(y, n, "in_plane_mrad");
  py::array_t<double> out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(3)});
  double* o = out.mutable_data();
  {
    py::gil_scoped_release release;
    for (std::size_t i = 0; i < n; ++i) {
      const Direction d = spectrometerDirection(s, x.data()[i], y.data()[i]);
      o[3 * i] = d.x;
      o[3 * i + 1] = d.y;
      o[3 * i + 2] = d.z;
    }
  }
  return out;
}

// f(i) for each of n momenta into a bool array.
template <class F>
py::array_t<bool> insideEach(std::size_t n, F f) {
  // The output is allocated first, with the GIL held. f then runs with the GIL released, so it may
  // only read C++ records and array buffers captured by reference.
  py::array_t<bool> out(static_cast<py::ssize_t>(n));
  bool* o = out.mutable_data();
  {
    py::gil_scoped_release release;
    for (std::size_t i = 0; i < n; ++i) {
      o[i] = f(i);
    }
  }
  return out;
}

// The dict form of a preset's limits, with ranges as (low, high) tuples and the shape as its table
// name.
py::dict limitsDict(const PresetLimits& l) {
  py::dict d;
  d["name"] = l.name;
  d["central_momentum_GeV"] = pair(l.centralMomentum_GeV);
  d["central_angle_deg"] = pair(l.centralAngle_deg);
  d["delta"] = pair(l.delta);
  d["out_of_plane_mrad"] = pair(l.outOfPlane_mrad);
  d["in_plane_mrad"] = pair(l.inPlane_mrad);
  d["shape"] = nameOf(l.shape, shapeNames);
  return d;
}

// Keys use the Python spelling of each central quantity, and physical is passed through as a bool.
py::dict centralDict(const CentralKinematics& c) {
  py::dict d;
  d["Q2_GeV2"] = c.Q2_GeV2;
  d["W_GeV"] = c.W_GeV;
  d["x_B"] = c.xB;
  d["epsilon"] = c.epsilon;
  d["minus_t_GeV2"] = c.minusT_GeV2;
  d["phi_deg"] = c.phi_deg;
  d["pion_momentum_GeV"] = c.pionMomentum_GeV;
  d["physical"] = c.physical;
  return d;
}

py::dict quantilesDict(const Quantiles& q) {
  py::dict d;
  d["min"] = q.min;
  d["p05"] = q.p05;
  d["p25"] = q.p25;
  d["median"] = q.median;
  d["p75"] = q.p75;
  d["p95"] = q.p95;
  d["max"] = q.max;
  d["mean"] = q.mean;
  return d;
}

// Each kinematic variable becomes a nested dict of its quantiles and mean; events is the count the
// library reports.
py::dict coverageDict(const Coverage& c) {
  py::dict d;
  d["Q2_GeV2"] = quantilesDict(c.Q2_GeV2);
  d["W_GeV"] = quantilesDict(c.W_GeV);
  d["minus_t_GeV2"] = quantilesDict(c.minusT_GeV2);
  d["x_B"] = quantilesDict(c.xB);
  d["epsilon"] = quantilesDict(c.epsilon);
  d["phi_deg"] = quantilesDict(c.phi_deg);
  d["events"] = c.events;
  return d;
}

// Copies the events into a new structured array of the same length, so the result does not refer
// to the vector.
py::array_t<Event> eventArray(const std::vector<Event>& events) {
  py::array_t<Event> array(static_cast<py::ssize_t>(events.size()));
  std::copy(events.begin(), events.end(), array.mutable_data());
  return array;
}

// The radiated cut of a rate as the command reads --missing-mass-max and
// --radiative: none without a missing mass (and then no radiative); the
// mass above M_n, fixed-target beams; the radiation internal+external with a
// target of some length, internal without, where not given. ValueError
// naming the argument.
RadiatedCut radiatedCutOf(const py::handle& missingMassMax, const py::handle& radiative,
                          const GeneratorConfig& config) {
  // A default RadiatedCut, returned unchanged when no missing mass is given.
  RadiatedCut cut;
  if (missingMassMax.is_none()) {
    // A radiative choice without a missing mass raises ValueError instead of being dropped.
    if (!radiative.is_none()) {
      throw py::value_error("radiative: " + reprOf(radiative) +
                            " needs missing_mass_max_GeV (the cut of the radiated cross section)");
    }
    return cut;
  }
  const double m = realOf("missing_mass_max_GeV", missingMassMax);
  // Written as a negation, so NaN, which fails every comparison, is rejected too; for example, 0.9
  // GeV is below the neutron mass and raises.
  if (!(std::isfinite(m) && m > neutronMass_GeV)) {
    throw py::value_error(
        "missing_mass_max_GeV: must be a finite missing mass in GeV above the neutron's " +
        reprOf(py::float_(neutronMass_GeV)) + " GeV, got " + reprOf(missingMassMax));
  }
  // Reads config.beams and config.target, so rateOf must fill both before calling.
  if (config.beams.setup != BeamSetup::fixedTarget) {
    throw py::value_error(
        "missing_mass_max_GeV: the radiative correction is for a fixed target, not collider "
        "beams");
  }
  cut.enabled = true;
  cut.missingMassMax_GeV = m;
  // The default radiation depends on the target: a length_cm of 5 gives internal+external, while
  // 0, a negative length or NaN gives internal only.
  cut.radiation =
      config.target.length_cm > 0.0 ? RateRadiation::internalAndExternal : RateRadiation::internal;
  // An explicit radiative name overrides that default, 'none' included.
  if (!radiative.is_none()) {
    cut.radiation = enumOf("radiative", radiative, radiationNames);
  }
  return cut;
}

// pep::estimateRate (its sampling "adaptive" or "plain") on the generator of
// fixed-target or collider beams with
// the cut-offs, the window's ranges (None: not cut, as a two-arm run leaves
// them), the seed, the acceptance, target and spread given (the sampling's
// slope and power are the run record's defaults: a two-arm run uses
// neither): (a dict of the estimate, the accepted events kept). What cannot
// be estimated (an invalid acceptance, target, generator or options) raises
// ValueError naming it; a run that ended (ok, tolerance not reached, empty
// acceptance) is the dict's "status".
py::tuple rateOf(const py::handle& cutoffs, const py::handle& beams, const py::handle& Q2,
                 const py::handle& W, const py::handle& minusT, const py::handle& phi,
                 std::uint64_t seed, const py::handle& acceptance, const py::handle& target,
                 double spread, double tolerance, std::uint64_t maxTrials, unsigned threads,
                 std::size_t keepEvents, const py::handle& missingMassMax,
                 const py::handle& radiative, const std::string& sampling) {
  // The default run record supplies phi, the -t slope and the Q^2 power when they are not given.
  const GeneratorRun defaults;
  GeneratorConfig config;
  // Exactly three reals, read as the pion, rho and nucleon cut-offs; a str is excluded because it
  // is a sequence.
  if (!py::isinstance<py::sequence>(cutoffs) || py::isinstance<py::str>(cutoffs) ||
      py::len(cutoffs) != 3) {
    throw py::type_error("cutoffs: must be three real numbers (pion, rho, nucleon), GeV, got " +
                         reprOf(cutoffs));
  }
  {
    const auto c = cutoffs.cast<py::sequence>();
    config.cutoffs = {realOf("cutoffs", c[0]), realOf("cutoffs", c[1]), realOf("cutoffs", c[2])};
  }
  config.beams = beamsOf(beams);
  // None means no cut on that variable (noCut); any other value must be a (low, high) pair.
  const auto window = [](const char* name, const py::handle& r) {
    return r.is_none() ? noCut : rangeOf(name, r);
  };
  config.Q2_GeV2 = window("Q2_GeV2", Q2);
  config.W_GeV = window("W_GeV", W);
  config.minusT_GeV2 = window("minus_t_GeV2", minusT);
  // phi is handled differently: None takes the run record's default range instead of noCut.
  config.phi_deg = phi.is_none() ? defaults.phi_deg : rangeOf("phi_deg", phi);
  config.minusTSlope_perGeV2 = defaults.minusTSlope_perGeV2;
  config.Q2Power = defaults.Q2Power;
  config.seed = seed;
  config.acceptance = acceptanceOf(acceptance);
  config.target = targetOf(target);
  config.beamEnergySpread = spread;
  // The rate's trials are the Born level's (as the command's run, which has
  // no radiative option): the radiated cross section is each accepted
  // event's factor (RateOptions::radiated), not radiated events.
  config.radiation = EventRadiation{};
  // Depends on config.beams and config.target, both set above.
  const RadiatedCut radiated = radiatedCutOf(missingMassMax, radiative, config);
  // The library's fault strings are empty when nothing is wrong; any non-empty one becomes the
  // ValueError message unchanged.
  if (const std::string fault = acceptanceFault(config.acceptance, config.beams); !fault.empty()) {
    throw py::value_error(fault);
  }
  if (const std::string fault = targetFault(config.target); !fault.empty()) {
    throw py::value_error(fault);
  }
  // The negated test rejects NaN and infinities along with zero and negative values.
  if (!(std::isfinite(tolerance) && tolerance > 0.0)) {
    throw py::value_error("tolerance: must be a positive finite number, got " +
                          reprOf(py::float_(tolerance)));
  }
  if (sampling != "adaptive" && sampling != "plain") {
    throw py::value_error("sampling: must be 'adaptive' or 'plain', got '" + sampling + "'");
  }
  // max_trials must cover at least one block of rateBlockTrials trials.
  if (maxTrials < rateBlockTrials) {
    throw py::value_error("max_trials: must be at least " + std::to_string(rateBlockTrials) +
                          " (one block of trials), got " + std::to_string(maxTrials));
  }
  // Prepared with the GIL held. Any status other than ok raises, and the library's reason is
  // appended only for an invalid window.
  const Generator generator = prepareGenerator(config);
  if (generator.status != GeneratorStatus::ok) {
    const char* reason = generator.status == GeneratorStatus::invalidWindow
                             ? generatorInvalidReason(config)
                             : nullptr;
    throw py::value_error(std::string("the generator's configuration: ") +
                          generatorStatusText(generator.status) +
                          (reason != nullptr ? std::string(": ") + reason : std::string()));
  }
  RateOptions options;
  options.relativeTolerance = tolerance;
  options.maxTrials = maxTrials;
  options.threads = threads;
  options.keepEvents = keepEvents;
  options.radiated = radiated;
  // sampling was validated above, so anything other than 'plain' here is 'adaptive'.
  options.sampling = sampling == "plain" ? RateSampling::plain : RateSampling::adaptive;
  std::vector<Event> events;
  AcceptanceRate rate;
  {
    py::gil_scoped_release release;
    // The only library call made without the GIL; it fills events with the accepted events it
    // keeps.
    rate = estimateRate(generator, options, &events);
  }
  // Only these two statuses raise. Every other one, such as ok, a tolerance not reached or an
  // empty acceptance, goes to the dict's status.
  if (rate.status == RateStatus::invalidGenerator || rate.status == RateStatus::invalidOptions) {
    throw py::value_error(std::string("the rate's estimate: ") + rateStatusText(rate.status));
  }
  py::dict d;
  d["sigma_nb"] = rate.sigma.sigma_nb;
  d["error_nb"] = rate.sigma.error_nb;
  d["trials"] = rate.totals.trials;
  d["events"] = rate.totals.events;
  d["sum_weight_nb"] = rate.totals.sumWeight_nb;
  d["sum_weight2_nb2"] = rate.totals.sumWeight2_nb2;
  d["accepted_share"] = rate.acceptedShare;
  d["status"] = static_cast<int>(rate.status);
  // The central kinematics come from the beams and acceptance alone, not from the sampled events.
  d["central"] = centralDict(centralKinematics(config.beams, config.acceptance));
  // Both of these entries are None when the radiated cut is off; the radiated sigma and ratio
  // entries below are copied from the rate whatever the cut.
  d["missing_mass_max_GeV"] =
      radiated.enabled ? py::object(py::float_(radiated.missingMassMax_GeV)) : py::none();
  d["radiative"] = radiated.enabled
                       ? py::object(py::str(nameOf(radiated.radiation, radiationNames)))
                       : py::none();
  d["sigma_rad_nb"] = rate.radiated.sigma.sigma_nb;
  d["sigma_rad_error_nb"] = rate.radiated.sigma.error_nb;
  d["radiative_ratio"] = rate.radiated.ratio;
  d["radiative_ratio_error"] = rate.radiated.ratioError;
  // Returns (dict, events), with the events copied by eventArray.
  return py::make_tuple(d, eventArray(events));
}

// Views the structured array's buffer as a span without copying and summarises it with the GIL
// released; the argument keeps the array alive through the call.
py::dict coverageOfArray(const EventArray& events) {
  Coverage c{};
  {
    py::gil_scoped_release release;
    c = coverageOf(std::span(events.data(), static_cast<std::size_t>(events.size())));
  }
  return coverageDict(c);
}

}  // namespace

// Every constant and default bound here comes from the library, so Python sees the values the C++
// code uses.
void registerPlanning(py::module_& m) {
  m.attr("elementary_charge_C") = elementaryCharge_C;
  m.attr("avogadro_number_perMol") = avogadroNumber_perMol;
  m.attr("liquid_hydrogen_density_gPerCm3") = liquidHydrogenDensity_gPerCm3;
  m.attr("hydrogen_molar_mass_gPerMol") = hydrogenMolarMass_gPerMol;
  m.attr("rate_block_trials") = rateBlockTrials;
  {
    // A default-constructed RateOptions supplies the max_trials and keep_events defaults.
    const RateOptions defaults;
    m.attr("rate_default_max_trials") = defaults.maxTrials;
    m.attr("rate_default_keep_events") = defaults.keepEvents;
  }
  m.def(
      "preset_limits",
      [](const py::handle& preset) {
        return limitsDict(presetLimits(enumOf("preset", preset, presetNames)));
      },
      py::arg("preset"), "pep::presetLimits of 'custom', 'hms' or 'shms'.");
  m.def(
      "preset_spectrometer",
      [](const py::handle& preset, const py::handle& particle, const py::handle& side,
         const py::handle& angle, const py::handle& momentum) {
        // Arguments are read in order, so the first bad one raises; the result is the field tuple,
        // not a record.
        return spectrometerFields(presetSpectrometer(
            enumOf("preset", preset, presetNames), enumOf("particle", particle, particleNames),
            enumOf("side", side, sideNames), realOf("angle_deg", angle),
            realOf("momentum_GeV", momentum)));
      },
      py::arg("preset"), py::arg("particle"), py::arg("side"), py::arg("angle_deg"),
      py::arg("momentum_GeV"),
      "pep::presetSpectrometer: the fields of the spectrometer (not checked).");
  m.def(
      "spectrometer_fields",
      [](const py::handle& s) { return spectrometerFields(spectrometerOf(s)); },
      py::arg("spectrometer"), "The fields of a spectrometer as the record reads them.");
  m.def(
      "detector_fields", [](const py::handle& d) { return detectorFields(detectorOf(d)); },
      py::arg("detector"), "The fields of a detector as the record reads them.");
  m.def(
      "target_fields", [](const py::handle& t) { return targetFields(targetOf(t)); },
      py::arg("target"), "The fields of a target as the record reads them.");
  m.def(
      "acceptance_fault",
      [](const py::handle& a, const py::handle& beams) {
        return acceptanceFault(acceptanceOf(a), beamsOf(beams));
      },
      py::arg("acceptance"), py::arg("beams"),
      "pep::acceptanceFault: what is wrong with an acceptance for the beams ('' if nothing).");
  m.def(
      "is_two_arm", [](const py::handle& a) { return isTwoArm(acceptanceOf(a)); },
      py::arg("acceptance"), "pep::isTwoArm.");
  m.def("spectrometer_coordinates", &coordinatesOf, py::arg("spectrometer"), py::arg("momenta"),
        "pep::spectrometerCoordinates of (n, 4) four-momenta: a dict of 1-d arrays.");
  m.def("spectrometer_momentum", &momentaAt, py::arg("spectrometer"), py::arg("delta"),
        py::arg("out_of_plane_mrad"), py::arg("in_plane_mrad"), py::arg("mass_GeV"),
        "pep::spectrometerMomentum at 1-d arrays of coordinates: (n, 4) four-momenta.");
  m.def("spectrometer_direction", &directionsAt, py::arg("spectrometer"),
        py::arg("out_of_plane_mrad"), py::arg("in_plane_mrad"),
        "pep::spectrometerDirection at 1-d arrays of angles: (n, 3) unit vectors.");
  m.def(
      "spectrometer_solid_angle_msr",
      [](const py::handle& s) { return spectrometerSolidAngle_msr(spectrometerOf(s)); },
      py::arg("spectrometer"), "pep::spectrometerSolidAngle_msr.");
  m.def(
      "inside_spectrometer",
      [](const py::handle& spectrometer, const MomentumArray& p) {
        const Spectrometer s = spectrometerOf(spectrometer);
        // The spectrometer is read before insideEach releases the GIL, and the lambda only reads
        // the record and p's buffer.
        return insideEach(momentaCount(p, "momenta"),
                          [&](std::size_t i) { return insideSpectrometer(s, momentumAt(p, i)); });
      },
      py::arg("spectrometer"), py::arg("momenta"), "pep::insideSpectrometer of each momentum.");
  m.def(
      "inside_detector",
      [](const py::handle& detector, const MomentumArray& p) {
        const Detector d = detectorOf(detector);
        return insideEach(momentaCount(p, "momenta"),
                          [&](std::size_t i) { return insideDetector(d, momentumAt(p, i)); });
      },
      py::arg("detector"), py::arg("momenta"), "pep::insideDetector of each momentum.");
  m.def(
      "inside_acceptance",
      [](const py::handle& acceptance, const MomentumArray& e, const MomentumArray& pi,
         const MomentumArray& n) {
        // The electron array fixes the count. The pion and neutron arrays must hold as many rows,
        // or ValueError is raised before any work.
        const Acceptance a = acceptanceOf(acceptance);
        const std::size_t count = momentaCount(e, "electron");
        if (momentaCount(pi, "pion") != count || momentaCount(n, "neutron") != count) {
          throw py::value_error("electron, pion and neutron must hold as many momenta");
        }
        return insideEach(count, [&](std::size_t i) {
          return insideAcceptance(a, momentumAt(e, i), momentumAt(pi, i), momentumAt(n, i));
        });
      },
      py::arg("acceptance"), py::arg("electron"), py::arg("pion"), py::arg("neutron"),
      "pep::insideAcceptance of each final state.");
  m.def(
      "central_kinematics",
      [](const py::handle& beams, const py::handle& a) {
        return centralDict(centralKinematics(beamsOf(beams), acceptanceOf(a)));
      },
      py::arg("beams"), py::arg("acceptance"), "pep::centralKinematics as a dict.");
  m.def(
      "target_fault", [](const py::handle& t) { return targetFault(targetOf(t)); },
      py::arg("target"), "pep::targetFault ('' if nothing is wrong).");
  m.def(
      "target_protons_per_cm2",
      [](const py::handle& t) { return targetProtons_perCm2(targetOf(t)); }, py::arg("target"),
      "pep::targetProtons_perCm2.");
  m.def(
      "luminosity_of_beam",
      [](double current, const py::handle& t) {
        return luminosityOfBeam_perCm2PerS(current, targetOf(t));
      },
      py::arg("beam_current_uA"), py::arg("target"), "pep::luminosityOfBeam_perCm2PerS.");
  m.def("expected_counts", &expectedCounts, py::arg("sigma_nb"), py::arg("luminosity_perCm2PerS"),
        py::arg("time_s"), "pep::expectedCounts.");
  m.def(
      "vertex_of",
      [](const py::handle& target, const InputArray& u1, const InputArray& u2,
         const InputArray& u3) {
        // u1 fixes n and u2 and u3 must match; each output row is one vertex's x, y, z in mm, made
        // from three uniform numbers.
        const Target t = targetOf(target);
        if (u1.ndim() != 1) {
          throw py::value_error("u1 must be a 1-d array");
        }
        const auto n = static_cast<std::size_t>(u1.size());
        requireLength(u2, n, "u2");
        requireLength(u3, n, "u3");
        py::array_t<double> out({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(3)});
        double* o = out.mutable_data();
        {
          py::gil_scoped_release release;
          for (std::size_t i = 0; i < n; ++i) {
            const Position p = vertexOf(t, u1.data()[i], u2.data()[i], u3.data()[i]);
            o[3 * i] = p.x_mm;
            o[3 * i + 1] = p.y_mm;
            o[3 * i + 2] = p.z_mm;
          }
        }
        return out;
      },
      py::arg("target"), py::arg("u1"), py::arg("u2"), py::arg("u3"),
      "pep::vertexOf at 1-d arrays of uniform numbers: (n, 3) vertices, mm.");
  m.def(
      "beam_energy_of",
      [](double energy, double spread, const InputArray& u) {
        if (u.ndim() != 1) {
          throw py::value_error("u must be a 1-d array");
        }
        const auto n = static_cast<std::size_t>(u.size());
        py::array_t<double> out(static_cast<py::ssize_t>(n));
        double* o = out.mutable_data();
        // This loop keeps the GIL held; each output element is beamEnergyOf at one uniform number.
        for (std::size_t i = 0; i < n; ++i) {
          o[i] = beamEnergyOf(energy, spread, u.data()[i]);
        }
        return out;
      },
      py::arg("energy_GeV"), py::arg("relative_spread"), py::arg("u"),
      "pep::beamEnergyOf at a 1-d array of uniform numbers.");
  m.def("poisson_count", &poissonCount, py::arg("mean"), py::arg("seed"), py::arg("stream"),
        "pep::poissonCount.");
  m.def(
      "rate_status_text",
      [](int code) { return std::string(rateStatusText(static_cast<RateStatus>(code))); },
      py::arg("code"), "pep::rateStatusText.");
  // missing_mass_max_GeV and radiative default to None, meaning no radiated cut, and sampling
  // defaults to 'adaptive'.
  m.def("estimate_rate", &rateOf, py::arg("cutoffs"), py::arg("beams"), py::arg("Q2_GeV2"),
        py::arg("W_GeV"), py::arg("minus_t_GeV2"), py::arg("phi_deg"), py::arg("seed"),
        py::arg("acceptance"), py::arg("target"), py::arg("beam_energy_spread"),
        py::arg("tolerance"), py::arg("max_trials"), py::arg("threads"), py::arg("keep_events"),
        py::arg("missing_mass_max_GeV") = py::none(), py::arg("radiative") = py::none(),
        py::arg("sampling") = "adaptive",
        "pep::estimateRate on a generator of the beams, window, seed, acceptance, target and "
        "spread, with the radiated cross section below a missing mass where given (radiative "
        "'none', 'internal' or 'internal+external'; None: the command's default): "
        "(dict, events).");
  m.def("coverage_of", &coverageOfArray, py::arg("events"),
        "pep::coverageOf the events of a structured array: a dict of quantile dicts.");
}

}  // namespace pep
