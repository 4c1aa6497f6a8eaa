// The C interface of the lepton level (pep/pep_lepton.h) over the C++ one:
// the arguments are checked, the plain structs are copied field by field
// into and out of the C++ records, and no exception gets past a function.

#include <cstddef>
#include <limits>

#include "pep/beams.h"
#include "pep/lepton.h"
#include "pep/pep_lepton.h"
#include "pep/window.h"

namespace pep {

namespace {

// The C codes must equal the C++ enumerators, because every status field and status-text call
// below crosses by a plain cast; adding or renumbering a value on one side stops the build here.
static_assert(PEP_LEPTON_STATUS_COUNT == leptonStatusCount);
static_assert(PEP_LEPTON_OK == static_cast<int>(LeptonStatus::ok) &&
              PEP_LEPTON_NON_FINITE_INPUT == static_cast<int>(LeptonStatus::nonFiniteInput) &&
              PEP_LEPTON_INVALID_BEAMS == static_cast<int>(LeptonStatus::invalidBeams) &&
              PEP_LEPTON_UNPHYSICAL_KINEMATICS ==
                  static_cast<int>(LeptonStatus::unphysicalKinematics) &&
              PEP_LEPTON_BELOW_THRESHOLD == static_cast<int>(LeptonStatus::belowThreshold) &&
              PEP_LEPTON_OUTSIDE_PHYSICAL_REGION ==
                  static_cast<int>(LeptonStatus::outsidePhysicalRegion) &&
              PEP_LEPTON_MODEL_FAILED == static_cast<int>(LeptonStatus::modelFailed) &&
              PEP_LEPTON_ELECTRON_MASS_NOT_NEGLIGIBLE ==
                  static_cast<int>(LeptonStatus::electronMassNotNegligible) &&
              PEP_LEPTON_NON_FINITE_RESULT == static_cast<int>(LeptonStatus::nonFiniteResult));
static_assert(PEP_WINDOW_STATUS_COUNT == windowStatusCount);
static_assert(PEP_WINDOW_OK == static_cast<int>(WindowStatus::ok) &&
              PEP_WINDOW_INVALID_BEAMS == static_cast<int>(WindowStatus::invalidBeams) &&
              PEP_WINDOW_INVALID_WINDOW == static_cast<int>(WindowStatus::invalidWindow) &&
              PEP_WINDOW_EMPTY == static_cast<int>(WindowStatus::emptyWindow) &&
              PEP_WINDOW_TOLERANCE_NOT_REACHED ==
                  static_cast<int>(WindowStatus::toleranceNotReached) &&
              PEP_WINDOW_NON_FINITE_RESULT == static_cast<int>(WindowStatus::nonFiniteResult) &&
              PEP_WINDOW_CANCELLED == static_cast<int>(WindowStatus::cancelled));
// fromC turns these C integers back into BeamSetup and WindowVariables by cast, which relies on
// the values matching.
static_assert(PEP_FIXED_TARGET == static_cast<int>(BeamSetup::fixedTarget) &&
              PEP_COLLIDER == static_cast<int>(BeamSetup::collider));
static_assert(PEP_WINDOW_Q2_W == static_cast<int>(WindowVariables::Q2W) &&
              PEP_WINDOW_XB_Q2 == static_cast<int>(WindowVariables::xBQ2));
// Compared with ==, so the C macros must be exactly the same doubles as the C++ constants, not
// just close to them.
static_assert(PEP_PROTON_MASS_GEV == protonMass_GeV && PEP_NEUTRON_MASS_GEV == neutronMass_GeV &&
              PEP_PION_MASS_GEV == pionMass_GeV && PEP_ELECTRON_MASS_GEV == electronMass_GeV);
static_assert(PEP_LARGEST_ELECTRON_MASS_RATIO == largestElectronMassRatio &&
              PEP_SMALLEST_Q2_GEV2 == smallestQ2_GeV2 &&
              PEP_DEFAULT_MAX_MODEL_EVALUATIONS == defaultMaxModelEvaluations);

// setup becomes the BeamSetup with the same value, as asserted above; the energies go across
// unchanged.
Beams fromC(const pep_beams& b) {
  return {static_cast<BeamSetup>(b.setup), b.electron_energy_GeV, b.proton_energy_GeV};
}

// Positional, so the order pion, rho, nucleon must match Cutoffs.
Cutoffs fromC(const pep_cutoffs& c) { return {c.pion, c.rho, c.nucleon}; }

Range fromC(const pep_range& r) { return {r.low, r.high}; }

// Positional in both directions: E, px, py, pz must keep the same order in the C and C++ structs.
pep_four_momentum toC(const FourMomentum& p) { return {p.E_GeV, p.px_GeV, p.py_GeV, p.pz_GeV}; }

FourMomentum fromC(const pep_four_momentum& p) { return {p.E_GeV, p.px_GeV, p.py_GeV, p.pz_GeV}; }

// Each field is copied by name, and c{} zeroes any C field not named here.
pep_lepton_kinematics toC(const LeptonKinematics& l) {
  pep_lepton_kinematics c{};
  c.beam_electron = toC(l.beamElectron);
  c.beam_proton = toC(l.beamProton);
  c.scattered_electron = toC(l.scatteredElectron);
  c.virtual_photon = toC(l.virtualPhoton);
  c.scattered_energy_GeV = l.scatteredEnergy_GeV;
  c.scattered_momentum_GeV = l.scatteredMomentum_GeV;
  c.scattered_theta_rad = l.scatteredTheta_rad;
  c.scattered_phi_rad = l.scatteredPhi_rad;
  c.Q2_GeV2 = l.Q2_GeV2;
  c.W_GeV = l.W_GeV;
  c.nu_GeV = l.nu_GeV;
  c.y = l.y;
  c.xB = l.xB;
  c.epsilon = l.epsilon;
  c.beam_energy_rest_GeV = l.beamEnergyRest_GeV;
  c.photon_equivalent_energy_GeV = l.photonEquivalentEnergy_GeV;
  c.flux_Q2W_perGeV3 = l.fluxQ2W_perGeV3;
  c.flux_xBQ2_perGeV2 = l.fluxXbQ2_perGeV2;
  c.flux_electron_perGeVSr = l.fluxElectron_perGeVSr;
  c.jacobian_Q2W_GeV2 = l.jacobianQ2W_GeV2;
  c.jacobian_xBQ2_perGeV = l.jacobianXbQ2_perGeV;
  c.status = static_cast<int>(l.status);
  return c;
}

// The inverse of toC, so a record filled by pep_lepton_at_* can be handed back to
// pep_final_state_at or pep_lepton_cross_section_at and arrive with the same values and status.
LeptonKinematics fromC(const pep_lepton_kinematics& c) {
  LeptonKinematics l{};
  l.beamElectron = fromC(c.beam_electron);
  l.beamProton = fromC(c.beam_proton);
  l.scatteredElectron = fromC(c.scattered_electron);
  l.virtualPhoton = fromC(c.virtual_photon);
  l.scatteredEnergy_GeV = c.scattered_energy_GeV;
  l.scatteredMomentum_GeV = c.scattered_momentum_GeV;
  l.scatteredTheta_rad = c.scattered_theta_rad;
  l.scatteredPhi_rad = c.scattered_phi_rad;
  l.Q2_GeV2 = c.Q2_GeV2;
  l.W_GeV = c.W_GeV;
  l.nu_GeV = c.nu_GeV;
  l.y = c.y;
  l.xB = c.xB;
  l.epsilon = c.epsilon;
  l.beamEnergyRest_GeV = c.beam_energy_rest_GeV;
  l.photonEquivalentEnergy_GeV = c.photon_equivalent_energy_GeV;
  l.fluxQ2W_perGeV3 = c.flux_Q2W_perGeV3;
  l.fluxXbQ2_perGeV2 = c.flux_xBQ2_perGeV2;
  l.fluxElectron_perGeVSr = c.flux_electron_perGeVSr;
  l.jacobianQ2W_GeV2 = c.jacobian_Q2W_GeV2;
  l.jacobianXbQ2_perGeV = c.jacobian_xBQ2_perGeV;
  l.status = static_cast<LeptonStatus>(c.status);
  return l;
}

// Positional: the order must follow pep_final_state, with the status last.
pep_final_state toC(const FinalState& f) {
  return {toC(f.electron), toC(f.pion),   toC(f.neutron), f.pionMomentum_GeV,
          f.pionTheta_rad, f.pionPhi_rad, f.thetaCm_rad,  static_cast<int>(f.status)};
}

// Two statuses: the lepton-level one, then that of the model evaluation underneath.
pep_lepton_cross_section toC(const LeptonCrossSection& x) {
  return {x.dsigma_dt_ubPerGeV2,
          x.d4sigma_dQ2dWdtdphi_nbPerGeV5Rad,
          x.d4sigma_dxBdQ2dtdphi_nbPerGeV4Rad,
          x.d5sigma_dEdOmegadtdphi_nbPerGeV3SrRad,
          static_cast<int>(x.status),
          static_cast<int>(x.modelStatus)};
}

// Each window range is copied as a low/high pair through fromC(Range).
Window fromC(const pep_window& w) {
  Window r{};
  r.variables = static_cast<WindowVariables>(w.variables);
  r.Q2_GeV2 = fromC(w.Q2_GeV2);
  r.W_GeV = fromC(w.W_GeV);
  r.xB = fromC(w.xB);
  r.minusT_GeV2 = fromC(w.minus_t_GeV2);
  r.phi_deg = fromC(w.phi_deg);
  r.electronTheta_rad = fromC(w.electron_theta_rad);
  r.electronEnergy_GeV = fromC(w.electron_energy_GeV);
  r.pionTheta_rad = fromC(w.pion_theta_rad);
  r.pionMomentum_GeV = fromC(w.pion_momentum_GeV);
  return r;
}

// The C options as the C++ ones; the C cancellation is called through
// `trampoline`, which must outlive the quadrature.
struct CancelTrampoline {
  // The caller's C callback; a nonzero return asks the quadrature to stop.
  int (*cancelled)(void*);
  // Passed back to cancelled unchanged.
  void* context;
};

// Adapts the int-returning C callback to the bool form the C++ options take; context here is the
// trampoline itself, not the caller's context.
bool callCancelled(void* context) {
  const auto* t = static_cast<const CancelTrampoline*>(context);
  return t->cancelled(t->context) != 0;
}

// Null options leave the value-initialised C++ defaults. The trampoline is filled only when a
// callback is given, and o.cancelContext then points into it, so the caller keeps it in scope for
// as long as the options are used.
QuadratureOptions fromC(const pep_quadrature_options* options, CancelTrampoline& trampoline) {
  QuadratureOptions o{};
  if (options != nullptr) {
    o.relativeTolerance = options->relative_tolerance;
    o.maxDepth = options->max_depth;
    o.maxModelEvaluations = options->max_model_evaluations;
    if (options->cancelled != nullptr) {
      trampoline = {options->cancelled, options->cancel_context};
      o.cancelled = &callCancelled;
      o.cancelContext = &trampoline;
    }
  }
  return o;
}

using LeptonFunction = LeptonKinematics (*)(const Beams&, double, double, double);

// Shared by the three pep_lepton_* entry points; function decides how the pair a, b is read.
// Missing pointers return before anything is computed, and *result is left untouched.
int leptonPoint(LeptonFunction function, const pep_beams* beams, double a, double b, double phi,
                pep_lepton_kinematics* result) noexcept {
  if (beams == nullptr || result == nullptr) {
    return PEP_ERROR_NULL_ARGUMENT;
  }
  *result = toC(function(fromC(*beams), a, b, phi));
  return PEP_ERROR_NONE;
}

}  // namespace

}  // namespace pep

