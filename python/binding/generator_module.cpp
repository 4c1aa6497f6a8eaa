// pion_electroproduction._core, events: pep/generator.h. generate_trials
// returns the events of a range of trials as a NumPy structured array (the
// fields of pep::Event, four-momenta as records of E, px, py, pz in GeV) and
// the totals of those trials, with the GIL released; the package's events
// module runs the chunks. The files of pep/event_files.h: the run's record
// as a dict, the text of a file's start, events and end as bytes, and a
// HepMC3 file read back by HepMC3's reader into the same structured array.

#include <HepMC3/Attribute.h>
#include <HepMC3/GenCrossSection.h>
#include <HepMC3/GenEvent.h>
#include <HepMC3/GenParticle.h>
#include <HepMC3/GenRunInfo.h>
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
#include <span>
#include <string>
#include <vector>

#include "events/shortest_text.h"
#include "pep/event_files.h"
#include "pep/generator.h"
#include "pep/lepton.h"

namespace py = pybind11;

namespace pep {

namespace {

Generator generatorOf(const py::dict& c) {
  GeneratorConfig config;
  config.cutoffs = {c["pion"].cast<double>(), c["rho"].cast<double>(), c["nucleon"].cast<double>()};
  config.beams = {static_cast<BeamSetup>(c["setup"].cast<int>()),
                  c["electron_energy_GeV"].cast<double>(), c["proton_energy_GeV"].cast<double>()};
  const auto range = [&](const char* name) {
    const auto pair = c[name].cast<py::tuple>();
    return Range{pair[0].cast<double>(), pair[1].cast<double>()};
  };
  config.Q2_GeV2 = range("Q2_GeV2");
  config.W_GeV = range("W_GeV");
  config.minusT_GeV2 = range("minus_t_GeV2");
  config.phi_deg = range("phi_deg");
  config.minusTSlope_perGeV2 = c["t_slope_perGeV2"].cast<double>();
  config.Q2Power = c["Q2_power"].cast<double>();
  config.seed = c["seed"].cast<std::uint64_t>();
  return prepareGenerator(config);
}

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

int prepareStatus(const py::dict& config) { return static_cast<int>(generatorOf(config).status); }

py::dict envelopeOf(const py::dict& config, std::size_t trials, double safety) {
  const Generator g = generatorOf(config);
  Envelope e{};
  {
    py::gil_scoped_release release;
    e = findEnvelope(g, trials, safety);
  }
  py::dict d;
  d["envelope_nb"] = e.envelope_nb;
  d["largest_weight_nb"] = e.largestWeight_nb;
  d["status"] = static_cast<int>(e.status);
  return d;
}

py::tuple trialsOf(const py::dict& config, double envelope, std::uint64_t first,
                   std::size_t count) {
  const Generator g = generatorOf(config);
  if (g.status != GeneratorStatus::ok) {
    throw py::value_error(std::string("the generator's configuration: ") +
                          generatorStatusText(g.status));
  }
  std::vector<Event> events;
  TrialTotals totals;
  {
    py::gil_scoped_release release;
    totals = generateTrials(g, envelope, first, count, events);
  }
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
  return {d["tool"].cast<std::string>(),        d["version"].cast<std::string>(),
          d["description"].cast<std::string>(), d["weight_names"].cast<std::vector<std::string>>(),
          d["options"].cast<OptionList>(),      d["flux_convention"].cast<std::string>()};
}

using EventArray = py::array_t<Event, py::array::c_style | py::array::forcecast>;
using RunningArray = py::array_t<RunningEstimate, py::array::c_style | py::array::forcecast>;

py::bytes eventText(int format, const py::dict& record, const EventArray& events,
                    const RunningArray& running, std::uint64_t firstNumber) {
  if (running.size() != 0 && running.size() != events.size()) {
    throw py::value_error("the running estimates and the events differ in length");
  }
  const RunRecord r = recordOf(record);
  std::string text;
  {
    py::gil_scoped_release release;
    appendEventText(static_cast<EventFormat>(format), r,
                    std::span(events.data(), static_cast<std::size_t>(events.size())),
                    std::span(running.data(), static_cast<std::size_t>(running.size())),
                    firstNumber, text);
  }
  return py::bytes(text);
}

double dot(const FourMomentum& a, const FourMomentum& b) {
  return a.E_GeV * b.E_GeV - a.px_GeV * b.px_GeV - a.py_GeV * b.py_GeV - a.pz_GeV * b.pz_GeV;
}
FourMomentum minus(const FourMomentum& a, const FourMomentum& b) {
  return {a.E_GeV - b.E_GeV, a.px_GeV - b.px_GeV, a.py_GeV - b.py_GeV, a.pz_GeV - b.pz_GeV};
}

// The model's phi of an event's four-momenta: the Trento azimuth of the pi+
// about the photon in the proton rest frame (the beams along z: a boost
// along z), as pep/lepton.h defines it.
double modelPhiOf(const Event& e) {
  const double beta = e.beamProton.pz_GeV / e.beamProton.E_GeV;
  const double gamma = 1.0 / std::sqrt((1.0 - beta) * (1.0 + beta));
  const auto rest = [&](const FourMomentum& p) {
    return std::array<double, 3>{p.px_GeV, p.py_GeV, gamma * (p.pz_GeV - beta * p.E_GeV)};
  };
  const auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                 a[0] * b[1] - a[1] * b[0]};
  };
  const auto dot3 = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  const auto q = rest(e.photon);
  const auto a = cross(q, rest(e.beamElectron));
  const auto b = cross(q, rest(e.pion));
  const double phi = std::atan2(dot3(cross(a, b), q) / std::sqrt(dot3(q, q)), dot3(a, b));
  return modelPhi_deg(phi);
}

