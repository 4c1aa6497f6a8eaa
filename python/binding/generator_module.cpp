// pion_electroproduction._core, events: pep/generator.h. generate_trials
// returns the events of a range of trials as a NumPy structured array (the
// fields of pep::Event, four-momenta as records of E, px, py, pz in GeV) and
// the totals of those trials, with the GIL released; the package's events
// module runs the chunks.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pep/generator.h"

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

}  // namespace

void registerGenerator(py::module_& m) {
  PYBIND11_NUMPY_DTYPE(FourMomentum, E_GeV, px_GeV, py_GeV, pz_GeV);
  PYBIND11_NUMPY_DTYPE(Event, index, beamElectron, beamProton, photon, electron, pion, neutron,
                       Q2_GeV2, W_GeV, minusT_GeV2, phi_deg, electronPhi_rad, epsilon,
                       trialWeight_nb, eventWeight, physical);
  m.def("generator_status", &prepareStatus, py::arg("config"),
        "The status of pep::prepareGenerator for a config dict (0 ok, 1 invalid beams, 2 invalid "
        "window, 3 empty window).");
  m.def(
      "generator_status_text",
      [](int code) { return std::string(generatorStatusText(static_cast<GeneratorStatus>(code))); },
      py::arg("code"), "The library's short text of a generator status.");
  m.def(
      "generator_invalid_reason",
      [](const py::dict& config) -> py::object {
        const char* reason = generatorInvalidReason(generatorOf(config).config);
        return reason == nullptr ? py::object(py::none()) : py::object(py::str(reason));
      },
      py::arg("config"),
      "pep::generatorInvalidReason: why a config dict is an invalid window, or None.");
  m.def("find_envelope", &envelopeOf, py::arg("config"), py::arg("trials"), py::arg("safety"),
        "pep::findEnvelope: a dict of envelope_nb, largest_weight_nb, status.");
  m.def("generate_trials", &trialsOf, py::arg("config"), py::arg("envelope_nb"), py::arg("first"),
        py::arg("count"),
        "pep::generateTrials over the trials [first, first + count): (structured array of the "
        "events, dict of the totals). envelope_nb 0: weighted.");
}

}  // namespace pep
