// pion_electroproduction._core, the lepton level: pep/lepton.h and
// pep/window.h over flat, contiguous float64 arrays of one length. The
// package's lepton module broadcasts and converts the arguments; these
// functions loop over the points with the GIL released and return dicts of
// NumPy arrays (four-momenta as (n, 4) arrays of E, px, py, pz). The window
// integral runs with the GIL released too and is cancelled, through the
// library's cancellation, by a signal whose Python handler raises (Ctrl-C's
// KeyboardInterrupt, a handler of SIGTERM) or by a cancel event that is set.
//
// Units as in pep/lepton.h: GeV, GeV^2, rad, the model's phi in degrees,
// cross sections in nb per the units in the names.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pep/beams.h"
#include "pep/lepton.h"
#include "pep/window.h"

namespace py = pybind11;

namespace pep {

namespace {

using InputArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Which pair of variables gives the electron.
enum class LeptonInput : int { electron = 0, Q2W = 1, xBQ2 = 2 };

// Exposes the pep library's lepton-level kinematics, final state, cross section and window
// integral to Python over flat float64 arrays. Each array function checks the input selector, then
// checks that every array is 1-d with the first array's length. It allocates the named NumPy
// outputs through Outputs while the GIL is held, then releases the GIL and fills point i of every
// output from one leptonAt call and one library call, returning the dict. integrateWindowFlat
// builds a Window from nine ranges and hands a PythonCancellation to the quadrature, which polls
// signals and an optional cancel event and re-raises the kept exception after the quadrature
// returns. registerLepton binds these functions and the library's constants on the module.
void requireLength(const InputArray& a, std::size_t n, const char* name) {
  if (a.ndim() != 1 || static_cast<std::size_t>(a.size()) != n) {
    throw py::value_error(std::string(name) + " must be a 1-d array of the length of the first");
  }
}

// Passes setup, cast to BeamSetup without a range check, and then the two energies as Beams's
// brace initialiser, in that order.
Beams beamsOf(int setup, double electron, double proton) {
  return {static_cast<BeamSetup>(setup), electron, proton};
}

// Picks the library function by what a and b stand for: (E', theta_e), (Q^2, W) or (x_B, Q^2),
// each with the electron azimuth phiE. Any value other than 0 or 1, an out-of-range one included,
// reaches the x_B, Q^2 call after the switch, so every caller runs requireInput first.
LeptonKinematics leptonAt(const Beams& beams, int input, double a, double b, double phiE) {
  switch (static_cast<LeptonInput>(input)) {
    case LeptonInput::electron:
      return leptonKinematicsFromElectron(beams, a, b, phiE);
    case LeptonInput::Q2W:
      return leptonKinematicsAtQ2W(beams, a, b, phiE);
    case LeptonInput::xBQ2:
      break;
  }
  return leptonKinematicsAtXbQ2(beams, a, b, phiE);
}

// Runs before any output is allocated, so a bad selector raises ValueError before any work is
// done.
void requireInput(int input) {
  if (input < 0 || input > 2) {
    throw py::value_error("input must be 0 (E', theta_e), 1 (Q^2, W) or 2 (x_B, Q^2)");
  }
}

// Named float64 outputs of n values, and (n, 4) four-momenta.
class Outputs {
 public:
  // n_ is kept as py::ssize_t because NumPy shapes are signed; every array this object makes has n
  // rows.
  explicit Outputs(std::size_t n) : n_(static_cast<py::ssize_t>(n)) {}
  // Each call allocates a fresh float64 array of n_ values, stores it in the dict under name and
  // returns its buffer. The dict's reference keeps the buffer alive, so the pointer stays valid
  // while the dict lives. Names must be distinct, since a repeated name replaces the entry and
  // drops the earlier array. Calls create Python objects, so they must come before the GIL is
  // released.
  double* scalar(const char* name) {
    py::array_t<double> a(n_);
    double* data = a.mutable_data();
    dict_[name] = std::move(a);
    return data;
  }
  // Same as scalar but shaped (n, 4) and C-ordered, so row i starts at element 4*i.
  double* vector(const char* name) {
    py::array_t<double> a({n_, static_cast<py::ssize_t>(4)});
    double* data = a.mutable_data();
    dict_[name] = std::move(a);
    return data;
  }
  // An int32 array for the library's status codes, which the loops cast from their enums.
  std::int32_t* status(const char* name) {
    py::array_t<std::int32_t> a(n_);
    std::int32_t* data = a.mutable_data();
    dict_[name] = std::move(a);
    return data;
  }
  py::dict& dict() { return dict_; }

