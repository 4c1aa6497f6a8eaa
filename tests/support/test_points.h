#pragma once
// Kinematic points shared by the physics tests: a fixed laboratory-like point
// and random physical points above the pion-production threshold.

#include <cmath>
#include <random>

#include "dirac/kinematics.h"
#include "model/model_constants.h"

namespace pep {

// Pion-production threshold W = Mn + m_pi, MeV.
inline double thresholdW() { return neutronMass + std::sqrt(pionMassSquared); }

// All three stages of a point: W in MeV, Q^2 in MeV^2, theta in radians.
inline Kinematics pointAt(double energyW, double virtualityQ2, double theta) {
  Kinematics kin{};
  computeEnergyKinematics(kin, energyW);
  computeVirtualityKinematics(kin, virtualityQ2);
  computeAngleKinematics(kin, theta);
  return kin;
}

// A random physical point: W from 20 MeV above threshold to 4 GeV, Q^2 from
// 0.05 to 5 GeV^2, theta over the whole grid range.
inline Kinematics randomPhysicalPoint(std::mt19937_64& generator) {
  std::uniform_real_distribution<double> energy(thresholdW() + 20.0, 4000.0);
  std::uniform_real_distribution<double> virtuality(0.05e6, 5.0e6);
  std::uniform_int_distribution<int> angle(0, angleGridSize - 1);
  return pointAt(energy(generator), virtuality(generator), gridAngle(angle(generator)));
}

}  // namespace pep
