// pion_electroproduction._core: the batch evaluation of pep/batch.h for
// Python. The package's evaluate() broadcasts and converts the arguments;
// this module takes flat, contiguous float64 arrays of one length, allocates
// the result arrays as NumPy arrays, and fills them with the GIL released
// while the library's threads work.
//
// Units as in pep/evaluation.h: W in GeV, Q^2 and -t in GeV^2, theta in rad,
// phi in degrees, cross sections in ub/GeV^2.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "pep/angles.h"
#include "pep/batch.h"
#include "pep/cutoffs.h"
#include "pep/evaluation.h"
#include "pep/version.h"

namespace py = pybind11;

namespace pep {

namespace {

static_assert(sizeof(Status) == sizeof(std::int32_t), "status codes travel as int32");

using InputArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

std::span<const double> viewOf(const InputArray& a) {
  return {a.data(), static_cast<std::size_t>(a.size())};
}

std::span<double> viewOf(py::array_t<double>& a) {
  return {a.mutable_data(), static_cast<std::size_t>(a.size())};
}

void requireFlat(const InputArray& a, std::size_t n, const char* name) {
  if (a.ndim() != 1 || static_cast<std::size_t>(a.size()) != n) {
    throw py::value_error(std::string(name) + " must be a 1-d array of the length of W_GeV");
  }
}

// Evaluates the points (W, Q^2, angle) and returns a dict of 1-d arrays:
// dsigT_dt, dsigL_dt, dsigTT_dt, dsigLT_dt, theta_rad, minus_t_GeV2,
// minus_t_min_GeV2, minus_t_max_GeV2, status (int32), and dsigU_dt,
// dsig_dt_phi when epsilon (and phi) are given; "raised_flags" and
// "threads_used" are ints.
py::dict evaluateFlat(double pion, double rho, double nucleon, const InputArray& W,
                      const InputArray& Q2, const InputArray& angle, bool angleIsTheta,
                      const std::optional<InputArray>& epsilon,
                      const std::optional<InputArray>& phi, unsigned threads, bool raw) {
  if (W.ndim() != 1) {
    throw py::value_error("W_GeV must be a 1-d array");
  }
  const auto n = static_cast<std::size_t>(W.size());
  requireFlat(Q2, n, "Q2_GeV2");
  requireFlat(angle, n, angleIsTheta ? "theta_rad" : "minus_t_GeV2");
  if (epsilon) {
    requireFlat(*epsilon, n, "epsilon");
  }
  if (phi) {
    if (!epsilon) {
      throw py::value_error("phi_deg needs epsilon");
    }
    requireFlat(*phi, n, "phi_deg");
  }
  const auto length = static_cast<py::ssize_t>(n);
  // The float64 results are the rows of one block (one allocation per call
  // rather than up to ten: the allocator then keeps reusing the same memory
  // from call to call instead of mapping fresh pages each time); each result
  // is a contiguous view of its row.
  const py::ssize_t rows = 8 + (epsilon ? 1 : 0) + (phi ? 1 : 0);
  py::array_t<double> block({rows, length});
  py::ssize_t nextRow = 0;
  auto row = [&]() {
    double* start = block.mutable_data() + nextRow++ * length;
    return py::array_t<double>({length}, {static_cast<py::ssize_t>(sizeof(double))}, start, block);
  };
  py::array_t<double> dsigT = row(), dsigL = row(), dsigTT = row(), dsigLT = row();
  py::array_t<double> theta = row(), minusT = row(), minusTMin = row(), minusTMax = row();
  py::array_t<std::int32_t> status(length);
  std::optional<py::array_t<double>> dsigU, dsigPhi;
  if (epsilon) {
    dsigU.emplace(row());
  }
  if (phi) {
    dsigPhi.emplace(row());
  }

  PointArrays points{};
  points.W_GeV = viewOf(W);
  points.Q2_GeV2 = viewOf(Q2);
  points.angle = viewOf(angle);
  points.variable = angleIsTheta ? AngleVariable::theta : AngleVariable::minusT;
  if (epsilon) {
    points.epsilon = viewOf(*epsilon);
  }
  if (phi) {
    points.phi_deg = viewOf(*phi);
  }
  ResultArrays results{};
  results.dsigT_dt = viewOf(dsigT);
  results.dsigL_dt = viewOf(dsigL);
  results.dsigTT_dt = viewOf(dsigTT);
  results.dsigLT_dt = viewOf(dsigLT);
  results.theta = viewOf(theta);
  results.minusT = viewOf(minusT);
  results.minusTMin = viewOf(minusTMin);
  results.minusTMax = viewOf(minusTMax);
  if (dsigU) {
    results.dsigU_dt = viewOf(*dsigU);
  }
  if (dsigPhi) {
    results.dsig_dt_phi = viewOf(*dsigPhi);
  }
  // The storage of the int32 array holds the Status values (same size and
  // representation, int being the enumeration's underlying type).
  results.status = {reinterpret_cast<Status*>(status.mutable_data()), n};

  const Cutoffs cutoffs{pion, rho, nucleon};
  BatchOptions options{};
  options.threads = threads;
  options.arithmetic = raw ? Arithmetic::raw : Arithmetic::checked;
  BatchSummary summary{};
  {
    py::gil_scoped_release released;
    summary = evaluateBatch(cutoffs, points, results, options);
  }
  switch (summary.error) {
    case BatchError::none:
      break;
    case BatchError::resourceFailure:
      throw std::bad_alloc();
    default:
      throw py::value_error(batchErrorText(summary.error));
  }

  py::dict out;
  out["dsigT_dt"] = dsigT;
  out["dsigL_dt"] = dsigL;
  out["dsigTT_dt"] = dsigTT;
  out["dsigLT_dt"] = dsigLT;
  out["theta_rad"] = theta;
  out["minus_t_GeV2"] = minusT;
  out["minus_t_min_GeV2"] = minusTMin;
  out["minus_t_max_GeV2"] = minusTMax;
  out["status"] = status;
  out["dsigU_dt"] = dsigU ? py::object(*dsigU) : py::object(py::none());
  out["dsig_dt_phi"] = dsigPhi ? py::object(*dsigPhi) : py::object(py::none());
  out["raised_flags"] = summary.raisedFlags;
  out["threads_used"] = summary.threadsUsed;
  return out;
}

// f applied to each value of a 1-d array, into a new array.
template <class F>
py::array_t<double> mapFlat(const InputArray& x, F f) {
  if (x.ndim() != 1) {
    throw py::value_error("the values must be a 1-d array");
  }
  py::array_t<double> out(x.size());
  const std::span<const double> in = viewOf(x);
  const std::span<double> o = viewOf(out);
  for (std::size_t i = 0; i < in.size(); ++i) {
    o[i] = f(in[i]);
  }
  return out;
}

// The real photon's quantities of the points (W, Q^2, angle), each point
// evaluated as evaluateAtMinusT / evaluateAtAngle evaluates it: the beam
// asymmetry Sigma and dsigma/dt of linearly polarised photons of degree P at
// the angle psi (degrees) to the reaction plane, both 1-d arrays.
py::dict photonFlat(double pion, double rho, double nucleon, const InputArray& W,
                    const InputArray& Q2, const InputArray& angle, bool angleIsTheta,
                    const InputArray& degree, const InputArray& psi, bool raw) {
  if (W.ndim() != 1) {
    throw py::value_error("W_GeV must be a 1-d array");
  }
  const auto n = static_cast<std::size_t>(W.size());
  requireFlat(Q2, n, "Q2_GeV2");
  requireFlat(angle, n, angleIsTheta ? "theta_rad" : "minus_t_GeV2");
  requireFlat(degree, n, "degree");
  requireFlat(psi, n, "psi_deg");
  py::array_t<double> sigma(static_cast<py::ssize_t>(n));
  py::array_t<double> polarised(static_cast<py::ssize_t>(n));
  const Cutoffs cutoffs{pion, rho, nucleon};
  const Arithmetic arithmetic = raw ? Arithmetic::raw : Arithmetic::checked;
  const std::span<const double> w = viewOf(W), q2 = viewOf(Q2), a = viewOf(angle),
                                p = viewOf(degree), s = viewOf(psi);
  const std::span<double> outSigma = viewOf(sigma), outPolarised = viewOf(polarised);
  {
    py::gil_scoped_release release;
    for (std::size_t i = 0; i < n; ++i) {
      const PointResult point = angleIsTheta
                                    ? evaluateAtAngle(cutoffs, w[i], q2[i], a[i], arithmetic)
                                    : evaluateAtMinusT(cutoffs, w[i], q2[i], a[i], arithmetic);
      outSigma[i] = beamAsymmetry(point);
      outPolarised[i] = polarisedPhotonDsigma_dt(point, p[i], s[i], arithmetic);
    }
  }
  py::dict out;
  out["beam_asymmetry"] = sigma;
  out["dsig_dt_polarised"] = polarised;
  return out;
}

}  // namespace

}  // namespace pep