 private:
  py::ssize_t n_;
  py::dict dict_;
};

// Writes one four-momentum as a row in the E, px, py, pz order that the (n, 4) outputs use.
void put(double* row, const FourMomentum& p) {
  row[0] = p.E_GeV;
  row[1] = p.px_GeV;
  row[2] = p.py_GeV;
  row[3] = p.pz_GeV;
}

// Evaluates the lepton kinematics at every point and returns four (n, 4) momenta, 17 named scalars
// and one status per point.
py::dict leptonKinematicsFlat(int setup, double electron, double proton, int input,
                              const InputArray& a, const InputArray& b, const InputArray& phiE) {
  requireInput(input);
  // The first array fixes n; checking a against itself still rejects an a that is not 1-d.
  const auto n = static_cast<std::size_t>(a.size());
  requireLength(a, n, "the first variable");
  requireLength(b, n, "the second variable");
  requireLength(phiE, n, "phi_e_rad");
  Outputs out(n);
  double* vectors[4] = {out.vector("beam_electron"), out.vector("beam_proton"),
                        out.vector("scattered_electron"), out.vector("virtual_photon")};
  // names and the values array built in the loop must list the same 17 quantities in the same
  // order, since scalars[k] is filled from values[k].
  constexpr std::size_t scalarCount = 17;
  const char* const names[scalarCount] = {"scattered_energy_GeV",
                                          "scattered_momentum_GeV",
                                          "scattered_theta_rad",
                                          "scattered_phi_rad",
                                          "Q2_GeV2",
                                          "W_GeV",
                                          "nu_GeV",
                                          "y",
                                          "x_B",
                                          "epsilon",
                                          "beam_energy_rest_GeV",
                                          "photon_equivalent_energy_GeV",
                                          "flux_Q2W_perGeV3",
                                          "flux_xBQ2_perGeV2",
                                          "flux_electron_perGeVSr",
                                          "jacobian_Q2W_GeV2",
                                          "jacobian_xBQ2_perGeV"};
  // Every output is allocated here, with the GIL still held, before the loop fills them.
  std::array<double*, scalarCount> scalars{};
  for (std::size_t k = 0; k < scalarCount; ++k) {
    scalars[k] = out.scalar(names[k]);
  }
  std::int32_t* status = out.status("status");
  const Beams beams = beamsOf(setup, electron, proton);
  // The raw buffers are taken while the GIL is held; the argument arrays stay alive for the whole
  // call.
  const double* pa = a.data();
  const double* pb = b.data();
  const double* pphi = phiE.data();
  {
    // While the GIL is released, the code only does C++ work and writes into buffers allocated
    // earlier.
    py::gil_scoped_release release;
    for (std::size_t i = 0; i < n; ++i) {
      const LeptonKinematics l = leptonAt(beams, input, pa[i], pb[i], pphi[i]);
      put(vectors[0] + 4 * i, l.beamElectron);
      put(vectors[1] + 4 * i, l.beamProton);
      put(vectors[2] + 4 * i, l.scatteredElectron);
      put(vectors[3] + 4 * i, l.virtualPhoton);
      const double values[scalarCount] = {l.scatteredEnergy_GeV,
                                          l.scatteredMomentum_GeV,
                                          l.scatteredTheta_rad,
                                          l.scatteredPhi_rad,
                                          l.Q2_GeV2,
                                          l.W_GeV,
                                          l.nu_GeV,
                                          l.y,
                                          l.xB,
                                          l.epsilon,
                                          l.beamEnergyRest_GeV,
                                          l.photonEquivalentEnergy_GeV,
                                          l.fluxQ2W_perGeV3,
                                          l.fluxXbQ2_perGeV2,
                                          l.fluxElectron_perGeVSr,
                                          l.jacobianQ2W_GeV2,
                                          l.jacobianXbQ2_perGeV};
      for (std::size_t k = 0; k < scalarCount; ++k) {
        scalars[k][i] = values[k];
      }
      // Status codes reach Python as plain int32; lepton_status_text maps a code back to its text.
      status[i] = static_cast<std::int32_t>(l.status);
    }
  }
  return out.dict();
}

// Follows the pattern of leptonKinematicsFlat with two more per-point inputs, -t and the model's
// phi in degrees. Each point's lepton kinematics feed finalState, whose electron, pion and neutron
// momenta, pion momentum and angles, theta_cm and status fill the outputs.
py::dict finalStateFlat(int setup, double electron, double proton, int input, const InputArray& a,
                        const InputArray& b, const InputArray& phiE, const InputArray& minusT,
                        const InputArray& phi) {
  requireInput(input);
  const auto n = static_cast<std::size_t>(a.size());
  requireLength(a, n, "the first variable");
  requireLength(b, n, "the second variable");
  requireLength(phiE, n, "phi_e_rad");
  requireLength(minusT, n, "minus_t_GeV2");
  requireLength(phi, n, "phi_deg");
  Outputs out(n);
  double* electronOut = out.vector("electron");
  double* pionOut = out.vector("pion");
  double* neutronOut = out.vector("neutron");
  double* momentum = out.scalar("pion_momentum_GeV");
  double* theta = out.scalar("pion_theta_rad");
  double* azimuth = out.scalar("pion_phi_rad");
  double* thetaCm = out.scalar("theta_cm_rad");
  std::int32_t* status = out.status("status");
  const Beams beams = beamsOf(setup, electron, proton);
  {
    py::gil_scoped_release release;
    for (std::size_t i = 0; i < n; ++i) {
      const FinalState f =
          finalState(leptonAt(beams, input, a.data()[i], b.data()[i], phiE.data()[i]),
                     minusT.data()[i], phi.data()[i]);
      put(electronOut + 4 * i, f.electron);
      put(pionOut + 4 * i, f.pion);
      put(neutronOut + 4 * i, f.neutron);
      momentum[i] = f.pionMomentum_GeV;
      theta[i] = f.pionTheta_rad;
      azimuth[i] = f.pionPhi_rad;
      thetaCm[i] = f.thetaCm_rad;
      status[i] = static_cast<std::int32_t>(f.status);
    }
  }
  return out.dict();
}

// The same per-point loop for the cross section. The three cut-offs form one Cutoffs shared by
// every point, and the kinematics status and the model's status come back as separate int32
// arrays.
py::dict leptonCrossSectionFlat(double pion, double rho, double nucleon, int setup, double electron,
                                double proton, int input, const InputArray& a, const InputArray& b,
                                const InputArray& phiE, const InputArray& minusT,
                                const InputArray& phi) {
  requireInput(input);
  const auto n = static_cast<std::size_t>(a.size());
  requireLength(a, n, "the first variable");
  requireLength(b, n, "the second variable");
  requireLength(phiE, n, "phi_e_rad");
  requireLength(minusT, n, "minus_t_GeV2");
  requireLength(phi, n, "phi_deg");
  Outputs out(n);
  double* dsdt = out.scalar("dsigma_dt_ubPerGeV2");
  double* d4 = out.scalar("d4sigma_dQ2dWdtdphi_nbPerGeV5Rad");
  double* d4x = out.scalar("d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad");
  double* d5 = out.scalar("d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad");
  std::int32_t* status = out.status("status");
  std::int32_t* modelStatus = out.status("model_status");
  const Beams beams = beamsOf(setup, electron, proton);
  // Built once, outside the loop, and passed by value to every leptonCrossSection call.
  const Cutoffs cutoffs{pion, rho, nucleon};
  {
    py::gil_scoped_release release;
    for (std::size_t i = 0; i < n; ++i) {
      const LeptonCrossSection x = leptonCrossSection(
          cutoffs, leptonAt(beams, input, a.data()[i], b.data()[i], phiE.data()[i]),
          minusT.data()[i], phi.data()[i]);
      dsdt[i] = x.dsigma_dt_ubPerGeV2;
      d4[i] = x.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad;
      d4x[i] = x.d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad;
      d5[i] = x.d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad;
      status[i] = static_cast<std::int32_t>(x.status);
      modelStatus[i] = static_cast<std::int32_t>(x.modelStatus);
    }
  }
  return out.dict();
}

using RangePair = std::pair<double, double>;

// The cancellation of a window integral from Python: at most every
// `interval` the GIL is taken, the pending signals' handlers run
// (PyErr_CheckSignals: on the main thread only) and the cancel event, where
// given, is asked (`is_set()`); a handler's exception or a set event stops
// the quadrature. Nothing is thrown through the library: the exception is
// kept and raised once the quadrature has returned.
class PythonCancellation {
 public:
  // cancel is None or an object with is_set(); it is only touched while the GIL is held.
  explicit PythonCancellation(py::object cancel) : cancel_(std::move(cancel)) {}

