// The generator's real photon beam (events/photon_beam.h, pep/photon_beam.h):
// the energies of a spectrum, -t and the pi+'s azimuth of a trial, its
// weight dsigma/dt(P, psi) / (2 pi) over the density, the event in the
// laboratory.

#include "events/photon_beam.h"

#include <Random123/philox.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "events/generator_checks.h"
#include "events/trial_groups.h"
#include "lepton/beam_frame.h"
#include "pep/batch.h"
#include "pep/beams.h"
#include "pep/evaluation.h"

namespace pep::detail {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double nanobarnsPerMicrobarn = 1000.0;

// The uniform numbers of a trial as pep/generator.h lays them out: Philox4x64-10
// keyed (seed, stream), counter (index, 0, 0, 0); the first block's four.
std::array<double, 4> uniformsOf(std::uint64_t seed, std::uint64_t stream, std::uint64_t index) {
  using Philox = r123::Philox4x64;
  Philox philox;
  const Philox::key_type key = {{seed, stream}};
  const Philox::ctr_type block = philox(Philox::ctr_type{{index, 0, 0, 0}}, key);
  std::array<double, 4> u{};
  for (int i = 0; i < 4; ++i) {
    // The top 53 bits, shifted by half a step: never 0 or 1.
    u[static_cast<std::size_t>(i)] = (static_cast<double>(block.v[i] >> 11) + 0.5) * 0x1p-53;
  }
  return u;
}

FourMomentum nanMomentum() { return {notANumber, notANumber, notANumber, notANumber}; }

Event failedEvent(std::uint64_t index) {
  const FourMomentum n = nanMomentum();
  return {index,          n,          n,          n,          n,          n,   n,   notANumber,
          notANumber,     notANumber, notANumber, notANumber, notANumber, 0.0, 0.0, false,
          {0.0, 0.0, 0.0}};
}

// The table's intensity at E (linear between the rows around it).
double tableIntensityAt(const PhotonBeam& beam, double E) {
  const std::vector<double>& x = beam.tableEnergy_GeV;
  const std::vector<double>& y = beam.tableIntensity;
  const auto upper = std::upper_bound(x.begin(), x.end(), E);
  if (upper == x.begin()) {
    return y.front();
  }
  if (upper == x.end()) {
    return y.back();
  }
  const auto k = static_cast<std::size_t>(upper - x.begin());
  const double f = (E - x[k - 1]) / (x[k] - x[k - 1]);
  return y[k - 1] + f * (y[k] - y[k - 1]);
}

// The nodes of the table's density over [low, high] and its integral up to
// each: the range's ends and the rows strictly inside it.
void tableNodes(const PhotonBeam& beam, double low, double high, PhotonSampling& s) {
  s.nodeEnergy_GeV = {low};
  for (const double E : beam.tableEnergy_GeV) {
    if (E > low && E < high) {
      s.nodeEnergy_GeV.push_back(E);
    }
  }
  s.nodeEnergy_GeV.push_back(high);
  s.nodeIntensity.clear();
  s.cumulative = {0.0};
  for (const double E : s.nodeEnergy_GeV) {
    s.nodeIntensity.push_back(tableIntensityAt(beam, E));
  }
  for (std::size_t k = 1; k < s.nodeEnergy_GeV.size(); ++k) {
    const double h = s.nodeEnergy_GeV[k] - s.nodeEnergy_GeV[k - 1];
    s.cumulative.push_back(s.cumulative.back() +
                           0.5 * h * (s.nodeIntensity[k - 1] + s.nodeIntensity[k]));
  }
}

// E_gamma at the fraction u of the spectrum, with its density (per GeV).
struct EnergyDraw {
  double energy;
  double density;
};

EnergyDraw drawEnergy(const Generator& g, double u) {
  const PhotonSampling& s = g.photon;
  const double low = s.energyLow_GeV;
  const double high = s.energyHigh_GeV;
  switch (g.config.photonBeam.spectrum) {
    case PhotonSpectrum::bremsstrahlung: {
      const double span = std::log(high / low);
      const double E = std::clamp(low * std::exp(u * span), low, high);
      return {E, 1.0 / (E * span)};
    }
    case PhotonSpectrum::flat: {
      const double E = std::min(high, low + u * (high - low));
      return {E, 1.0 / (high - low)};
    }
    case PhotonSpectrum::table:
      break;
  }
  // The segment whose share of the integral holds u, then the root of the
  // trapezoid's area a x + s x^2 / 2 in it (the form without cancellation).
  const double total = s.cumulative.back();
  const double target = u * total;
  const auto upper = std::upper_bound(s.cumulative.begin() + 1, s.cumulative.end() - 1, target);
  const auto k = static_cast<std::size_t>(upper - s.cumulative.begin());  // 1 .. n - 1
  const double e0 = s.nodeEnergy_GeV[k - 1];
  const double h = s.nodeEnergy_GeV[k] - e0;
  const double a = s.nodeIntensity[k - 1];
  const double slope = (s.nodeIntensity[k] - a) / h;
  const double area = std::max(0.0, target - s.cumulative[k - 1]);
  const double root = std::sqrt(std::max(0.0, a * a + 2.0 * slope * area));
  const double x = a + root > 0.0 ? 2.0 * area / (a + root) : 0.0;
  const double E = std::clamp(e0 + x, e0, s.nodeEnergy_GeV[k]);
  const double f = std::max(0.0, a + slope * (E - e0));
  return {E, f / total};
}

// A trial before the model: its kinematics, final state and density.
struct PhotonTrial {
  bool physical = false;
  double energy = 0.0;
  double W = 0.0;
  double minusT = 0.0;
  double phiDeg = 0.0;
  double psiDeg = 0.0;   // phi - phi_pol
  double density = 0.0;  // in (t, phi in rad)
  FourMomentum photon{};
  FourMomentum proton{};
  FourMomentum pion{};
  FourMomentum neutron{};
};

// The pi+ and n of gamma p -> pi+ n at W and -t, the pi+ at the azimuth phi
// (rad) about the photon: in the centre-of-mass frame, then boosted along z
// to the laboratory of the photon energy E.
bool finalStateOf(double E, double W, double minusT, double phi, FourMomentum& pion,
                  FourMomentum& neutron) {
  const double M = protonMass_GeV;
  const double m = pionMass_GeV;
  const double Mn = neutronMass_GeV;
  const double k = (W * W - M * M) / (2.0 * W);
  const double Epi = (W * W + m * m - Mn * Mn) / (2.0 * W);
  const double En = (W * W + Mn * Mn - m * m) / (2.0 * W);
  const double q2 = Epi * Epi - m * m;
  if (!(k > 0.0) || !(q2 > 0.0)) {
    return false;
  }
  const double q = std::sqrt(q2);
  // t = m^2 - 2 k (E_pi - q cos theta).
  const double cosTheta = std::clamp((2.0 * k * Epi - m * m - minusT) / (2.0 * k * q), -1.0, 1.0);
  const double sinTheta = std::sqrt(std::max(0.0, 1.0 - cosTheta * cosTheta));
  const double px = q * sinTheta * std::cos(phi);
  const double py = q * sinTheta * std::sin(phi);
  const double pz = q * cosTheta;
  // The boost of the centre of mass: (E + M, 0, 0, E) / W.
  const double gamma = (E + M) / W;
  const double gammaBeta = E / W;
  pion = {gamma * Epi + gammaBeta * pz, px, py, gamma * pz + gammaBeta * Epi};
  neutron = {gamma * En - gammaBeta * pz, -px, -py, -gamma * pz + gammaBeta * En};
  return std::isfinite(pion.E_GeV) && std::isfinite(neutron.E_GeV);
}

PhotonTrial sampleTrial(const Generator& g, std::uint64_t index, std::uint64_t stream) {
  PhotonTrial t;
  if (g.status != GeneratorStatus::ok) {
    return t;
  }
  const GeneratorConfig& c = g.config;
  const std::array<double, 4> u = uniformsOf(c.seed, stream, index);
  const EnergyDraw energy = drawEnergy(g, u[0]);
  const double W = wFromPhotonEnergy(energy.energy);
  const MinusTRange physical = physicalMinusT(W, 0.0);
  const double tLow = std::max(c.minusT_GeV2.low, physical.low);
  const double tHigh = std::min(c.minusT_GeV2.high, physical.high);
  if (!(tHigh > tLow) || !(energy.density > 0.0)) {
    return t;
  }
  // -t with the density exp(-b (-t)) over [tLow, tHigh], as the electron's.
  const double span = tHigh - tLow;
  const double b = c.minusTSlope_perGeV2;
  double minusT = 0.0;
  double tDensity = 0.0;
  if (b * span > 1e-9) {
    const double norm = -std::expm1(-b * span);
    const double x = -std::log1p(-u[2] * norm) / b;
    minusT = std::min(tLow + x, tHigh);
    tDensity = b * std::exp(-b * (minusT - tLow)) / norm;
  } else {
    minusT = tLow + u[2] * span;
    tDensity = 1.0 / span;
  }
  const double phiDeg = c.phi_deg.low + u[3] * (c.phi_deg.high - c.phi_deg.low);
  const double phiSpan_rad = (c.phi_deg.high - c.phi_deg.low) * std::numbers::pi / 180.0;
  if (!std::isfinite(minusT) || !std::isfinite(phiDeg) ||
      !finalStateOf(energy.energy, W, minusT, phiDeg * std::numbers::pi / 180.0, t.pion,
                    t.neutron)) {
    return t;
  }
  t.energy = energy.energy;
  t.W = W;
  t.minusT = minusT;
  t.phiDeg = phiDeg;
  t.psiDeg = phiDeg - c.photonBeam.polarisationAngle_deg;
  // E_gamma is drawn from the beam's own spectrum: its density is the flux,
  // not a sampling density to divide by.
  t.density = tDensity / phiSpan_rad;
  t.photon = {energy.energy, 0.0, 0.0, energy.energy};
  t.proton = {protonMass_GeV, 0.0, 0.0, 0.0};
  t.physical = true;
  return t;
}

// The event of a trial with the model's dsigma/dt(P, psi), ub/GeV^2.
Event eventOf(const Generator& g, std::uint64_t index, const PhotonTrial& t, Status modelStatus,
              double dsigma_dt_ubPerGeV2) {
  if (!t.physical || modelStatus != Status::ok || !std::isfinite(dsigma_dt_ubPerGeV2)) {
    return failedEvent(index);
  }
  const double perRad = nanobarnsPerMicrobarn * dsigma_dt_ubPerGeV2 / (2.0 * std::numbers::pi);
  const double weight = perRad / t.density;
  const FourMomentum n = nanMomentum();
  return {index,
          n,
          t.proton,
          t.photon,
          n,
          t.pion,
          t.neutron,
          0.0,
          t.W,
          t.minusT,
          t.phiDeg,
          notANumber,
          g.config.photonBeam.polarisation,
          weight,
          weight,
          true,
          {0.0, 0.0, 0.0}};
}

}  // namespace

