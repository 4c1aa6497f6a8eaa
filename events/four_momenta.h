#pragma once
// The four-vector algebra of the events room: the Minkowski product
// (+, -, -, -), sums and differences, and the polar angle and azimuth of a
// momentum in the frame of the beams. GeV; angles in rad.

#include <cmath>

#include "pep/beams.h"

namespace pep::detail {

inline double dot(const FourMomentum& a, const FourMomentum& b) {
  return a.E_GeV * b.E_GeV - a.px_GeV * b.px_GeV - a.py_GeV * b.py_GeV - a.pz_GeV * b.pz_GeV;
}
inline FourMomentum plus(const FourMomentum& a, const FourMomentum& b) {
  return {a.E_GeV + b.E_GeV, a.px_GeV + b.px_GeV, a.py_GeV + b.py_GeV, a.pz_GeV + b.pz_GeV};
}
inline FourMomentum minus(const FourMomentum& a, const FourMomentum& b) {
  return {a.E_GeV - b.E_GeV, a.px_GeV - b.px_GeV, a.py_GeV - b.py_GeV, a.pz_GeV - b.pz_GeV};
}

// The polar angle from +z, in [0, pi], and the azimuth, in (-pi, pi].
inline double polarAngleOf(const FourMomentum& p) {
  return std::atan2(std::hypot(p.px_GeV, p.py_GeV), p.pz_GeV);
}
inline double azimuthOf(const FourMomentum& p) { return std::atan2(p.py_GeV, p.px_GeV); }

}  // namespace pep::detail