  // A static trampoline for the library's plain function-pointer callback. context is the
  // PythonCancellation that integrateWindowFlat stores in options.cancelContext.
  static bool ask(void* context) { return static_cast<PythonCancellation*>(context)->check(); }

  // Raises what stopped the quadrature: the handler's exception, or
  // WindowCancelled for the event (the GIL held).
  void raise() {
    // When an exception was kept, restore makes it Python's current error again, and the thrown
    // error_already_set carries it out for pybind11 to raise. With nothing kept, raise returns and
    // the caller builds the usual result dict.
    if (error_) {
      error_->restore();
      throw py::error_already_set();
    }
  }

 private:
  // Called from the quadrature with the GIL released. A call within interval of the last full
  // check returns false at once without touching Python. next_ starts at the clock's zero point,
  // so the first call does the full check.
  bool check() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) {
      return false;
    }
    next_ = now + interval;
    // The GIL is taken only past the throttle, and it is released again when gil leaves scope,
    // before control returns to the library.
    py::gil_scoped_acquire gil;
    // A non-zero result means a signal handler raised; that exception is kept, and returning true
    // stops the quadrature.
    if (PyErr_CheckSignals() != 0) {
      error_.emplace();  // fetches the handler's exception
      return true;
    }
    // Without a cancel object, only signals can stop the integral.
    if (cancel_.is_none()) {
      return false;
    }
    // An exception from is_set() or from its truth test is kept like a handler's, so no C++
    // exception crosses the library.
    try {
      if (py::bool_(cancel_.attr("is_set")())) {
        error_.emplace(cancelledError());
        return true;
      }
    } catch (py::error_already_set& e) {
      error_.emplace(std::move(e));
      return true;
    }
    return false;
  }