double photonThresholdEnergy_GeV() { return photonEnergyFromW(pionThreshold_GeV); }

const char* photonInvalidReason(const GeneratorConfig& config) {
  const PhotonBeam& beam = config.photonBeam;
  if (const char* reason = cutoffsReason(config.cutoffs)) {
    return reason;
  }
  if (!finiteRange(beam.energy_GeV)) {
    return "the photon energy range is not two finite numbers, low < high";
  }
  if (!(beam.energy_GeV.low > 0.0)) {
    return "the photon energy range does not start above 0";
  }
  if (const char* reason = minusTAndPhiReason(config)) {
    return reason;
  }
  if (!(beam.polarisation >= 0.0 && beam.polarisation <= 1.0)) {
    return "the degree of polarisation is not in [0, 1]";
  }
  if (!std::isfinite(beam.polarisationAngle_deg)) {
    return "the polarisation angle is not finite";
  }
  switch (beam.spectrum) {
    case PhotonSpectrum::bremsstrahlung:
    case PhotonSpectrum::flat:
      return nullptr;
    case PhotonSpectrum::table:
      break;
    default:
      return "the photon spectrum is not bremsstrahlung, flat or a table";
  }
  const std::vector<double>& x = beam.tableEnergy_GeV;
  const std::vector<double>& y = beam.tableIntensity;
  if (x.size() < 2 || x.size() != y.size()) {
    return "the photon spectrum's table has fewer than two rows";
  }
  for (std::size_t k = 0; k < x.size(); ++k) {
    if (!std::isfinite(x[k]) || !std::isfinite(y[k]) || y[k] < 0.0) {
      return "the photon spectrum's table has a number that is not finite or a negative intensity";
    }
    if (k > 0 && !(x[k] > x[k - 1])) {
      return "the photon spectrum's table is not in increasing energies";
    }
  }
  if (beam.energy_GeV.low < x.front() || beam.energy_GeV.high > x.back()) {
    return "the photon energy range is not within the spectrum's table";
  }
  return nullptr;
}

