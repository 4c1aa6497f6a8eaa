#pragma once
/// @file pep/target.h
/// @brief The target and the beam of a fixed-target experiment: the
/// luminosity of a beam current on a target, the vertex of an event in an
/// extended target across a raster, the spread of the beam energy, and the
/// number of events of a luminosity and a time.
///
/// Conventions (stated once, for everything in this header)
/// - Frame: the frame of the beams of pep/lepton.h (+z along the electron
///   beam). A target is a cylinder along the beam, of length L (cm),
///   centred at z = zOffset (cm); a raster spreads the beam uniformly over
///   a square (full side) or a disc (diameter) in x and y (mm). Vertices
///   are in mm, as HepMC3 has them (LUND files have cm).
/// - Luminosity of a beam current I (uA) on a target of density rho
///   (g/cm^3), length L (cm) and molar mass M_mol (g/mol, per proton of the
///   target: hydrogen 1.00794):
///     L = (I / e) (rho L N_A / M_mol),   cm^-2 s^-1,
///   e = 1.602176634e-19 C, N_A = 6.02214076e23 mol^-1 (both exact, SI
///   2019). 50 uA on 10 cm of liquid hydrogen (0.0723 g/cm^3) give
///   1.348e38 cm^-2 s^-1.
/// - Counts: N = sigma L T with sigma in nb (1 nb = 1e-33 cm^2), L in
///   cm^-2 s^-1 and T in s.
/// - The beam energy of an event: E (1 + s g), s = sigma_E / E and g a
///   standard normal number from one uniform number (the inverse of the
///   normal distribution function).
/// - Nothing throws but std::bad_alloc; every function may be called from
///   any thread.

#include <cstdint>
#include <string>

#include "pep/export.h"

namespace pep {

/// The elementary charge, C (exact).
inline constexpr double elementaryCharge_C = 1.602176634e-19;
/// Avogadro's number, mol^-1 (exact).
inline constexpr double avogadroNumber_perMol = 6.02214076e23;
/// Liquid hydrogen's density, g/cm^3 (the default target).
inline constexpr double liquidHydrogenDensity_gPerCm3 = 0.0723;
/// Hydrogen's molar mass, g/mol.
inline constexpr double hydrogenMolarMass_gPerMol = 1.00794;

/// The shape a raster spreads the beam over.
enum class RasterShape : int {
  none = 0,    ///< a pencil beam at x = y = 0
  square = 1,  ///< uniform over a square of full side rasterSize_mm
  disc = 2,    ///< uniform over a disc of diameter rasterSize_mm
};

/// A target and the beam's raster on it.
struct Target {
  double length_cm = 0.0;                                  ///< L, cm, >= 0 (0: a point target)
  double zOffset_cm = 0.0;                                 ///< the centre's z, cm
  double density_gPerCm3 = liquidHydrogenDensity_gPerCm3;  ///< rho, g/cm^3, > 0
  double molarMass_gPerMol = hydrogenMolarMass_gPerMol;    ///< per target proton, g/mol, > 0
  RasterShape raster = RasterShape::none;                  ///< the raster's shape
  double rasterSize_mm = 0.0;                              ///< its full side or diameter, mm, >= 0
};

/// A vertex, mm, in the frame of the beams.
struct Position {
  double x_mm;  ///< x, mm
  double y_mm;  ///< y, mm
  double z_mm;  ///< z, mm
};

/// What is wrong with a target, one line naming the field and its value;
/// empty where it is valid.
PEP_API std::string targetFault(const Target& target);

/// The target protons per cm^2 of beam: rho L N_A / M_mol; NaN for an
/// invalid target (targetFault not empty).
PEP_API double targetProtons_perCm2(const Target& target);

/// The luminosity, cm^-2 s^-1, of a beam current (uA, >= 0) on a target;
/// NaN for a negative or non-finite current or an invalid target.
PEP_API double luminosityOfBeam_perCm2PerS(double beamCurrent_uA, const Target& target);

/// The expected events of a cross section (nb) at a luminosity (cm^-2 s^-1)
/// in a time (s): sigma L T 1e-33.
PEP_API double expectedCounts(double sigma_nb, double luminosity_perCm2PerS, double time_s);

/// The vertex of three uniform numbers in (0, 1): x, y across the raster
/// (u1, u2; a disc by radius sqrt(u1) and angle 2 pi u2), z uniform along the
/// target (u3).
PEP_API Position vertexOf(const Target& target, double u1, double u2, double u3);

/// The beam energy of a uniform number u in (0, 1): E (1 + s g(u)) with
/// s = sigma_E / E >= 0 (0: E).
PEP_API double beamEnergyOf(double energy_GeV, double relativeSpread, double u);

/// A Poisson number of mean `mean` (>= 0, finite), drawn from the
/// counter-based stream (seed, stream) of the generator's random numbers:
/// the same number for the same arguments on any machine.
/// Philox4x64-10 of key (seed, stream) at the counters (0, 0, 0, 0),
/// (1, 0, 0, 0), ... gives the uniform numbers, four a block, in order (each
/// word's top 52 bits k: (2 k + 1) 2^-53).
/// Means below 10: inversion of the distribution function (one number);
/// from 10 on: Hoermann's transformed rejection with squeeze (PTRS, two
/// numbers a try), exact up to a mean of 2^52 (about 4.5e15). Only IEEE
/// arithmetic and sqrt decide it (its logarithm and exponential are the
/// library's own, of those operations). 0 for a mean of 0, below 0 or NaN;
/// the largest std::uint64_t (no count) for a mean above 2^52.
PEP_API std::uint64_t poissonCount(double mean, std::uint64_t seed, std::uint64_t stream);

}  // namespace pep