extern "C" {

// The integer is cast straight to the enumeration; the C++ text function supplies the wording.
const char* pep_lepton_status_text(int status) noexcept {
  return pep::leptonStatusText(static_cast<pep::LeptonStatus>(status));
}

const char* pep_window_status_text(int status) noexcept {
  return pep::windowStatusText(static_cast<pep::WindowStatus>(status));
}

// The scattered electron's energy and angles fix the lepton kinematics.
int pep_lepton_from_electron(const pep_beams* beams, double scattered_energy_GeV,
                             double scattered_theta_rad, double scattered_phi_rad,
                             pep_lepton_kinematics* result) noexcept {
  return pep::leptonPoint(&pep::leptonKinematicsFromElectron, beams, scattered_energy_GeV,
                          scattered_theta_rad, scattered_phi_rad, result);
}

// Q^2 and W, plus the electron's azimuth.
int pep_lepton_at_q2_w(const pep_beams* beams, double Q2_GeV2, double W_GeV,
                       double scattered_phi_rad, pep_lepton_kinematics* result) noexcept {
  return pep::leptonPoint(&pep::leptonKinematicsAtQ2W, beams, Q2_GeV2, W_GeV, scattered_phi_rad,
                          result);
}

// Same as above with xB and Q^2 as the pair.
int pep_lepton_at_xb_q2(const pep_beams* beams, double xB, double Q2_GeV2, double scattered_phi_rad,
                        pep_lepton_kinematics* result) noexcept {
  return pep::leptonPoint(&pep::leptonKinematicsAtXbQ2, beams, xB, Q2_GeV2, scattered_phi_rad,
                          result);
}

// Forwarded unchanged; there are no pointers to check.
double pep_epsilon_invariant(double y, double xB, double Q2_GeV2) noexcept {
  return pep::epsilonInvariant(y, xB, Q2_GeV2);
}

double pep_epsilon_from_electron_angle(double nu_GeV, double Q2_GeV2, double theta_rad) noexcept {
  return pep::epsilonFromElectronAngle(nu_GeV, Q2_GeV2, theta_rad);
}

// The lepton record comes back through fromC, including its status, so the C++ function sees what
// the earlier call produced.
int pep_final_state_at(const pep_lepton_kinematics* lepton, double minus_t_GeV2, double phi_deg,
                       pep_final_state* result) noexcept {
  if (lepton == nullptr || result == nullptr) {
    return PEP_ERROR_NULL_ARGUMENT;
  }
  *result = pep::toC(pep::finalState(pep::fromC(*lepton), minus_t_GeV2, phi_deg));
  return PEP_ERROR_NONE;
}

// All three pointers are required; the cross section's own status fields report the point's
// failures.
int pep_lepton_cross_section_at(const pep_cutoffs* cutoffs, const pep_lepton_kinematics* lepton,
                                double minus_t_GeV2, double phi_deg,
                                pep_lepton_cross_section* result) noexcept {
  if (cutoffs == nullptr || lepton == nullptr || result == nullptr) {
    return PEP_ERROR_NULL_ARGUMENT;
  }
  *result = pep::toC(
      pep::leptonCrossSection(pep::fromC(*cutoffs), pep::fromC(*lepton), minus_t_GeV2, phi_deg));
  return PEP_ERROR_NONE;
}

int pep_integrate_window(const pep_cutoffs* cutoffs, const pep_beams* beams,
                         const pep_window* window, const pep_quadrature_options* options,
                         pep_window_integral* result) noexcept {
  // options is the only pointer that may be null; it then stands for the defaults.
  if (cutoffs == nullptr || beams == nullptr || window == nullptr || result == nullptr) {
    return PEP_ERROR_NULL_ARGUMENT;
  }
  // Declared in this frame so that it outlives integrateWindow, which may call the cancellation
  // through it; the result fields are then copied out positionally.
  pep::CancelTrampoline trampoline{};
  const pep::WindowIntegral r =
      pep::integrateWindow(pep::fromC(*cutoffs), pep::fromC(*beams), pep::fromC(*window),
                           pep::fromC(options, trampoline));
  *result = {r.sigma_nb, r.error_nb, r.modelEvaluations, static_cast<int>(r.status)};
  return PEP_ERROR_NONE;
}

// Null pointers give a null reason rather than an error code; beams are not needed to judge a
// window.
const char* pep_invalid_window_reason(const pep_cutoffs* cutoffs, const pep_window* window,
                                      const pep_quadrature_options* options) noexcept {
  if (cutoffs == nullptr || window == nullptr) {
    return nullptr;
  }
  pep::CancelTrampoline trampoline{};
  return pep::invalidWindowReason(pep::fromC(*cutoffs), pep::fromC(*window),
                                  pep::fromC(options, trampoline));
}

// Forwarded; units follow the argument names, nb and nb^-1.
double pep_expected_events(double sigma_nb, double integrated_luminosity_per_nb) noexcept {
  return pep::expectedEvents(sigma_nb, integrated_luminosity_per_nb);
}

// Forwarded; a luminosity per cm^2 per second gives a rate per second.
double pep_event_rate_per_s(double sigma_nb, double luminosity_per_cm2_per_s) noexcept {
  return pep::eventRate_perS(sigma_nb, luminosity_per_cm2_per_s);
}

}  // extern "C"