  // Imports the package's lepton module for its WindowCancelled class, sets it as the current
  // Python error with a fixed message, and captures that error.
  static py::error_already_set cancelledError() {
    const py::object type =
        py::module_::import("pion_electroproduction.lepton").attr("WindowCancelled");
    PyErr_SetString(type.ptr(), "the window integral was cancelled");
    return py::error_already_set();
  }

  // A 10 ms throttle caps the Python checks at about a hundred per second, however often the
  // quadrature calls.
  static constexpr std::chrono::milliseconds interval{10};
  py::object cancel_;
  std::chrono::steady_clock::time_point next_{};
  std::optional<py::error_already_set> error_;
};

// ranges: Q^2, W, x_B, -t, phi, theta_e, E', theta_pi, p_pi.
py::dict integrateWindowFlat(double pion, double rho, double nucleon, int setup, double electron,
                             double proton, int variables, const std::vector<RangePair>& ranges,
                             double tolerance, unsigned maxDepth, std::size_t maxEvaluations,
                             py::object cancel) {
  // Exactly nine pairs, in the order listed above; any other count raises before the library runs.
  if (ranges.size() != 9) {
    throw py::value_error("ranges must hold 9 (low, high) pairs");
  }
  auto r = [&ranges](std::size_t i) { return Range{ranges[i].first, ranges[i].second}; };
  // Value-initialised, so any field not set below keeps its zero value; variables is cast to
  // WindowVariables without a check.
  Window w{};
  w.variables = static_cast<WindowVariables>(variables);
  w.Q2_GeV2 = r(0);
  w.W_GeV = r(1);
  w.xB = r(2);
  w.minusT_GeV2 = r(3);
  w.phi_deg = r(4);
  w.electronTheta_rad = r(5);
  w.electronEnergy_GeV = r(6);
  w.pionTheta_rad = r(7);
  w.pionMomentum_GeV = r(8);
  const Cutoffs cutoffs{pion, rho, nucleon};
  // cancellation lives in this stack frame until the function returns, so the pointer stored in
  // options outlives the quadrature.
  PythonCancellation cancellation(std::move(cancel));
  QuadratureOptions options{tolerance, maxDepth, maxEvaluations};
  options.cancelled = &PythonCancellation::ask;
  options.cancelContext = &cancellation;
  WindowIntegral result{};
  {
    py::gil_scoped_release release;
    // The library calls PythonCancellation::ask from inside this call, and ask reacquires the GIL
    // only for its short checks.
    result = integrateWindow(cutoffs, beamsOf(setup, electron, proton), w, options);
  }
  // Only a cancelled result re-raises; every other status is reported in the dict.
  if (result.status == WindowStatus::cancelled) {
    cancellation.raise();
  }
  py::dict d;
  d["sigma_nb"] = result.sigma_nb;
  d["error_nb"] = result.error_nb;
  d["model_evaluations"] = result.modelEvaluations;
  d["status"] = static_cast<int>(result.status);
  // Asked for every result, after the integral and with the GIL held; the dict holds None when the
  // library gives no reason.
  const char* reason = invalidWindowReason(cutoffs, w, options);
  d["reason"] = reason == nullptr ? py::object(py::none()) : py::object(py::str(reason));
  return d;
}

}  // namespace

