#pragma once
/// @file pep/photon_beam.h
/// @brief A real photon beam for the event generator (pep/generator.h):
/// gamma p -> pi+ n with photons of a spectrum of laboratory energies on a
/// proton at rest, linearly polarised.
///
/// Sampling. A trial draws, from the uniform numbers u1..u4 of pep/generator.h:
/// - E_gamma (GeV, the photon's laboratory energy, the proton at rest) from
///   the spectrum over the energy range cut below to the pi+ n threshold:
///   bremsstrahlung (density 1/E_gamma), flat, or a table of (E_gamma,
///   intensity) rows linearly interpolated between them; the density is
///   normalised to 1 over the range. W^2 = M^2 + 2 M E_gamma
///   (pep::wFromPhotonEnergy);
/// - -t as the electron beam's trials draw it (the slope b over the window's
///   -t range cut to the physical range at this W and Q^2 = 0);
/// - phi, the pi+'s azimuth about the beam (degrees, from the x axis of the
///   laboratory), uniform over the window's phi range;
/// - u6 decides acceptance in the unweighted mode (u5 is not used).
/// The weight, nb, is d2sigma/(dt dphi) = dsigma/dt(P, psi) / (2 pi) per rad of
/// phi (pep::polarisedPhotonDsigma_dt, P the degree of linear polarisation
/// and psi = phi - phi_pol the angle of the polarisation plane, at the
/// azimuth phi_pol of the photons' electric field in the laboratory, to the
/// reaction plane) divided by the density of the trial in (-t, phi in rad):
/// E_gamma is drawn from the beam's own spectrum, whose density is the flux
/// of photons and not divided out. So phi follows 1 - P Sigma cos 2(phi -
/// phi_pol) with the model's beam asymmetry Sigma = -sigma_TT/sigma_T
/// (docs/conventions.md), E_gamma of the events follows the spectrum times
/// the cross section, and the mean weight is the window's sigma in nb per
/// photon of the spectrum normalised to 1 over the energy range (the
/// integral over E_gamma of the spectrum's density times sigma(E_gamma)).
///
/// The event, in the laboratory (the proton at rest, the photon along +z):
/// the photon (E_gamma, 0, 0, E_gamma), the proton, the pi+ and the neutron
/// on their mass shells (the neutron's from its centre-of-mass momentum, both
/// boosted along z). Event::Q2_GeV2 is 0, epsilon the degree P; the beam
/// electron, the scattered electron and its azimuth are NaN.

#include <vector>

#include "pep/window.h"

namespace pep {

/// The shape of a photon spectrum over E_gamma. Stable values.
enum class PhotonSpectrum : int {
  bremsstrahlung = 0,  ///< density proportional to 1 / E_gamma
  flat = 1,            ///< uniform in E_gamma
  table = 2,           ///< rows (E_gamma, intensity), linearly interpolated
};

/// A photon beam. `enabled` false: the generator's beams are the electron's.
struct PhotonBeam {
  bool enabled = false;        ///< true: the photon beam, not the electron beam
  Range energy_GeV{0.0, 0.0};  ///< E_gamma range, GeV, low < high
  PhotonSpectrum spectrum = PhotonSpectrum::bremsstrahlung;  ///< the shape over E_gamma
  std::vector<double> tableEnergy_GeV;  ///< table: E_gamma of the rows, increasing
  std::vector<double> tableIntensity;   ///< table: the relative intensity of each row, >= 0
  double polarisation = 0.0;            ///< P, the degree of linear polarisation, in [0, 1]
  double polarisationAngle_deg = 0.0;   ///< phi_pol, the azimuth of the electric field, degrees
};

/// The spectrum of a prepared photon beam: its density over the sampled
/// energies as the nodes of a piecewise linear function (for bremsstrahlung
/// and flat the two ends) with the cumulative integral at each node.
struct PhotonSampling {
  double energyLow_GeV = 0.0;   ///< the smallest E_gamma sampled (the range cut to threshold)
  double energyHigh_GeV = 0.0;  ///< the largest
  std::vector<double> nodeEnergy_GeV;  ///< table: the range's ends and the rows within it
  std::vector<double> nodeIntensity;   ///< table: the interpolated intensity there
  std::vector<double> cumulative;      ///< table: the integral up to each node
};

}  // namespace pep