FourMomentum momentumOf(const HepMC3::FourVector& v) { return {v.e(), v.px(), v.py(), v.pz()}; }

// A HepMC3 file of generate read by HepMC3's reader: (events, running
// estimates, record dict).
py::tuple readHepMC3(const std::string& path) {
  std::vector<Event> events;
  std::vector<RunningEstimate> running;
  std::shared_ptr<HepMC3::GenRunInfo> info;
  std::string failure;
  {
    py::gil_scoped_release release;
    HepMC3::ReaderAscii reader(path);
    HepMC3::GenEvent event;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    while (!reader.failed() && reader.read_event(event) && !reader.failed()) {
      if (!info) {
        info = reader.run_info();
      }
      Event e{};
      e.index = static_cast<std::uint64_t>(event.event_number());
      int found = 0;
      for (const auto& particle : event.particles()) {
        const FourMomentum m = momentumOf(particle->momentum());
        const int status = particle->status();
        const int pid = particle->pid();
        FourMomentum* slot = nullptr;
        if (status == 4) {
          slot = pid == 11 ? &e.beamElectron : pid == 2212 ? &e.beamProton : nullptr;
        } else if (status == 13 && pid == 22) {
          slot = &e.photon;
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
      if (found != 6 || event.weights().size() != 1) {
        failure = "an event that is not e p -> e' pi+ n of generate (event " +
                  std::to_string(event.event_number()) + ")";
        break;
      }
      const FourMomentum& q = e.photon;
      const double pq = dot(e.beamProton, q);
      const FourMomentum hadrons{e.beamProton.E_GeV + q.E_GeV, e.beamProton.px_GeV + q.px_GeV,
                                 e.beamProton.py_GeV + q.py_GeV, e.beamProton.pz_GeV + q.pz_GeV};
      const FourMomentum t = minus(q, e.pion);
      e.Q2_GeV2 = -dot(q, q);
      e.W_GeV = std::sqrt(dot(hadrons, hadrons));
      e.minusT_GeV2 = -dot(t, t);
      e.phi_deg = modelPhiOf(e);
      const double phiE = std::atan2(e.electron.py_GeV, e.electron.px_GeV);
      e.electronPhi_rad = phiE < 0.0 ? phiE + 2.0 * std::acos(-1.0) : phiE;
      e.epsilon = epsilonInvariant(pq / dot(e.beamProton, e.beamElectron), e.Q2_GeV2 / (2.0 * pq),
                                   e.Q2_GeV2);
      e.eventWeight = event.weights()[0];
      e.trialWeight_nb = nan;
      e.physical = true;
      events.push_back(e);
      const auto xs = event.attribute<HepMC3::GenCrossSection>("GenCrossSection");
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
  if (!info || info->tools().empty()) {
    throw py::value_error(path + ": no HepMC3 run info of generate (is it a HepMC3 file?)");
  }
  RunRecord record;
  record.toolName = info->tools()[0].name;
  record.toolVersion = info->tools()[0].version;
  record.toolDescription = info->tools()[0].description;
  record.weightNames = info->weight_names();
  for (const std::string& name : info->attribute_names()) {
    const auto value = info->attribute<HepMC3::StringAttribute>(name);
    const std::string text = value ? value->value() : std::string();
    if (name == "flux_convention") {
      record.fluxConvention = text;
    } else if (name.rfind("option_", 0) == 0) {
      std::string option = name.substr(7);
      std::replace(option.begin(), option.end(), '_', '-');
      record.options.emplace_back(option, text);
    }
  }
  if (recordIsWeighted(record)) {
    for (Event& e : events) {
      e.trialWeight_nb = e.eventWeight;
    }
  }
  EventArray eventArray(static_cast<py::ssize_t>(events.size()));
  std::copy(events.begin(), events.end(), eventArray.mutable_data());
  RunningArray runningArray(static_cast<py::ssize_t>(running.size()));
  std::copy(running.begin(), running.end(), runningArray.mutable_data());
  return py::make_tuple(eventArray, runningArray, recordDict(record));
}

}  // namespace

void registerGenerator(py::module_& m) {
  PYBIND11_NUMPY_DTYPE(FourMomentum, E_GeV, px_GeV, py_GeV, pz_GeV);
  PYBIND11_NUMPY_DTYPE(Event, index, beamElectron, beamProton, photon, electron, pion, neutron,
                       Q2_GeV2, W_GeV, minusT_GeV2, phi_deg, electronPhi_rad, epsilon,
                       trialWeight_nb, eventWeight, physical);
  PYBIND11_NUMPY_DTYPE(RunningEstimate, sigma_nb, error_nb, events, trials);
  m.def("generator_status", &prepareStatus, py::arg("config"),
        "The status of pep::prepareGenerator for a config dict (0 ok, 1 invalid beams, 2 invalid "
        "window, 3 empty window).");
  m.def(
      "generator_status_text",
      [](int code) { return std::string(generatorStatusText(static_cast<GeneratorStatus>(code))); },
      py::arg("code"), "The library's short text of a generator status.");
  m.def("find_envelope", &envelopeOf, py::arg("config"), py::arg("trials"), py::arg("safety"),
        "pep::findEnvelope: a dict of envelope_nb, largest_weight_nb, status.");
  m.def("generate_trials", &trialsOf, py::arg("config"), py::arg("envelope_nb"), py::arg("first"),
        py::arg("count"),
        "pep::generateTrials over the trials [first, first + count): (structured array of the "
        "events, dict of the totals). envelope_nb 0: weighted.");
  m.def(
      "largest_t_slope",
      [](const py::dict& config, std::uint64_t trials) {
        return largestMinusTSlope(generatorOf(config).config, trials);
      },
      py::arg("config"), py::arg("trials"), "pep::largestMinusTSlope of a config dict.");
  m.def(
      "shortest_text", [](double x) { return shortestText(x); }, py::arg("x"),
      "The shortest decimal text that reads back to the same double (the files' numbers).");
  m.def(
      "run_record",
      [](const OptionList& options, bool weighted) {
        return recordDict(makeRunRecord(options, weighted));
      },
      py::arg("options"), py::arg("weighted"),
      "pep::makeRunRecord: the record of a run with these options (name, value pairs).");
  m.def(
      "event_file_start",
      [](int format, const py::dict& record) {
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
  m.def("read_hepmc3", &readHepMC3, py::arg("path"),
        "A HepMC3 file of generate by HepMC3's reader: (events, running estimates, record).");
}

}  // namespace pep