// Binds the four array-level functions under keyword names, two status-to-text helpers, and the
// library's constants as module attributes.
void registerLepton(py::module_& m) {
  m.def("lepton_kinematics_flat", &leptonKinematicsFlat, py::arg("setup"),
        py::arg("electron_energy_GeV"), py::arg("proton_energy_GeV"), py::arg("input"),
        py::arg("a"), py::arg("b"), py::arg("phi_e_rad"),
        "pep::leptonKinematics* at 1-d float64 arrays of one length (input 0: E', theta_e; 1: "
        "Q^2, W; 2: x_B, Q^2); a dict of arrays.");
  m.def("final_state_flat", &finalStateFlat, py::arg("setup"), py::arg("electron_energy_GeV"),
        py::arg("proton_energy_GeV"), py::arg("input"), py::arg("a"), py::arg("b"),
        py::arg("phi_e_rad"), py::arg("minus_t_GeV2"), py::arg("phi_deg"),
        "pep::finalState at 1-d float64 arrays of one length; a dict of arrays.");
  m.def("lepton_cross_section_flat", &leptonCrossSectionFlat, py::arg("pion"), py::arg("rho"),
        py::arg("nucleon"), py::arg("setup"), py::arg("electron_energy_GeV"),
        py::arg("proton_energy_GeV"), py::arg("input"), py::arg("a"), py::arg("b"),
        py::arg("phi_e_rad"), py::arg("minus_t_GeV2"), py::arg("phi_deg"),
        "pep::leptonCrossSection at 1-d float64 arrays of one length; a dict of arrays.");
  // cancel defaults to None, so unless an event is passed, only signal handlers can stop an
  // integral.
  m.def("integrate_window", &integrateWindowFlat, py::arg("pion"), py::arg("rho"),
        py::arg("nucleon"), py::arg("setup"), py::arg("electron_energy_GeV"),
        py::arg("proton_energy_GeV"), py::arg("variables"), py::arg("ranges"),
        py::arg("relative_tolerance"), py::arg("max_depth"), py::arg("max_evaluations"),
        py::arg("cancel") = py::none(),
        "pep::integrateWindow with the GIL released; ranges: 9 (low, high) pairs (Q^2, W, x_B, "
        "-t, phi, theta_e, E', theta_pi, p_pi); cancel: None or an object with is_set(). A "
        "signal's handler that raises, or a set cancel (WindowCancelled), ends it with that "
        "exception. A dict of sigma_nb, error_nb, model_evaluations, status and reason (why the "
        "window is invalid, or None).");
  // Casts the int code to the enum without a check and copies the library's text into a Python
  // str.
  m.def(
      "lepton_status_text",
      [](int code) { return std::string(leptonStatusText(static_cast<LeptonStatus>(code))); },
      py::arg("code"));
  m.def(
      "window_status_text",
      [](int code) { return std::string(windowStatusText(static_cast<WindowStatus>(code))); },
      py::arg("code"));
  m.attr("proton_mass_GeV") = protonMass_GeV;
  m.attr("neutron_mass_GeV") = neutronMass_GeV;
  m.attr("pion_mass_GeV") = pionMass_GeV;
  m.attr("electron_mass_GeV") = electronMass_GeV;
  m.attr("largest_electron_mass_ratio") = largestElectronMassRatio;
  m.attr("smallest_Q2_GeV2") = smallestQ2_GeV2;
  m.attr("default_max_model_evaluations") = defaultMaxModelEvaluations;
  m.attr("model_phi_offset_from_trento_deg") = modelPhiOffsetFromTrento_deg;
}

}  // namespace pep