double photonTableIntegral(const PhotonBeam& beam, double low, double high) {
  PhotonSampling s;
  tableNodes(beam, low, high, s);
  return s.cumulative.back();
}

Generator preparePhotonGenerator(const GeneratorConfig& config) {
  Generator g;
  g.config = config;
  if (photonInvalidReason(config) != nullptr) {
    g.status = GeneratorStatus::invalidWindow;
    return g;
  }
  const double width = config.minusT_GeV2.high - config.minusT_GeV2.low;
  if (!(std::exp(-config.minusTSlope_perGeV2 * width) >= std::numeric_limits<double>::min())) {
    g.status = GeneratorStatus::minusTSlopeTooSteep;
    return g;
  }
  const PhotonBeam& beam = config.photonBeam;
  const double low = std::max(beam.energy_GeV.low, photonThresholdEnergy_GeV());
  const double high = beam.energy_GeV.high;
  g.status = GeneratorStatus::emptyWindow;
  if (!(high > low)) {
    return g;
  }
  // The largest -t of the physical region grows with W: above it at the
  // highest energy, no point of the window is physical.
  if (!(config.minusT_GeV2.low < physicalMinusT(wFromPhotonEnergy(high), 0.0).high)) {
    return g;
  }
  g.photon.energyLow_GeV = low;
  g.photon.energyHigh_GeV = high;
  if (beam.spectrum == PhotonSpectrum::table) {
    tableNodes(beam, low, high, g.photon);
    // No intensity over the range: nothing to draw.
    if (!(g.photon.cumulative.back() > 0.0) || !std::isfinite(g.photon.cumulative.back())) {
      return g;
    }
  }
  g.status = GeneratorStatus::ok;
  return g;
}