namespace pep {
void registerLepton(py::module_& m);     // binding/lepton_module.cpp
void registerGenerator(py::module_& m);  // binding/generator_module.cpp
void registerPlanning(py::module_& m);   // binding/planning_module.cpp
}  // namespace pep

PYBIND11_MODULE(_core, m) {
  m.doc() =
      "The compiled part of pion_electroproduction: the library's batch evaluation over flat "
      "float64 arrays. Use pion_electroproduction.evaluate, which broadcasts its arguments.";
  m.attr("version") = pep::version;
  m.attr("status_count") = pep::statusCount;
  m.attr("status_ok") = static_cast<int>(pep::Status::ok);
  m.attr("status_non_finite_input") = static_cast<int>(pep::Status::nonFiniteInput);
  m.attr("status_unphysical_input") = static_cast<int>(pep::Status::unphysicalInput);
  m.attr("status_below_threshold") = static_cast<int>(pep::Status::belowThreshold);
  m.attr("status_outside_physical_region") = static_cast<int>(pep::Status::outsidePhysicalRegion);
  m.attr("status_non_finite_result") = static_cast<int>(pep::Status::nonFiniteResult);
  m.attr("model_pi") = pep::modelPi;
  m.def(
      "status_text",
      [](int code) { return std::string(pep::statusText(static_cast<pep::Status>(code))); },
      py::arg("code"),
      "The library's short text for a status code ('ok', 'below threshold', ...); "
      "'unknown status' for any other value.");
  m.def("evaluate_flat", &pep::evaluateFlat, py::arg("pion"), py::arg("rho"), py::arg("nucleon"),
        py::arg("W_GeV"), py::arg("Q2_GeV2"), py::arg("angle"), py::arg("angle_is_theta"),
        py::arg("epsilon"), py::arg("phi_deg"), py::arg("threads"), py::arg("raw"),
        "Evaluates the model at the points of 1-d float64 arrays of one length (cut-offs in GeV, "
        "W in GeV, Q^2 in GeV^2, angle = -t in GeV^2 or theta in rad, epsilon and phi_deg None or "
        "arrays) on `threads` threads (0: all cores; at most max_batch_threads, and one per "
        "min_points_per_batch_thread points) with the GIL released; returns a dict of 1-d arrays "
        "(cross sections in ub/GeV^2), 'raised_flags' and 'threads_used'.");
  m.def(
      "w_from_photon_energy",
      [](const pep::InputArray& e) { return pep::mapFlat(e, pep::wFromPhotonEnergy); },
      py::arg("photon_energy_GeV"),
      "pep::wFromPhotonEnergy of each value of a 1-d float64 array (GeV -> GeV).");
  m.def(
      "photon_energy_from_w",
      [](const pep::InputArray& w) { return pep::mapFlat(w, pep::photonEnergyFromW); },
      py::arg("W_GeV"),
      "pep::photonEnergyFromW of each value of a 1-d float64 array (GeV -> GeV).");
  m.def("photon_flat", &pep::photonFlat, py::arg("pion"), py::arg("rho"), py::arg("nucleon"),
        py::arg("W_GeV"), py::arg("Q2_GeV2"), py::arg("angle"), py::arg("angle_is_theta"),
        py::arg("degree"), py::arg("psi_deg"), py::arg("raw"),
        "pep::beamAsymmetry and pep::polarisedPhotonDsigma_dt at the points of 1-d float64 "
        "arrays of one length; returns a dict of the two 1-d arrays.");
  m.attr("max_batch_threads") = pep::maxBatchThreads();
  m.attr("min_points_per_batch_thread") = pep::minPointsPerBatchThread;
  m.attr("flag_invalid") = pep::flagInvalid;
  m.attr("flag_divide_by_zero") = pep::flagDivideByZero;
  m.attr("flag_overflow") = pep::flagOverflow;
  m.attr("flag_underflow") = pep::flagUnderflow;
  m.attr("flag_denormal") = pep::flagDenormal;
  pep::registerLepton(m);
  pep::registerGenerator(m);
  pep::registerPlanning(m);
}