double photonSpectrumDensity(const Generator& g, double E) {
  const PhotonSampling& s = g.photon;
  if (!(E >= s.energyLow_GeV && E <= s.energyHigh_GeV)) {
    return 0.0;
  }
  switch (g.config.photonBeam.spectrum) {
    case PhotonSpectrum::bremsstrahlung:
      return 1.0 / (E * std::log(s.energyHigh_GeV / s.energyLow_GeV));
    case PhotonSpectrum::flat:
      return 1.0 / (s.energyHigh_GeV - s.energyLow_GeV);
    case PhotonSpectrum::table:
      break;
  }
  return tableIntensityAt(g.config.photonBeam, E) / s.cumulative.back();
}

Event photonTrialEvent(const Generator& g, std::uint64_t index, std::uint64_t stream) {
  const PhotonTrial t = sampleTrial(g, index, stream);
  if (!t.physical) {
    return failedEvent(index);
  }
  const PointResult point = evaluateAtMinusT(g.config.cutoffs, t.W, 0.0, t.minusT);
  Status status = point.status;
  if (status == Status::ok) {
    status = polarisationStatus(g.config.photonBeam.polarisation, t.psiDeg);
  }
  const double dsigma = status == Status::ok
                            ? polarisedPhotonDsigma_dt(point, g.config.photonBeam.polarisation,
                                                       t.psiDeg, Arithmetic::checked)
                            : notANumber;
  return eventOf(g, index, t, status, dsigma);
}

void photonTrialEvents(const Generator& g, std::uint64_t first, std::uint64_t stream,
                       std::span<Event> out) {
  // The real photon of degree P is the virtual one of eps = P at phi = psi.
  const double degree = g.config.photonBeam.polarisation;
  evaluateTrialGroups<PhotonTrial>(
      g.config.cutoffs, first, out,
      [&](std::uint64_t index) { return sampleTrial(g, index, stream); },
      [degree](const PhotonTrial& t) {
        return TrialModelPoint{t.physical, t.W, 0.0, t.minusT, degree, t.psiDeg};
      },
      [&g](std::uint64_t index, const PhotonTrial& t, Status status, double dsigma) {
        return eventOf(g, index, t, status, dsigma);
      },
      failedEvent);
}

}  // namespace pep::detail
